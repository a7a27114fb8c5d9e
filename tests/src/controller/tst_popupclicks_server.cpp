/*
 * Sends chat messages from a scripted contact to the running program, clicks the popup each one
 * raises, and judges the click by the event queue and the chat windows. One program session, one
 * account and one peer, made in initTestCase, serve both data rows. For that reason init and
 * cleanup must bring the queue, the popup and the chat windows back to nothing around each row.
 * The free functions reach the popup and the chat text through the widget tree.
 */
#include "testregistry.h"

#include "eventqueue.h"
#include "fancypopup.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "popupmanager.h"
#include "programstart.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "windowsof.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>

#include <memory>

namespace KivoraPopupClicksTest {

// Gives the first visible popup among the top-level widgets, or null; one that is hidden but not
// yet deleted doesn't count.
FancyPopup *shownPopup()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *popup = qobject_cast<FancyPopup *>(widget); popup && popup->isVisible())
            return popup;
    }
    return nullptr;
}

// Goes by object names, from "log" down to its text view. A missing widget gives an empty string,
// so a caller that polls simply finds no match yet.
QString chatText(QWidget *window)
{
    auto *view = window->findChild<QWidget *>(QStringLiteral("log"));
    auto *text = view ? view->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    return text ? text->toPlainText() : QString();
}

} // namespace KivoraPopupClicksTest

using namespace KivoraPopupClicksTest;

// A chat message from a slixmpp contact raises a passive popup in the running program on
// a private prosody; what a click on the popup does with the message.
class PopupClicksServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    KivCon *controller = nullptr;
    KivAccount *account = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> pal;
    XMPP::Jid palJid;
    // Counts on across the rows, so the bodies differ: "Kivora popup note 1", then "Kivora popup
    // note 2".
    int sent = 0;

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        controller = KivoraTest::startProgram(QStringLiteral("popupclicks"));
        QVERIFY(controller);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.notifications.passive-popups.enabled"), true);
        // The message has to wait in the queue for the click, so no chat window may open by
        // itself.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-popup"), false);
        // Long enough for a busy machine to click it before it goes.
        controller->popupManager()->setDuration(QStringLiteral("Chat Message"), 600);
        account = fixture.onlineAccountIn(controller->contactList(), QStringLiteral("me"));
        QVERIFY(account);
        pal = KivoraTest::subscribedScriptedPeer(
            fixture, account, QStringLiteral("pal"), QStringLiteral("peer"), QString(), &palJid);
        QVERIFY(pal);
    }

    void cleanupTestCase()
    {
        pal.reset();
        delete controller;
        controller = nullptr;
        fixture.endCase();
        KivOptions::reset();
    }

    void init()
    {
        // shownPopup() can't tell one popup from another, so a row may begin only when none is
        // visible.
        account->eventQueue()->clear(palJid);
        QTRY_VERIFY(!shownPopup());
    }

    void cleanup()
    {
        // Runs after a failed row too, when a window, a popup or a queued message may be left.
        // With no popup up, the delete gets null and does nothing.
        for (KivChatDlg *window : KivoraTest::windowsOf<KivChatDlg>(account, palJid, false))
            delete window;
        delete shownPopup();
        account->eventQueue()->clear(palJid);
    }

    void clickOnAMessagePopup_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("opensTheChat");
        QTest::addRow("left click opens the chat") << int(Qt::LeftButton) << true;
        QTest::addRow("right click drops the message") << int(Qt::RightButton) << false;
    }

    void clickOnAMessagePopup()
    {
        QFETCH(int, button);
        QFETCH(bool, opensTheChat);
        const QString body = QStringLiteral("Kivora popup note %1").arg(++sent);
        QVERIFY(pal->call(QStringLiteral("send_message"),
            { { "to", account->jid().bare() }, { "body", body }, { "type", "chat" } }, 10000));
        QVERIFY(KivoraTest::waitUntil([] { return shownPopup(); }, 20000));
        QCOMPARE(account->eventQueue()->count(palJid, false), 1);
        // The pointer turns null once the popup is deleted, which is what the wait after the click
        // looks for.
        QPointer<FancyPopup> popup = shownPopup();
        popup->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/popupclicks-popup.png"));

        QTest::mouseClick(popup, Qt::MouseButton(button), {}, QPoint(5, 5));
        QTRY_VERIFY(popup.isNull());
        QTRY_COMPARE(account->eventQueue()->count(palJid, false), 0);
        if (opensTheChat) {
            QVERIFY(KivoraTest::waitUntil(
                [this] { return KivoraTest::windowOf<KivChatDlg>(account, palJid, false); }, 10000));
            auto *chat = KivoraTest::windowOf<KivChatDlg>(account, palJid, false);
            // window() is the top-level widget around the chat, or the chat itself when it stands
            // alone.
            QTRY_VERIFY(chat->window()->isVisible());
            QTRY_VERIFY2(chatText(chat).contains(body), qPrintable(chatText(chat)));
        } else {
            QVERIFY(!KivoraTest::windowOf<KivChatDlg>(account, palJid, false));
        }
    }
};

KIVORA_TEST(PopupClicksServerTest)

#include "tst_popupclicks_server.moc"
