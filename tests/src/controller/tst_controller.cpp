/*
 * Runs the controller, its status part and its event part in one process, on accounts that the
 * cases do not bring online. Each case starts with a new KivCon and contact list and, where
 * needed, builds a KivConStatus or KivConEvents as a local over that list. Behaviour is steered
 * through the global options, which cleanup resets so that one case's settings do not reach the
 * next. Effects are caught by injected callbacks, a signal spy or a modal driver, or are read back
 * from the event queue and the recent lists.
 */
#include "testregistry.h"

#include "chatsettings.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivconevents.h"
#include "kivconstatus.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "testdatadir.h"
#include "useraccount.h"
#include "whiteboardfront.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMessageBox>

// A stand-in for a window class the controller is asked about by type.
namespace {

// Q_OBJECT gives it a meta-object of its own, so a lookup by type can tell it from the plain
// QWidget tracked beside it. The unnamed namespace keeps it apart from the program's class of the
// same name.
class InfoDlg : public QWidget {
    Q_OBJECT
};

} // namespace

namespace {

// An enabled, offline account whose roster holds one contact; each test its own id, so
// that no queue file of another one comes back.
UserAccount accountWithContact(const QString &id, const QString &contact)
{
    // The id also serves as the display name and as the local part of the address: "sleeper" gives
    // sleeper at example.org.
    UserAccount account;
    account.id = id;
    account.name = id;
    account.jid = id + QStringLiteral("@example.org");
    account.enabled = true;
    XMPP::RosterItem item { XMPP::Jid(contact) };
    item.setSubscription(XMPP::Subscription(XMPP::Subscription::Both));
    account.roster.append(item);
    return account;
}

void setOption(const char *key, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(key), value);
}

} // namespace

// The controller's bookkeeping that needs no server: the program's own dialogs, the
// automatic-status levels, the announced features, links and opening queued events.
class ControllerTest : public QObject {
    Q_OBJECT

private:
    KivCon *controller = nullptr;
    KivContactList *contactList = nullptr;

private slots:
    // Called once for its effect, before the first controller exists; the returned value is not
    // needed here.
    void initTestCase() { testDataDir(); }

    void init()
    {
        // A new pair for each case. The list is given the controller in both arguments, and
        // cleanup deletes the controller alone.
        controller = new KivCon;
        contactList = new KivContactList(controller, controller);
    }

    void cleanup()
    {
        delete controller;
        controller = nullptr;
        KivOptions::reset();
    }

    void idleLevels_data()
    {
        QTest::addColumn<QVariantList>("settings");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("level");
        // use-away, use-not-availible, use-offline, xa in menu, away-after, xa-after, offline-after
        const QVariantList awayOnly { true, false, false, true, 5, 30, 0 };
        // The threshold of 5 is in minutes, so it stands for 300 s. At 299 s the level is still 0
        // and at 300 s it is 1, which pins the limit as inclusive.
        QTest::newRow("299 s before away") << awayOnly << 299 << 0;
        QTest::newRow("300 s away") << awayOnly << 300 << 1;
        const QVariantList all { true, true, true, true, 5, 10, 20 };
        // 600 s passes the 5 minutes of away and just meets the 10 of extended away, but not the
        // 20 of offline. The highest level reached counts, so the result is 2.
        QTest::newRow("extended away after 10 min") << all << 600 << 2;
        // 1200 s are 20 minutes, so all three limits are met and level 3 beats 1 and 2.
        QTest::newRow("offline wins") << all << 1200 << 3;
        // Extended away is switched on and 3600 s is far beyond its 600 s, yet with the menu entry
        // turned off the level falls back to 1, plain away.
        const QVariantList noXaMenu { true, true, false, false, 5, 10, 0 };
        QTest::newRow("no extended away without its menu entry") << noXaMenu << 3600 << 1;
        // Taken literally, a limit of 0 minutes would be met at once. Even after ten hours, 36000
        // s, the level has to stay 0.
        const QVariantList zeroThreshold { true, false, true, true, 0, 30, 0 };
        QTest::newRow("a threshold of 0 is off") << zeroThreshold << 36000 << 0;
    }

