/*
 * Checks the controller's dealings with a server through real logins, on a server that the fixture
 * starts once. Some cases test one part alone: they put accounts into the list that init makes and
 * build a KivConStatus over it where needed. Others need the whole program and call startSession,
 * which deletes that first controller and starts another on a new profile. What went over the wire
 * is read from an account's ring buffer and parsed into elements; saved files are loaded again
 * from disk. Network steps are asynchronous, so a case waits for an effect before checking it.
 */
#include "testregistry.h"

#include "accountidentity.h"
#include "accountsfile.h"
#include "activeprofiles.h"
#include "ahcommand.h"
#include "avatarcache.h"
#include "chatedit.h"
#include "client.h"
#include "contactupdatesmanager.h"
#include "discoinfotask.h"
#include "historystore.h"
#include "iconselectpopup.h"
#include "idle.h"
#include "idletimesource.h"
#include "jt_discoitems.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivconstatus.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactmenu.h"
#include "kivoptions.h"
#include "metaoptionstab.h"
#include "modaldriver.h"
#include "optionsdlg.h"
#include "optionstree.h"
#include "passdialog.h"
#include "passwordscrambler.h"
#include "pluginmanager.h"
#include "profiles.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "proxymanager.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "statustype.h"
#include "testprofile.h"
#include "testwait.h"
#include "tune.h"
#include "useraccount.h"
#include "vcardfactory.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// Replaces the system's idle time by a value the case sets. The case and the watcher share the
// object, so writing idleMs changes what the next check sees.
class FakeIdleSource : public IdleTimeSource {
public:
    qint64 idleMilliseconds() override { return idleMs; }
    qint64 idleMs = 0;
};

// The stanzas an account wrote or read, as elements.
QList<QDomElement> stanzas(KivAccount *account, XmlRing::Kind kind, const QString &name)
{
    // The buffer's order is kept, since callers take last() as the newest stanza and mid(n) as
    // those that came after a count of n.
    QList<QDomElement> elements;
    for (const XmlRing::Entry &entry : account->xmlRingBuffer()) {
        if (entry.kind != kind)
            continue;
        QDomDocument doc;
        // Namespace processing has to be on, or localName() would be empty and nothing would
        // match. Entries that are no complete document of their own, such as an opening stream
        // tag, are passed over.
        if (!doc.setContent(entry.text, true))
            continue;
        const QDomElement root = doc.documentElement();
        if (root.localName() == name)
            elements.append(root);
    }
    return elements;
}

QList<QDomElement> outgoing(KivAccount *account, const QString &name)
{
    return stanzas(account, XmlRing::Outgoing, name);
}

QList<QDomElement> incoming(KivAccount *account, const QString &name)
{
    return stanzas(account, XmlRing::Incoming, name);
}

QString childText(const QDomElement &element, const QString &name)
{
    // A missing child and an empty one both give an empty string. A presence without a show
    // element, which means plain online, therefore reads as "".
    return element.firstChildElement(name).text();
}

QStringList childNames(const QDomElement &element)
{
    QStringList names;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        names.append(child.localName());
    return names;
}

void setOption(const char *key, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(key), value);
}

