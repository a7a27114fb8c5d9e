#include "pageharness.h"
#include "pageitems.h"
#include "testregistry.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

using namespace PageItems;

// The adapter of our own themes and the New Classic theme on real session pages.
class TestKivAdapter : public QObject {
    Q_OBJECT

private slots:
    void rendersPeerMessage();
};

void TestKivAdapter::rendersPeerMessage()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QCOMPARE(page.loader->metaData.value(QStringLiteral("name")).toString(), QStringLiteral("New Classic"));
    QVERIFY(page.openSession(false));
    page.send(message(QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("hello"), false, at(21, 15)));
    QTRY_COMPARE(page.js(QStringLiteral("var m = document.querySelector('#chat .msg.remote');"
                                        "m ? m.querySelector('.msg-text').textContent : ''"))
                     .toString(),
        QStringLiteral("hello"));
    QCOMPARE(page.js(QStringLiteral("document.querySelector('#chat .msg .nick').textContent")).toString(),
        QStringLiteral("Alice"));
    QCOMPARE(page.js(QStringLiteral("document.querySelector('#chat .msg-header .time').textContent")).toString(),
        QStringLiteral("21:15"));
    QCOMPARE(page.js(QStringLiteral("document.querySelector('#chat .avatar img').getAttribute('src')")).toString(),
        QStringLiteral("kiv/avatar/a11ce"));
    QVERIFY2(page.page()->messages.filter(QStringLiteral("Content Security Policy")).isEmpty(),
        qPrintable(page.page()->messages.join(QLatin1Char('\n'))));
}

KIVORA_TEST(TestKivAdapter)
#include "tst_kivadapter.moc"
