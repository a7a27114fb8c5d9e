#include "testregistry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

namespace {

struct Planted {
    QString path;
    QByteArray text;
    // Whether the check has to name the file.
    bool reported;
};

QString sourceDir()
{
    return qEnvironmentVariable("KIVORA_SOURCE_DIR");
}
QString buildDir()
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR");
}

struct CheckRun {
    int exitCode = -1;
    QString errors;
};

} // namespace

// scripts/check-layering.sh on a copy of the tree, against this build's configured folder:
// a clean copy passes; widgets named in a header of a widget-free library fail it, and only
// those.
class LayeringCheckTest : public QObject {
    Q_OBJECT

    QTemporaryDir tree;

    bool copyTree()
    {
        QProcess copy;
        QStringList arguments { QStringLiteral("-a") };
        for (const char *part : { "cmake", "src", "velk" })
            arguments << sourceDir() + QLatin1Char('/') + QLatin1String(part);
        copy.start(QStringLiteral("cp"), arguments << tree.path());
        return copy.waitForFinished(120000) && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
    }

    bool plant(const QString &path, const QByteArray &text, QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile file(tree.filePath(path));
        QDir().mkpath(QFileInfo(file).path());
        return file.open(mode) && file.write(text) == text.size();
    }

    CheckRun runCheck()
    {
        QProcess check;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVORA_CHECKED_TREE"), tree.path());
        check.setProcessEnvironment(env);
        check.start(QStringLiteral("bash"), { sourceDir() + QStringLiteral("/scripts/check-layering.sh"), buildDir() });
        CheckRun run;
        if (!check.waitForFinished(240000) || check.exitStatus() != QProcess::NormalExit)
            return run;
        run.exitCode = check.exitCode();
        run.errors = QString::fromUtf8(check.readAllStandardError());
        return run;
    }

    static QList<Planted> planted()
    {
        return {
            // An opaque window pointer in a model header that is no listed handle.
            { QStringLiteral("src/model/accounts/plantedwindow.h"),
                "#pragma once\nclass QWidget;\nclass PlantedWindow {\npublic:\n    QWidget *window() const;\n};\n",
                true },
            // A widgets header pulled into the base.
            { QStringLiteral("src/base/tools/planteddialog.h"),
                "#pragma once\n#include <QtWidgets/QDialog>\nclass PlantedDialog : public QDialog { };\n", true },
            // In a private folder of the XMPP library, by its short name.
            { QStringLiteral("velk/client/private/plantedbox.h"), "#pragma once\n#include <QMessageBox>\n", true },
            // Only a comment speaks of widgets.
            { QStringLiteral("src/model/accounts/plantedcomment.h"),
                "#pragma once\n// The window (a QWidget) is made above.\nclass PlantedComment { };\n", false },
            // The widgets layer may use widgets.
            { QStringLiteral("src/widgets/common/plantedwidget.h"),
                "#pragma once\n#include <QtWidgets/QWidget>\nclass PlantedWidget : public QWidget { };\n", false },
        };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!sourceDir().isEmpty() && !buildDir().isEmpty());
        QVERIFY(tree.isValid());
        QVERIFY(copyTree());
    }

    void theTreeAsItIsPasses()
    {
        const CheckRun run = runCheck();
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    }

    void widgetsInWidgetFreeHeadersFailTheCheck()
    {
        for (const Planted &file : planted())
            QVERIFY2(plant(file.path, file.text), qPrintable(file.path));
        // A listed handle still may not include a widgets header.
        QVERIFY(plant(
            QStringLiteral("src/model/accounts/openwindows.h"), "\n#include <QtWidgets/QWidget>\n", QIODevice::Append));
        // A listed handle whose header no longer names a widget.
        QVERIFY(plant(QStringLiteral("src/model/accounts/plantedhandle.h"), "#pragma once\nclass PlantedHandle;\n"));
        QVERIFY(plant(QStringLiteral("cmake/widget-handles.txt"), "src/model/accounts/plantedhandle.h  gone\n",
            QIODevice::Append));

        const CheckRun run = runCheck();
        QCOMPARE(run.exitCode, 1);
        for (const Planted &file : planted())
            QVERIFY2(run.errors.contains(file.path) == file.reported,
                qPrintable(file.path + QLatin1Char('\n') + run.errors));
        QVERIFY2(run.errors.contains(QStringLiteral("src/model/accounts/plantedwindow.h:5:")), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(QStringLiteral("src/model/accounts/openwindows.h:")), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(
                     QStringLiteral("src/model/accounts/plantedhandle.h is listed in cmake/widget-handles.txt")),
            qPrintable(run.errors));
    }
};

KIVORA_TEST(LayeringCheckTest)
#include "tst_layeringcheck.moc"
