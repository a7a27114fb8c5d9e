/*
 * Drives the contact manager dialog of a logged-in account against a real XMPP server and checks
 * three places: the dialog's model and view, the client's live roster, and the stanzas sent. A
 * case calls openWith(), which logs in a fresh user, puts the contacts on the server and opens the
 * dialog through the account menu. The case then works the widgets and waits with QTRY macros,
 * because table rows change when the server's roster pushes arrive, not when a button is clicked.
 * Replies to modal windows are queued on the modal driver before the click that brings the windows
 * up. init() and cleanup() renew the options, contact list, dialog and modal driver around each
 * case, while the server fixture and the temporary directory last for the whole class.
 */
#include "testregistry.h"
#include "testwait.h"
#include "windowsof.h"

#include "client.h"
#include "contactlistaccountmenu.h"
#include "contactmanagerdlg.h"
#include "contactmanagermodel.h"
#include "contactmanagerview.h"
#include "jt_roster.h"
#include "kivaccount.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "liveroster.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serversession.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QTemporaryDir>
#include <QtCrypto>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace {

// One roster entry to put on the server. An empty nick and an empty group list are both valid, and
// the cases use them to get blank cells in the table.
struct Contact {
    QString jid;
    QString nick;
    QStringList groups;
};

// The live roster as "jid|nick|group,group", in roster order.
QStringList rosterOf(const KivAccount *account)
{
    // Reads the client's own copy and asks the server nothing, so after a change it has to be
    // polled, as the group move case does with QTRY_COMPARE. Groups stay in the order the roster
    // holds them, unlike in serverRoster().
    QStringList items;
    for (const XMPP::LiveRosterItem &item : account->client()->roster())
        items << item.jid().full() + QLatin1Char('|') + item.name() + QLatin1Char('|')
                + item.groups().join(QLatin1Char(','));
    return items;
}

bool inRoster(const KivAccount *account, const QString &jid)
{
    // Turns true once the client has taken in the roster push, which makes it usable as a wait
    // condition. It compares by JID alone and says nothing about nick or groups.
    return account->client()->roster().find(XMPP::Jid(jid)) != account->client()->roster().end();
}

// Adds the contacts on the server, as another client of the account would, and waits for
// their pushes.
bool addContacts(KivAccount *account, const QList<Contact> &contacts)
{
    for (const Contact &contact : contacts) {
        auto *task = new XMPP::JT_Roster(account->client()->rootTask());
        task->set(XMPP::Jid(contact.jid), contact.nick, contact.groups);
        // With true the task deletes itself when it finishes, so nothing here keeps or frees the
        // pointer.
        task->go(true);
    }
    // The wait comes after the loop, so the requests are under way together. An empty list meets
    // the condition at once, which lets openWith() be called with no contacts. A JID that is
    // already in the roster also counts as arrived, so this does not wait for a changed nick or
    // group; the rename case polls the model for that.
    return KivoraTest::waitUntil([&] {
        return std::all_of(
            contacts.begin(), contacts.end(), [&](const Contact &c) { return inRoster(account, c.jid); });
    });
}

// The account's roster as the server has it now, asked for afresh.
QStringList serverRoster(KivAccount *account)
{
    auto *task = new XMPP::JT_Roster(account->client()->rootTask());
    // The spy is connected before the request starts, so the finished signal cannot slip by
    // unseen.
    QSignalSpy finished(task, &XMPP::Task::finished);
    task->get();
    // With false the task stays alive after it finishes, because its result is read below. That
    // makes this function its owner, and both ways out delete it.
    task->go(false);
    QStringList items;
    if (!finished.wait(5000) || !task->success()) {
        delete task;
        // A text that no contact line can equal. An empty list would pass for an empty roster,
        // whereas this makes the caller's comparison fail and show why.
        return { QStringLiteral("no roster") };
    }
    // The server keeps groups as a set.
    for (const XMPP::RosterItem &item : task->roster()) {
        QStringList groups = item.groups();
        groups.sort();
        items << item.jid().full() + QLatin1Char('|') + item.name() + QLatin1Char('|') + groups.join(QLatin1Char(','));
    }
    delete task;
    // The lines are sorted as well, so expected lists are written in alphabetical order and not in
    // the order of adding.
    items.sort();
    return items;
}

// The outgoing stanzas of the account's ring that contain the text.
QStringList sent(const KivAccount *account, const QString &part)
{
    // The roster sets from addContacts() are in here too, so a case that wants to show that
    // nothing went out takes the count first and compares afterwards.
    QStringList found;
    for (const QString &text : KivoraTest::ringTexts(account, false)) {
        // A plain substring test, so the quotes in the search text matter: type="subscribe" with
        // its closing quote does not match a stanza of type="subscribed".
        if (text.contains(part))
            found << text;
    }
    return found;
}

QAction *managerEntry(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        // The text is compared with its mnemonic ampersand, exactly as the action holds it.
        if (action->text() == QStringLiteral("&Contacts Manager"))
            return action;
    }
    return nullptr;
}

