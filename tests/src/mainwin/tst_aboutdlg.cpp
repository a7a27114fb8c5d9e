#include "testregistry.h"

#include "aboutdlg.h"
#include "iconaction.h"
#include "kivactionlist.h"
#include "kivcontactlist.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivtextview.h"
#include "mainwin.h"
#include "programinfo.h"
#include "testenvironment.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTranslator>
#include <QtCrypto>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>

#include <memory>

namespace {

// Stands for a loaded translation of the interface.
class LanguageTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "@default") == 0 && qstrcmp(sourceText, "language_name") == 0)
            return QStringLiteral("Deutsch");
        return QString();
    }
};

class CreditedProvider : public QCA::Provider {
public:
    int qcaVersion() const override { return QCA::qcaVersion(); }
    QString name() const override { return QStringLiteral("test-credits"); }
    QStringList features() const override { return {}; }
    QString credit() const override { return QStringLiteral("Made by <the> testers"); }
    Context *createContext(const QString &) override { return nullptr; }
};

QString screenshotPath(const QString &name)
{
    return QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath())).filePath(name);
}

QStringList tabTitles(const QTabWidget *tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    return titles;
}

} // namespace

// The about box: its tabs, texts and credits, opened from the main window.
class AboutDlgTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(KivIconset::instance()->loadAll()); }

    void creditEntry_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("entry");
        QTest::newRow("name and role") << QStringList { "Ann", "", "", "", "Tester" }
                                       << "Ann<br>\n&nbsp;&nbsp;Tester<br>\n<br>\n";
        QTest::newRow("name only") << QStringList { "Ann", "", "", "", "" } << "Ann<br>\n<br>\n";
        QTest::newRow("all") << QStringList { "Ann", "ann@x.org", "ann@xmpp.x.org", "https://x.org", "Coder" }
                             << "Ann<br>\n"
                                "&nbsp;&nbsp;E-mail: <a href=\"mailto:ann@x.org\">ann@x.org</a><br>\n"
                                "&nbsp;&nbsp;XMPP: <a href=\"xmpp:ann@xmpp.x.org\">ann@xmpp.x.org</a><br>\n"
                                "&nbsp;&nbsp;WWW: <a href=\"https://x.org\">https://x.org</a><br>\n"
                                "&nbsp;&nbsp;Coder<br>\n<br>\n";
    }

    void creditEntry()
    {
        QFETCH(QStringList, parts);
        QFETCH(QString, entry);
        QCOMPARE(AboutDlg::creditEntry(parts[0], parts[1], parts[2], parts[3], parts[4]), entry);
    }

    void showsFourTabsWithoutTranslation()
    {
        QPointer<AboutDlg> dialog = new AboutDlg;
        auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tw_tabs"));
        QCOMPARE(tabTitles(tabs), (QStringList { "About", "Authors", "Thanks To", "License" }));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("About"));
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lb_name"))->text(),
            QStringLiteral("<h3><b>%1 v%2</b></h3>").arg(ProgramInfo::programName(), ProgramInfo::programVersion()));
        QVERIFY(ProgramInfo::programName().contains(QLatin1String("Kivora")));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("lb_about"))->text().startsWith("<html><head/><body><p>"));
        // The licence is the sources' COPYING, compiled in.
        const QString licence = dialog->findChild<QTextEdit *>(QStringLiteral("te_license"))->toPlainText();
        QVERIFY(licence.contains(QLatin1String("GNU GENERAL PUBLIC LICENSE")));
        QVERIFY(licence.contains(QLatin1String("Version 3, 29 June 2007")));
        // No link to a site or room the project does not have.
        for (const char *name : { "uRLLabel1", "uRLLabel2" }) {
            const QWidget *label = dialog->findChild<QWidget *>(QLatin1String(name));
            QVERIFY(label->isHidden());
            QCOMPARE(label->property("url").toString(), QString());
            QCOMPARE(label->property("title").toString(), QString());
        }
        const QString authors = dialog->findChild<KivTextView *>(QStringLiteral("te_authors"))->toPlainText();
        QVERIFY(!authors.trimmed().isEmpty());

        dialog->resize(640, 400);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(dialog->grab().save(screenshotPath(QStringLiteral("aboutdlg.png"))));
        tabs->setCurrentIndex(2);
        QVERIFY(dialog->grab().save(screenshotPath(QStringLiteral("aboutdlg-thanks.png"))));
        tabs->setCurrentIndex(3);
        QVERIFY(dialog->grab().save(screenshotPath(QStringLiteral("aboutdlg-licence.png"))));

        // Closing accepts and deletes the dialog.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_close")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
    }

    void showsTheTranslationTabWithATranslation()
    {
        LanguageTranslator translator;
        QVERIFY(QCoreApplication::installTranslator(&translator));
        std::unique_ptr<AboutDlg> dialog(new AboutDlg);
        QCoreApplication::removeTranslator(&translator);
        auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tw_tabs"));
        QCOMPARE(tabTitles(tabs), (QStringList { "About", "Authors", "Thanks To", "Translation", "License" }));
        QVERIFY(dialog->findChild<KivTextView *>(QStringLiteral("te_translation"))
                    ->toPlainText()
                    .contains(QLatin1String("Translator")));
    }

    void thanksEndWithCryptoProviderCredits()
    {
        QCA::Initializer init;
        auto thanksOf = [] {
            std::unique_ptr<AboutDlg> dialog(new AboutDlg);
            return dialog->findChild<KivTextView *>(QStringLiteral("te_thanks"))->toPlainText();
        };
        const QString lastFixed = QStringLiteral("Testing and feedback");
        const QString before = thanksOf();
        QVERIFY(before.trimmed().endsWith(lastFixed));
        QVERIFY(QCA::insertProvider(new CreditedProvider, -1));
        const QString after = thanksOf();
        QVERIFY(QCA::unloadProvider(QStringLiteral("test-credits")));
        const qsizetype credit = after.indexOf(QLatin1String("Security plugin: test-credits"));
        QVERIFY(credit > after.indexOf(lastFixed));
        // The provider's text is shown as it is, not read as markup.
        QVERIFY(after.indexOf(QLatin1String("Made by <the> testers")) > credit);
    }

    void mainWindowOpensANewBoxEachTime()
    {
        KivOptions::reset();
        auto *environment = new TestEnvironment;
        auto *contactList = new KivContactList(environment, environment);
        std::unique_ptr<MainWin> window(new MainWin(false, false, contactList));
        IconAction *about = window->actionList()
                                ->actionsForType(KivActionList::ListTypeMainWindow)
                                .action(QStringLiteral("help_about"));
        QVERIFY(about);
        about->trigger();
        about->trigger();
        const QList<AboutDlg *> boxes = window->findChildren<AboutDlg *>();
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes.first()->isVisible());
        qDeleteAll(boxes);
        window.reset();
        delete environment;
    }
};

KIVORA_TEST(AboutDlgTest)
#include "tst_aboutdlg.moc"
