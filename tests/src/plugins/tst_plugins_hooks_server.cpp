/*
 * Checks what a plug-in gets from a running program: an entry in the account's menu, a joined
 * room's window, a hot key, the OpenPGP key calls and incoming messages. The session, the online
 * account and the plug-in host are set up once and shared by the slots. The plug-in reports by
 * leaving notes under named keys, which a test clears before the action and compares afterwards.
 * The message test switches the plug-in off and on, so it has to leave it enabled again.
 */
#include "testregistry.h"

#include "accountsfile.h"
#include "client.h"
#include "conferencebookmark.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "globalhotkeys.h"
#include "globalshortcutmanager.h"
#include "groupchatwindow.h"
#include "jt_pushmessage.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivoptions.h"
#include "kivrosterwidget.h"
#include "mainwin.h"
#include "message.h"
#include "optionstree.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "testwait.h"
#include "userlistitem.h"
#include "windowsof.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

using namespace PluginTest;

namespace {

// Used both to tell the plug-in which key to bind and to activate that key, so the two cannot
// drift apart.
const QString hotKey = QStringLiteral("Ctrl+Alt+Shift+F9");
const QString probeNs = QStringLiteral("urn:kivora:test:probe");

// Notes how the message task read each message that carries its child: from the
// message's tree, or as the stream read it.
class ReadingProbe : public XMPP::JT_PushMessage::Subscriber {
public:
    // Both readers return false and the test still expects the message at the client, so the probe
    // watches without taking the message for itself.
    bool xmlEvent(const QDomElement &, QDomElement &, XMPP::Client *, int, bool) override
    {
        reads.append(QStringLiteral("tree"));
        return false;
    }
    // The probe accepts the parsed form, so it is not itself a reason to read the message from its
    // tree; the row without a filter expects "parsed".
    bool readsParsed(const XMPP::ParsedElement &, int, XMPP::Client *, int, bool) override { return true; }
    bool parsedXmlEvent(const XMPP::ParsedElement &, int, bool *, XMPP::Client *, int, bool) override
    {
        reads.append(QStringLiteral("parsed"));
        return false;
    }
    // One entry for each reading. A message handed over twice would leave two entries and fail the
    // comparison with a single one.
    QStringList reads;
};

// The account's own OpenPGP key as the accounts file keeps it.
QString storedOwnKey(const QString &file, const QString &accountId)
{
    // Loaded afresh on each call, so the answer is what is on disk and not what the running
    // account holds in memory.
    OptionsTree saved;
    // Failures return marker words rather than an empty string, because empty is a real result: it
    // means the account has no own key.
    if (!AccountsFile::load(&saved, file))
        return QStringLiteral("<no file>");
    for (const UserAccount &account : AccountsFile::readAccounts(&saved)) {
        if (account.id == accountId)
            return account.pgpSecretKeyId;
    }
    return QStringLiteral("<no account>");
}

} // namespace