void chooseFile(KivoraTest::ModalDriver &modals, const QString &path)
{
    // This only queues the reply. It has to be called before execute(), and in the same order in
    // which the windows will appear.
    modals.then<QFileDialog>([path](QFileDialog *dialog) {
        // This is the object name of the name field in Qt's own file dialog; a native system
        // dialog has no such child widget.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        // Queued, so the handler has returned before accept() runs. For a file that exists
        // accept() opens the question whether to replace it, and a direct call would keep this
        // handler on the stack while that box waits for its own reply.
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
    });
}

template<typename Widget> Widget *child(const QWidget *dialog, const char *name)
{
    // Both the object name and the widget type have to match, otherwise the result is null.
    return dialog->findChild<Widget *>(QLatin1String(name));
}

void chooseAction(ContactManagerDlg *dialog, const QString &text)
{
    auto *actions = child<QComboBox>(dialog, "cbAction");
    // An unknown text gives findText() the result -1, which leaves the box with no current action.
    actions->setCurrentIndex(actions->findText(text));
}

void execute(ContactManagerDlg *dialog)
{
    // Clicks the real button, so the button's own wiring is tested too. Windows may open from
    // inside the click, which is why their replies must already be queued.
    QTest::mouseClick(child<QPushButton>(dialog, "btnExecute"), Qt::LeftButton);
}

// The JIDs of the ticked rows, in model order.
QStringList ticked(ContactManagerDlg *dialog)
{
    QStringList jids;
    // Taken from the model and not from the view, so the list does not depend on how the table is
    // sorted or on what is selected.
    for (const auto &row : dialog->model()->checkedRows())
        jids << row->jid.full();
    return jids;
}

// The view row of a contact, in the table's current order.
int viewRow(ContactManagerDlg *dialog, const QString &node)
{
    // Works on the model the view shows, so the result fits selectRows() and visualRect(). Column
    // 3 is the node; a gateway such as gw.example.org has an empty cell there and cannot be found
    // by name. With equal nodes the first row wins.
    QAbstractItemModel *table = child<ContactManagerView>(dialog, "usersView")->model();
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->index(row, 3).data().toString() == node)
            return row;
    }
    return -1;
}

