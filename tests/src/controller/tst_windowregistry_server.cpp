/*
 * Runs two accounts of one controller against a test server and checks that each gets its own chat
 * window for the same contact. Setup brings both online and subscribes a scripted peer to the
 * first. The test then follows a message from the peer through the account's chatWanted signal to
 * the window the registry returns, and opens the second account's window by a direct call. The
 * windows are deleted one after the other, and each lookup must change only for the account
 * concerned. Controller, accounts, peer and its JID are set up once and shared through the fields.
 */
#include "testregistry.h"

#include "chatdlg.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testprofile.h"
#include "testwait.h"
#include "windowregistry.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

#include <memory>

namespace KivoraWindowRegistryTest {

// Looks for the text view only beneath the child named "log". If either widget is missing the
// result is an empty string, so a caller that polls for some text simply keeps waiting.
QString registryChatText(QWidget *window)
{
    auto *view = window->findChild<QWidget *>(QStringLiteral("log"));
    auto *text = view ? view->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    return text ? text->toPlainText() : QString();
}

} // namespace KivoraWindowRegistryTest

using namespace KivoraWindowRegistryTest;

// In the running program on a private prosody: a chat message from a slixmpp contact makes
// the account ask for its chat, and the controller's registry finds that one window under
// the account and the contact's JID, while another account keeps its own window for the
// same JID.
class WindowRegistryServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    KivCon *controller = nullptr;
    KivAccount *first = nullptr;
    KivAccount *second = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> pal;
    // Filled in by subscribedScriptedPeer() through its last argument; the lookups in the test
    // depend on it.
    XMPP::Jid palJid;

private slots:
    void initTestCase()
    {
        // QSignalSpy stores signal arguments as QVariant, so the enum has to be a registered
        // metatype before the spies on chatWanted are created.
        qRegisterMetaType<KivAccount::ActivationType>();
        QCOMPARE(fixture.start(), QString());
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("windowregistry")));
        controller = new KivCon;
        QVERIFY(controller->init());
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-popup"), true);
        first = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("me"))));
        second = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("me"))));
        QVERIFY(KivoraTest::goOnline(first));
        QVERIFY(KivoraTest::goOnline(second));
        pal = KivoraTest::subscribedScriptedPeer(
            fixture, first, QStringLiteral("pal"), QStringLiteral("peer"), QString(), &palJid);
        QVERIFY(pal);
        // Drops whatever events of the peer are queued by now, so that the test's own message is
        // the first one waiting from that contact.
        first->eventQueue()->clear(palJid);
    }

    void cleanupTestCase()
    {
        pal.reset();
        delete controller;
        controller = nullptr;
        fixture.endCase();
        KivOptions::reset();
    }

    void incomingChatIsAskedForAndFoundByAccountAndJid()
    {
        WindowRegistry *registry = controller->windowRegistry();
        QVERIFY(registry);
        QVERIFY(!registry->chatWindow(first, palJid));

        // The spy has to exist before the message is sent, since it records only signals emitted
        // after its construction.
        QSignalSpy wanted(first, &KivAccount::chatWanted);
        QVERIFY(pal->call(QStringLiteral("send_message"),
            { { "to", first->jid().bare() }, { "body", "Kivora hello" }, { "type", "chat" } }, 10000));
        QVERIFY(KivoraTest::waitUntil([&wanted] { return !wanted.isEmpty(); }, 20000));
        // The comparison leaves out the resource: pal@host and pal@host/peer count as equal here.
        QVERIFY(XMPP::Jid(wanted.first().at(0).value<XMPP::Jid>()).compare(palJid, false));
        QVERIFY(wanted.first().at(1).value<KivAccount::ActivationType>() != KivAccount::ActivateByUser);

        QPointer<ChatDlg> window = registry->chatWindow(first, palJid);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
        QCOMPARE(registry->chatWindows(first, palJid, false), QList<ChatDlg *>({ window.data() }));
        QCOMPARE(window->account(), first);

        // A second message goes to the same window, which the registry finds again.
        QVERIFY(pal->call(QStringLiteral("send_message"),
            { { "to", first->jid().bare() }, { "body", "Kivora again" }, { "type", "chat" } }, 10000));
        // The window is already visible, so only its text can show that the second message has
        // arrived. The lambda tests the QPointer first because the window could be destroyed while
        // events are processed.
        QVERIFY(KivoraTest::waitUntil(
            [&window] { return window && registryChatText(window).contains(QLatin1String("Kivora again")); }, 10000));
        QCOMPARE(registry->chatWindow(first, palJid), window.data());
        QCOMPARE(registry->chatWindow(first, XMPP::Jid(palJid.bare())), window.data());
        const QString picture
            = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/registry-chat.png");
        QVERIFY(window->window()->grab().save(picture));

        // The other account has no chat with that JID until its user opens one, and then
        // its own.
        QVERIFY(!registry->chatWindow(second, palJid));
        QSignalSpy secondWanted(second, &KivAccount::chatWanted);
        // No wait follows, so chatWanted must be emitted before openChat() returns.
        second->openChat(palJid, KivAccount::ActivateByUser);
        QVERIFY(!secondWanted.isEmpty());
        QCOMPARE(secondWanted.first().at(1).value<KivAccount::ActivationType>(), KivAccount::ActivateByUser);
        QPointer<ChatDlg> other = registry->chatWindow(second, palJid);
        QVERIFY(other);
        QVERIFY(other != window);
        QCOMPARE(other->account(), second);
        QTRY_VERIFY_WITH_TIMEOUT(other->isVisible(), 10000);
        QCOMPARE(registry->chatWindow(first, palJid), window.data());
        QCOMPARE(registry->chatWindow(second, palJid), other.data());

        // Deleting through the QPointer also sets it to null. The lookup comes right after,
        // without a return to the event loop, so the registry must have dropped the window by the
        // time its destruction is complete.
        delete other;
        QVERIFY(!registry->chatWindow(second, palJid));
        QCOMPARE(registry->chatWindow(first, palJid), window.data());
        delete window;
        QVERIFY(!registry->chatWindow(first, palJid));
    }
};

KIVORA_TEST(WindowRegistryServerTest)
#include "tst_windowregistry_server.moc"