    void idleLevels()
    {
        QFETCH(QVariantList, settings);
        QFETCH(int, seconds);
        QFETCH(int, level);
        // The row's values are taken by position, in the order given above the rows. They have to
        // be set before refreshAutoAway() is called.
        setOption("options.status.auto-away.use-away", settings.at(0));
        setOption("options.status.auto-away.use-not-availible", settings.at(1));
        setOption("options.status.auto-away.use-offline", settings.at(2));
        setOption("options.ui.menu.status.xa", settings.at(3));
        setOption("options.status.auto-away.away-after", settings.at(4));
        setOption("options.status.auto-away.not-availible-after", settings.at(5));
        setOption("options.status.auto-away.offline-after", settings.at(6));
        KivConStatus status(controller, contactList);
        status.refreshAutoAway();
        QCOMPARE(status.idleLevel(seconds), level);
    }

    void idleWatcherRunsOnlyWhileAnOptionAsks()
    {
        // With the three automatic states off, the last-activity option is the only one left to
        // ask for idle tracking.
        setOption("options.status.auto-away.use-away", false);
        setOption("options.status.auto-away.use-not-availible", false);
        setOption("options.status.auto-away.use-offline", false);
        setOption("options.service-discovery.last-activity", true);
        KivConStatus status(controller, contactList);
        status.refreshAutoAway();
        // The idle time is fed in by hand, so the case depends neither on a timer nor on the
        // system's idle time.
        status.secondsIdle(42);
        QCOMPARE(status.idleSeconds(), 42);
        setOption("options.service-discovery.last-activity", false);
        status.refreshAutoAway();
        // Once no option asks any more, the refresh also has to drop the stored 42, or an outdated
        // idle time could still be reported.
        QCOMPARE(status.idleSeconds(), 0);
    }

    void twoWakesReconnectOnce()
    {
        UserAccount settings = accountWithContact(QStringLiteral("sleeper"), QStringLiteral("bob@example.org"));
        // Offline and not set to reconnect: the wake is seen only in the status message.
        settings.connectAfterSleep = false;
        auto *account = new KivAccount(settings, contactList);
        QCOMPARE(contactList->defaultAccount(), account);
        KivConStatus status(controller, contactList);
        // Shortens the pause between a wake and its handling, so the case does not sit through the
        // usual one.
        status.setWakeupDelay(20);
        // The spy has to exist before the first wake, or it could miss the signal it counts.
        QSignalSpy woken(&status, &KivConStatus::statusMessageChanged);
        status.doWakeup();
        status.doWakeup();
        QVERIFY(woken.wait(5000));
        // The second wake's turn finds the work done.
        status.networkSessionOpened();
        // Two wakes and an opened network session still add up to one status message. A second one
        // would mean that the reconnect work ran twice.
        QCOMPARE(woken.size(), 1);
        QVERIFY(!account->isActive());
    }

