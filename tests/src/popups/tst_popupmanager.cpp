/*
 * Drives the popup manager with fake back-ends that write down what they were asked to show, then
 * compares those notes with expectations. A back-end creates a popup object, which appends a
 * record to one shared list and schedules its own deletion. That list, the global options, the
 * fake status and the back-end objects are all renewed between tests. Options holding delays must
 * be set before a manager is constructed, because it reads them at that point, while the switches
 * and the back-end name take effect later too. One test uses the built-in back-end instead, and
 * the last one feeds the manager from account signals.
 */
#include "testregistry.h"

#include "accountpopups.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivpopup.h"
#include "popupmanager.h"
#include "testdatadir.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include <memory>

namespace {

// One recorded request. The popup code fills it by position, so the order of the fields must match
// the two initialiser lists in RecordingPopup. The account and item pointers are not owned and may
// outlive what they point to.
struct ShownPopup {
    QString backend;
    bool forEvent = false;
    KivAccount *account = nullptr;
    int type = -1;
    int timeout = 0;
    XMPP::Jid jid;
    QString title;
    QString text;
    QString resource;
    const UserListItem *item = nullptr;
    KivEvent::Ptr event;
};

// The list is a function-local static, so popups created deep inside the manager can reach it
// without being handed a pointer. It survives from test to test, which is why init() clears it.
QList<ShownPopup> &shown()
{
    static QList<ShownPopup> list;
    return list;
}

// A back-end that notes what it is asked to show.
class RecordingPopup : public QObject, public KivPopupInterface {
public:
    RecordingPopup(const QString &backend, QObject *parent)
        : QObject(parent)
        , backend(backend)
    {
    }

    void popup(KivAccount *account, PopupManager::PopupType type, const XMPP::Jid &jid, const KivIcon *,
        const QString &title, const QPixmap &, const KivIcon *, const QString &text) override
    {
        // The timeout is copied here, at the moment of the call, so the records also prove that
        // the manager sets it before asking for the popup. The false marks a plain popup, which
        // has no resource, item or event.
        shown().append({ backend, false, account, int(type), timeout, jid, title, text, QString(), nullptr, {} });
        // Nothing else in the fake frees the popup. Deferred deletion lets the caller finish with
        // the object first, and if the controller is deleted earlier it takes its child popups
        // with it.
        deleteLater();
    }

    void popupForEvent(KivAccount *account, PopupManager::PopupType type, const XMPP::Jid &jid,
        const XMPP::Resource &resource, const UserListItem *item, const KivEvent::Ptr &event) override
    {
        // Title and text stay empty, since this path hands over the event and the roster item and
        // leaves the wording to the popup.
        shown().append(
            { backend, true, account, int(type), timeout, jid, QString(), QString(), resource.name(), item, event });
        deleteLater();
    }

    QString backend;
};

// The name is what the manager and the option see, while the tag is what ends up in the records.
// Two back-ends can therefore share a name and still be told apart.
class RecordingBackend : public QObject, public KivPopupPluginInterface {
    Q_OBJECT
    Q_INTERFACES(KivPopupPluginInterface)

public:
    RecordingBackend(const QString &name, const QString &tag, bool available = true)
        : name_(name)
        , tag_(tag)
        , available_(available)
    {
    }

    QString name() const override { return name_; }
    bool isAvailable() const override { return available_; }
    KivPopupInterface *createPopup(QObject *parent) override { return new RecordingPopup(tag_, parent); }

private:
    QString name_;
    QString tag_;
    bool available_;
};

void setOption(const char *name, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(name), value);
}

} // namespace

// The popup manager: kinds and their display times, back-ends, switches and suppression.
class PopupManagerTest : public QObject {
    Q_OBJECT

    // The owner of the popups, as the controller is in the program.
    QObject *controller = nullptr;
    // The program's status type the manager asks for.
    int status = XMPP::Status::Online;
    QList<QObject *> backends;

    // The lambda reads the member when it is called and does not copy the value, so a manager sees
    // the status as it is at that time. It captures this, so it must not outlive the test object.
    PopupManager::StatusTypeSource statusSource()
    {
        return [this] {
            return status;
        };
    }
    // Passes the four back-ends made by init(). The caller owns the manager but not the back-ends,
    // which cleanup() deletes.
    std::unique_ptr<PopupManager> recordingManager()
    {
        return std::make_unique<PopupManager>(controller, KivOptions::instance(), statusSource(), backends);
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        QVERIFY(KivIconset::instance()->loadAll());
    }

