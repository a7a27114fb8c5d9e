#include "testregistry.h"

#include "ahcommanddlg.h"
#include "client.h"
#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "eventqueue.h"
#include "historydlg.h"
#include "infodlg.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivoptions.h"
#include "kivprivacymanager.h"
#include "kivrosterwidget.h"
#include "liveroster.h"
#include "mainwin.h"
#include "modaldriver.h"
#include "multifiletransferdlg.h"
#include "privacytasks.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <memory>

namespace {

// Stands for the contact's resource in the entry paths of the table.
const QString resourceStep = QStringLiteral("<resource>");

// The entry at the path of entry texts, each step but the last a submenu.
QAction *entryAt(QMenu *menu, const QStringList &path)
{
    QAction *found = nullptr;
    for (const QString &step : path) {
        if (!menu)
            return nullptr;
        emit menu->aboutToShow();
        found = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == step && action->isVisible())
                found = action;
        }
        if (!found)
            return nullptr;
        menu = found->menu();
    }
    return found;
}

template<class Window> Window *shown()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Window *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

// The contact menu of a roster row in the main window of a whole profile session, used as
// a user does: each entry must reach the contact's account and show its effect. bob is a
// bare account of the same private prosody.
class ContactMenuServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    KivContactList *bareList = nullptr;
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;
    QTemporaryDir files;

    XMPP::Jid bobJid() const { return XMPP::Jid(bob->jid().bare()); }
    XMPP::Jid bobFull() const { return bob->client()->jid(); }

    KivContactListView *rosterView() const
    {
        auto *roster = qobject_cast<KivRosterWidget *>(controller->mainWin()->rosterWidget());
        return roster ? roster->contactListView() : nullptr;
    }

    // The row of the contact's JID, selected by a click, as before a right click.
    QModelIndex selectRow(const XMPP::Jid &jid)
    {
        KivContactListView *view = rosterView();
        if (!view)
            return {};
        QModelIndex found;
        const std::function<void(const QModelIndex &)> search = [&](const QModelIndex &parent) {
            for (int row = 0; row < view->model()->rowCount(parent) && !found.isValid(); ++row) {
                const QModelIndex index = view->model()->index(row, 0, parent);
                auto *item = index.data(ContactListModel::ItemRole).value<ContactListItem *>();
                if (item && item->isContact() && item->contact()->jid().bare() == jid.bare())
                    found = index;
                else
                    search(index);
            }
        };
        // The list shows a new contact's row a moment after the roster push.
        if (!KivoraTest::waitUntil([&] {
                search({});
                return found.isValid();
            }))
            return {};
        view->scrollTo(found);
        view->setFocus();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found).center());
        return found;
    }

    // The menu the list made for the contact's row.
    QMenu *contactMenu(const XMPP::Jid &jid)
    {
        if (!selectRow(jid).isValid())
            return nullptr;
        QMenu *menu = nullptr;
        (void)KivoraTest::waitUntil([&] { return (menu = rosterView()->contextMenu()) != nullptr; });
        return menu;
    }

    // Uses the entry as from the opened menu: the menu shows, fills itself and closes.
    bool choose(const XMPP::Jid &jid, QStringList path)
    {
        path.replaceInStrings(resourceStep, bobFull().resource());
        QMenu *menu = contactMenu(jid);
        if (!menu)
            return false;
        menu->popup(QPoint(10, 10));
        if (!KivoraTest::waitUntil([menu] { return menu->isVisible(); }))
            return false;
        QAction *entry = entryAt(menu, path);
        menu->hide();
        if (!entry || !entry->isEnabled()) {
            qWarning("no usable entry %s", qPrintable(path.join(QStringLiteral(" > "))));
            return false;
        }
        entry->trigger();
        return true;
    }

    // The window the entry was to open, for bob; null while there is none.
    QWidget *openedFor(const QString &kind) const
    {
        if (kind == QLatin1String("message")) {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *to = widget->isVisible() ? widget->findChild<QLineEdit *>(QStringLiteral("le_to")) : nullptr;
                if (to && to->text().contains(bobJid().bare()))
                    return widget;
            }
            return nullptr;
        }
        if (kind == QLatin1String("chat"))
            return alice->findChatDialog(bobJid(), false);
        if (kind == QLatin1String("chat with the resource"))
            return alice->findChatDialog(bobFull(), true);
        if (kind == QLatin1String("information"))
            return alice->findDialog<InfoDlg>(bobJid());
        if (kind == QLatin1String("history"))
            return alice->findDialog<HistoryDlg>(bobJid(), true);
        if (kind == QLatin1String("commands of the resource")) {
            auto *commands = shown<AHCommandDlg>();
            return commands && commands->windowTitle().contains(bobFull().full()) ? commands : nullptr;
        }
        if (kind == QLatin1String("file transfer"))
            return shown<MultiFileTransferDlg>();
        return nullptr;
    }

    // Closes the window and waits until it is gone, so that the next case opens its own.
    static bool closeWindow(QWidget *window)
    {
        const QPointer<QWidget> guard(window);
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        window->close();
        window->deleteLater();
        // Deleted later, which only the test's own waits let happen.
        return QTest::qWaitFor([&guard] { return guard.isNull(); });
    }

    // The list the server applies to alice's sessions denies the JID.
    bool serverBlocks(const XMPP::Jid &jid)
    {
        std::unique_ptr<GetPrivacyListsTask> names(new GetPrivacyListsTask(alice->client()->rootTask()));
        QSignalSpy namesDone(names.get(), &XMPP::Task::finished);
        names->go();
        if (!namesDone.wait(10000) || names->defaultList().isEmpty())
            return false;
        std::unique_ptr<GetPrivacyListTask> list(
            new GetPrivacyListTask(alice->client()->rootTask(), names->defaultList()));
        QSignalSpy listDone(list.get(), &XMPP::Task::finished);
        list->go();
        if (!listDone.wait(10000))
            return false;
        for (const PrivacyListItem &item : list->list().items()) {
            if (item.action() == PrivacyListItem::Deny && XMPP::Jid(item.value()).bare() == jid.bare())
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        fixture.server()->enableModule(QStringLiteral("privacy_lists"));
        QCOMPARE(fixture.start(), QString());
        bareList = fixture.newContactList();
        controller = KivoraTest::startProgram(QStringLiteral("contactmenu"));
        QVERIFY(controller);
        alice = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("cm"))));
        bob = new KivAccount(fixture.record(fixture.freshUser(QStringLiteral("cm"))), bareList, nullptr);
        QVERIFY(KivoraTest::mutualContacts(alice, bob));
        MainWin *window = controller->mainWin();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanupTestCase()
    {
        delete controller;
        delete bob;
        fixture.endCase();
        KivOptions::reset();
    }

    void entriesOpenTheirWindowForTheContact_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("window");
        QTest::newRow("send message") << QStringList { QStringLiteral("Send &Message"),
            QStringLiteral("Send &Message") }
                                      << QStringLiteral("message");
        QTest::newRow("chat with a resource")
            << QStringList { QStringLiteral("Send &Message"), QStringLiteral("Open Chat &To"), resourceStep }
            << QStringLiteral("chat with the resource");
        QTest::newRow("chat") << QStringList { QStringLiteral("Send &Message"), QStringLiteral("Open &Chat Window") }
                              << QStringLiteral("chat");
        QTest::newRow("user info") << QStringList { QStringLiteral("User &Info") } << QStringLiteral("information");
        QTest::newRow("history") << QStringList { QStringLiteral("&History") } << QStringLiteral("history");
        QTest::newRow("execute command") << QStringList { QStringLiteral("E&xecute Command"), resourceStep }
                                         << QStringLiteral("commands of the resource");
        QTest::newRow("send file") << QStringList { QStringLiteral("Send &File") } << QStringLiteral("file transfer");
    }

    void entriesOpenTheirWindowForTheContact()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, window);
        QVERIFY(!openedFor(window));
        KivoraTest::ModalDriver modals;
        if (window == QLatin1String("file transfer")) {
            // The file goes once bob's client has said it takes files by Jingle.
            QVERIFY(KivoraTest::waitUntil([this] { return alice->canReceiveJingleFiles(bobJid()); }, 15000));
            const QString path = files.filePath(QStringLiteral("notes.txt"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Kivora notes\n");
            file.close();
            modals.then<QFileDialog>([path](QFileDialog *dialog) {
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Send Files"));
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                QVERIFY(name);
                name->setText(path);
                QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
            });
        }
        QVERIFY(choose(bobJid(), path));
        QWidget *opened = nullptr;
        QVERIFY2(
            KivoraTest::waitUntil([&] { return (opened = openedFor(window)) != nullptr; }, 15000), qPrintable(window));
        QVERIFY(modals.done());
        QVERIFY(closeWindow(opened));
    }

    // A double click on the row runs the contact's default action: with nothing queued,
    // the chat.
    void activatingTheRowOpensTheChat()
    {
        const QModelIndex row = selectRow(bobJid());
        QVERIFY(row.isValid());
        KivContactListView *view = rosterView();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        QWidget *chat = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] { return (chat = openedFor(QStringLiteral("chat"))) != nullptr; }));
        QVERIFY(closeWindow(chat));
    }

    void aWaitingMessageIsReceivedFromTheMenu()
    {
        bob->client()->send(QStringLiteral("<message type='chat' to='%1'><body>Kivora says hello</body></message>")
                                .arg(alice->client()->jid().full()));
        QVERIFY(KivoraTest::waitUntil([this] { return alice->eventQueue()->count(bobJid(), false) > 0; }, 15000));
        KivContact *contact = alice->findContact(bobJid());
        QVERIFY(contact);
        QVERIFY(KivoraTest::waitUntil([contact] { return contact->alerting(); }));
        QVERIFY(choose(bobJid(), { QStringLiteral("&Receive Incoming Event") }));
        QWidget *chat = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] { return (chat = openedFor(QStringLiteral("chat"))) != nullptr; }));
        QVERIFY(KivoraTest::waitUntil([this] { return alice->eventQueue()->count(bobJid(), false) == 0; }));
        QVERIFY(closeWindow(chat));
    }

    void blockingReachesThePrivacyList()
    {
        QVERIFY(KivoraTest::waitUntil([this] { return alice->privacyManager()->isAvailable(); }, 15000));
        KivContact *contact = alice->findContact(bobJid());
        QVERIFY(contact && !contact->isBlocked());
        QVERIFY(choose(bobJid(), { QStringLiteral("Block") }));
        QVERIFY(KivoraTest::waitUntil([contact] { return contact->isBlocked(); }, 15000));
        QVERIFY(serverBlocks(bobJid()));
        QMenu *menu = contactMenu(bobJid());
        QVERIFY(menu);
        QAction *unblock = entryAt(menu, { QStringLiteral("Unblock") });
        QVERIFY(unblock && unblock->isChecked());

        QVERIFY(choose(bobJid(), { QStringLiteral("Unblock") }));
        QVERIFY(KivoraTest::waitUntil([contact] { return !contact->isBlocked(); }, 15000));
        QVERIFY(!serverBlocks(bobJid()));
    }

    // Last: the contact leaves alice's roster on the server, after the list asked.
    void removingTakesTheContactOffTheServersRoster()
    {
        KivoraTest::ModalDriver modals;
        modals.thenClick(QStringLiteral("Delete"));
        QVERIFY(choose(bobJid(), { QStringLiteral("&Remove") }));
        QVERIFY(modals.done());
        QVERIFY(modals.saw(bobJid().bare()));
        // The roster push that comes back from the server takes the row.
        QVERIFY(KivoraTest::waitUntil(
            [this] {
                const UserListItem *item = alice->find(bobJid());
                return !item || !item->inList();
            },
            15000));
        QVERIFY(KivoraTest::waitUntil(
            [this] { return alice->client()->roster().find(bobJid(), false) == alice->client()->roster().end(); }));
    }
};

KIVORA_TEST(ContactMenuServerTest)

#include "tst_contactmenu_server.moc"