    void clientFeatureListFollowsTheOptions()
    {
        // The lists are compared with their order, so the expected one is put together the way the
        // feature list is built: fixed entries, last activity, the notify entries, then receipts.
        const QStringList fixed { "http://jabber.org/protocol/commands", "http://jabber.org/protocol/rosterx",
            "http://jabber.org/protocol/muc", "http://jabber.org/protocol/mood", "http://jabber.org/protocol/activity",
            "http://jabber.org/protocol/tune", "http://jabber.org/protocol/geoloc", "urn:ietf:params:xml:ns:vcard-4.0",
            "urn:xmpp:avatar:data", "urn:xmpp:avatar:metadata" };
        const QStringList notify { "http://jabber.org/protocol/mood+notify",
            "http://jabber.org/protocol/activity+notify", "http://jabber.org/protocol/tune+notify",
            "http://jabber.org/protocol/geoloc+notify", "urn:xmpp:avatar:metadata+notify", "urn:xmpp:contacts+notify" };
        setOption("options.service-discovery.last-activity", true);
        setOption("options.html.chat.render", false);
        setOption("options.extended-presence.notify", true);
        setOption("options.messages.send-composing-events", false);
        setOption("options.ui.notifications.send-receipts", true);
        QStringList expected = fixed + QStringList { "jabber:iq:last" } + notify;
        expected << "urn:xmpp:receipts";
        QCOMPARE(KivCon::clientFeatureList(), expected);
        // Turning this off drops all six entries ending in +notify at once, while the HTML option
        // adds its entry between last activity and receipts. The same static call gives the new
        // list, so the options are read anew on each call.
        setOption("options.extended-presence.notify", false);
        setOption("options.html.chat.render", true);
        expected = fixed;
        expected << "jabber:iq:last"
                 << "http://jabber.org/protocol/xhtml-im"
                 << "urn:xmpp:receipts";
        QCOMPARE(KivCon::clientFeatureList(), expected);
    }

    void unsupportedLinkShowsItsScheme()
    {
        // Declared before the events object, which keeps its address, so it is destroyed after it.
        ChatSettings chat(KivOptions::instance());
        KivConEvents events(contactList, &chat, nullptr);
        KivoraTest::ModalDriver modals;
        // Registered before openUri(), since the box has to be answered during that call: the
        // recorded title and text are checked right after it.
        modals.then<QMessageBox>([](QMessageBox *box) {
            // The picture is for a person to look at. Its save result is ignored, and without the
            // environment variable it lands in the current directory.
            box->grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/link-refused.png"));
            box->accept();
        });
        events.openUri(QUrl(QStringLiteral("http://example.org/")));
        // value(0) gives an empty string when no box came up, so the comparison fails cleanly
        // instead of reading past the end of the list.
        QCOMPARE(modals.titles.value(0), QStringLiteral("Unsupported URI type"));
        QCOMPARE(modals.texts.value(0), QStringLiteral("URI (link) type \"http\" is not supported."));
    }

    void xmppLinkNeedsAnAccount()
    {
        ChatSettings chat(KivOptions::instance());
        KivConEvents events(contactList, &chat, nullptr);
        QStringList shown;
        // The reporter takes the place of a message box, so no modal driver is needed. The contact
        // list is still empty here, which is what brings up the error.
        events.setErrorReporter([&shown](const QString &title, const QString &text) { shown << title << text; });
        events.openUri(QUrl(QStringLiteral("xmpp:bob@example.org?message")));
        QCOMPARE(shown,
            QStringList({ "Error", "You need to have an account configured and enabled to open URIs (links)." }));
    }

