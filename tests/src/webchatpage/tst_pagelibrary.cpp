#include "pageharness.h"
#include "pageitems.h"
#include "testregistry.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

using namespace PageItems;

// The page library on real session pages of the built-in theme.
class TestPageLibrary : public QObject {
    Q_OBJECT

private slots:
    void formatsDates_data();
    void formatsDates();
};

void TestPageLibrary::formatsDates_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("momentFormat");
    QTest::addColumn<QString>("text");

    QTest::newRow("strftime hours and minutes") << "%H:%M"
                                                << "HH':'mm"
                                                << "HH[:]mm"
                                                << "21:15";
    QTest::newRow("default") << QString() << "j:mm"
                             << "h:mm"
                             << "9:15";
    QTest::newRow("apostrophe in text") << "it's %I %p"
                                        << "'it''s 'hh' 'a"
                                        << "[it's ]hh[ ]a"
                                        << "it's 09 pm";
    QTest::newRow("unknown field stays text") << "%H%q"
                                              << "HH'%q'"
                                              << "HH[%q]"
                                              << "21%q";
    QTest::newRow("full date") << "%c"
                               << "EEEE', 'MMMM' 'd', 'yyyy' 'G"
                               << "dddd[, ]MMMM[ ]D[, ]YYYY[ ]N"
                               << "Tuesday, March 5, 2024 AD";
}

void TestPageLibrary::formatsDates()
{
    QFETCH(QString, format);
    QFETCH(QString, pattern);
    QFETCH(QString, momentFormat);
    QFETCH(QString, text);

    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    const QString formatArgument = format.isNull() ? QStringLiteral("undefined") : QStringLiteral("\"%1\"").arg(format);
    const QVariantList result
        = page.js(QStringLiteral("var f = new kivim.DateTimeFormatter(%1);"
                                 "[f.pattern, f.momentFormat, f.format(new Date(2024, 2, 5, 21, 15))]")
                      .arg(formatArgument))
              .toList();
    QCOMPARE(result.value(0).toString(), pattern);
    QCOMPARE(result.value(1).toString(), momentFormat);
    QCOMPARE(result.value(2).toString(), text);
}

KIVORA_TEST(TestPageLibrary)
#include "tst_pagelibrary.moc"
