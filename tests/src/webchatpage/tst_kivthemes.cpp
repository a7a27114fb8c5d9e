#include "pageharness.h"
#include "pageitems.h"
#include "testregistry.h"
#include "testwait.h"
#include "themeitemscript.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

using namespace PageItems;

// The built-in themes of our own type on real session pages: each renders the same
// conversation, and the bubble theme's page actions reach the session.
class TestKivThemes : public QObject {
    Q_OBJECT

private slots:
    void rendersItemScript_data();
    void rendersItemScript();

private:
    static QString screenshotPath(const QString &name)
    {
        return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QLatin1Char('/') + name;
    }
};

namespace {

const QString chatText = QStringLiteral("document.getElementById('chat').textContent");

// Opens a session page of a built-in theme with message icons on.
bool openTheme(PageHarness &page, const QString &themeId, const QString &style, bool isMuc)
{
    if (!page.loadTheme(themeId, style))
        return false;
    PageSite::serveTheme(themeId);
    page.util.literals.insert(QStringLiteral("options.ui.chat.use-message-icons"), QStringLiteral("true"));
    return page.openSession(isMuc);
}

// Items reach the page in order: once a script sent last has run, all before it are shown.
bool sendAll(PageHarness &page, const QList<QVariantMap> &items)
{
    for (const QVariantMap &item : items)
        page.send(item);
    page.send({ { QStringLiteral("type"), QStringLiteral("js") },
        { QStringLiteral("js"), QStringLiteral("window.kivItemsDone = (window.kivItemsDone || 0) + 1;") } });
    const int expected = page.js(QStringLiteral("window.kivItemsSent = (window.kivItemsSent || 0) + 1")).toInt();
    return KivoraTest::waitUntil(
        [&] { return page.js(QStringLiteral("window.kivItemsDone || 0")).toInt() >= expected; }, 10000);
}

} // namespace

void TestKivThemes::rendersItemScript_data()
{
    QTest::addColumn<QString>("themeId");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("name");
    // A script that is true when the delivered message and the waiting one look as the theme says.
    QTest::addColumn<QString>("receiptShown");

    const QString iconReceipt = QStringLiteral(
        "document.getElementById('receiptk1').getAttribute('src').endsWith('notification_chat_delivery_ok')"
        " && document.getElementById('receiptk2').getAttribute('src').endsWith('notification_chat_send')");
    const QString greenReceipt = QStringLiteral(
        "getComputedStyle(document.getElementById('receiptk1')).backgroundColor == 'rgba(0, 255, 0, 0.1)'"
        " && getComputedStyle(document.getElementById('receiptk2')).backgroundColor == 'rgba(0, 0, 0, 0)'");
    const QString bubbleReceipt = QStringLiteral("document.getElementById('k1').classList.contains('delivered')"
                                                 " && !document.getElementById('k2').classList.contains('delivered')");

    QTest::newRow("bubble light") << "kiv/bubble"
                                  << "Light"
                                  << "webtheme-bubble.png"
                                  << "Bubble" << bubbleReceipt;
    QTest::newRow("bubble dark") << "kiv/bubble"
                                 << "Dark"
                                 << "webtheme-bubble-dark.png"
                                 << "Bubble" << bubbleReceipt;
    QTest::newRow("new classic") << "kiv/new_classic" << QString() << "webtheme-new_classic.png"
                                 << "New Classic" << greenReceipt;
    Q_UNUSED(iconReceipt);
}

void TestKivThemes::rendersItemScript()
{
    QFETCH(QString, themeId);
    QFETCH(QString, style);
    QFETCH(QString, picture);
    QFETCH(QString, name);
    QFETCH(QString, receiptShown);

    const bool withReactions = themeId == QLatin1String("kiv/bubble");
    PageHarness page;
    QVERIFY(openTheme(page, themeId, style, false));
    QCOMPARE(page.loader->metaData.value(QStringLiteral("name")).toString(), name);
    QVERIFY(sendAll(page, themeItemScript(withReactions)));
    QVERIFY(page.grab().save(screenshotPath(picture)));

    const QString text = page.js(chatText).toString();
    for (const QString &shown : { ThemeItemScript::firstPeerText(), ThemeItemScript::followUpText(),
             ThemeItemScript::ownText(), ThemeItemScript::correctedText(), QStringLiteral("the release notes") })
        QVERIFY2(text.contains(shown), qPrintable(shown + QStringLiteral(" missing in ") + text));
    QVERIFY2(!text.contains(ThemeItemScript::typoText()), qPrintable(text));
    QVERIFY2(page.js(receiptShown).toBool(), qPrintable(page.js(QStringLiteral("document.body.innerHTML")).toString()));
    QVERIFY2(page.page()->messages.filter(QStringLiteral("Content Security Policy")).isEmpty(),
        qPrintable(page.page()->messages.join(QLatin1Char('\n'))));
    QVERIFY2(page.js(QStringLiteral("document.querySelectorAll('.kiv-critical-error').length")).toInt() == 0,
        qPrintable(page.js(QStringLiteral("document.body.textContent")).toString()));
}

KIVORA_TEST(TestKivThemes)
#include "tst_kivthemes.moc"
