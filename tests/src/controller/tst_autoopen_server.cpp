/*
 * Keeps one program, one account that is away and one scripted contact for the whole class, and
 * clears the contact's queued events and windows between test rows. One test sets the options
 * through the preferences window and checks whether a message opens or waits; the other sends four
 * kinds of request and checks the queued event behind each. The peer only sends; every result is
 * read from the account's event queue or from the windows of the program.
 */
#include "testregistry.h"

#include "client.h"
#include "eventdlg.h"
#include "eventnotifier.h"
#include "eventqueue.h"
#include "filetransfer.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "optionsdlg.h"
#include "programstart.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "windowsof.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>

#include <memory>
#include <type_traits>

namespace KivoraAutoOpenTest {

// A preferences window that is hidden or closed doesn't count; without a visible one the result is
// null.
OptionsDlg *shownPreferences()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<OptionsDlg *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// What an event carries, read through its kind's own accessors.
QString payloadOf(const KivEvent::Ptr &event)
{
    // Checked while compiling: the switch below works on the enum itself and not on a plain
    // number.
    static_assert(std::is_same_v<decltype(event->type()), KivEvent::Type>);
    // The type decides which class the event is cast to. The casts are unchecked, so a case must
    // name the class that belongs to its kind.
    switch (event->type()) {
    case KivEvent::Message:
        return static_cast<const MessageEvent &>(*event).message().body();
    case KivEvent::RosterExchange: {
        // Only the first item is looked at, and an empty list is caught before, because first()
        // needs at least one element.
        const auto &items = static_cast<const RosterExchangeEvent &>(*event).rosterExchangeItems();
        return items.isEmpty() ? QString() : items.first().jid().full();
    }
    case KivEvent::HttpAuth:
        return static_cast<const HttpAuthEvent &>(*event).request().url();
    case KivEvent::File: {
        const auto &offer = static_cast<const FileEvent &>(*event);
        static_assert(std::is_same_v<decltype(offer.fileTransfer()), XMPP::FileTransfer *>);
        // The transfer pointer may be null, which gives an empty text instead of a crash.
        return offer.fileTransfer() ? offer.fileTransfer()->fileName() : QString();
    }
    // Other kinds give an empty text, which can't match the payloads the tests expect.
    default:
        return QString();
    }
}

} // namespace KivoraAutoOpenTest

using namespace KivoraAutoOpenTest;

