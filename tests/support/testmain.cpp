#include "testregistry.h"

#include <QtCore/QScopedPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace KivoraTest {

QList<TestFactory> &registeredTests()
{
    static QList<TestFactory> tests;
    return tests;
}

} // namespace KivoraTest

// Runs every registered test class. "tst_x ClassName [qtest args]" runs one class only.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH

    QStringList args = app.arguments();
    QString onlyClass;
    if (args.size() > 1 && !args.at(1).startsWith(QLatin1Char('-')) && !args.at(1).contains(QLatin1Char('(')))
        onlyClass = args.takeAt(1);

    int failures = 0;
    bool ran = false;
    for (KivoraTest::TestFactory factory : KivoraTest::registeredTests()) {
        QScopedPointer<QObject> test(factory());
        if (!onlyClass.isEmpty() && onlyClass != QLatin1String(test->metaObject()->className()))
            continue;
        ran = true;
        failures += QTest::qExec(test.data(), args);
    }
    if (!ran && !onlyClass.isEmpty()) {
        qWarning("No test class named %s", qPrintable(onlyClass));
        return 1;
    }
    return failures;
}