// A user's double click: a click, then the press that the system reports as a double click.
void doubleClick(QAbstractItemView *view, const QModelIndex &index)
{
    // visualRect() is in viewport coordinates, so the events below go to the viewport and not to
    // the view itself.
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

void selectRows(ContactManagerDlg *dialog, const QList<int> &rows)
{
    auto *view = child<ContactManagerView>(dialog, "usersView");
    // Starts from an empty selection, since the Select flag below adds to what is there. With an
    // empty list the function therefore just clears the selection.
    view->clearSelection();
    for (int row : rows)
        view->selectionModel()->select(
            view->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

// The Contacts Manager of an account on the private prosody, driven through its widgets:
// the table that follows the roster, ticking, the bulk actions and the roster file.
class ContactManagerServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Declared after the QCA initializer, so it is built once QCA is up and destroyed before QCA
    // is shut down. Keep this order.
    KivoraTest::ServerFixture fixture;
    // Shared by the cases and removed with the test object, so each case picks file names of its
    // own.
    QTemporaryDir files;
    // Becomes null by itself when the dialog is deleted elsewhere, for instance after Escape. The
    // cases use that to see that it closed, and cleanup() can delete it without asking.
    QPointer<ContactManagerDlg> dialog;
    // Belongs to one case: made in init(), deleted in cleanup(). Its lists of titles and texts
    // therefore start empty in each case.
    KivoraTest::ModalDriver *modals = nullptr;

    // An account of a fresh user with the contacts, its manager opened from the account menu.
    KivAccount *openWith(const QString &prefix, const QList<Contact> &contacts)
    {
        // The contacts are on the server and in the live roster before the dialog opens, so the
        // table has its rows from the start. A step that fails returns null, and the caller checks
        // for that before it touches the dialog.
        KivAccount *account = fixture.loggedIn(fixture.freshUser(prefix));
        if (!account || !addContacts(account, contacts))
            return nullptr;
        // The menu lives only for this call, and the dialog has to outlive it.
        ContactListAccountMenu menu(account, nullptr);
        QAction *entry = managerEntry(&menu);
        if (!entry || !entry->isEnabled())
            return nullptr;
        entry->trigger();
        dialog = KivoraTest::windowOf<ContactManagerDlg>(account, XMPP::Jid());
        // The cases send mouse and key events to positions computed from the layout, so the window
        // must be on screen first.
        if (!dialog || !QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        return account;
    }

    QList<Contact> sample() const
    {
        // Three different shapes: a contact with nick and two groups, one with neither nick nor
        // group on another domain, and a gateway whose JID has no node. The row numbers in the
        // cases count on this order: Ann 0, Bo 1, the gateway 2.
        return { { QStringLiteral("ann@example.org"), QStringLiteral("Ann"),
                     { QStringLiteral("Work"), QStringLiteral("Kivora") } },
            { QStringLiteral("bo@example.net"), QString(), {} },
            { QStringLiteral("gw.example.org"), QStringLiteral("Gateway"), { QStringLiteral("Services") } } };
    }

private slots:
    void initTestCase()
    {
        // start() hands back a text that is empty on success; comparing it, rather than testing
        // it, puts the reason into the test log. Qt Test runs none of the cases when this function
        // fails.
        QCOMPARE(fixture.start(), QString());
        QVERIFY(files.isValid());
    }

    void init()
    {
        // Options outlive a case, so they are put back before the contact list and the windows are
        // built on them.
        KivOptions::reset();
        QVERIFY(KivIconset::instance()->loadAll());
        fixture.newContactList();
        modals = new KivoraTest::ModalDriver;
    }

    void cleanup()
    {
        // Also runs after a failed case, when the dialog may be null or still open; deleting null
        // does nothing. The dialog goes before endCase(), so it is gone by the time the fixture
        // winds up the case.
        delete dialog;
        delete modals;
        fixture.endCase();
    }

    void opensOnceFromTheAccountMenuWithTheRoster()
    {
        KivAccount *account = openWith(QStringLiteral("open"), sample());
        QVERIFY(account);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Contacts Manager - ") + account->jid().bare());
        QCOMPARE(dialog->objectName(), QStringLiteral("ContactManagerDlg"));

        // A second menu object for the same account: the window is looked up by account, so
        // triggering the entry again must bring back the one that is open.
        ContactListAccountMenu menu(account, nullptr);
        managerEntry(&menu)->trigger();
        QCOMPARE(KivoraTest::windowsOf<ContactManagerDlg>(account, XMPP::Jid()).size(), 1);
        QCOMPARE(KivoraTest::windowOf<ContactManagerDlg>(account, XMPP::Jid()), dialog.data());

        auto *view = child<ContactManagerView>(dialog, "usersView");
        QAbstractItemModel *table = view->model();
        QStringList titles;
        for (int column = 0; column < table->columnCount(); ++column)
            titles << table->headerData(column, Qt::Horizontal).toString();
        // The first title is blank because that column holds just the tick.
        QCOMPARE(titles,
            QStringList({ QString(), QStringLiteral("Nick"), QStringLiteral("Group"), QStringLiteral("Node"),
                QStringLiteral("Domain"), QStringLiteral("Subscription") }));
        QCOMPARE(table->rowCount(), 3);
        QStringList cells;
        for (int row = 0; row < 3; ++row) {
            QStringList line;
            for (int column = 0; column < 6; ++column)
                line << table->index(row, column).data().toString();
            cells << line.join(QLatin1Char('|'));
        }
        // The group cell shows the first of Ann's groups. Which one that is depends on the order
        // in the roster, so the expected text is read from the live roster and not written out.
        QCOMPARE(cells,
            QStringList({ QStringLiteral("|Ann|%1|ann|example.org|none")
                              .arg(account->client()
                                       ->roster()
                                       .find(XMPP::Jid(QStringLiteral("ann@example.org")))
                                       ->groups()
                                       .first()),
                QStringLiteral("|||bo|example.net|none"), QStringLiteral("|Gateway|Services||gw.example.org|none") }));
        QCOMPARE(table->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(table->headerData(0, Qt::Vertical).toInt(), 1);
        QCOMPARE(child<QComboBox>(dialog, "cmbField")->count(), 5);
        QVERIFY(!child<QLineEdit>(dialog, "edtActionParam")->isVisible());
        QVERIFY(!child<QComboBox>(dialog, "cmbActionParam")->isVisible());

        // The parameter widgets follow the chosen action: a line edit for the domain, and in its
        // place a combo box for the group, already filled with groups such as Ann's.
        chooseAction(dialog, QStringLiteral("Change domain"));
        QVERIFY(child<QLineEdit>(dialog, "edtActionParam")->isVisible());
        chooseAction(dialog, QStringLiteral("Move to group"));
        QVERIFY(!child<QLineEdit>(dialog, "edtActionParam")->isVisible());
        auto *groups = child<QComboBox>(dialog, "cmbActionParam");
        QVERIFY(groups->isVisible());
        QCOMPARE(groups->findText(QStringLiteral("Kivora")) >= 0, true);

        dialog->model()->setData(table->index(0, 0), true);
        // Leaves a picture of the dialog in the build directory, or in the current directory when
        // the variable is not set.
        QVERIFY(dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/contactmanagerdlg.png")));

        QTest::keyClick(view, Qt::Key_Escape);
        // The deletion may come from a later turn of the event loop, so the pointer is polled
        // until it is null.
        QTRY_VERIFY(!dialog);
        QVERIFY(!KivoraTest::windowOf<ContactManagerDlg>(account, XMPP::Jid()));
    }

    void spaceAndTheContextMenuTickTheSelectedRowsOnly()
    {
        // The fourth contact is row 3 and shares the domain example.org with Ann, which the double
        // click below relies on.
        KivAccount *account = openWith(
            QStringLiteral("tick"), sample() + QList<Contact> { { QStringLiteral("cy@example.org"), QString(), {} } });
        QVERIFY(account);
        auto *view = child<ContactManagerView>(dialog, "usersView");
        // Taken after the contacts were added. The same count at the end of the case shows that
        // ticking is local to the dialog and sends no roster stanza.
        const int rosterStanzas = sent(account, QStringLiteral("jabber:iq:roster")).size();

        // Nothing selected: nothing changes.
        view->clearSelection();
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(ticked(dialog), QStringList());

        selectRows(dialog, { 0, 1 });
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(ticked(dialog), QStringList({ QStringLiteral("ann@example.org"), QStringLiteral("bo@example.net") }));
        selectRows(dialog, { 1, 2 });
        // Control inverts: of rows 1 and 2, Bo was ticked and is cleared, the gateway was clear
        // and is ticked. Ann is not selected and keeps her tick.
        QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(ticked(dialog), QStringList({ QStringLiteral("ann@example.org"), QStringLiteral("gw.example.org") }));
        // Control with Shift inverts as well, so the same two rows swap back.
        QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(ticked(dialog), QStringList({ QStringLiteral("ann@example.org"), QStringLiteral("bo@example.net") }));
        selectRows(dialog, { 0 });
        // Shift alone unticks, which leaves Bo.
        QTest::keyClick(view, Qt::Key_Space, Qt::ShiftModifier);
        QCOMPARE(ticked(dialog), QStringList { QStringLiteral("bo@example.net") });

        // Double-clicking a cell ticks every row with the same value, or unticks them when
        // the clicked one was ticked.
        selectRows(dialog, {});
        // Column 4 is the domain. Ann and Cy share example.org; the gateway's domain is
        // gw.example.org, a different value, so it stays clear. Bo's tick from before is not
        // touched by either double click.
        const QModelIndex domain = view->model()->index(viewRow(dialog, QStringLiteral("ann")), 4);
        doubleClick(view, domain);
        QCOMPARE(ticked(dialog),
            QStringList({ QStringLiteral("ann@example.org"), QStringLiteral("bo@example.net"),
                QStringLiteral("cy@example.org") }));
        doubleClick(view, domain);
        QCOMPARE(ticked(dialog), QStringList { QStringLiteral("bo@example.net") });

        const auto contextChoice = [&](const QString &text) {
            // Armed before the event is sent, so the choice is already waiting when the menu
            // opens, even if sendEvent() does not return until the menu has closed.
            QTimer::singleShot(0, this, [text] {
                QTRY_VERIFY(QApplication::activePopupWidget());
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                QVERIFY(menu);
                QStringList texts;
                for (QAction *action : menu->actions())
                    texts << action->text();
                QCOMPARE(texts,
                    QStringList({ QStringLiteral("Check"), QStringLiteral("Uncheck"), QStringLiteral("Invert") }));
                for (QAction *action : menu->actions()) {
                    if (action->text() == text)
                        menu->setActiveAction(action);
                }
                // Return triggers the active entry, as it would for someone using the keyboard.
                QTest::keyClick(menu, Qt::Key_Return);
            });
            const QPoint at = view->visualRect(view->model()->index(0, 1)).center();
            // Just the context menu event is sent, with no mouse press before it, so the selection
            // made by selectRows() stays as it was.
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &event);
        };
        selectRows(dialog, { 0, 1, 2 });
        // Before this only Bo is ticked. Inverting rows 0 to 2 ticks Ann and the gateway and
        // clears Bo; Cy is not selected and stays clear from here on.
        contextChoice(QStringLiteral("Invert"));
        QCOMPARE(ticked(dialog), QStringList({ QStringLiteral("ann@example.org"), QStringLiteral("gw.example.org") }));
        contextChoice(QStringLiteral("Check"));
        QCOMPARE(ticked(dialog).size(), 3);
        selectRows(dialog, { 2 });
        contextChoice(QStringLiteral("Uncheck"));
        QCOMPARE(ticked(dialog), QStringList({ QStringLiteral("ann@example.org"), QStringLiteral("bo@example.net") }));

        QCOMPARE(sent(account, QStringLiteral("jabber:iq:roster")).size(), rosterStanzas);
    }

    void selectByPatternInvertsTheMatchingTicks()
    {
        // Anna has the nick Ann too, but another domain, so a match on the nick and one on the
        // domain take different rows.
        KivAccount *account = openWith(QStringLiteral("match"),
            sample() + QList<Contact> { { QStringLiteral("anna@example.net"), QStringLiteral("Ann"), {} } });
        QVERIFY(account);
        auto *field = child<QComboBox>(dialog, "cmbField");
        auto *type = child<QComboBox>(dialog, "cmbMatchType");
        auto *pattern = child<QLineEdit>(dialog, "edtMatch");

        field->setCurrentIndex(field->findText(QStringLiteral("Domain")));
        type->setCurrentIndex(type->findText(QStringLiteral("RegExp")));
        pattern->setText(QStringLiteral("\\.net$"));
        // Return in the pattern field has to run the selection and must not close the dialog as a
        // default button would.
        QTest::keyClick(pattern, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QCOMPARE(ticked(dialog), QStringList({ QStringLiteral("bo@example.net"), QStringLiteral("anna@example.net") }));

        // A simple pattern is the whole text, case and all; matching rows are inverted.
        field->setCurrentIndex(field->findText(QStringLiteral("Nick")));
        type->setCurrentIndex(type->findText(QStringLiteral("Simple")));
        pattern->setText(QStringLiteral("Ann"));
        // Both rows with the nick Ann match. Ann was clear and gets ticked, Anna was ticked by the
        // expression and is cleared, and Bo keeps his tick.
        QTest::mouseClick(child<QPushButton>(dialog, "btnSelect"), Qt::LeftButton);
        QCOMPARE(ticked(dialog), QStringList({ QStringLiteral("ann@example.org"), QStringLiteral("bo@example.net") }));
        pattern->setText(QStringLiteral("ann"));
        QTest::mouseClick(child<QPushButton>(dialog, "btnSelect"), Qt::LeftButton);
        QCOMPARE(ticked(dialog), QStringList({ QStringLiteral("ann@example.org"), QStringLiteral("bo@example.net") }));

        // An empty simple pattern takes the empty cells; a broken expression takes none.
        pattern->clear();
        // Bo is the contact without a nick, so his tick is the one that is inverted, and Ann's is
        // left.
        QTest::mouseClick(child<QPushButton>(dialog, "btnSelect"), Qt::LeftButton);
        QCOMPARE(ticked(dialog), QStringList { QStringLiteral("ann@example.org") });
        type->setCurrentIndex(type->findText(QStringLiteral("RegExp")));
        pattern->setText(QStringLiteral("(A"));
        QTest::mouseClick(child<QPushButton>(dialog, "btnSelect"), Qt::LeftButton);
        QCOMPARE(ticked(dialog), QStringList { QStringLiteral("ann@example.org") });
    }

    void followsRosterPushesAndKeepsTicksByJid()
    {
        KivAccount *account = openWith(QStringLiteral("push"), sample());
        QVERIFY(account);
        ContactManagerModel *model = dialog->model();
        QVERIFY(model->setData(model->index(0, 0), int(Qt::Checked)));
        // setData() reports whether something changed: the row is already ticked, so setting it
        // again gives false. It takes the check state as a number as well as a plain bool.
        QVERIFY(!model->setData(model->index(0, 0), true));

        auto *rename = new XMPP::JT_Roster(account->client()->rootTask());
        rename->set(
            XMPP::Jid(QStringLiteral("ann@example.org")), QStringLiteral("Ann Kivora"), { QStringLiteral("Work") });
        rename->go(true);
        // The push is what updates the row, so the new nick is awaited. The tick is checked after
        // it, on the row as the push left it.
        QTRY_COMPARE(model->index(0, 1).data().toString(), QStringLiteral("Ann Kivora"));
        QCOMPARE(model->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

        auto *remove = new XMPP::JT_Roster(account->client()->rootTask());
        remove->remove(XMPP::Jid(QStringLiteral("ann@example.org")));
        remove->go(true);
        QTRY_COMPARE(model->rowCount(), 2);
        // The ticked list holds rows that exist, so a removed contact drops out of it although its
        // tick is remembered.
        QCOMPARE(ticked(dialog), QStringList());

        QVERIFY(addContacts(account, { { QStringLiteral("ann@example.org"), QStringLiteral("Ann"), {} } }));
        QTRY_COMPARE(model->rowCount(), 3);
        QCOMPARE(model->index(2, 3).data().toString(), QStringLiteral("ann"));
        // Ann comes back as the last row, 2 instead of 0, and is ticked again: the tick belongs to
        // the JID, not to the row.
        QCOMPARE(model->index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }

    void exportWritesTheTickedContactsAndImportSendsThem()
    {
        KivAccount *account = openWith(QStringLiteral("export"), sample());
        QVERIFY(account);
        // Nothing ticked: not even the file dialog.
        chooseAction(dialog, QStringLiteral("Export"));
        // Called for a window that no queued reply is meant for. Here it reports such a window in
        // the log; it is taken off again below, before windows are expected.
        modals->otherModal = [](QWidget *window) {
            qWarning("unexpected window %s", window->metaObject()->className());
            return false;
        };
        execute(dialog);
        QVERIFY(modals->texts.isEmpty());
        modals->otherModal = nullptr;

        selectRows(dialog, { viewRow(dialog, QStringLiteral("ann")), viewRow(dialog, QStringLiteral("bo")) });
        QTest::keyClick(child<ContactManagerView>(dialog, "usersView"), Qt::Key_Space);
        const QString path = files.filePath(QStringLiteral("export.xml"));
        chooseFile(*modals, path);
        execute(dialog);
        QVERIFY(modals->done());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The groups in the roster's order, which is the server's.
        const auto ann = account->client()->roster().find(XMPP::Jid(QStringLiteral("ann@example.org")));
        // Checked before at(0) and at(1) are used below, which need two groups.
        QCOMPARE(ann->groups().size(), 2);
        // The whole file is compared, including indentation. Bo has neither group nor nick, so his
        // contact is written as an empty element.
        QCOMPARE(file.readAll(),
            QByteArray("<roster>\n"
                       " <contact jid=\"ann@example.org\">\n"
                       "  <group>"
                + ann->groups().at(0).toUtf8()
                + "</group>\n"
                  "  <group>"
                + ann->groups().at(1).toUtf8()
                + "</group>\n"
                  "  <nick>Ann</nick>\n"
                  " </contact>\n"
                  " <contact jid=\"bo@example.net\"/>\n"
                  "</roster>\n"));
        // Qt keeps separate bits for the owner, the current user, the group and others. The mask
        // leaves out those of the current user, which here would repeat the owner's. What remains
        // must be read and write for the owner and nothing for group or others.
        QCOMPARE(int(QFileInfo(path).permissions()) & 0x7077, int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        // A place where no file can be made: the file dialog's question whether to replace
        // it, then the error.
        const QString unwritable = QStringLiteral("/proc/version");
        // Three replies for one click, in the order in which the windows come: the path, Yes to
        // replacing the file, Ok to the error.
        chooseFile(*modals, unwritable);
        modals->then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
        modals->then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Ok)->click(); });
        execute(dialog);
        QTRY_VERIFY(modals->done());
        QCOMPARE(modals->titles.last(), QStringLiteral("Save error!"));
        QCOMPARE(modals->texts.last(), QStringLiteral("Can't open file %1 for writing").arg(unwritable));
        // openWith() is about to point the member at another dialog, and cleanup() deletes just
        // the one it finds there, so the first dialog has to go now.
        delete dialog;

        // Another user imports the file.
        KivAccount *other = openWith(QStringLiteral("import"), {});
        QVERIFY(other);
        QCOMPARE(dialog->model()->rowCount(), 0);
        chooseAction(dialog, QStringLiteral("Import"));
        chooseFile(*modals, path);
        QString details;
        modals->then<QMessageBox>([&details](QMessageBox *box) {
            // The text is copied out while the box is still open; the click on the next line
            // closes it.
            details = box->detailedText();
            box->button(QMessageBox::Yes)->click();
        });
        execute(dialog);
        QTRY_VERIFY(modals->done());
        QCOMPARE(modals->titles.last(), QStringLiteral("Confirm contacts importing"));
        QCOMPARE(modals->texts.last(), QStringLiteral("Do you really want to import these contacts?"));
        QCOMPARE(details, QStringLiteral("ann@example.org (Ann)\nbo@example.net ()"));
        QTRY_COMPARE(dialog->model()->rowCount(), 2);
        // Asked from the server, so this shows that the contacts were really stored there with
        // nick and groups, not merely listed in the dialog.
        QCOMPARE(serverRoster(other),
            QStringList({ QStringLiteral("ann@example.org|Ann|Kivora,Work"), QStringLiteral("bo@example.net||") }));
    }

    void importLeavesOutWhatIsNotAUsableJidAndSaysSo()
    {
        KivAccount *account = openWith(QStringLiteral("imp"), {});
        QVERIFY(account);
        const QString path = files.filePath(QStringLiteral("mixed.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Five cases in one file: the account's own JID, a JID with a space, a contact nested
        // inside a group element, the same contact again in capitals, and a root element other
        // than the one the export writes.
        file.write(QStringLiteral("<backup><contact jid='%1'/><contact jid='bad jid@example.org'/>"
                                  "<group><contact jid='cy@example.org'><group>A</group></contact></group>"
                                  "<contact jid='CY@example.org'><group>B</group><nick>Cy</nick></contact></backup>")
                       .arg(account->jid().bare())
                       .toUtf8());
        file.close();
        chooseAction(dialog, QStringLiteral("Import"));

        // Cancelled: nothing goes out.
        const int rosterSets = sent(account, QStringLiteral("type=\"set\"")).size();
        chooseFile(*modals, path);
        QString details;
        modals->then<QMessageBox>([&details](QMessageBox *box) {
            details = box->detailedText();
            box->button(QMessageBox::Cancel)->click();
        });
        execute(dialog);
        QTRY_VERIFY(modals->done());
        // The two entries for Cy are one contact: JIDs are compared after normalising, so CY and
        // cy are the same. The nick comes from the second entry, as the first has none. The
        // contacts to import are listed first, then what was left out and why.
        QCOMPARE(details,
            QStringLiteral("cy@example.org (Cy)\nNot a valid JID, left out: bad jid@example.org\n"
                           "Listed more than once, imported once: cy@example.org\nYour own JID, left out"));
        QCOMPARE(sent(account, QStringLiteral("type=\"set\"")).size(), rosterSets);

        chooseFile(*modals, path);
        modals->then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
        execute(dialog);
        QTRY_VERIFY(modals->done());
        QTRY_COMPARE(dialog->model()->rowCount(), 1);
        // One contact with the groups of both entries: A from the first, B from the second.
        QCOMPARE(serverRoster(account), QStringList { QStringLiteral("cy@example.org|Cy|A,B") });

        // A file that is not XML, and one without contacts.
        const QString notXml = files.filePath(QStringLiteral("notes.txt"));
        QFile notes(notXml);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("Kivora contacts: cy@example.org");
        notes.close();
        chooseFile(*modals, notXml);
        modals->then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Ok)->click(); });
        const QString empty = files.filePath(QStringLiteral("empty.xml"));
        QFile emptyFile(empty);
        QVERIFY(emptyFile.open(QIODevice::WriteOnly));
        emptyFile.write("<roster/>");
        emptyFile.close();
        execute(dialog);
        QTRY_VERIFY(modals->done());
        chooseFile(*modals, empty);
        modals->then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Ok)->click(); });
        execute(dialog);
        QTRY_VERIFY(modals->done());
        // The lists hold the windows of the whole case, so the last two are taken: one from the
        // file that is not XML, one from the file without contacts.
        QCOMPARE(modals->titles.mid(modals->titles.size() - 2),
            QStringList({ QStringLiteral("Open error!"), QStringLiteral("Nothing to do..") }));
        QCOMPARE(modals->texts.mid(modals->texts.size() - 2),
            QStringList({ QStringLiteral("File %1 is not xml file").arg(notXml),
                QStringLiteral("No contacts found in file %1").arg(empty) }));
    }

    void changeDomainMovesContactsWithANodeOnlyOnceTheServerTookThem()
    {
        KivAccount *account = openWith(QStringLiteral("domain"), sample());
        QVERIFY(account);
        ContactManagerModel *model = dialog->model();
        // Ticks the gateway too. It has no node, so the change of domain must pass it by.
        for (int row = 0; row < model->rowCount(); ++row)
            model->setData(model->index(row, 0), true);
        chooseAction(dialog, QStringLiteral("Change domain"));
        const int rosterSets = sent(account, QStringLiteral("jabber:iq:roster")).size();

        modals->then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Ok)->click(); });
        execute(dialog);
        QTRY_VERIFY(modals->done());
        // The complete list is compared, which shows that the empty parameter brought up one
        // message and no other window.
        QCOMPARE(modals->titles, QStringList { QStringLiteral("Invalid") });
        QCOMPARE(modals->texts, QStringList { QStringLiteral("Please fill parameter field with new domain name") });
        QCOMPARE(sent(account, QStringLiteral("jabber:iq:roster")).size(), rosterSets);

        // Not a domain name at all: said so, and nothing goes out either.
        child<QLineEdit>(dialog, "edtActionParam")->setText(QStringLiteral("example.com/desk"));
        modals->then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Ok)->click(); });
        execute(dialog);
        QTRY_VERIFY(modals->done());
        QCOMPARE(modals->texts.last(), QStringLiteral("example.com/desk is not a valid domain name"));
        QCOMPARE(sent(account, QStringLiteral("jabber:iq:roster")).size(), rosterSets);

        // Written with capitals on purpose: the contacts must arrive under example.com, the
        // normalised form.
        child<QLineEdit>(dialog, "edtActionParam")->setText(QStringLiteral("Example.COM"));
        execute(dialog);
        // Waits for both halves of the move, the new address being there and the old ones gone.
        // Checking the new address alone could read the roster between the two.
        QTRY_VERIFY(inRoster(account, QStringLiteral("bo@example.com"))
            && !inRoster(account, QStringLiteral("bo@example.net"))
            && !inRoster(account, QStringLiteral("ann@example.org")));
        QCOMPARE(serverRoster(account),
            QStringList({ QStringLiteral("ann@example.com|Ann|Kivora,Work"), QStringLiteral("bo@example.com||"),
                QStringLiteral("gw.example.org|Gateway|Services") }));
        // The new addresses are new contacts for the server, so a subscription is asked for each
        // of the two that moved, and none for the gateway.
        QTRY_COMPARE(sent(account, QStringLiteral("type=\"subscribe\"")).size(), 2);
        QVERIFY(
            sent(account, QStringLiteral("type=\"subscribe\"")).filter(QStringLiteral("to=\"ann@example.com\"")).size()
            == 1);
        QTRY_COMPARE(model->rowCount(), 3);
    }

    void changeDomainKeepsTheContactTheServerRefuses()
    {
        KivAccount *account = openWith(QStringLiteral("refusal"), {});
        QVERIFY(account);
        // The account's own node on another domain. Changing the domain to that of the account
        // turns this contact into the account's own JID, the very address the server refuses.
        const QString own = account->jid().node() + QStringLiteral("@example.org");
        // The server will not take the account itself as a contact.
        QVERIFY(addContacts(account, { { own, QStringLiteral("Me elsewhere"), {} } }));
        QTRY_COMPARE(dialog->model()->rowCount(), 1);
        dialog->model()->setData(dialog->model()->index(0, 0), true);
        chooseAction(dialog, QStringLiteral("Change domain"));
        child<QLineEdit>(dialog, "edtActionParam")->setText(account->jid().domain());
        // Counted beforehand, so the wait below ends on an error that arrives after the click and
        // not on an earlier one.
        const int errorsBefore = KivoraTest::ringTexts(account, true).filter(QStringLiteral("type=\"error\"")).size();
        execute(dialog);
        QTRY_VERIFY(
            KivoraTest::ringTexts(account, true).filter(QStringLiteral("type=\"error\"")).size() > errorsBefore);
        // Leaves time for a removal that should not come. Without the pause the checks below could
        // pass just because they ran too early.
        KivoraTest::expectNothingFor(200);
        QCOMPARE(serverRoster(account), QStringList { own + QStringLiteral("|Me elsewhere|") });
        // The old contact is removed once the server has accepted the new one, so after a refusal
        // no removal may have been sent.
        QVERIFY(sent(account, QStringLiteral("subscription=\"remove\"")).isEmpty());
        QCOMPARE(dialog->model()->rowCount(), 1);
    }

    void authorisationGoesToEveryTickedContact()
    {
        KivAccount *account = openWith(QStringLiteral("auth"), sample());
        QVERIFY(account);
        ContactManagerModel *model = dialog->model();
        // Ann and Bo are ticked and the gateway is not, so it serves as the counter-check at the
        // end.
        model->setData(model->index(0, 0), true);
        model->setData(model->index(1, 0), true);
        chooseAction(dialog, QStringLiteral("Auth request"));
        execute(dialog);
        QTRY_COMPARE(sent(account, QStringLiteral("type=\"subscribe\"")).size(), 2);
        chooseAction(dialog, QStringLiteral("Auth grant"));
        execute(dialog);
        QTRY_COMPARE(sent(account, QStringLiteral("type=\"subscribed\"")).size(), 2);
        const QStringList granted = sent(account, QStringLiteral("type=\"subscribed\""));
        QCOMPARE(granted.filter(QStringLiteral("to=\"ann@example.org\"")).size(), 1);
        QCOMPARE(granted.filter(QStringLiteral("to=\"bo@example.net\"")).size(), 1);
        // Looks for the address as a recipient. The roster set that added the gateway names it in
        // a jid attribute and so does not match.
        QVERIFY(sent(account, QStringLiteral("to=\"gw.example.org\"")).isEmpty());
    }

    void removingAServiceEndsItsRegistrationButNotTheOwnServers()
    {
        // The server's own domain becomes a contact as well. It has no node either, so it looks
        // like a service just as the gateway does.
        KivAccount *account = openWith(QStringLiteral("service"),
            sample() + QList<Contact> { { fixture.server()->domain(), QStringLiteral("Home"), {} } });
        QVERIFY(account);
        ContactManagerModel *model = dialog->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString node = model->index(row, 3).data().toString();
            // An empty node picks the gateway and the server's domain, and leaves Ann and Bo
            // unticked.
            if (node.isEmpty())
                model->setData(model->index(row, 0), true);
        }
        QCOMPARE(ticked(dialog).size(), 2);
        chooseAction(dialog, QStringLiteral("Remove"));
        modals->then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
        execute(dialog);
        QTRY_VERIFY(modals->done());
        QTRY_COMPARE(model->rowCount(), 2);
        // Both contacts leave the roster, but one registration stanza goes out, to the gateway.
        // One to the account's own server would concern the account itself.
        QTRY_COMPARE(sent(account, QStringLiteral("jabber:iq:register")).size(), 1);
        QVERIFY(sent(account, QStringLiteral("jabber:iq:register"))
                    .first()
                    .contains(QStringLiteral("to=\"gw.example.org\"")));
        QCOMPARE(serverRoster(account),
            QStringList({ QStringLiteral("ann@example.org|Ann|Kivora,Work"), QStringLiteral("bo@example.net||") }));
    }

    void removeAsksFirstAndMoveToGroupReplacesTheGroups()
    {
        KivAccount *account = openWith(QStringLiteral("remove"), sample());
        QVERIFY(account);
        ContactManagerModel *model = dialog->model();
        model->setData(model->index(0, 0), true);

        chooseAction(dialog, QStringLiteral("Move to group"));
        auto *group = child<QComboBox>(dialog, "cmbActionParam");
        // Typed in and not chosen from the list, so the group can be one that does not exist yet.
        group->setEditText(QStringLiteral("Kivora team"));
        execute(dialog);
        // The new group takes the place of both Work and Kivora and is not added to them.
        QTRY_COMPARE(rosterOf(account).first(), QStringLiteral("ann@example.org|Ann|Kivora team"));

        chooseAction(dialog, QStringLiteral("Remove"));
        modals->then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::No)->click(); });
        execute(dialog);
        QTRY_VERIFY(modals->done());
        // The whole list again: moving to a group has asked nothing, so the removal question is
        // the first window of this case.
        QCOMPARE(modals->titles, QStringList { QStringLiteral("Removal confirmation") });
        QCOMPARE(modals->texts, QStringList { QStringLiteral("Are you sure want to delete selected contacts?") });
        KivoraTest::expectNothingFor(200);
        QCOMPARE(model->rowCount(), 3);

        // Ann is still ticked after the No, so with Bo there are two contacts to remove, and of
        // three rows one is left.
        model->setData(model->index(1, 0), true);
        modals->then<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
        execute(dialog);
        QTRY_VERIFY(modals->done());
        QTRY_COMPARE(model->rowCount(), 1);
        QCOMPARE(serverRoster(account), QStringList { QStringLiteral("gw.example.org|Gateway|Services") });
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the code that moc generates for it has to
// be included at the end of this same file.
KIVORA_TEST(ContactManagerServerTest)

#include "tst_contactmanager_server.moc"