// The places where the running program hands plug-ins its windows, menus and hot keys: a
// test plug-in switched on in a session whose account is online on the private prosody.
class PluginHooksServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    // Initialised from the fixture, so it must stay declared after it.
    KivoraTest::ProsodyServer *server = fixture.server();
    KivCon *session = nullptr;
    KivAccount *me = nullptr;
    // Created by the first message row that runs and reused by the later ones.
    KivAccount *sender = nullptr;
    PluginHost *host = nullptr;
    int id = -1;

    // Null when the main window's roster is not a KivRosterWidget.
    KivContactListView *rosterView() const
    {
        auto *roster = qobject_cast<KivRosterWidget *>(session->mainWin()->rosterWidget());
        return roster ? roster->contactListView() : nullptr;
    }

    // The menu the roster offers on the account's row, once the row is clicked.
    QMenu *accountRowMenu()
    {
        KivContactListView *view = rosterView();
        if (!view)
            return nullptr;
        // The list shows an account's row a moment after the account comes.
        QModelIndex found;
        const auto findRow = [&] {
            // Only top-level rows are searched, and the loop ends at the first match. A later
            // attempt starts from row 0 again, since rows may have been added meanwhile.
            for (int row = 0; row < view->model()->rowCount() && !found.isValid(); ++row) {
                const QModelIndex index = view->model()->index(row, 0);
                auto *item = index.data(ContactListModel::ItemRole).value<ContactListItem *>();
                // The account is compared as well as the row's kind, because other tests add
                // further accounts to the same list.
                if (item && item->isAccount() && item->account() == me)
                    found = index;
            }
            return found.isValid();
        };
        if (!KivoraTest::waitUntil(findRow))
            return nullptr;
        // Scrolling comes before visualRect is read: a row outside the visible part has a
        // rectangle outside the viewport, and the click would miss it.
        view->scrollTo(found);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found).center());
        QMenu *menu = nullptr;
        (void)KivoraTest::waitUntil([&] { return (menu = view->contextMenu()) != nullptr; });
        // Still null if the wait ran out, so the caller's check of the pointer covers that case
        // too.
        return menu;
    }

    static QAction *entry(QMenu *menu, const QString &text)
    {
        // Matches the exact text among the menu's direct entries; a submenu has to be searched
        // with a call of its own.
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        QVERIFY(!installPlugin(QStringLiteral("tp_epsilon")).isEmpty());
        // Set before the program starts, so the key is already there when the plug-in is switched
        // on.
        QCoreApplication::instance()->setProperty("kivora.test.hotkey-to-bind", hotKey);
        session = KivoraTest::startProgram(QStringLiteral("pluginhooks"), [](KivCon *program) {
            program->pluginManager()->setLoadQuestion([](const PluginLoadQuestion &) { return false; });
        });
        QVERIFY(session);
        KivOptions::instance()->setOption(QStringLiteral("options.muc.accept-defaults"), true);
        PluginManager *manager = session->pluginManager();
        QTRY_VERIFY_WITH_TIMEOUT(manager->knownPlugins().contains(QStringLiteral("epsilon")), 5000);
        // Off and then on, so that the second call is a change whatever the profile held. The host
        // is looked up only after the plug-in is known to be enabled.
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.epsilon"), false);
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.epsilon"), true);
        QVERIFY(manager->isPluginEnabled(QStringLiteral("epsilon")));
        host = hostOf(manager, QStringLiteral("epsilon"));
        QVERIFY(host);

        me = fixture.onlineAccountIn(session->contactList(), QStringLiteral("hooks"));
        QVERIFY(me);
        id = manager->accountIndexOf(me);
        QVERIFY(id >= 0);
    }

    void cleanupTestCase()
    {
        delete session;
        // An invalid QVariant removes the dynamic property from the application object, which
        // outlives this class's session.
        QCoreApplication::instance()->setProperty("kivora.test.hotkey-to-bind", QVariant());
        fixture.endCase();
    }

    void accountMenuEntryReachesThePluginWithTheAccount()
    {
        clearNotes("kivora.test.accountmenu");
        QMenu *menu = accountRowMenu();
        QVERIFY(menu);
        // The menu is never popped up here, so the signal is sent by hand for whatever fills or
        // updates the entries just before showing.
        emit menu->aboutToShow();
        QAction *plugins = entry(menu, QStringLiteral("Plugins"));
        QVERIFY(plugins && plugins->menu());
        QVERIFY(plugins->isVisible());
        QVERIFY(plugins->isEnabled());
        QAction *tool = entry(plugins->menu(), QStringLiteral("Account tool tp_epsilon"));
        QVERIFY(tool);
        // The entry carries the account's index as a property; the same number must come back in
        // the note once it is triggered.
        QCOMPARE(tool->property("account").toInt(), id);
        menu->setActiveAction(plugins);
        // The pictures are only a by-product: failing to save one gives a warning and does not
        // fail the test.
        if (!menu->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/plugins-account-menu.png")))
            qWarning("the menu's picture was not saved");
        if (!plugins->menu()->grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/plugins-account-submenu.png")))
            qWarning("the submenu's picture was not saved");
        tool->trigger();
        // For account index 0 the list must be exactly "tp_epsilon:0". A second note from one
        // trigger would fail the comparison.
        QCOMPARE(notes("kivora.test.accountmenu"), QStringList { QStringLiteral("tp_epsilon:%1").arg(id) });
    }

    void joinedRoomWindowIsPreparedByThePlugins()
    {
        clearNotes("kivora.test.roomtab");
        const XMPP::Jid room(QStringLiteral("hooks@") + server->mucDomain());
        me->actionJoin(
            ConferenceBookmark(QString(), room, ConferenceBookmark::Never, QStringLiteral("Kiv")), true, true);
        GroupChatWindow *window = nullptr;
        // The predicate stores the window while it polls, so the pointer is set once the wait
        // succeeds. Joining needs the server's reply, hence up to 15 seconds.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return (window = KivoraTest::windowOf<GroupChatWindow>(me, room, true)) != nullptr; }, 15000));
        // The note joins the plug-in, account index, bare room address and window class with
        // colons, and must occur once: the window is prepared a single time.
        QCOMPARE(notes("kivora.test.roomtab"),
            QStringList { QStringLiteral("tp_epsilon:%1:%2:GCMainDlg").arg(id).arg(room.bare()) });
    }

    void pluginHotKeyFiresOnceAfterTheShortcutsChange()
    {
        GlobalHotKeys *keys = GlobalShortcutManager::instance()->hotKeys();
        // Shows that the plug-in bound the key when it was enabled; otherwise the activation below
        // would prove nothing.
        QVERIFY(keys->registeredHotKeys().contains(QKeySequence(hotKey)));
        clearNotes("kivora.test.hotkey");
        // Activated through the hot key object, so no real key press and no focus is needed.
        keys->activate(QKeySequence(hotKey));
        QCOMPARE(notes("kivora.test.hotkey"), QStringList { QStringLiteral("tp_epsilon") });

        // Shortcuts applied again ask the plug-in to bind its key again.
        KivOptions::instance()->setOption(
            QStringLiteral("options.shortcuts.common.scroll-up"), QKeySequence(QStringLiteral("Ctrl+Alt+Up")));
        clearNotes("kivora.test.hotkey");
        keys->activate(QKeySequence(hotKey));
        // One note again: a binding lost in the change would leave none, and one added beside the
        // old would leave two.
        QCOMPARE(notes("kivora.test.hotkey"), QStringList { QStringLiteral("tp_epsilon") });
    }

    void forgettingAKeyLeavesTheOwnSigningKey()
    {
        const QString contact = QStringLiteral("keyholder@") + server->domain();
        UserAccount record = fixture.record(fixture.freshUser(QStringLiteral("keys")));
        // The account stays offline; the key tests work on its stored settings and roster alone.
        record.autoLogin = false;
        // The own key and the contact's key have different values, so mixing them up would show in
        // the comparisons.
        record.pgpSecretKeyId = QStringLiteral("0123456789ABCDEF");
        record.roster.append(XMPP::RosterItem(XMPP::Jid(contact)));
        record.pgpKeyBindings.append({ contact, QStringLiteral("FEDCBA9876543210") });
        KivAccount *keys = session->contactList()->createAccount(record);
        QVERIFY(keys);
        const int keysId = session->pluginManager()->accountIndexOf(keys);
        QVERIFY(keysId >= 0);
        // Confirms that the binding from the record took effect, so that the empty key expected
        // below is the result of forgetting it.
        QCOMPARE(keys->find(XMPP::Jid(contact))->publicKeyID(), QStringLiteral("FEDCBA9876543210"));

        callHost(host, QStringLiteral("forgetContactKey"), { keysId, contact });
        QVERIFY(keys->find(XMPP::Jid(contact))->publicKeyID().isEmpty());
        // What the account writes to its file.
        QVERIFY(keys->userAccount().pgpKeyBindings.isEmpty());

        // This time the address is the account's own. Forgetting contact keys must not reach the
        // signing key, even for that address.
        callHost(host, QStringLiteral("forgetContactKey"), { keysId, keys->jid().bare() });
        QCOMPARE(keys->storedSettings().pgpSecretKeyId, QStringLiteral("0123456789ABCDEF"));
    }

    // The key a plug-in assigns is the account's own signing key (what the key manager
    // page sets); the keys bound to contacts stay, and the accounts file keeps it.
    void assigningAKeySetsTheAccountsOwnKey()
    {
        const QString contact = QStringLiteral("keyowner@") + server->domain();
        const QString contactKey = QStringLiteral("FEDCBA9876543210");
        const QString ownKey = QStringLiteral("0123456789ABCDEF");
        UserAccount record = fixture.record(fixture.freshUser(QStringLiteral("ownkey")));
        record.autoLogin = false;
        record.roster.append(XMPP::RosterItem(XMPP::Jid(contact)));
        record.pgpKeyBindings.append({ contact, contactKey });
        KivAccount *keys = session->contactList()->createAccount(record);
        QVERIFY(keys);
        const int keysId = session->pluginManager()->accountIndexOf(keys);
        QVERIFY(keysId >= 0);
        const QString file = session->accountsFilePath();

        // The call names an account and a key but no contact, so the contact's binding has to come
        // through unchanged.
        callHost(host, QStringLiteral("assignContactKey"), { keysId, ownKey });
        QCOMPARE(keys->storedSettings().pgpSecretKeyId, ownKey);
        QCOMPARE(keys->find(XMPP::Jid(contact))->publicKeyID(), contactKey);
        // The binding is checked in the account's data as well as on the contact, since the two
        // are read by different routes.
        QCOMPARE(keys->userAccount().pgpKeyBindings.get(contact), contactKey);
        // Written while the program runs.
        QTRY_COMPARE_WITH_TIMEOUT(storedOwnKey(file, record.id), ownKey, 10000);

        // An id that names no account changes nothing.
        callHost(host, QStringLiteral("assignContactKey"), { keysId + 1000, QStringLiteral("AAAAAAAAAAAAAAAA") });
        QCOMPARE(keys->storedSettings().pgpSecretKeyId, ownKey);

        // An empty key clears the own key and, like an assigned one, leaves the contact's binding
        // alone.
        callHost(host, QStringLiteral("assignContactKey"), { keysId, QString() });
        QVERIFY(keys->storedSettings().pgpSecretKeyId.isEmpty());
        QCOMPARE(keys->find(XMPP::Jid(contact))->publicKeyID(), contactKey);
        // Only a found account with an empty key matches; "<no file>" and "<no account>" would
        // keep the wait going until it fails.
        QTRY_COMPARE_WITH_TIMEOUT(storedOwnKey(file, record.id), QString(), 10000);
    }

    // A message is read from its tree only for a plug-in's stanza filter or an encrypted
    // payload; read either way, it reaches the account, and a filter sees every message.
    void messagesReachTheAccountAndTheFiltersThatWantThem_data()
    {
        // The children still hold a %1, which the test replaces with the message's id.
        QTest::addColumn<QString>("children");
        QTest::addColumn<bool>("filterLoaded");
        QTest::addColumn<QString>("read");
        const QString plain
            = QStringLiteral("<body>hello %1</body><active xmlns='http://jabber.org/protocol/chatstates'/>");
        QTest::newRow("plain, no stanza filter") << plain << false << QStringLiteral("parsed");
        QTest::newRow("plain, a stanza filter loaded") << plain << true << QStringLiteral("tree");
        // This row has a readable body as well, so the same arrival check works for all three
        // rows.
        QTest::newRow("encrypted payload, no stanza filter") << QStringLiteral(
            "<encrypted xmlns='eu.siacs.conversations.axolotl'><header sid='7'/></encrypted>"
            "<body>hello %1</body>") << false << QStringLiteral("tree");
    }

    void messagesReachTheAccountAndTheFiltersThatWantThem()
    {
        QFETCH(QString, children);
        QFETCH(bool, filterLoaded);
        QFETCH(QString, read);
        static int serial = 0;
        // The counter is static and grows with each row: probe-1, probe-2 and so on. A message
        // from an earlier row can then never pass for the current one.
        const QString messageId = QStringLiteral("probe-%1").arg(++serial);
        if (!sender) {
            sender = fixture.onlineAccountIn(session->contactList(), QStringLiteral("sender"));
            QVERIFY(sender);
        }
        PluginManager *manager = session->pluginManager();
        // The option switches the whole plug-in, and with it the stanza filter, to the state the
        // row asks for.
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.epsilon"), filterLoaded);
        QCOMPARE(manager->isPluginEnabled(QStringLiteral("epsilon")), filterLoaded);
        ReadingProbe probe;
        XMPP::JT_PushMessage *push = me->client()->pushMessage();
        QVERIFY(push);
        push->subscribeXml(&probe, QStringLiteral("x"), probeNs, 0);
        clearNotes("kivora.test.incoming");
        // Set up before sending, so that a quick delivery is not missed.
        QSignalSpy received(me->client(), &XMPP::Client::messageReceived);

        // The children are filled in first, so message probe-1 has the body "hello probe-1". The
        // four values then go in with one arg call, which does not search the inserted text for
        // further markers.
        sender->client()->send(QStringLiteral("<message type='chat' to='%1' id='%2'>%3<x xmlns='%4'/></message>")
                                   .arg(me->client()->jid().full(), messageId, children.arg(messageId), probeNs));
        const auto arrived = [&] {
            // Goes through everything received so far, since messages other than this row's may
            // arrive; the id picks the right one and the body is then compared.
            for (const QList<QVariant> &args : std::as_const(received)) {
                const XMPP::Message m = args.at(0).value<XMPP::Message>();
                if (m.id() == messageId)
                    return m.body() == QStringLiteral("hello ") + messageId;
            }
            return false;
        };
        // The result is kept and checked later: a failing QVERIFY returns at once, which would
        // leave the task with a pointer to the probe on this stack frame.
        const bool reached = KivoraTest::waitUntil(arrived, 15000);
        push->unsubscribeXml(&probe, QStringLiteral("x"), probeNs);
        // Switched back on before the checks for the same reason, so a failing row does not leave
        // the plug-in off.
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.epsilon"), true);
        QVERIFY(reached);
        // Exactly one reading, of the kind the row names.
        QCOMPARE(probe.reads, QStringList { read });
        const QString seen = QStringLiteral("tp_epsilon:%1:message").arg(id);
        // Looks for the note among others, as the filter may have noted further stanzas. With the
        // plug-in off, the note must be absent although the message arrived.
        QCOMPARE(notes("kivora.test.incoming").contains(seen), filterLoaded);
        QVERIFY(manager->isPluginEnabled(QStringLiteral("epsilon")));
    }
};

KIVORA_TEST(PluginHooksServerTest)

#include "tst_plugins_hooks_server.moc"