    void chatEventOfAClosedChatOpensAgain()
    {
        setOption("options.ui.chat.alert-for-already-open-chats", true);
        auto *account = new KivAccount(
            accountWithContact(QStringLiteral("reopener"), QStringLiteral("bob@example.org")), contactList);
        XMPP::Message message(XMPP::Jid(QStringLiteral("bob@example.org/desk")));
        message.setFrom(XMPP::Jid(QStringLiteral("bob@example.org/desk")));
        message.setType(XMPP::Message::Chat);
        message.setBody(QStringLiteral("still there?"));
        auto *event = new MessageEvent(message, account);
        // The event carries the bare address while the message comes from the full one with /desk.
        // The final check on /desk thus shows that the opener gets the message's sender.
        event->setJid(XMPP::Jid(QStringLiteral("bob@example.org")));
        // It was shown in a chat window that the user has closed since.
        event->setSentToChatDlg(true);
        // One Ptr is made from the raw event and shared by the queue and openEvent(), so both
        // refer to the same event.
        const KivEvent::Ptr ptr(event);
        account->eventQueue()->enqueue(ptr);

        ChatSettings chat(KivOptions::instance());
        KivConEvents events(contactList, &chat, nullptr);
        QList<XMPP::Jid> opened;
        events.setChatOpener([&opened](KivAccount *, const XMPP::Jid &jid, KivAccount::ActivationType) {
            opened.append(jid);
            return true;
        });
        events.openEvent(ptr, KivAccount::ActivateByUser);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().full(), QStringLiteral("bob@example.org/desk"));
    }

    void whiteboardInvitationGoesToTheWhiteboardOffTheQueue()
    {
        // Records which request was activated and how long the queue was at that moment. The other
        // calls of the interface play no part here and do nothing.
        struct Whiteboard : WhiteboardFront {
            void openWhiteboard(const XMPP::Jid &, const XMPP::Jid &, bool, bool) override { }
            void requestActivated(int id) override
            {
                activated.append(id);
                // Read inside the call, because the count after openEvent() could not tell whether
                // the event left the queue before or after the whiteboard was told.
                queuedThen = account->eventQueue()->count();
            }
            void declineRequest(int) override { }
            KivAccount *account = nullptr;
            QList<int> activated;
            // Stays -1 when requestActivated() is not reached, which sets that case apart from an
            // empty queue of 0.
            int queuedThen = -1;
        };
        auto *account = new KivAccount(
            accountWithContact(QStringLiteral("boards"), QStringLiteral("bob@example.org")), contactList);
        auto *whiteboard = new Whiteboard;
        whiteboard->account = account;
        account->setWhiteboard(whiteboard);
        // The invitation may come from outside the roster: it is still the user's to answer.
        auto *event = new SxeEvent(7, account);
        event->setFrom(XMPP::Jid(QStringLiteral("carol@example.org/desk")));
        event->setJid(XMPP::Jid(QStringLiteral("carol@example.org/desk")));
        const KivEvent::Ptr ptr(event);
        account->eventQueue()->enqueue(ptr);
        ChatSettings chat(KivOptions::instance());
        KivConEvents events(contactList, &chat, nullptr);
        events.openEvent(ptr, KivAccount::ActivateByUser);
        // The id 7 given to the event has to arrive unchanged and just once.
        QCOMPARE(whiteboard->activated, QList<int>({ 7 }));
        QCOMPARE(whiteboard->queuedThen, 0);
    }

    void eventOfAnUnknownContactIsDropped()
    {
        auto *account = new KivAccount(
            accountWithContact(QStringLiteral("dropper"), QStringLiteral("bob@example.org")), contactList);
        // The address given here is the recipient. What matters is the sender, carol, who is not
        // in a roster that holds bob alone.
        XMPP::Message message(XMPP::Jid(QStringLiteral("alice@example.org")));
        message.setFrom(XMPP::Jid(QStringLiteral("carol@example.org")));
        message.setBody(QStringLiteral("hello"));
        auto *event = new MessageEvent(message, account);
        event->setJid(XMPP::Jid(QStringLiteral("carol@example.org")));
        const KivEvent::Ptr ptr(event);
        account->eventQueue()->enqueue(ptr);
        // Proves that the event was queued at all; otherwise the 0 at the end would say nothing
        // about dropping it.
        QCOMPARE(account->eventQueue()->count(), 1);
        ChatSettings chat(KivOptions::instance());
        KivConEvents events(contactList, &chat, nullptr);
        bool opened = false;
        events.setChatOpener([&opened](KivAccount *, const XMPP::Jid &, KivAccount::ActivationType) {
            opened = true;
            return true;
        });
        // Has to come before the call that logs. It also makes the warning mandatory: Qt Test
        // fails the case when an announced message does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Bug #1")));
        events.openEvent(ptr, KivAccount::ActivateByUser);
        QCOMPARE(account->eventQueue()->count(), 0);
        QVERIFY(!opened);
    }

    void recentAddressesKeepTheNewestFirst()
    {
        // Eleven names, service0 to service10, go into a list that holds ten. The oldest,
        // service0, drops out, so service10 is first and service1 last.
        for (int i = 0; i < 11; ++i)
            controller->rememberServiceDiscoveryJid(QStringLiteral("service%1.example.org").arg(i));
        QStringList services = controller->serviceDiscoveryRecentJids();
        QCOMPARE(services.size(), 10);
        QCOMPARE(services.first(), QStringLiteral("service10.example.org"));
        QCOMPARE(services.last(), QStringLiteral("service1.example.org"));
        // Remembering one again moves it to the front without growing the list.
        controller->rememberServiceDiscoveryJid(QStringLiteral("service5.example.org"));
        services = controller->serviceDiscoveryRecentJids();
        QCOMPARE(services.size(), 10);
        QCOMPARE(services.first(), QStringLiteral("service5.example.org"));
        QCOMPARE(services.count(QStringLiteral("service5.example.org")), 1);
        // Exact comparison: another case is another address.
        controller->rememberServiceDiscoveryNode(QStringLiteral("a.example.org"));
        controller->rememberServiceDiscoveryNode(QStringLiteral("A.example.org"));
        QCOMPARE(controller->serviceDiscoveryRecentNodes(), QStringList({ "A.example.org", "a.example.org" }));

        // With room for two, the third join pushes out r1 and leaves r3 before r2.
        setOption("options.muc.recent-joins.maximum", 2);
        for (const char *room :
            { "r1@conference.example.org", "r2@conference.example.org", "r3@conference.example.org" })
            controller->rememberRecentRoom(QLatin1String(room));
        QCOMPARE(controller->recentRooms(), QStringList({ "r3@conference.example.org", "r2@conference.example.org" }));
        controller->forgetRecentRoom(QStringLiteral("r3@conference.example.org"));
        QCOMPARE(controller->recentRooms(), QStringList({ "r2@conference.example.org" }));
        // A limit of 0 turns the list off: r4 is not kept, and r2, remembered earlier, goes as
        // well.
        setOption("options.muc.recent-joins.maximum", 0);
        controller->rememberRecentRoom(QStringLiteral("r4@conference.example.org"));
        QVERIFY(controller->recentRooms().isEmpty());
    }

    void controllerDeletesItsDialogsFirstToLast()
    {
        QList<QString> deleted;
        auto *first = new InfoDlg;
        auto *second = new InfoDlg;
        auto *third = new QWidget;
        // A dialog that takes another one out of the list while it goes.
        connect(first, &QObject::destroyed, this, [&deleted, this, third] {
            deleted << QStringLiteral("first");
            controller->untrackDialog(third);
            // The third widget is destroyed while deleteDialogs() is still at work. A walk over a
            // copy of the list would then delete it a second time, so the list has to be looked at
            // afresh after each dialog.
            delete third;
        });
        connect(second, &QObject::destroyed, this, [&deleted] { deleted << QStringLiteral("second"); });
        controller->trackDialog(first);
        controller->trackDialog(second);
        // Tracked twice on purpose: "second" may still appear just once among the deleted.
        controller->trackDialog(second);
        controller->trackDialog(third);
        QCOMPARE(controller->findDialog<InfoDlg>(), first);
        // Taking the second one out leaves the lookup by type at the first. It is then tracked
        // again, so it has to be deleted with the rest.
        controller->untrackDialog(second);
        QCOMPARE(controller->findDialog<InfoDlg>(), first);
        controller->trackDialog(second);
        controller->deleteDialogs();
        QCOMPARE(deleted, QStringList({ "first", "second" }));
        QVERIFY(!controller->findDialog<InfoDlg>());
    }
};

KIVORA_TEST(ControllerTest)
#include "tst_controller.moc"
