#include "testregistry.h"

#include "conferencebookmark.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "globalhotkeys.h"
#include "globalshortcutmanager.h"
#include "groupchatwindow.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivoptions.h"
#include "kivrosterwidget.h"
#include "mainwin.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "testprofile.h"
#include "testwait.h"
#include "userlistitem.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

using namespace PluginTest;

namespace {

const QString hotKey = QStringLiteral("Ctrl+Alt+Shift+F9");

} // namespace

// The places where the running program hands plug-ins its windows, menus and hot keys: a
// test plug-in switched on in a session whose account is online on the private prosody.
class PluginHooksServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    KivoraTest::ProsodyServer *server = fixture.server();
    KivCon *session = nullptr;
    KivAccount *me = nullptr;
    PluginHost *host = nullptr;
    int id = -1;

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
            for (int row = 0; row < view->model()->rowCount() && !found.isValid(); ++row) {
                const QModelIndex index = view->model()->index(row, 0);
                auto *item = index.data(ContactListModel::ItemRole).value<ContactListItem *>();
                if (item && item->isAccount() && item->account() == me)
                    found = index;
            }
            return found.isValid();
        };
        if (!KivoraTest::waitUntil(findRow))
            return nullptr;
        view->scrollTo(found);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found).center());
        QMenu *menu = nullptr;
        (void)KivoraTest::waitUntil([&] { return (menu = view->contextMenu()) != nullptr; });
        return menu;
    }

    static QAction *entry(QMenu *menu, const QString &text)
    {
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
        PluginManager::instance()->setLoadQuestion([](const PluginLoadQuestion &) { return false; });
        QVERIFY(!installPlugin(QStringLiteral("tp_epsilon")).isEmpty());
        QCoreApplication::instance()->setProperty("kivora.test.hotkey-to-bind", hotKey);
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("pluginhooks")));
        session = new KivCon;
        QVERIFY(session->init());
        KivOptions::instance()->setOption(QStringLiteral("options.muc.accept-defaults"), true);
        PluginManager *manager = PluginManager::instance();
        QTRY_VERIFY_WITH_TIMEOUT(manager->knownPlugins().contains(QStringLiteral("epsilon")), 5000);
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.epsilon"), false);
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.epsilon"), true);
        QVERIFY(manager->isPluginEnabled(QStringLiteral("epsilon")));
        host = hostOf(QStringLiteral("epsilon"));
        QVERIFY(host);

        me = session->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("hooks"))));
        QVERIFY(KivoraTest::goOnline(me));
        id = manager->accountIndexOf(me);
        QVERIFY(id >= 0);
    }

    void cleanupTestCase()
    {
        delete session;
        QCoreApplication::instance()->setProperty("kivora.test.hotkey-to-bind", QVariant());
        fixture.endCase();
    }

    void accountMenuEntryReachesThePluginWithTheAccount()
    {
        clearNotes("kivora.test.accountmenu");
        QMenu *menu = accountRowMenu();
        QVERIFY(menu);
        emit menu->aboutToShow();
        QAction *plugins = entry(menu, QStringLiteral("Plugins"));
        QVERIFY(plugins && plugins->menu());
        QVERIFY(plugins->isVisible());
        QVERIFY(plugins->isEnabled());
        QAction *tool = entry(plugins->menu(), QStringLiteral("Account tool tp_epsilon"));
        QVERIFY(tool);
        QCOMPARE(tool->property("account").toInt(), id);
        menu->setActiveAction(plugins);
        if (!menu->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/plugins-account-menu.png")))
            qWarning("the menu's picture was not saved");
        if (!plugins->menu()->grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/plugins-account-submenu.png")))
            qWarning("the submenu's picture was not saved");
        tool->trigger();
        QCOMPARE(notes("kivora.test.accountmenu"), QStringList { QStringLiteral("tp_epsilon:%1").arg(id) });
    }

    void joinedRoomWindowIsPreparedByThePlugins()
    {
        clearNotes("kivora.test.roomtab");
        const XMPP::Jid room(QStringLiteral("hooks@") + server->mucDomain());
        me->actionJoin(
            ConferenceBookmark(QString(), room, ConferenceBookmark::Never, QStringLiteral("Kiv")), true, true);
        GroupChatWindow *window = nullptr;
        QVERIFY(KivoraTest::waitUntil(
            [&] { return (window = me->findDialog<GroupChatWindow>(room, true)) != nullptr; }, 15000));
        QCOMPARE(notes("kivora.test.roomtab"),
            QStringList { QStringLiteral("tp_epsilon:%1:%2:GCMainDlg").arg(id).arg(room.bare()) });
    }

    void pluginHotKeyFiresOnceAfterTheShortcutsChange()
    {
        GlobalHotKeys *keys = GlobalShortcutManager::instance()->hotKeys();
        QVERIFY(keys->registeredHotKeys().contains(QKeySequence(hotKey)));
        clearNotes("kivora.test.hotkey");
        keys->activate(QKeySequence(hotKey));
        QCOMPARE(notes("kivora.test.hotkey"), QStringList { QStringLiteral("tp_epsilon") });

        // Shortcuts applied again ask the plug-in to bind its key again.
        KivOptions::instance()->setOption(
            QStringLiteral("options.shortcuts.common.scroll-up"), QKeySequence(QStringLiteral("Ctrl+Alt+Up")));
        clearNotes("kivora.test.hotkey");
        keys->activate(QKeySequence(hotKey));
        QCOMPARE(notes("kivora.test.hotkey"), QStringList { QStringLiteral("tp_epsilon") });
    }

    void forgettingAKeyLeavesTheOwnSigningKey()
    {
        const QString contact = QStringLiteral("keyholder@") + server->domain();
        UserAccount record = fixture.record(fixture.freshUser(QStringLiteral("keys")));
        record.autoLogin = false;
        record.pgpSecretKeyId = QStringLiteral("0123456789ABCDEF");
        record.roster.append(XMPP::RosterItem(XMPP::Jid(contact)));
        record.pgpKeyBindings.append({ contact, QStringLiteral("FEDCBA9876543210") });
        KivAccount *keys = session->contactList()->createAccount(record);
        QVERIFY(keys);
        const int keysId = PluginManager::instance()->accountIndexOf(keys);
        QVERIFY(keysId >= 0);
        QCOMPARE(keys->find(XMPP::Jid(contact))->publicKeyID(), QStringLiteral("FEDCBA9876543210"));

        callHost(host, QStringLiteral("forgetContactKey"), { keysId, contact });
        QVERIFY(keys->find(XMPP::Jid(contact))->publicKeyID().isEmpty());
        // What the account writes to its file.
        QVERIFY(keys->userAccount().pgpKeyBindings.isEmpty());

        callHost(host, QStringLiteral("forgetContactKey"), { keysId, keys->jid().bare() });
        QCOMPARE(keys->storedSettings().pgpSecretKeyId, QStringLiteral("0123456789ABCDEF"));
    }
};

KIVORA_TEST(PluginHooksServerTest)

#include "tst_plugins_hooks_server.moc"