// What the Events page sets decides, in the running program on a private prosody, whether
// a message from a slixmpp contact that comes while the user is away opens its window or
// waits in the queue.
class AutoOpenServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Owned by this class and deleted in cleanupTestCase. The account lives inside it and must not
    // be used after that.
    KivCon *controller = nullptr;
    KivAccount *account = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> pal;
    XMPP::Jid palJid;
    // Numbers the message bodies, so the rows send "Kivora note 1" and "Kivora note 2" and a
    // message left from an earlier row can't pass for the new one.
    int sent = 0;

    // Opens the preferences window from the controller, ticks the boxes on the Events
    // page as asked and leaves with OK.
    void setOnEventsPage(bool autoOpen, bool allowWhileAway)
    {
        controller->doOptions();
        // The QPointer turns null once the window is deleted, which the last line of this helper
        // waits for.
        QPointer<OptionsDlg> window = shownPreferences();
        // A failing check leaves only this helper, not the test that called it, so the caller has
        // to ask whether the test has failed.
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(QStringLiteral("events"));
        QCOMPARE(window->currentPageId(), QByteArray("events"));
        const std::pair<const char *, bool> wanted[]
            = { { "ck_popupMsgs", autoOpen }, { "ck_allowAwayPopup", allowWhileAway } };
        for (const auto &[name, checked] : wanted) {
            auto *box = window->findChild<QCheckBox *>(QString::fromLatin1(name));
            QVERIFY(box);
            // A click toggles the box, so it is made only where the state differs. It lands near
            // the left edge, on the box's mark, since the middle of a wide widget may lie beyond
            // its text.
            if (box->isChecked() != checked)
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            QCOMPARE(box->isChecked(), checked);
        }
        QTest::mouseClick(window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // Waits until the window is gone, so the next call of this helper can't pick up the old
        // one.
        QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        controller = KivoraTest::startProgram(QStringLiteral("autoopen"));
        QVERIFY(controller);
        account = fixture.onlineAccountIn(controller->contactList(), QStringLiteral("me"));
        QVERIFY(account);
        pal = KivoraTest::subscribedScriptedPeer(
            fixture, account, QStringLiteral("pal"), QStringLiteral("peer"), QString(), &palJid);
        QVERIFY(pal);
        // The account goes away only after the peer is subscribed, and the tests rely on it
        // staying so. The status may change later than the call, hence the wait.
        account->setStatus(XMPP::Status(XMPP::Status::Away, QStringLiteral("out")), false, true);
        QVERIFY(KivoraTest::waitUntil([this] { return account->status().type() == XMPP::Status::Away; }, 10000));
    }

    void cleanupTestCase()
    {
        // The peer goes first, then the program with its account, and the server's part of the
        // case is ended after both.
        pal.reset();
        delete controller;
        controller = nullptr;
        fixture.endCase();
        KivOptions::reset();
    }

    // The subscription's own events (the peer's authorisation) are not the message's.
    void init() { account->eventQueue()->clear(palJid); }

    void cleanup()
    {
        // A window left from one row would be found by the next row, which may expect that none
        // opens.
        for (EventDlg *window : KivoraTest::windowsOf<EventDlg>(account, palJid, false))
            delete window;
        account->eventQueue()->clear(palJid);
    }

    void messageWhileAwayFollowsTheEventsPage_data()
    {
        QTest::addColumn<bool>("allowWhileAway");
        QTest::addRow("away box unticked: queued") << false;
        QTest::addRow("away box ticked: opened") << true;
    }

    void messageWhileAwayFollowsTheEventsPage()
    {
        QFETCH(bool, allowWhileAway);
        // The popup box is ticked in both rows; only the box for being away differs, so that one
        // alone decides the outcome.
        setOnEventsPage(true, allowWhileAway);
        if (QTest::currentTestFailed())
            return;
        // The option is the reverse of the box: ticking "allow" stores false for suppress,
        // unticking it stores true.
        QCOMPARE(KivOptions::instance()
                     ->getOption(QStringLiteral("options.ui.notifications.popup-dialogs.suppress-while-away"))
                     .toBool(),
            !allowWhileAway);

        const QString body = QStringLiteral("Kivora note %1").arg(++sent);
        QVERIFY(pal->call(QStringLiteral("send_message"),
            { { "to", account->jid().bare() }, { "body", body }, { "type", "normal" } }, 10000));
        // The event is queued first; where it opens, its window takes it out of the queue,
        // which a busy machine may do some turns of the event loop later.
        if (allowWhileAway) {
            QVERIFY(KivoraTest::waitUntil(
                [this] { return KivoraTest::windowOf<EventDlg>(account, palJid, false); }, 20000));
            auto *window = KivoraTest::windowOf<EventDlg>(account, palJid, false);
            QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
            // The window can be visible before the event has left the queue, so the count is
            // waited for as well.
            QTRY_COMPARE_WITH_TIMEOUT(account->eventQueue()->count(palJid, false), 0, 10000);
        } else {
            // First waits for the message to arrive, then a further 300 ms, so that a window
            // opening late would still be noticed. Without the first wait, the check for no window
            // could pass before the message came.
            QVERIFY(KivoraTest::waitUntil([this] { return account->eventQueue()->count(palJid, false) > 0; }, 20000));
            KivoraTest::expectNothingFor(300);
            QVERIFY(!KivoraTest::windowOf<EventDlg>(account, palJid, false));
            // Exactly one, because the queue of this contact was cleared before the row started.
            QCOMPARE(account->eventQueue()->count(palJid, false), 1);
            QCOMPARE(account->eventQueue()->peek(palJid, false)->description(), body);
        }
    }

    void aPeersRequestComesOutOfTheQueueAsItsKind_data()
    {
        QTest::addColumn<QString>("stanza");
        QTest::addColumn<KivEvent::Type>("kind");
        QTest::addColumn<QString>("payload");
        // "%to" is replaced by the account's address when the stanza is sent, as the account's
        // resource isn't known in this table.
        const QString message = QStringLiteral("<message to='%to' type='normal'><body>Kivora kinds</body></message>");
        const QString suggestion = QStringLiteral("<message to='%to'><x xmlns='http://jabber.org/protocol/rosterx'>"
                                                  "<item action='add' jid='newfriend@example.org' name='New'/>"
                                                  "</x></message>");
        // This message has a body as well, but the confirm element must make it a web confirmation
        // and not an ordinary message.
        const QString confirmation = QStringLiteral("<message to='%to'><body>Was it you?</body><confirm "
                                                    "xmlns='http://jabber.org/protocol/http-auth' id='k1' method='GET' "
                                                    "url='https://shop.example.org/order'/></message>");
        // An iq reaches a client only at its full address, since the server answers those to a
        // bare one itself. That is why the replacement uses the account's full JID.
        const QString fileOffer = QStringLiteral(
            "<iq type='set' id='kiv-kinds' to='%to'><si xmlns='http://jabber.org/protocol/si' id='kinds' "
            "profile='http://jabber.org/protocol/si/profile/file-transfer'>"
            "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='kinds.txt' size='3'/>"
            "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
            "<field var='stream-method' type='list-single'>"
            "<option><value>http://jabber.org/protocol/bytestreams</value></option>"
            "<option><value>http://jabber.org/protocol/ibb</value></option></field></x></feature></si></iq>");
        QTest::addRow("message") << message << KivEvent::Message << QStringLiteral("Kivora kinds");
        QTest::addRow("roster suggestion")
            << suggestion << KivEvent::RosterExchange << QStringLiteral("newfriend@example.org");
        QTest::addRow("web confirmation")
            << confirmation << KivEvent::HttpAuth << QStringLiteral("https://shop.example.org/order");
        QTest::addRow("file offer") << fileOffer << KivEvent::File << QStringLiteral("kinds.txt");
    }

    // What a slixmpp contact sends waits in the queue as an event of its own kind, whose
    // typed accessors give back what was sent.
    void aPeersRequestComesOutOfTheQueueAsItsKind()
    {
        QFETCH(QString, stanza);
        QFETCH(KivEvent::Type, kind);
        QFETCH(QString, payload);
        // Nothing opens by itself: the event stays queued.
        for (const char *key : { "options.ui.message.auto-popup", "options.ui.message.auto-popup-headlines",
                 "options.ui.file-transfer.auto-popup" })
            KivOptions::instance()->setOption(QString::fromLatin1(key), false);
        QVERIFY(pal->call(QStringLiteral("send_raw"),
            { { "xml", QString(stanza).replace(QStringLiteral("%to"), account->client()->jid().full()) } }, 10000));
        KivEvent::Ptr event;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // Other events of the same contact are passed over; only one of the wanted kind
                // ends the wait. The shared pointer keeps the event alive for the checks below.
                for (const auto &queued : account->eventQueue()->eventsFor(palJid, false)) {
                    if (queued.second->type() == kind)
                        event = queued.second;
                }
                return !event.isNull();
            },
            20000));
        QCOMPARE(event->type(), kind);
        QCOMPARE(event->account(), account);
        // The event may carry the sender's resource, so bare addresses are compared.
        QCOMPARE(event->from().bare(), palJid.bare());
        QCOMPARE(payloadOf(event), payload);
        // The main window tells of the waiting event.
        auto *notifier = controller->mainWin()->findChild<EventNotifier *>(QStringLiteral("EventNotifier"));
        QVERIFY(notifier);
        // Asks whether the notifier itself is hidden, not whether it is visible: visibility would
        // also depend on the main window being shown.
        QTRY_VERIFY(!notifier->isHidden());
    }
};

KIVORA_TEST(AutoOpenServerTest)

#include "tst_autoopen_server.moc"