    void init()
    {
        // Back to default options, which several expectations rely on: 2 seconds for status
        // popups, 5 for headlines and chat messages, and popups switched off.
        KivOptions::reset();
        shown().clear();
        controller = new QObject;
        status = XMPP::Status::Online;
        // Two entries are called Classic, one early and one last, to show which of them wins.
        // Absent reports itself unavailable and must never be offered.
        backends = { new RecordingBackend(QStringLiteral("Classic"), QStringLiteral("first")),
            new RecordingBackend(QStringLiteral("Bubbles"), QStringLiteral("bubbles")),
            new RecordingBackend(QStringLiteral("Absent"), QStringLiteral("absent"), false),
            new RecordingBackend(QStringLiteral("Classic"), QStringLiteral("second")) };
    }

    void cleanup()
    {
        // The controller goes first and takes any popups parented to it along. Back-ends have no
        // parent and need deleting by hand. The final wait makes sure no real popup leaks into the
        // next test's count.
        delete controller;
        controller = nullptr;
        qDeleteAll(backends);
        backends.clear();
        qDeleteAll(KivPopup::shownPopups());
        QTRY_VERIFY(KivPopup::shownPopups().isEmpty());
    }

    void builtInKindsReadTheirDelaysOnce()
    {
        // Options are in milliseconds but durations are whole seconds, rounded down: 2500 becomes
        // 2, which comes back as a timeout of 2000, and 999 becomes 0.
        setOption("options.ui.notifications.passive-popups.delays.status", 2500);
        setOption("options.ui.notifications.passive-popups.delays.gc-message", 999);
        PopupManager manager(controller, KivOptions::instance(), statusSource(), {});
        QCOMPARE(
            manager.kindNames(), (QStringList { "Status", "Headline", "File", "Chat Message", "Groupchat Message" }));
        QCOMPARE(manager.duration(QStringLiteral("Status")), 2);
        QCOMPARE(manager.timeout(PopupManager::PopupType::PopupOnline), 2000);
        QCOMPARE(manager.duration(QStringLiteral("Groupchat Message")), 0);
        QCOMPARE(manager.duration(QStringLiteral("Chat Message")), 5);
        // The names do not line up: the Headline kind takes its delay from the option ending in
        // "message", while chat messages use the one ending in "chat".
        QCOMPARE(manager.durationOptionPath(QStringLiteral("Headline")),
            QStringLiteral("options.ui.notifications.passive-popups.delays.message"));
        // No kind is called "Message".
        QCOMPARE(manager.duration(QStringLiteral("Message")), 5);
        // An unknown name still gets a duration, the fallback of 5 seconds, so the empty path is
        // what tells it from a real kind.
        QVERIFY(manager.durationOptionPath(QStringLiteral("Message")).isEmpty());

        // Later changes of the options reach the manager only through setDuration.
        setOption("options.ui.notifications.passive-popups.delays.status", 9000);
        QCOMPARE(manager.duration(QStringLiteral("Status")), 2);
        // The unit is seconds, so 9 gives 9000 ms. Composing has no kind of its own and follows
        // Status, as the second check shows.
        manager.setDuration(QStringLiteral("Status"), 9);
        manager.setDuration(QStringLiteral("Message"), 1);
        QCOMPARE(manager.timeout(PopupManager::PopupType::PopupComposing), 9000);
    }