// The entry of a menu or of one of its submenus that reads so.
QAction *menuEntry(const QMenu *menu, const QString &text)
{
    // Depth first, with an action's own text compared before its submenu, so the first entry in
    // menu order wins.
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction *inner = menuEntry(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// The contacts the accounts file keeps always visible for the account.
QStringList storedAlwaysVisible(const QString &file, const QString &accountId)
{
    // A file that cannot be loaded gives the same empty list as an account without such contacts,
    // so a test that expects an empty list should know from elsewhere that the file is there.
    OptionsTree saved;
    if (!AccountsFile::load(&saved, file))
        return {};
    for (const UserAccount &account : AccountsFile::readAccounts(&saved)) {
        if (account.id == accountId)
            return account.alwaysVisibleContacts;
    }
    return {};
}

} // namespace

// The controller's global status, idle time, announced features, group-chat joins, tune
// publishing and shut-down against a private prosody.
class ControllerServerTest : public QObject {
    Q_OBJECT

private:
    UserAccount record(const QString &user) const { return fixture.record(user); }
    // Each call makes a new user, so no roster, presence or published item of another case gets in
    // the way.
    QString freshUser() { return fixture.freshUser(QStringLiteral("u")); }

    KivAccount *newAccount(const UserAccount &settings)
    {
        auto *account = new KivAccount(settings, contactList);
        // As the controller wires the accounts it creates.
        connect(controller, &KivCon::emitOptionsUpdate, account, &KivAccount::optionsUpdate);
        return account;
    }

    static bool online(KivAccount *account) { return KivoraTest::goOnline(account); }

    // A whole profile session on a fresh profile instead of the fixture's bare list.
    KivCon *startSession(const QString &profile, KivCon *sessionController)
    {
        // Deletes the controller that init made, then prepares the new profile, and only then lets
        // the session's controller run init(). The caller creates that controller and still owns
        // it; null reports that the profile or init() failed.
        delete controller;
        controller = nullptr;
        if (!KivoraTest::freshProfile(profile))
            return nullptr;
        return sessionController->init() ? sessionController : nullptr;
    }

    KivoraTest::ServerFixture fixture;
    // Initialised from the fixture, so it has to be declared after it: members are initialised in
    // the order of their declaration.
    KivoraTest::ProsodyServer *server = fixture.server();
    KivCon *controller = nullptr;
    KivContactList *contactList = nullptr;

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    void init()
    {
        controller = new KivCon;
        contactList = new KivContactList(controller, controller);
    }

    void cleanup()
    {
        // After startSession this is already null, and deleting null does nothing.
        delete controller;
        controller = nullptr;
        contactList = nullptr;
        KivOptions::reset();
    }

    void globalStatusFollowsActiveAccounts()
    {
        KivAccount *first = newAccount(record(freshUser()));
        KivAccount *second = newAccount(record(freshUser()));
        UserAccount apart = record(freshUser());
        // The odd one out: a global change must not log this account in, though a global offline
        // reaches it.
        apart.ignoreGlobalActions = true;
        KivAccount *ignoring = newAccount(apart);
        KivConStatus status(controller, contactList);
        // Only the first is online, so the next step can tell a change of the active accounts from
        // a login of all.
        QVERIFY(online(first));

        // Only the active account changes.
        status.setGlobalStatus(XMPP::Status(XMPP::Status::DND, QStringLiteral("busy")), false, true);
        QVERIFY(KivoraTest::waitUntil([first] { return statusTypeOf(first->status()) == XMPP::Status::DND; }));
        // While at least one account is active, a global status does not log in the others.
        QVERIFY(!second->isActive());
        QVERIFY(!ignoring->isActive());
        QCOMPARE(status.currentStatusType(), int(XMPP::Status::DND));
        QCOMPARE(status.currentStatusMessage(), QStringLiteral("busy"));

        // With every account offline, all but the one that ignores global actions log in.
        QSignalSpy firstOff(first, &KivAccount::disconnected);
        status.setGlobalStatus(XMPP::Status(XMPP::Status::Offline, QStringLiteral("bye")));
        // The signal may already come during setGlobalStatus(). The count is looked at first
        // because wait() would then sit through its ten seconds for a signal that is past.
        QVERIFY(firstOff.count() > 0 || firstOff.wait(10000));
        QVERIFY(!first->isActive());
        // No account is active now, so this call takes the other branch and logs in both that
        // follow global actions.
        status.setGlobalStatus(XMPP::Status(XMPP::Status::Online), false, true);
        QVERIFY(
            KivoraTest::waitUntil([first, second] { return first->isAvailable() && second->isAvailable(); }, 20000));
        QVERIFY(!ignoring->isActive());

        // It takes part in a global offline status all the same.
        QVERIFY(online(ignoring));
        status.setGlobalStatus(XMPP::Status(XMPP::Status::Offline, QStringLiteral("bye")));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return !first->isActive() && !second->isActive() && !ignoring->isActive(); }, 10000));
    }

    void autoAwayAfterFiveMinutes()
    {
        setOption("options.status.auto-away.use-away", true);
        // With the two deeper levels off, away is the only state the idle time can lead to.
        setOption("options.status.auto-away.use-not-availible", false);
        setOption("options.status.auto-away.use-offline", false);
        setOption("options.status.auto-away.away-after", 5);
        setOption("options.status.auto-away.message", QStringLiteral("Auto Status (idle)"));
        KivAccount *account = newAccount(record(freshUser()));
        QVERIFY(online(account));
        // This status is sent as show "chat". It differs from both away and plain online, so a
        // correct return to it cannot be mistaken for a default.
        account->setStatus(XMPP::Status(XMPP::Status::FreeForChat, QStringLiteral("talk to me")), false, true);

        KivConStatus status(controller, contactList);
        auto source = std::make_shared<FakeIdleSource>();
        QDateTime now = QDateTime::currentDateTimeUtc();
        Idle *idle = status.idleWatcher();
        idle->setIdleSource(source);
        // The clock reads the local variable by reference, so moving now forward also moves the
        // watcher's time, without real waiting.
        idle->setClock([&now] { return now; });
        status.refreshAutoAway();
        // The login and the status set above have already sent presences. Only those beyond this
        // count belong to the idle handling.
        const int before = outgoing(account, QStringLiteral("presence")).size();

        // The clock and the idle value move on together: 299 s, then one more to reach the limit
        // of 5 times 60. doCheck() stands in for the watcher's timer.
        now = now.addSecs(299);
        source->idleMs = 299 * 1000;
        idle->doCheck();
        now = now.addSecs(1);
        source->idleMs = 300 * 1000;
        idle->doCheck();
        QCOMPARE(status.idleSeconds(), 300);
        QVERIFY(KivoraTest::waitUntil([&] { return outgoing(account, QStringLiteral("presence")).size() > before; }));
        // 299 s sent nothing: the one new presence is the away of 300 s.
        QList<QDomElement> sent = outgoing(account, QStringLiteral("presence")).mid(before);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(childText(sent.first(), QStringLiteral("show")), QStringLiteral("away"));
        QCOMPARE(childText(sent.first(), QStringLiteral("status")), QStringLiteral("Auto Status (idle)"));

        // Activity brings back what the user chose.
        now = now.addSecs(1);
        source->idleMs = 0;
        idle->doCheck();
        // One presence went out for away, so a count above before + 1 means that the return has
        // been sent too.
        QVERIFY(
            KivoraTest::waitUntil([&] { return outgoing(account, QStringLiteral("presence")).size() > before + 1; }));
        sent = outgoing(account, QStringLiteral("presence")).mid(before);
        // Two in all, away and the return, so coming back did not send the status twice.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(childText(sent.last(), QStringLiteral("show")), QStringLiteral("chat"));
        QCOMPARE(childText(sent.last(), QStringLiteral("status")), QStringLiteral("talk to me"));
    }

    // The rule set on the Status page's automatic status tab, applied in the preferences
    // window, is what the idle handling then does: a subscribed slixmpp contact sees the
    // away presence with the message and priority typed there, and the status the user
    // chose once the user is back.
    void autoStatusPageRulesTheIdleStatus()
    {
        // Off at the start, so that the away state seen later can only stem from the click on the
        // page.
        setOption("options.status.auto-away.use-away", false);
        setOption("options.status.auto-away.use-not-availible", false);
        KivAccount *account = newAccount(record(freshUser()));
        QVERIFY(online(account));
        account->setStatus(XMPP::Status(XMPP::Status::Online, QStringLiteral("at my desk")), false, true);
        // The script reports the show, status and priority of each presence the peer receives, but
        // passes over those from the peer's own address. This lets the case check what a real
        // contact sees, not merely what was sent.
        const std::unique_ptr<KivoraTest::ScriptedPeer> pal = KivoraTest::subscribedScriptedPeer(
            fixture, account, QStringLiteral("pal"), QStringLiteral("peer"), QStringLiteral(R"(
def presence(p):
    if p["from"].bare == xmpp.boundjid.bare:
        return
    peer.emit("presence", {"show": p["show"], "status": p["status"], "priority": int(p["priority"] or 0)})
xmpp.add_event_handler("presence", presence)
)"));
        QVERIFY(pal);

        KivConStatus status(controller, contactList);
        // As the controller follows the option tree.
        connect(KivOptions::instance(), &OptionsTree::optionChanged, &status, &KivConStatus::refreshAutoAway);
        // Set up as in the case before, but here the rule comes from the preferences window while
        // the watcher is already in place.
        auto source = std::make_shared<FakeIdleSource>();
        QDateTime now = QDateTime::currentDateTimeUtc();
        Idle *idle = status.idleWatcher();
        idle->setIdleSource(source);
        idle->setClock([&now] { return now; });
        status.refreshAutoAway();

        auto *window = new OptionsDlg(controller);
        window->show();
        // Mouse clicks need a window that is laid out and on screen, so the case waits for it
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(QStringLiteral("status"));
        auto *tabs = window->findChild<OptionsTabWidget *>();
        QVERIFY(tabs);
        QTabBar *bar = tabs->tabBar();
        // The tab has to be clicked before the page is asked for, because currentWidget() returns
        // whichever page is in front at that moment.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QWidget *page = tabs->currentWidget();
        QCOMPARE(tabs->tabText(1), QStringLiteral("Auto status and priority"));
        auto *useAway = page->findChild<QCheckBox *>(QStringLiteral("ck_asAway"));
        QVERIFY(useAway && !useAway->isChecked());
        // The click goes 4 pixels from the left edge, onto the box itself. The middle of a
        // stretched check box may be empty space that does not react.
        QTest::mouseClick(useAway, Qt::LeftButton, {}, QPoint(4, useAway->height() / 2));
        // Ctrl+A selects the old content, so the typed text replaces it instead of being added to
        // it. The check for an enabled field leaves just this lambda when it fails, but still
        // fails the case.
        const auto typeInto = [](QWidget *field, const QString &text) {
            QVERIFY(field && field->isEnabled());
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, text);
        };
        // The keys go to the line edit inside the spin box, which is the part that takes typed
        // text.
        typeInto(
            page->findChild<QSpinBox *>(QStringLiteral("sb_asAway"))->findChild<QLineEdit *>(), QStringLiteral("5"));
        typeInto(page->findChild<QLineEdit *>(QStringLiteral("le_asPriority")), QStringLiteral("-3"));
        typeInto(page->findChild<ChatEdit *>(QStringLiteral("te_asMessage")), QStringLiteral("Walking the dog"));
        QTest::mouseClick(window->applyButton(), Qt::LeftButton);
        // A disabled button shows that no change is left to apply.
        QVERIFY(!window->applyButton()->isEnabled());
        // The window goes before the idle steps, so the rule has to work from the stored options
        // and not from the open page.
        delete window;
        QCOMPARE(
            KivOptions::instance()->getOption(QStringLiteral("options.status.auto-away.use-away")), QVariant(true));

        // Presences with another show value are skipped, such as one left over from before the
        // idle time. The loop ends with the match, or with an empty optional when none comes
        // within ten seconds.
        const auto nextPresence = [&pal](const QString &show) {
            for (;;) {
                const std::optional<QJsonObject> seen = pal->waitForEvent(QStringLiteral("presence"), 10000);
                if (!seen || seen->value(QStringLiteral("show")).toString() == show)
                    return seen;
            }
        };
        // The 5 typed into the page means minutes, so 300 s is the first moment at which away is
        // due.
        now = now.addSecs(300);
        source->idleMs = 300 * 1000;
        idle->doCheck();
        std::optional<QJsonObject> away = nextPresence(QStringLiteral("away"));
        QVERIFY(away);
        QCOMPARE(away->value(QStringLiteral("status")).toString(), QStringLiteral("Walking the dog"));
        // A negative priority has to get through with its sign, from the text field to the
        // contact.
        QCOMPARE(away->value(QStringLiteral("priority")).toInt(), -3);

        now = now.addSecs(1);
        source->idleMs = 0;
        idle->doCheck();
        // A plain online presence has no show value, so the empty string is what to look for.
        std::optional<QJsonObject> back = nextPresence(QString());
        QVERIFY(back);
        QCOMPARE(back->value(QStringLiteral("status")).toString(), QStringLiteral("at my desk"));
    }

    void discoInfoAnnouncesTheClientFeatures()
    {
        setOption("options.extended-presence.notify", true);
        KivAccount *account = newAccount(record(freshUser()));
        KivAccount *peer = newAccount(record(freshUser()));
        QVERIFY(online(account));
        QVERIFY(online(peer));

        const auto discoFeatures = [peer, account](XMPP::DiscoItem::Identity *identity) {
            auto *task = new XMPP::DiscoInfoTask(peer->client()->rootTask());
            // The case asks twice, before and after an option change. A cached first answer would
            // hide the change.
            task->setAllowCache(false);
            QStringList features;
            bool done = false;
            QObject::connect(task, &XMPP::Task::finished, task, [&, task] {
                if (task->success()) {
                    features = task->item().features().list();
                    if (identity && !task->item().identities().isEmpty())
                        *identity = task->item().identities().first();
                }
                done = true;
            });
            task->get(account->client()->jid());
            // With true, the task deletes itself once it has finished. That is why the finished
            // handler copies features and identity out instead of the code below asking the task.
            task->go(true);
            if (!KivoraTest::waitUntil([&done] { return done; }, 10000))
                return QSet<QString>();
            // A set, because the order in which features are announced does not matter here.
            return QSet<QString>(features.cbegin(), features.cend());
        };

        // What the library itself announces comes beside the client's own features.
        XMPP::Client bare;
        // A client that is not connected is enough to list what the library adds by itself, so the
        // expected set follows the library without naming its features.
        const QStringList libraryList = bare.makeDiscoResult().features().list();
        const QSet<QString> library(libraryList.cbegin(), libraryList.cend());
        QStringList own = KivCon::clientFeatureList();
        // The account's Jingle manager adds file transfer and its SOCKS5, in-band and
        // ICE-UDP transports, the last with DTLS and SCTP.
        own << "http://jabber.org/protocol/sxe"
            << "http://www.w3.org/2000/svg"
            << "jabber:x:conference"
            << "urn:xmpp:jingle:apps:file-transfer:5"
            << "urn:xmpp:jingle:transports:ibb:1"
            << "urn:xmpp:jingle:transports:s5b:1"
            << "urn:xmpp:jingle:transports:ice:0"
            << "urn:xmpp:jingle:apps:dtls:0"
            << "urn:xmpp:jingle:transports:dtls-sctp:1";
        // The account takes stream-initiation offers, over both bytestream methods.
        own << "http://jabber.org/protocol/si"
            << "http://jabber.org/protocol/si/profile/file-transfer"
            << "http://jabber.org/protocol/bytestreams"
            << "http://jabber.org/protocol/ibb";
        XMPP::DiscoItem::Identity identity;
        // The sets have to be equal, so an extra feature fails the case just as a missing one
        // does.
        QCOMPARE(discoFeatures(&identity), library + QSet<QString>(own.cbegin(), own.cend()));
        QCOMPARE(identity.category, QStringLiteral("client"));
        QCOMPARE(identity.type, QStringLiteral("pc"));
        QCOMPARE(identity.name, QStringLiteral("Kivora"));

        // The ver attribute of the newest presence is a hash over the announced identity and
        // features, so it has to change when they do.
        const auto capsVersion = [account]() {
            const QList<QDomElement> presences = outgoing(account, QStringLiteral("presence"));
            return presences.isEmpty() ? QString() : presences.last().firstChildElement("c").attribute("ver");
        };
        const QString oldVersion = capsVersion();
        QVERIFY(!oldVersion.isEmpty());
        // Counted before the option changes, so that the wait below needs a presence sent after
        // it.
        const int sentBefore = outgoing(account, QStringLiteral("presence")).size();
        setOption("options.extended-presence.notify", false);
        // newAccount() connected this signal to the account. The option alone is not what the case
        // relies on: this signal makes the account announce itself again.
        emit controller->emitOptionsUpdate();
        QVERIFY(
            KivoraTest::waitUntil([&] { return outgoing(account, QStringLiteral("presence")).size() > sentBefore; }));
        const QString newVersion = capsVersion();
        QVERIFY(!newVersion.isEmpty());
        QVERIFY(newVersion != oldVersion);
        const QSet<QString> after = discoFeatures(nullptr);
        // The query gives an empty set when it times out, and the loop below would pass on that
        // without checking anything.
        QVERIFY(!after.isEmpty());
        for (const QString &feature : after)
            QVERIFY2(!feature.endsWith(QLatin1String("+notify")), qPrintable(feature));
        // Only the wish to be notified goes; the feature itself is still announced.
        QVERIFY(after.contains(QStringLiteral("http://jabber.org/protocol/tune")));
    }

    void groupChatJoinAsksForHistory_data()
    {
        QTest::addColumn<QVariantList>("context");
        QTest::addColumn<bool>("noHistory");
        QTest::addColumn<QVariantMap>("history");
        // maxchars, maxstanzas, seconds; an empty map: no limit of any kind.
        QTest::newRow("no limits") << QVariantList { -1, -1, -1 } << false << QVariantMap();
        // A value of -1 leaves its attribute out, so -1, 20, -1 asks with maxstanzas="20" and
        // nothing else.
        QTest::newRow("stanzas") << QVariantList { -1, 20, -1 } << false << QVariantMap { { "maxstanzas", "20" } };
        QTest::newRow("all three") << QVariantList { 500, 20,
            3600 } << false << QVariantMap { { "maxchars", "500" }, { "maxstanzas", "20" }, { "seconds", "3600" } };
        // The flag overrides the limits: 500, 20 and 3600 are set, yet the request carries
        // maxchars="0" alone.
        QTest::newRow("no history") << QVariantList { 500, 20, 3600 } << true << QVariantMap { { "maxchars", "0" } };
    }

    void groupChatJoinAsksForHistory()
    {
        QFETCH(QVariantList, context);
        QFETCH(bool, noHistory);
        QFETCH(QVariantMap, history);
        setOption("options.muc.context.maxchars", context.at(0));
        setOption("options.muc.context.maxstanzas", context.at(1));
        setOption("options.muc.context.seconds", context.at(2));
        setOption("options.muc.leave-status-message", QStringLiteral("off for lunch"));
        const QString user = freshUser();
        KivAccount *account = newAccount(record(user));
        QVERIFY(online(account));

        // Named after the new user, so that no data row enters a room left over from another.
        const QString room = QStringLiteral("room-") + user;
        const QString roomJid = room + QLatin1Char('@') + server->mucDomain();
        // Connected before the join is sent, or a quick answer could be missed.
        QSignalSpy joined(account->client(), &XMPP::Client::groupChatJoined);
        QVERIFY(account->groupChatJoin(server->mucDomain(), room, QStringLiteral("nick"), QString(), noHistory));
        account->addGroupChatEntry(roomJid);
        QVERIFY(joined.wait(10000));
        // A second join of a room the session holds is refused.
        QVERIFY(!account->groupChatJoin(server->mucDomain(), room, QStringLiteral("nick"), QString(), noHistory));

        // The join is the presence addressed to the room with the nickname. If several match, the
        // last one counts.
        QDomElement join;
        for (const QDomElement &presence : outgoing(account, QStringLiteral("presence"))) {
            if (presence.attribute("to") == roomJid + QStringLiteral("/nick"))
                join = presence;
        }
        QVERIFY(!join.isNull());
        const QDomElement x = join.firstChildElement("x");
        QCOMPARE(x.namespaceURI(), QStringLiteral("http://jabber.org/protocol/muc"));
        const QDomElement historyElement = x.firstChildElement("history");
        // All attributes are collected and compared as a whole, so one too many fails as well. A
        // missing history element gives an empty map, which is what the row without limits
        // expects. The values are strings, hence "20" and not 20 in the rows.
        QVariantMap attributes;
        const QDomNamedNodeMap map = historyElement.attributes();
        for (int i = 0; i < map.count(); ++i)
            attributes.insert(map.item(i).nodeName(), map.item(i).nodeValue());
        QCOMPARE(attributes, history);

        account->leaveRoom(server->mucDomain(), room);
        // The room leaves the list at once, without waiting for the server's answer.
        QVERIFY(!account->joinedRooms().contains(roomJid));
        QVERIFY(KivoraTest::waitUntil([&] {
            for (const QDomElement &presence : outgoing(account, QStringLiteral("presence"))) {
                // Comparing the start of the address also matches the form with the nickname. The
                // leaving presence has to carry the text set in the options above.
                if (presence.attribute("to").startsWith(roomJid) && presence.attribute("type") == "unavailable")
                    return childText(presence, QStringLiteral("status")) == QStringLiteral("off for lunch");
            }
            return false;
        }));
    }

    void tuneIsPublishedAsTheCurrentItem()
    {
        KivAccount *account = newAccount(record(freshUser()));
        QVERIFY(online(account));
        // Tunes are published over PEP, so nothing can be stored before the server is known to
        // offer it.
        QVERIFY(KivoraTest::waitUntil([account] { return account->identity()->isPEPAvailable(); }, 10000));

        // Each query gets a number of its own. The answers stay in the ring buffer, and a reused
        // id could match the answer to an earlier query.
        int query = 0;
        // Asks the server for the stored item instead of trusting what the account believes it has
        // published. It returns a null element when no answer comes.
        const auto published = [account, &query]() -> QDomElement {
            const QString id = QStringLiteral("tune-query-%1").arg(++query);
            // Sent over the same stream as the publishing request before it, so the server handles
            // it after that one.
            account->client()->send(QStringLiteral("<iq type='get' id='%1'><pubsub "
                                                   "xmlns='http://jabber.org/protocol/pubsub'><items "
                                                   "node='http://jabber.org/protocol/tune'/></pubsub></iq>")
                                        .arg(id));
            QDomElement answer;
            const bool came = KivoraTest::waitUntil([&] {
                for (const QDomElement &iq : incoming(account, QStringLiteral("iq"))) {
                    if (iq.attribute("id") == id)
                        answer = iq;
                }
                return !answer.isNull();
            });
            if (!came)
                return QDomElement();
            // Each step on a null element gives another null element, so an answer without an item
            // needs no special case.
            return answer.firstChildElement("pubsub").firstChildElement("items").firstChildElement("item");
        };

        Tune tune;
        tune.title = QStringLiteral("Blue Train");
        tune.artist = QStringLiteral("John Coltrane");
        tune.album = QStringLiteral("Blue Train");
        tune.track = QStringLiteral("1");
        tune.url = QStringLiteral("file:///music/blue-train.flac");
        tune.time = 643;
        account->sendTuneItem(tune);
        // The account notes the tune at once; what the server stored is checked separately below.
        QCOMPARE(account->identity()->lastPublishedTune(), tune);
        QDomElement item = published();
        // One fixed id, so that each new tune replaces the one before instead of piling up beside
        // it.
        QCOMPARE(item.attribute("id"), QStringLiteral("current"));
        QDomElement payload = item.firstChildElement("tune");
        QCOMPARE(payload.namespaceURI(), QStringLiteral("http://jabber.org/protocol/tune"));
        // The names are compared in order and in full. The file URL set above yields no element,
        // and the album goes out as source.
        QCOMPARE(childNames(payload), QStringList({ "artist", "title", "source", "track", "length" }));
        QCOMPARE(childText(payload, "length"), QStringLiteral("643"));
        QCOMPARE(childText(payload, "source"), QStringLiteral("Blue Train"));

        // A stopped player clears the tune even with publishing switched off.
        setOption("options.extended-presence.tune.publish", false);
        account->identity()->tuneStopped();
        item = published();
        QCOMPARE(item.attribute("id"), QStringLiteral("current"));
        payload = item.firstChildElement("tune");
        // A cleared tune is an item whose tune element is there but empty, not a deleted item.
        // Both checks are needed because a missing element would have no children either.
        QVERIFY(!payload.isNull());
        QVERIFY(childNames(payload).isEmpty());

        // A playing tune goes out only with the option on.
        account->identity()->tunePlaying(tune);
        // The server still holds the empty tune, so the playing one was not sent while the option
        // was off.
        QVERIFY(childNames(published().firstChildElement("tune")).isEmpty());
        setOption("options.extended-presence.tune.publish", true);
        account->identity()->tunePlaying(tune);
        // The five are artist, title, source, track and length, as in the first publication.
        QCOMPARE(childNames(published().firstChildElement("tune")).size(), 5);
    }

    void aLoginIsLoggedOnce()
    {
        // A message handler is a plain function, so the lambda can capture nothing and has to
        // reach the list as a static. It outlives the case and is therefore cleared first.
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { lines.append(message); });
        {
            // An inner block, so that the session is gone before the lines are counted.
            KivCon sessionController;
            QVERIFY(startSession(QStringLiteral("logging"), &sessionController));
            KivAccount *account = sessionController.contactList()->createAccount(record(freshUser()));
            QVERIFY(online(account));
            // More changes of the account's activity while it stays logged in.
            account->setStatus(XMPP::Status(XMPP::Status::Away), false, true);
            account->setStatus(XMPP::Status(XMPP::Status::Online), false, true);
            QTRY_VERIFY(account->status().type() == XMPP::Status::Online);
            // The earlier handler comes back while the session still lives, so its shutdown
            // messages are not collected, and no later case writes to this list.
            qInstallMessageHandler(previous);
        }
        QCOMPARE(lines.filter(QStringLiteral("is logged in")).size(), 1);
    }

    // Each account the program makes answers the user's other clients with the
    // remote-control commands once the preference is on and applied, and with none before.
    void remoteCommandsFollowTheAppliedPreference()
    {
        KivCon sessionController;
        QVERIFY(startSession(QStringLiteral("remote"), &sessionController));
        // Desk and phone log in as the same user with different resources, because the commands
        // are meant for the user's own other clients.
        const QString user = freshUser();
        KivAccount *desk = sessionController.contactList()->createAccount(fixture.record(user, QStringLiteral("desk")));
        QVERIFY(online(desk));
        // The second client stands outside the session, as a program elsewhere would, and does not
        // get the session's settings applied.
        auto bareList = std::make_unique<KivContactList>(nullptr);
        auto *phone = new KivAccount(fixture.record(user, QStringLiteral("phone")), bareList.get());
        QVERIFY(online(phone));

        // Asks for the items under the commands node, which is how a client learns what commands
        // another one offers. The flag tells an empty list apart from an answer that did not come.
        const auto listedToPhone = [&](bool *answered) {
            auto *task = new XMPP::JT_DiscoItems(phone->client()->rootTask());
            task->get(desk->client()->jid(), XMPP::AHCommand::commandsNS);
            QSignalSpy finished(task, &XMPP::Task::finished);
            // With false, the task stays alive after it has finished, so its result and items can
            // be read after the wait. It is deleted by hand for the same reason.
            task->go(false);
            *answered = finished.wait(10000) && task->success();
            QStringList nodes;
            for (const XMPP::DiscoItem &item : task->items())
                nodes.append(item.node());
            delete task;
            return nodes;
        };
        bool answered = false;
        QCOMPARE(listedToPhone(&answered), QStringList());
        // Without this check, a timeout would look like the empty list that is expected here.
        QVERIFY(answered);

        setOption("options.external-control.adhoc-remote-control.enable", true);
        sessionController.slotApplyOptions();
        const QString rc = QStringLiteral("http://jabber.org/protocol/rc#");
        // The order counts too, since two lists are compared.
        QCOMPARE(listedToPhone(&answered),
            QStringList({ rc + QStringLiteral("set-status"), rc + QStringLiteral("forward"),
                rc + QStringLiteral("leave-muc"), rc + QStringLiteral("set-options") }));
        QVERIFY(answered);
    }

    void authorizingAContactClearsItsPendingRequests()
    {
        KivCon sessionController;
        QVERIFY(startSession(QStringLiteral("authorizing"), &sessionController));
        KivAccount *alice = sessionController.contactList()->createAccount(record(freshUser()));
        // Takes the place of the list that went with the first controller. It has no controller as
        // owner, so the case deletes it itself at the end, and bob with it.
        contactList = new KivContactList(nullptr);
        KivAccount *bob = new KivAccount(record(freshUser()), contactList);
        QVERIFY(online(alice));
        QVERIFY(online(bob));
        const XMPP::Jid bobJid(bob->jid().bare());
        // The last argument makes this ask for a subscription, which turns up at alice as a queued
        // request.
        bob->dj_add(XMPP::Jid(alice->jid().bare()), QString(), {}, true);
        QTRY_COMPARE_WITH_TIMEOUT(KivoraTest::authEvents(alice, bobJid, QStringLiteral("subscribe")).size(), 1, 10000);
        // Granted by hand rather than from the request's window: the request leaves the queue.
        alice->dj_auth(bobJid);
        QTRY_VERIFY(KivoraTest::authEvents(alice, bobJid, QStringLiteral("subscribe")).isEmpty());
        delete contactList;
        contactList = nullptr;
    }

    void changingTheProfileAsksToDisconnectFirst()
    {
        KivCon sessionController;
        KivCon *session = startSession(QStringLiteral("changing"), &sessionController);
        QVERIFY(session);
        KivAccount *account = sessionController.contactList()->createAccount(record(freshUser()));
        QVERIFY(online(account));
        QSignalSpy quit(&sessionController, &KivCon::quit);

        int asked = 0;
        bool answer = false;
        // The callback takes the place of the question box. It holds both variables by reference,
        // so changing answer later changes what the next question returns.
        session->setDisconnectQuestion([&asked, &answer] {
            ++asked;
            return answer;
        });
        // Cancel keeps everything as it was.
        sessionController.changeProfile();
        // One question, answered with no: no quit signal, the account still available and the
        // controller not marked as quitting.
        QCOMPARE(asked, 1);
        QVERIFY(quit.isEmpty());
        QVERIFY(account->isAvailable());
        QVERIFY(!sessionController.isQuitting());

        answer = true;
        sessionController.changeProfile();
        QCOMPARE(asked, 2);
        // Yes leads to exactly one quit signal, and by then the account is no longer active.
        QCOMPARE(quit.size(), 1);
        QCOMPARE(quit.first().first().toInt(), 1);
        QVERIFY(!account->isActive());
        QVERIFY(sessionController.isQuitting());

        // With every account offline nothing is asked.
        QVERIFY(KivoraTest::waitUntil([account] { return !account->isConnected(); }, 10000));
        sessionController.changeProfile();
        // The count of questions stays at 2 while that of quit signals rises to 2, so the second
        // quit went through without asking.
        QCOMPARE(asked, 2);
        QCOMPARE(quit.size(), 2);
    }

    void changedTabOptionsAskForARestart()
    {
        KivCon sessionController;
        QVERIFY(startSession(QStringLiteral("tabs"), &sessionController));
        QStringList notes;
        // Closes the box the next option change opens; goes with the test, so that it never
        // meets a later one's.
        KivoraTest::ModalDriver modals;
        // Each call provides for one box only, so it has to be repeated before every option change
        // that may open one.
        const auto answerNote = [&modals, &notes] {
            modals.then<QMessageBox>([&notes](QMessageBox *box) {
                notes << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->accept();
            });
        };
        const QString note
            = QStringLiteral("Information: Some of the options you changed will only have full effect upon restart.");
        answerNote();
        setOption("options.ui.tabs.grouping", QStringLiteral("AC"));
        answerNote();
        setOption("options.ui.tabs.use-tabs", false);
        // Two changes give two notes, so they are not merged into one.
        QCOMPARE(notes, QStringList({ note, note }));
        // Other options ask nothing.
        answerNote();
        setOption("options.ui.chat.css", QStringLiteral("QWidget { color: red; }"));
        // An answer was waiting here, so a box would have added a third note.
        QCOMPARE(notes.size(), 2);
    }

    // "Always Visible" chosen in a contact's menu goes to the accounts file and is back on
    // the contact at the next start of the profile; taken back, it stays off.
    void alwaysVisibleIsKeptForTheNextStart()
    {
        const XMPP::Jid pal(QStringLiteral("pal@") + server->domain());
        UserAccount settings = record(freshUser());
        // The contact comes from the roster the accounts file keeps; no login is needed.
        settings.autoLogin = false;
        settings.roster.append(XMPP::RosterItem(pal));
        // Picks the contact afresh from the session it is given, because the account and contact
        // objects do not survive a restart. Returns false when the account, the contact or the
        // entry is missing.
        const auto chooseInMenu = [&pal](KivCon *session, bool visible) {
            KivAccount *account = session->contactList()->accounts().value(0);
            KivContact *contact = account ? account->findContact(pal) : nullptr;
            if (!contact)
                return false;
            KivContactMenu menu(contact, nullptr);
            // The menu is never shown on screen, so the signal that comes before showing is sent
            // by hand to let the menu update its entries.
            emit menu.aboutToShow();
            QAction *entry = menuEntry(&menu, QStringLiteral("Always Visible"));
            // The entry toggles, so triggering it when it already has the wanted state would turn
            // it the wrong way.
            if (!entry || entry->isChecked() == visible)
                return false;
            entry->trigger();
            return contact->isAlwaysVisible() == visible;
        };
        // The old program has to end, and write its files, before the next one is created.
        // Assigning directly would build the new one while the old is still alive. init() is
        // called without startSession, which would begin a new profile.
        const auto restart = [](std::unique_ptr<KivCon> &session) {
            session.reset();
            session = std::make_unique<KivCon>();
            return session->init();
        };

        auto session = std::make_unique<KivCon>();
        QVERIFY(startSession(QStringLiteral("alwaysvisible"), session.get()));
        QVERIFY(session->contactList()->createAccount(settings));
        // The path is taken once and used again after the restarts, since the profile stays the
        // same.
        const QString file = session->accountsFilePath();
        QVERIFY(chooseInMenu(session.get(), true));
        // Written while the program runs, not only when it ends.
        QTRY_COMPARE_WITH_TIMEOUT(storedAlwaysVisible(file, settings.id), QStringList { pal.bare() }, 10000);

        QVERIFY(restart(session));
        KivAccount *account = session->contactList()->accounts().value(0);
        QVERIFY(account && account->findContact(pal));
        QVERIFY(account->findContact(pal)->isAlwaysVisible());

        QVERIFY(chooseInMenu(session.get(), false));
        QVERIFY(restart(session));
        account = session->contactList()->accounts().value(0);
        QVERIFY(account && account->findContact(pal));
        QVERIFY(!account->findContact(pal)->isAlwaysVisible());
        // Checked in the file as well, so the setting is gone from disk and not just from the
        // loaded contact.
        QCOMPARE(storedAlwaysVisible(file, settings.id), QStringList());
    }

    // The running program's stores are the ones every part reaches, and they end with it:
    // the next program starts on new ones.
    void theProgramOwnsItsStores()
    {
        std::unique_ptr<KivCon> session(new KivCon);
        QVERIFY(startSession(QStringLiteral("stores"), session.get()));
        // Pointers are compared, not contents: the global access point and the session have to
        // lead to the very same object.
        QCOMPARE(KivOptions::instance(), session->options());
        QVERIFY(session->pluginManager());
        QVERIFY(session->vcardFactory());
        QCOMPARE(AvatarCache::instance()->vcardFactory(), session->vcardFactory());
        KivAccount *account = session->contactList()->createAccount(record(freshUser()));
        QVERIFY(account);
        QCOMPARE(account->vcardFactory(), session->vcardFactory());
        QVERIFY(session->proxyManager());
        QCOMPARE(account->proxyManager(), session->proxyManager());
        QCOMPARE(session->pluginManager()->proxyManager(), session->proxyManager());
        // The proxy profiles live in this program's accounts tree.
        QCOMPARE(session->proxyManager()->options(), session->accountTree());
        QVERIFY(session->historyStore());

        // Each guarded pointer turns null when its object is destroyed, so the checks after
        // reset() show that nothing outlives the program.
        QPointer<KivOptions> options = session->options();
        QPointer<PluginManager> plugins = session->pluginManager();
        QPointer<VCardFactory> cards = session->vcardFactory();
        QPointer<ProxyManager> proxies = session->proxyManager();
        QPointer<HistoryStore> history = session->historyStore();
        session.reset();
        QVERIFY(!options);
        QVERIFY(!plugins);
        QVERIFY(!cards);
        QVERIFY(!proxies);
        QVERIFY(!history);
        // The cache is still there when the program has ended, so it has to let go of the factory
        // or it would point to a deleted object.
        QVERIFY(!AvatarCache::instance()->vcardFactory());

        session.reset(new KivCon);
        QVERIFY(startSession(QStringLiteral("stores"), session.get()));
        QCOMPARE(KivOptions::instance(), session->options());
        QVERIFY(session->proxyManager());
        QCOMPARE(session->proxyManager()->options(), session->accountTree());
    }

    void closingTheProgramLogsOffAndKeepsTheAccounts()
    {
        // On the heap, because the case has to delete it halfway and then look at what it has
        // written.
        auto *sessionController = new KivCon;
        KivCon *session = startSession(QStringLiteral("closing"), sessionController);
        QVERIFY(session);
        KivContactList *list = sessionController->contactList();
        const UserAccount firstRecord = record(freshUser());
        const UserAccount secondRecord = record(freshUser());
        KivAccount *first = list->createAccount(firstRecord);
        KivAccount *second = list->createAccount(secondRecord);
        QVERIFY(first && second);
        QVERIFY(online(first));
        QVERIFY(online(second));
        session->iconSelectPopup()->setRecentItems({ QStringLiteral("\u2615"), QStringLiteral("\u2614") });

        bool loggedOff = false;
        // Logging off needs the network, so the call returns before it is done and reports the end
        // through the callback. The controller must stay alive until then.
        sessionController->gracefulDeinit([&loggedOff] { loggedOff = true; });
        QVERIFY(KivoraTest::waitUntil([&loggedOff] { return loggedOff; }, 15000));
        // The accounts still exist at this point, so their buffers can show that unavailable was
        // the last presence each one sent.
        for (KivAccount *account : { first, second }) {
            const QList<QDomElement> presences = outgoing(account, QStringLiteral("presence"));
            QVERIFY(!presences.isEmpty());
            QCOMPARE(presences.last().attribute("type"), QStringLiteral("unavailable"));
        }

        const QString file = session->accountsFilePath();
        // Removed on purpose: if the file is there again after the delete, the controller wrote it
        // while ending, and it is not a leftover of an earlier save.
        QVERIFY(QFile::remove(file));
        delete sessionController;
        OptionsTree saved;
        QVERIFY(AccountsFile::load(&saved, file));
        QStringList ids;
        for (const UserAccount &account : AccountsFile::readAccounts(&saved))
            ids.append(account.id);
        // Only the number and the presence of both ids matter, not their order in the file.
        QCOMPARE(ids.size(), 2);
        QVERIFY(ids.contains(firstRecord.id));
        QVERIFY(ids.contains(secondRecord.id));
        // The options went with the controller, written to the profile's file.
        KivOptions written;
        QVERIFY(written.load(
            profilePath(QStringLiteral("closing"), ProgramInfo::ConfigDir) + QStringLiteral("/options.xml")));
        // The order counts here, and the symbols outside ASCII have to survive being written and
        // read.
        QCOMPARE(written.getOption(QStringLiteral("options.ui.emoticons.recent")).toStringList(),
            QStringList({ "\u2615", "\u2614" }));
    }

    // The password prompt holds no event loop of its own: the program can quit under it,
    // and an answer the user gives afterwards reaches nothing. Before that, OK logs in and
    // Cancel ends the attempt without an error box.
    void passwordPromptNeverHoldsTheProgram_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("ok") << QStringLiteral("ok");
        QTest::newRow("cancel") << QStringLiteral("cancel");
        QTest::newRow("quit") << QStringLiteral("quit");
    }

    void passwordPromptNeverHoldsTheProgram()
    {
        QFETCH(QString, answer);
        const UserAccount login = record(freshUser());
        UserAccount settings = login;
        // Without a stored password the login has to ask. The untouched copy in login provides
        // what is typed into the prompt.
        settings.password.clear();
        auto *session = new KivCon;
        const QPointer<KivCon> running(session);
        QVERIFY(startSession(QStringLiteral("passwordprompt") + answer, session));
        // Switched off before the account exists, so the password is not looked for in the
        // system's keychain.
        KivOptions::instance()->setOption(QStringLiteral("options.keychain.enabled"), false);
        // Guarded, because the prompt can vanish with the program; it then reads as null instead
        // of pointing to a deleted dialog.
        QPointer<PassDialog> prompt;
        int asked = 0;
        int loopsAtPrompt = -1;
        bool answeredAfterQuit = false;
        // The timers below read this case's locals: they go with it.
        QObject timerScope;
        KivoraTest::ModalDriver modals;
        // Message boxes are answered and their texts recorded. None should appear, and without
        // this an unexpected one could hold up the case instead of failing it.
        modals.answerBoxes = true;
        modals.otherModal = [&](QWidget *window) {
            auto *dialog = qobject_cast<PassDialog *>(window);
            // Windows other than the prompt are left to the driver. The second condition keeps the
            // same prompt from being filled in twice when the driver comes across it again.
            if (!dialog || prompt)
                return false;
            ++asked;
            // Shown from the events the test processes, not from an event loop of the prompt's
            // own (the test waits without one).
            loopsAtPrompt = QThread::currentThread()->loopLevel();
            prompt = dialog;
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("le_password")), login.password);
            if (answer == QLatin1String("ok")) {
                dialog->accept();
            } else if (answer == QLatin1String("cancel")) {
                dialog->reject();
            } else {
                // As quitting does: the controller goes from the event loop, then the user
                // presses OK on whatever is left of the prompt.
                QTimer::singleShot(0, &timerScope, [session, &prompt, &timerScope, &answeredAfterQuit] {
                    delete session;
                    // A second timer, so that the answer comes in a later turn of the event loop
                    // than the delete, when work left over from the deletion has had a chance to
                    // run.
                    QTimer::singleShot(0, &timerScope, [&prompt, &answeredAfterQuit] {
                        if (prompt)
                            prompt->accept();
                        // Set whether or not a prompt was left, so that the wait below can end in
                        // both cases.
                        answeredAfterQuit = true;
                    });
                });
            }
            return true;
        };
        KivAccount *account = session->contactList()->createAccount(settings);
        QVERIFY(account);
        const QPointer<KivAccount> accountAlive(account);
        // Going online without a password is what brings up the prompt. The call starts the
        // attempt, and everything after it happens while the case waits.
        account->setStatus(XMPP::Status(XMPP::Status::Online), false, true);
        if (answer == QLatin1String("quit")) {
            QTRY_VERIFY_WITH_TIMEOUT(!running, 20000);
            QVERIFY(!accountAlive);
            QTRY_VERIFY_WITH_TIMEOUT(!prompt, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(answeredAfterQuit, 10000);
            QCOMPARE(asked, 1);
            // A level of 0 means that no event loop was running in this thread when the prompt was
            // shown; a prompt run with exec() would have given at least 1.
            QCOMPARE(loopsAtPrompt, 0);
            QVERIFY(modals.texts.isEmpty());
            // The timer has already deleted the session, so this branch must not reach the delete
            // at the end.
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(asked > 0, 20000);
        if (answer == QLatin1String("ok")) {
            QTRY_VERIFY_WITH_TIMEOUT(account->isAvailable(), 20000);
            // The typed password is kept in the running account, so a reconnect can use it.
            QCOMPARE(account->userAccount().password, login.password);
        } else {
            // After Cancel the attempt has to end by itself, leaving the account neither active
            // nor logged in.
            QTRY_VERIFY_WITH_TIMEOUT(!account->isActive(), 20000);
            QVERIFY(!account->loggedIn());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!prompt, 10000);
        QCOMPARE(asked, 1);
        QCOMPARE(loopsAtPrompt, 0);
        // On failure this prints the texts of the boxes that came up, which tells what went wrong.
        QVERIFY2(modals.texts.isEmpty(), qPrintable(modals.texts.join(QLatin1Char('\n'))));
        delete session;
    }

    // Without the system keychain the password the user keeps at the prompt lives in the
    // profile, scrambled, in an accounts file only the user can read: the next start logs
    // in without asking.
    void keptPasswordStaysInTheProfileWithoutTheKeychain()
    {
        const UserAccount login = record(freshUser());
        UserAccount settings = login;
        settings.password.clear();
        int asked = 0;
        KivoraTest::ModalDriver modals;
        // The handler stays in place for both starts of the program, and its counter is shared by
        // them. A prompt at the second start would thus show as asked == 2.
        modals.otherModal = [&asked, &login](QWidget *window) {
            auto *dialog = qobject_cast<PassDialog *>(window);
            if (!dialog)
                return false;
            ++asked;
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("le_password")), login.password);
            // Ticked before accepting, as the choice to keep the password is part of the answer.
            dialog->findChild<QCheckBox *>(QStringLiteral("cb_savePassword"))->setChecked(true);
            dialog->accept();
            return true;
        };
        const QString profile = QStringLiteral("withoutkeyring");
        QString file;
        {
            KivCon session;
            QVERIFY(startSession(profile, &session));
            KivOptions::instance()->setOption(QStringLiteral("options.keychain.enabled"), false);
            KivAccount *account = session.contactList()->createAccount(settings);
            QVERIFY(online(account));
            QCOMPARE(asked, 1);
            // Kept for the time after the block, when the session is gone and its file is
            // examined.
            file = session.accountsFilePath();
        }
        // The options reach their file as at the end of a run; the next start claims the profile.
        KivOptions::reset();
        ActiveProfiles::instance()->releaseProfile();

        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Masks out the owner's rights: what remains are the bits for the group and for others,
        // and none of them may be set.
        QCOMPARE(QFile::permissions(file) & others, QFileDevice::Permissions());
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // The raw bytes must not contain the password as typed, while loading the file properly
        // has to give it back unchanged. Together the two checks show that it is scrambled and
        // still usable.
        QVERIFY(!raw.readAll().contains(login.password.toUtf8()));
        OptionsTree saved;
        QVERIFY(AccountsFile::load(&saved, file));
        const QList<UserAccount> stored = AccountsFile::readAccounts(&saved);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().password, login.password);

        KivCon session;
        // init() is called directly and not through startSession, which would begin with a fresh
        // profile and lose the kept password.
        QVERIFY(session.init());
        // The reset above cleared the options in memory, so this value was read back from the
        // profile's own file.
        QVERIFY(!isKeychainEnabled());
        QCOMPARE(session.contactList()->accounts().size(), 1);
        QVERIFY(online(session.contactList()->accounts().first()));
        // Still one prompt in total: the second login used the stored password.
        QCOMPARE(asked, 1);
    }
};

KIVORA_TEST(ControllerServerTest)
#include "tst_controller_server.moc"
