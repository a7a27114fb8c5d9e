/*
 * Checks which way openUrl() sends a link, chosen by its scheme, and when a slow call is logged.
 * Before each test the desktop's handlers for a list of schemes are pointed at a recording object,
 * so a launch shows up as a list entry and not as a started program. A link ends in the desktop's
 * list, in the program's own list or in neither, and the return value tells whether openUrl()
 * accepted it. Warnings a test expects are announced before the call that writes them.
 */
#include "testregistry.h"

#include "modaldriver.h"
#include "openurl.h"
#include "slowcalltimer.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// Stands in for the desktop and for the program's own handlers: nothing real is launched.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices finds this slot by the string "open", so its name and its QUrl argument
    // have to stay as they are.
    void open(const QUrl &url) { opened.append(url); }
};

class OpenUrlTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        for (const char *scheme : { "http", "https", "mailto", "xmpp", "file", "javascript", "ftp", "addnick" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    }

    void cleanup()
    {
        // Handlers hold for the whole process, so this list has to match the one in init(): a
        // scheme left out would still be caught in later tests.
        for (const char *scheme : { "http", "https", "mailto", "xmpp", "file", "javascript", "ftp", "addnick" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // A failed check leaves a test function at once, before its own unregistering, so it is
        // done here too.
        unregisterUrlHandler(QStringLiteral("xmpp"));
        desktop.opened.clear();
        program.opened.clear();
    }

    void addnickLinksDoNothing()
    {
        // True although nothing opens: the link counts as dealt with. init() catches addnick as
        // well, so a launch would be seen.
        QVERIFY(openUrl(QStringLiteral("addnick://someone")));
        QVERIFY(desktop.opened.isEmpty());
    }

    void xmppLinksReachTheRegisteredHandler()
    {
        registerUrlHandler(QStringLiteral("xmpp"), &program, "open");
        QVERIFY(openUrl(QStringLiteral("xmpp:juliet@example.org?message")));
        QCOMPARE(program.opened, QList<QUrl>({ QUrl(QStringLiteral("xmpp:juliet@example.org?message")) }));
        QVERIFY(desktop.opened.isEmpty());

        unregisterUrlHandler(QStringLiteral("xmpp"));
        QDesktopServices::setUrlHandler(QStringLiteral("xmpp"), &desktop, "open");
        QVERIFY(openUrl(QStringLiteral("xmpp:juliet@example.org")));
        // The program's list still holds just the first link, so the second one went to the
        // desktop alone.
        QCOMPARE(program.opened.size(), 1);
        QCOMPARE(desktop.opened.size(), 1);
    }

    void webAndMailLinksGoToTheDesktopFullyEncoded()
    {
        QVERIFY(openUrl(QStringLiteral("https://example.org/caf\u00e9?q=a b")));
        QVERIFY(openUrl(QStringLiteral("mailto:someone@example.org")));
        QCOMPARE(desktop.opened.size(), 2);
        // The accented letter becomes its two UTF-8 bytes, C3 A9, and the blank becomes %20.
        QCOMPARE(desktop.opened.first().toEncoded(), QByteArray("https://example.org/caf%C3%A9?q=a%20b"));
    }

    void otherSchemesAreNeverLaunched_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
        QTest::newRow("unknown") << QStringLiteral("ed2k://|file|x|");
    }

    void otherSchemesAreNeverLaunched()
    {
        QFETCH(QString, link);
        // This is a check as well: Qt Test fails the function if an announced message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^openUrl: not opening")));
        QVERIFY(!openUrl(link));
        QVERIFY(desktop.opened.isEmpty());
    }

    void ftpLinksAskFirst()
    {
        // Answer the question with No as soon as it shows.
        KivoraTest::ModalDriver modals;
        // openUrl() returns only after the question is answered, so the key press has to be
        // arranged before the call.
        modals.then<QWidget>([](QWidget *question) { QTest::keyClick(question, Qt::Key_Escape); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^openUrl: not opening")));
        QVERIFY(!openUrl(QStringLiteral("ftp://example.org/file")));
        QVERIFY(desktop.opened.isEmpty());
    }

    void slowCallsAreLoggedFromTheThreshold_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<QString>("message");
        QTest::newRow("below") << QStringLiteral("a.cpp") << QString() << 99 << QString();
        QTest::newRow("at threshold") << QStringLiteral("a.cpp") << QString() << 100
                                      << QStringLiteral("a.cpp:7 100 milliseconds");
        QTest::newRow("with text") << QStringLiteral("a.cpp") << QStringLiteral("sorting") << 150
                                   << QStringLiteral("a.cpp:7 sorting 150 milliseconds");
        QTest::newRow("13 characters shown whole") << QStringLiteral("0123456789abc") << QString() << 100
                                                   << QStringLiteral("0123456789abc:7 100 milliseconds");
        // Of 14 characters the first 13 are cut, which leaves "d"; the row above shows that 13
        // characters are not cut at all.
        QTest::newRow("14 characters lose 13")
            << QStringLiteral("0123456789abcd") << QString() << 100 << QStringLiteral("d:7 100 milliseconds");
    }

    void slowCallsAreLoggedFromTheThreshold()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(int, elapsed);
        QFETCH(QString, message);
        QCOMPARE(SlowCallTimer::message(file, 7, text, elapsed, 100), message);
    }

    void slowCallTimerWarnsWithTheMarker()
    {
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[slow\\] src/x.cpp:3 \\d+ milliseconds$")));
        // With 0 as the limit even 0 milliseconds are reported. Nothing is called on the timer, so
        // the warning has to come by the time it is destroyed at the end of the function.
        SlowCallTimer timer(QStringLiteral("src/x.cpp"), 3, 0);
    }

private:
    UrlCatcher desktop;
    UrlCatcher program;
};

KIVORA_TEST(OpenUrlTest)
#include "tst_openurl.moc"