    void timeoutOfEachType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("timeout");
        // The five delays differ after rounding, so the expected timeout reveals which kind a type
        // maps to: 1000 is Status, 2000 Headline, 3000 File, 4000 Chat Message and 6000 Groupchat
        // Message. Message, chat and call share one kind, and 5000 is the fallback for types
        // without any.
        QTest::newRow("none") << 0 << 1000;
        QTest::newRow("online") << 1 << 1000;
        QTest::newRow("offline") << 2 << 1000;
        QTest::newRow("status change") << 3 << 1000;
        QTest::newRow("message") << 4 << 4000;
        QTest::newRow("composing") << 5 << 1000;
        QTest::newRow("chat") << 6 << 4000;
        QTest::newRow("headline") << 7 << 2000;
        QTest::newRow("file") << 8 << 3000;
        QTest::newRow("call") << 9 << 4000;
        QTest::newRow("group chat") << 10 << 6000;
        QTest::newRow("unused 11") << 11 << 5000;
        QTest::newRow("negative") << -4 << 5000;
        QTest::newRow("registered") << 12 << 7000;
        QTest::newRow("never registered") << 13 << 5000;
    }

    void timeoutOfEachType()
    {
        QFETCH(int, type);
        QFETCH(int, timeout);
        setOption("options.ui.notifications.passive-popups.delays.status", 1000);
        setOption("options.ui.notifications.passive-popups.delays.message", 2000);
        setOption("options.ui.notifications.passive-popups.delays.file", 3000);
        // Rounded down to 4 seconds, hence 4000 in the rows for message, chat and call.
        setOption("options.ui.notifications.passive-popups.delays.chat", 4999);
        setOption("options.ui.notifications.passive-popups.delays.gc-message", 6000);
        PopupManager manager(controller, KivOptions::instance(), statusSource(), {});
        // Must come before the timeout check, or row 12 would get the fallback. The 7 is in
        // seconds and gives 7000.
        QCOMPARE(int(manager.registerKind(QStringLiteral("Game"), 7, QStringLiteral("plugins.game.delay"))), 12);
        QCOMPARE(manager.timeout(static_cast<PopupManager::PopupType>(type)), timeout);
    }

    void registeredKindsGetFreshIds()
    {
        PopupManager manager(controller, KivOptions::instance(), statusSource(), {});
        QCOMPARE(int(manager.registerKind(QStringLiteral("Game"), 3, QStringLiteral("game.delay"))), 12);
        // Registering a known name again returns the existing id and leaves its first duration and
        // path alone, so 8 and "other.delay" are ignored.
        QCOMPARE(int(manager.registerKind(QStringLiteral("Game"), 8, QStringLiteral("other.delay"))), 12);
        QCOMPARE(manager.duration(QStringLiteral("Game")), 3);
        QCOMPARE(manager.durationOptionPath(QStringLiteral("Game")), QStringLiteral("game.delay"));
        QCOMPARE(int(manager.registerKind(QStringLiteral("Other"), 4, QString())), 13);
        // The first five names are the built-in kinds, so mid(5) leaves the registered ones in
        // order of registration.
        QCOMPARE(manager.kindNames().mid(5), (QStringList { "Game", "Other" }));

        manager.unregisterKind(QStringLiteral("Game"));
        manager.unregisterKind(QStringLiteral("Nothing"));
        QCOMPARE(manager.kindNames().mid(5), QStringList { "Other" });
        QCOMPARE(manager.timeout(static_cast<PopupManager::PopupType>(12)), 5000);
        // Ids are not reused: after 12 and 13, Game comes back as 14. Somebody still holding the
        // old 12 gets the fallback time and not that of a different kind.
        QCOMPARE(int(manager.registerKind(QStringLiteral("Game"), 2, QString())), 14);
        QCOMPARE(manager.timeout(static_cast<PopupManager::PopupType>(14)), 2000);
        // A built-in name is found, not added.
        QCOMPARE(int(manager.registerKind(QStringLiteral("Status"), 1, QString())), 1);
    }

    void laterBackendOfTheSameNameWins()
    {
        auto manager = recordingManager();
        // The names come out sorted, without the duplicate and without the unavailable back-end.
        QCOMPARE(manager->availableBackends(), (QStringList { "Bubbles", "Classic" }));
        QCOMPARE(manager->currentBackend(), QStringLiteral("Classic"));
        setOption("options.ui.notifications.passive-popups.enabled", true);
        manager->showPopup(nullptr, XMPP::Jid(QStringLiteral("a@x.org")), nullptr, QStringLiteral("Title"), QPixmap(),
            nullptr, QStringLiteral("text"), false, PopupManager::PopupType::PopupHeadline);
        QCOMPARE(shown().size(), 1);
        QCOMPARE(shown().first().backend, QStringLiteral("second"));
        QCOMPARE(shown().first().timeout, 5000);
        QCOMPARE(shown().first().title, QStringLiteral("Title"));
        QCOMPARE(shown().first().text, QStringLiteral("text"));
        QCOMPARE(shown().first().type, int(PopupManager::PopupType::PopupHeadline));
        QVERIFY(!shown().first().forEvent);

        // Changed on a live manager: unlike the delays, the back-end choice is looked up again for
        // the next popup.
        setOption("options.ui.notifications.typename", QStringLiteral("Bubbles"));
        manager->showPopupForEvent(nullptr, PopupManager::PopupType::PopupOnline,
            XMPP::Jid(QStringLiteral("a@x.org/pc")), XMPP::Resource(QStringLiteral("pc")), nullptr, KivEvent::Ptr(),
            false);
        QCOMPARE(shown().size(), 2);
        QCOMPARE(shown().last().backend, QStringLiteral("bubbles"));
        QVERIFY(shown().last().forEvent);
        QCOMPARE(shown().last().resource, QStringLiteral("pc"));
        QCOMPARE(shown().last().timeout, 2000);
    }

    void nothingIsShownWithoutSwitchOrBackend_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<int>("count");
        QTest::newRow("defaults") << false << QStringLiteral("Classic") << 0;
        QTest::newRow("enabled") << true << QStringLiteral("Classic") << 1;
        QTest::newRow("unknown back-end") << true << QStringLiteral("Fancy") << 0;
        QTest::newRow("unavailable back-end") << true << QStringLiteral("Absent") << 0;
        QTest::newRow("case differs") << true << QStringLiteral("classic") << 0;
    }

    void nothingIsShownWithoutSwitchOrBackend()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, typeName);
        QFETCH(int, count);
        // Left unset when false, so the first row tests the default of the switch and not an
        // explicit false.
        if (enabled)
            setOption("options.ui.notifications.passive-popups.enabled", true);
        setOption("options.ui.notifications.typename", typeName);
        auto manager = recordingManager();
        // Type 12 is not registered here, yet the popup is still shown: an unknown type affects
        // the display time and does not block the popup.
        manager->showPopup(nullptr, XMPP::Jid(), nullptr, QString(), QPixmap(), nullptr, QStringLiteral("hi"), true,
            static_cast<PopupManager::PopupType>(12));
        manager->showPopupForEvent(nullptr, PopupManager::PopupType::PopupOnline, XMPP::Jid(), XMPP::Resource(),
            nullptr, KivEvent::Ptr(), true);
        // Both entry points are called once, so a row expecting 1 must leave two records.
        QCOMPARE(shown().size(), 2 * count);
        // A name that matches no available back-end exactly, including its case, yields an empty
        // current back-end. There is no falling back to Classic.
        QCOMPARE(manager->currentBackend().isEmpty(), typeName != QLatin1String("Classic"));
    }

    void globalStatusSuppressesCheckedPopups_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("suppressWhileAway");
        QTest::addColumn<bool>("doCheck");
        QTest::addColumn<bool>("isShown");
        // Do not disturb suppresses a checked popup even with the away option off, whereas away
        // and extended away need that option. Without doCheck the status does not matter.
        QTest::newRow("dnd") << int(XMPP::Status::DND) << false << true << false;
        QTest::newRow("dnd unchecked") << int(XMPP::Status::DND) << false << false << true;
        QTest::newRow("away") << int(XMPP::Status::Away) << false << true << true;
        QTest::newRow("away, suppressed") << int(XMPP::Status::Away) << true << true << false;
        QTest::newRow("xa, suppressed") << int(XMPP::Status::XA) << true << true << false;
        QTest::newRow("online") << int(XMPP::Status::Online) << true << true << true;
    }

    void globalStatusSuppressesCheckedPopups()
    {
        QFETCH(int, status);
        QFETCH(bool, suppressWhileAway);
        QFETCH(bool, doCheck);
        QFETCH(bool, isShown);
        setOption("options.ui.notifications.passive-popups.enabled", true);
        setOption("options.ui.notifications.passive-popups.suppress-while-away", suppressWhileAway);
        // The fetched local hides the member of the same name, so this-> is needed to reach the
        // value the status source returns.
        this->status = status;
        auto manager = recordingManager();
        manager->showPopup(nullptr, XMPP::Jid(), nullptr, QStringLiteral("Plug-in"), QPixmap(), nullptr,
            QStringLiteral("hi"), doCheck, static_cast<PopupManager::PopupType>(12));
        QCOMPARE(shown().size(), isShown ? 1 : 0);
    }

    void classicBackendIsBuiltIn()
    {
        setOption("options.ui.notifications.passive-popups.enabled", true);
        setOption("options.ui.notifications.passive-popups.delays.status", 3000);
        // Leaving out the last argument gives the manager its own back-ends, whereas the empty
        // list passed in other tests gives it none.
        PopupManager manager(controller, KivOptions::instance(), statusSource());
        QVERIFY(manager.availableBackends().contains(QStringLiteral("Classic")));
        QCOMPARE(manager.currentBackend(), QStringLiteral("Classic"));
        manager.showPopupForEvent(nullptr, PopupManager::PopupType::PopupOnline,
            XMPP::Jid(QStringLiteral("ann@x.org/pc")), XMPP::Resource(QStringLiteral("pc")), nullptr, KivEvent::Ptr(),
            false);
        QCOMPARE(KivPopup::shownPopups().size(), 1);
        KivPopup *popup = KivPopup::shownPopups().first();
        QCOMPARE(popup->timeout, 3000);
        // Being a child of the controller ties the popup's lifetime to it, and cleanup() depends
        // on that when it deletes the controller.
        QCOMPARE(popup->parent(), controller);
    }

    void accountRequestsReachTheBackend()
    {
        setOption("options.ui.notifications.passive-popups.enabled", true);
        KivContactList list(nullptr);
        UserAccount record;
        record.id = QStringLiteral("popup-routing");
        record.name = QStringLiteral("Alice");
        record.jid = QStringLiteral("alice@example.org");
        record.enabled = true;
        XMPP::RosterItem bob { XMPP::Jid(QStringLiteral("bob@example.org")) };
        // Bob has to be in the roster before the account is built, so that the lookup by bare
        // address finds an item for the popup to carry.
        record.roster.append(bob);
        auto *account = new KivAccount(record, &list);
        auto manager = recordingManager();
        routeAccountPopups(account, manager.get());

        const XMPP::Jid from(QStringLiteral("bob@example.org/pc"));
        // An offline popup has no event to wait for, so the record is there as soon as the signal
        // returns. The request names bob with a resource, yet the item is found under his bare
        // address.
        emit account->popupRequested(PopupManager::PopupType::PopupOffline, from);
        QCOMPARE(shown().size(), 1);
        QCOMPARE(shown().first().account, account);
        QCOMPARE(shown().first().item, account->find(XMPP::Jid(QStringLiteral("bob@example.org"))));
        QVERIFY(shown().first().item);
        QCOMPARE(shown().first().resource, QStringLiteral("pc"));
        QVERIFY(!shown().first().event);

        // An event's popup comes once the event is queued, and carries it.
        XMPP::Message message;
        message.setFrom(from);
        message.setBody(QStringLiteral("hello"));
        KivEvent::Ptr event(new MessageEvent(message, account));
        // The request is emitted before its event exists in the queue. The count is still 1 right
        // after enqueue() and grows once QTRY_COMPARE lets the event loop run, so the popup must
        // not be expected synchronously.
        emit account->popupRequested(PopupManager::PopupType::PopupMessage, from);
        account->eventQueue()->enqueue(event);
        QCOMPARE(shown().size(), 1);
        QTRY_COMPARE(shown().size(), 2);
        QCOMPARE(shown().last().event, event);
        QCOMPARE(shown().last().timeout, 5000);

        // A request still pending when the account goes is dropped.
        emit account->popupRequested(PopupManager::PopupType::PopupChat, from);
        delete account;
        bool later = false;
        // The zero timer shows that the event loop has run since the deletion. Without it the
        // count could be unchanged merely because nothing had been processed yet. Just the count
        // is compared, as the recorded account pointer is now dangling.
        QTimer::singleShot(0, [&later] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(shown().size(), 2);
    }
};

// The moc include that follows is needed because Q_OBJECT classes are declared in this source
// file, some in an unnamed namespace that no other source file can see.
KIVORA_TEST(PopupManagerTest)
#include "tst_popupmanager.moc"
