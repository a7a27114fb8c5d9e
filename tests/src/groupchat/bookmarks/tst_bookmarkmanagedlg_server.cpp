#include "testregistry.h"

#include "bookmarkmanagedlg.h"
#include "bookmarkmanager.h"
#include "contactlistaccountmenu.h"
#include "kivaccount.h"
#include "kiviconset.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "storagepeer.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "testwait.h"
#include "windowsof.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

using BookmarkTest::OwnStorage;
using BookmarkTest::storageOf;

namespace {

// The real editor for every account that asks, with stand-ins for the join dialogs.
class EditorWindows : public BookmarkTest::JoinWindows {
public:
    using JoinWindows::JoinWindows;
    // Editors that were deleted after closing have left a null pointer here, and deleting null
    // does nothing. Those a case left open go now, before cleanup() ends the case in the fixture.
    ~EditorWindows() override
    {
        // std::as_const keeps the range loop from detaching the shared list.
        for (const QPointer<BookmarkManageDlg> &editor : std::as_const(editors))
            delete editor;
    }

    QWidget *createBookmarkEditorWindow(KivAccount *account) override
    {
        auto *editor = new BookmarkManageDlg(account);
        editors.append(editor);
        return editor;
    }

    // A pointer turns null when its dialog is deleted, but the entry stays. The size therefore
    // counts the editors ever made in the case, which is how a case proves that a second request
    // made no new one.
    QList<QPointer<BookmarkManageDlg>> editors;
};

// Searches two levels: a top entry that has a submenu and the text "Groupchats", then the entry
// inside it. Texts are compared whole, so a changed label gives null. The action belongs to the
// menu and can be used only as long as that menu lives.
QAction *manageEntry(const QMenu *accountMenu)
{
    for (const QAction *action : accountMenu->actions()) {
        if (!action->menu() || action->text() != QLatin1String("Groupchats"))
            continue;
        for (QAction *inner : action->menu()->actions()) {
            if (inner->text() == QLatin1String("Manage Bookmarks"))
                return inner;
        }
    }
    return nullptr;
}

// Finds the field by its object name. Callers use the result without a null check, so the name has
// to match a line edit of the dialog.
QLineEdit *field(const QWidget *dialog, const char *name)
{
    return dialog->findChild<QLineEdit *>(QLatin1String(name));
}

// The text is compared with its mnemonic sign, so callers ask for "&Remove" and not "Remove". The
// first match wins, and null means there is none.
QPushButton *button(const QWidget *dialog, const QString &text)
{
    for (QPushButton *found : dialog->findChildren<QPushButton *>()) {
        if (found->text() == text)
            return found;
    }
    return nullptr;
}

QListView *list(const QWidget *dialog)
{
    return dialog->findChild<QListView *>(QStringLiteral("listView"));
}

// The rectangle of an item is given in coordinates of the viewport, so the click goes to the
// viewport and not to the view. The row must exist, because an invalid index has no rectangle to
// aim at.
void clickRow(const QWidget *dialog, int row)
{
    QListView *view = list(dialog);
    const QModelIndex index = view->model()->index(row, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// Reads column 0 from the model in row order. A bookmark without a name gives an empty string and
// is not skipped, so positions in the result are row numbers.
QStringList shownRows(const QWidget *dialog)
{
    QStringList texts;
    const QAbstractItemModel *model = list(dialog)->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->index(row, 0).data().toString());
    return texts;
}

// Types the text key by key; letters outside ASCII come as the keyboard sends them.
void type(QWidget *widget, const QString &text)
{
    // Key_unknown names no key, so the widget takes the letter from the text of the event. The
    // loop goes by UTF-16 units, which fits letters such as é and ü; a character outside the basic
    // plane would arrive in two halves.
    for (const QChar letter : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
}

// Empties the field with one Backspace over the selection and then types. Unlike setText(), this
// emits textEdited() as well, just as a user's typing does.
void retype(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    type(edit, text);
}

// Picks the file in the next file dialog, as the user types it.
void chooseFile(KivoraTest::ModalDriver &modals, const QString &path)
{
    // The handler is only queued here, so this has to be called before the click that opens the
    // dialog. The path is captured by value because the caller's string need not live until then.
    modals.then<QFileDialog>([path](QFileDialog *dialog) {
        // This is the object name of the name line in Qt's own file dialog. A native dialog of the
        // platform has no such child, and the check would fail.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // QVERIFY returns from the lambda only. The case is marked as failed but runs on until its
        // own next check.
        QVERIFY(name);
        name->setText(path);
        // Queued, so that the handler has returned before the dialog closes.
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
    });
}

} // namespace

// The bookmark editor reached from the account menu, with the account's bookmarks on a
// private prosody and the user's other client in slixmpp.
class BookmarkManageDlgServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Made anew by init() and deleted by cleanup(). Cases read from it how many editors were made
    // and which rooms were joined.
    EditorWindows *windows = nullptr;

    QString room(const QString &node) const { return node + QLatin1Char('@') + fixture.server()->mucDomain(); }

    KivAccount *withStorage(OwnStorage &other, const QString &children = QString())
    {
        return BookmarkTest::accountWithStorage(fixture, other, QStringLiteral("bm"), children);
    }

    // The editor as the account menu opens it.
    BookmarkManageDlg *openEditor(KivAccount *account)
    {
        // The menu is never put on the screen; sending aboutToShow() by hand stands for opening
        // it. It is a local object and goes when this function returns, so the editor is looked up
        // by its account afterwards.
        ContactListAccountMenu menu(account, nullptr);
        emit menu.aboutToShow();
        QAction *manage = manageEntry(&menu);
        // A missing or disabled entry gives null, which the cases catch with QVERIFY before they
        // touch the editor.
        if (!manage || !manage->isEnabled())
            return nullptr;
        manage->trigger();
        auto *editor = KivoraTest::windowOf<BookmarkManageDlg>(account, XMPP::Jid());
        // The cases send mouse and key events and check the focus, so they need a window that is
        // really on the screen. One that is not exposed in time also counts as null.
        return editor && QTest::qWaitForWindowExposed(editor) ? editor : nullptr;
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        QVERIFY(KivIconset::instance()->loadAll());
        // The module is switched off before start(), so that the server comes up without it.
        fixture.server()->disableModule(QStringLiteral("bookmarks"));
        // start() returns an error text and an empty one means success. Comparing it, instead of
        // testing it, puts the reason into the test log.
        QCOMPARE(fixture.start(), QString());
    }

    void init()
    {
        fixture.newContactList();
        windows = new EditorWindows(fixture.environment());
    }

    void cleanup()
    {
        // The environment lets go of the maker first, so it does not keep a pointer to an object
        // that is deleted in the next line.
        fixture.environment()->windows.setMaker(nullptr);
        delete windows;
        windows = nullptr;
        fixture.endCase();
    }

    // Both sides change the list that was read, alpha and beta. The editor renames alpha, removes
    // beta and adds delta, while the other client stores alpha, beta and gamma. The save has to
    // join them: alpha under its new name, delta, and gamma. Beta stays away although the other
    // client has just written it again, because the user removed it here.
    void savingKeepsWhatAnotherClientAddedMeanwhile()
    {
        OwnStorage other;
        const QString alpha = room(QStringLiteral("alpha"));
        const QString beta = room(QStringLiteral("beta"));
        const QString gamma = room(QStringLiteral("gamma"));
        const QString delta = room(QStringLiteral("delta"));
        KivAccount *account = withStorage(other,
            QStringLiteral("<conference jid='%1' name='Alpha'><nick>Al</nick></conference><conference jid='%2'/>")
                .arg(alpha, beta));
        QVERIFY(account);
        BookmarkManageDlg *editor = openEditor(account);
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Manage Bookmarks"));
        // A second request raises the open editor.
        ContactListAccountMenu menu(account, nullptr);
        emit menu.aboutToShow();
        manageEntry(&menu)->trigger();
        QCOMPARE(windows->editors.size(), 1);

        // A nameless bookmark is listed empty, and by its room once it was selected.
        QCOMPARE(shownRows(editor), (QStringList { QStringLiteral("Alpha"), QString() }));
        // No row is selected yet, and without one there is nothing the fields could edit.
        QVERIFY(!field(editor, "mucName")->isEnabled());
        clickRow(editor, 1);
        // The address is shown in two parts, the domain in "host" and the part before the @ in
        // "room".
        QCOMPARE(field(editor, "host")->text(), fixture.server()->mucDomain());
        QCOMPARE(field(editor, "room")->text(), QStringLiteral("beta"));
        clickRow(editor, 0);
        QCOMPARE(shownRows(editor), (QStringList { QStringLiteral("Alpha"), beta }));
        QCOMPARE(field(editor, "nickname")->text(), QStringLiteral("Al"));
        retype(field(editor, "mucName"), QStringLiteral("Café Müller"));
        // The list follows the typing at once, without another row being selected or anything
        // being saved.
        QCOMPARE(shownRows(editor).first(), QStringLiteral("Café Müller"));

        clickRow(editor, 1);
        QTest::mouseClick(button(editor, QStringLiteral("&Remove")), Qt::LeftButton);
        QCOMPARE(shownRows(editor), QStringList { QStringLiteral("Café Müller") });

        // A new row starts with its name in the list; committing it moves on to the host.
        QTest::mouseClick(button(editor, QStringLiteral("&Add")), Qt::LeftButton);
        // Item views make the editor of a row a child of their viewport, so it is searched for
        // there and not among the dialog's named fields.
        auto *nameEditor = list(editor)->viewport()->findChild<QLineEdit *>();
        QVERIFY(nameEditor);
        QCOMPARE(nameEditor->text(), QStringLiteral("Unnamed"));
        // The typed name has to replace "Unnamed" and not be added to it.
        nameEditor->selectAll();
        QTest::keyClicks(nameEditor, QStringLiteral("Delta Room"));
        QTest::keyClick(nameEditor, Qt::Key_Return);
        // The focus may move from the event loop only after Return was handled, so this waits for
        // it.
        QTRY_VERIFY(field(editor, "host")->hasFocus());
        QCOMPARE(field(editor, "mucName")->text(), QStringLiteral("Delta Room"));
        QTest::keyClicks(field(editor, "host"), fixture.server()->mucDomain());
        QTest::keyClicks(field(editor, "room"), QStringLiteral("delta"));
        QTest::keyClicks(field(editor, "nickname"), QStringLiteral("Dee"));
        // The enum value is used as the index, so the entries of the box have to stand in the
        // order of the auto-join modes.
        editor->findChild<QComboBox *>(QStringLiteral("autoJoin"))->setCurrentIndex(ConferenceBookmark::Always);
        // Leaves a picture of the filled editor in the build directory, or in the current
        // directory when the variable is not set. A picture that cannot be written fails the case.
        QVERIFY(editor->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/bookmarkmanagedlg.png")));

        // Meanwhile the user's other client adds a room.
        QVERIFY(other.store(QStringLiteral("<conference jid='%1' name='Alpha'><nick>Al</nick></conference>"
                                           "<conference jid='%2'/><conference jid='%3' name='Gamma'/>")
                                .arg(alpha, beta, gamma)));

        QSignalSpy saved(account->bookmarkManager(), &BookmarkManager::bookmarksSaved);
        // Confirming deletes the dialog, so its end is watched through a guarded pointer. The
        // plain editor pointer must not be used after this click.
        QPointer<BookmarkManageDlg> guard(editor);
        QTest::mouseClick(
            editor->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
            Qt::LeftButton);
        QTRY_VERIFY(!guard);
        QVERIFY(saved.wait(10000));
        // The editor's own rows come first in their order, alpha and delta, and the room that the
        // other client added follows. The mode Always is stored as autojoin='true'.
        QCOMPARE(BookmarkXml::canonical(other.stored()),
            storageOf(QStringLiteral("<conference jid='%1' name='Café Müller'><nick>Al</nick></conference>"
                                     "<conference jid='%2' name='Delta Room' autojoin='true'><nick>Dee</nick>"
                                     "</conference><conference jid='%3' name='Gamma'/>")
                          .arg(alpha, delta, gamma)));
        QVERIFY(!KivoraTest::windowOf<BookmarkManageDlg>(account, XMPP::Jid()));
    }

    // The bookmark brings host, room and password but no nick, so the Join button stays off until
    // a nick is typed. Emptying the host turns it off again, and typing the host brings it back,
    // so the button follows each edit.
    void joinNeedsRoomHostAndNick()
    {
        OwnStorage other;
        const QString team = room(QStringLiteral("team"));
        KivAccount *account = withStorage(other,
            QStringLiteral("<conference jid='%1' name='Team'><password>geheim</password></conference>").arg(team));
        QVERIFY(account);
        BookmarkManageDlg *editor = openEditor(account);
        QVERIFY(editor);
        QPushButton *join = button(editor, QStringLiteral("&Join"));
        clickRow(editor, 0);
        QVERIFY(!join->isEnabled());
        QTest::keyClicks(field(editor, "nickname"), QStringLiteral("Kiv"));
        QVERIFY(join->isEnabled());
        QLineEdit *host = field(editor, "host");
        host->selectAll();
        QTest::keyClick(host, Qt::Key_Backspace);
        QVERIFY(!join->isEnabled());
        QTest::keyClicks(host, fixture.server()->mucDomain());
        QVERIFY(join->isEnabled());

        QTest::mouseClick(join, Qt::LeftButton);
        QCOMPARE(windows->joinedRooms(), QStringList { team });
        const RoomJoinStandIn *dialog = windows->dialogs.last();
        QCOMPARE(dialog->reason, GroupChatJoinWindow::UserJoin);
        // The nick was typed into the editor and never saved, so the join takes the fields as they
        // stand. The password comes along from the stored bookmark.
        QCOMPARE(dialog->nick, QStringLiteral("Kiv"));
        QCOMPARE(dialog->password, QStringLiteral("geheim"));
    }

    // Exports twice, without and with passwords, then empties the list and imports both files. The
    // modes do not survive unchanged, since the file holds only what the server would hold:
    // ExceptThisComputer is written as auto-join and comes back as Always, and ThisComputerOnly is
    // written without it and comes back as Never.
    void exportAndImportCarryTheRows()
    {
        OwnStorage other;
        const QString cafe = room(QStringLiteral("cafe"));
        const QString here = room(QStringLiteral("here"));
        KivAccount *account = withStorage(other,
            QStringLiteral("<conference jid='%1' name='Café Müller' autojoin='true'><nick>Zoë</nick>"
                           "<password>pässwort</password></conference><conference jid='%2' name='Here'/>")
                .arg(cafe, here));
        QVERIFY(account);
        BookmarkManageDlg *editor = openEditor(account);
        QVERIFY(editor);
        auto *mode = editor->findChild<QComboBox *>(QStringLiteral("autoJoin"));
        clickRow(editor, 0);
        mode->setCurrentIndex(ConferenceBookmark::ExceptThisComputer);
        clickRow(editor, 1);
        mode->setCurrentIndex(ConferenceBookmark::ThisComputerOnly);

        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("plain.txt"));
        KivoraTest::ModalDriver modals;
        chooseFile(modals, plain);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("pb_export")), Qt::LeftButton);
        // The file dialog has been answered by the time the click returns, so the file can be read
        // right away.
        QVERIFY(modals.done());
        QFile file(plain);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        // One blank per level, no declaration, UTF-8, and no password without the box.
        QVERIFY(written.startsWith("<bookmarks>\n <conference "));
        QVERIFY(!written.contains("<?xml"));
        QVERIFY(written.contains(QStringLiteral("Café Müller").toUtf8()));
        QVERIFY(!written.contains("password"));
        // Readable and writable by the owner, nothing for the group and others.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(file.permissions() & others, QFileDevice::Permissions());
        // Tested by flags and not for equality, because Qt may also report the rights of the
        // current user in the same value.
        QVERIFY(file.permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        // The box that lets passwords out asks first.
        auto *withPasswords = editor->findChild<QCheckBox *>(QStringLiteral("cb_exportPasswords"));
        modals.thenClick(QMessageBox::No);
        QTest::mouseClick(withPasswords, Qt::LeftButton);
        QVERIFY(modals.done());
        // The click alone would have checked the box; answering No has to take that back.
        QVERIFY(!withPasswords->isChecked());
        modals.thenClick(QMessageBox::Yes);
        QTest::mouseClick(withPasswords, Qt::LeftButton);
        QVERIFY(modals.done());
        QVERIFY(withPasswords->isChecked());
        const QString full = dir.filePath(QStringLiteral("full.txt"));
        chooseFile(modals, full);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("pb_export")), Qt::LeftButton);
        QVERIFY(modals.done());

        // Into an empty list the file brings the rows back, the modes as the server keeps them.
        const QList<ConferenceBookmark> exported { editor->bookmarkFor(list(editor)->model()->index(0, 0)),
            editor->bookmarkFor(list(editor)->model()->index(1, 0)) };
        // The rows to compare with were copied just before, as they are gone after this. Row 0 is
        // removed twice, because the second row moves up once the first is gone.
        clickRow(editor, 0);
        QTest::mouseClick(button(editor, QStringLiteral("&Remove")), Qt::LeftButton);
        clickRow(editor, 0);
        QTest::mouseClick(button(editor, QStringLiteral("&Remove")), Qt::LeftButton);
        QCOMPARE(shownRows(editor), QStringList());
        chooseFile(modals, full);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("pb_import")), Qt::LeftButton);
        QVERIFY(modals.done());
        QCOMPARE(shownRows(editor), (QStringList { QStringLiteral("Café Müller"), QStringLiteral("Here") }));
        const ConferenceBookmark first = editor->bookmarkFor(list(editor)->model()->index(0, 0));
        const ConferenceBookmark second = editor->bookmarkFor(list(editor)->model()->index(1, 0));
        QCOMPARE(first,
            ConferenceBookmark(exported[0].name(), exported[0].jid(), ConferenceBookmark::Always, QStringLiteral("Zoë"),
                QStringLiteral("pässwort")));
        QCOMPARE(second, ConferenceBookmark(exported[1].name(), exported[1].jid(), ConferenceBookmark::Never));

        // The file without passwords brings none.
        chooseFile(modals, plain);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("pb_import")), Qt::LeftButton);
        QVERIFY(modals.done());
        // Import adds to the list and leaves the rows already there. Two rows came from the full
        // file, so the first bookmark of this one is row 2, although its room is already listed in
        // row 0.
        QCOMPARE(editor->bookmarkFor(list(editor)->model()->index(2, 0)).password(), QString());
        QCOMPARE(editor->bookmarkFor(list(editor)->model()->index(2, 0)).nick(), QStringLiteral("Zoë"));
    }

    // Two kinds of bad file are told apart. Well-formed XML with another root element is passed
    // over without a message, although it holds a conference; XML that breaks off inside a tag
    // brings up an error box. The list stays as it was in both cases.
    void importRefusesWhatIsNotABookmarkFile()
    {
        OwnStorage other;
        KivAccount *account = withStorage(other, QStringLiteral("<conference jid='%1' name='One'/>").arg(room("one")));
        QVERIFY(account);
        BookmarkManageDlg *editor = openEditor(account);
        QVERIFY(editor);
        QTemporaryDir dir;
        const QString foreign = dir.filePath(QStringLiteral("foreign.xml"));
        const QString broken = dir.filePath(QStringLiteral("broken.xml"));
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<storage><conference jid='x@example.org' name='X'/></storage>");
        file.close();
        file.setFileName(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<bookmarks><conference jid='x@example.org'");
        file.close();

        KivoraTest::ModalDriver modals;
        // No answer is queued for a message box here, so the driver answers by itself. The titles
        // it notes show whether a box came up at all.
        modals.answerBoxes = true;
        chooseFile(modals, foreign);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("pb_import")), Qt::LeftButton);
        QVERIFY(modals.done());
        QCOMPARE(shownRows(editor), QStringList { QStringLiteral("One") });
        QVERIFY(modals.titles.isEmpty());

        chooseFile(modals, broken);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("pb_import")), Qt::LeftButton);
        QTRY_COMPARE(modals.titles.size(), 1);
        QCOMPARE(modals.titles.first(), QStringLiteral("Error!"));
        QVERIFY(!modals.texts.first().isEmpty());
        QCOMPARE(shownRows(editor), QStringList { QStringLiteral("One") });
    }

    // Without a connection, confirming shows a message and leaves the editor open, so the user's
    // changes are still there to be saved later.
    void confirmingOfflineKeepsTheEdits()
    {
        OwnStorage other;
        KivAccount *account = withStorage(other, QStringLiteral("<conference jid='%1' name='One'/>").arg(room("one")));
        QVERIFY(account);
        BookmarkManageDlg *editor = openEditor(account);
        QVERIFY(editor);
        clickRow(editor, 0);
        retype(field(editor, "mucName"), QStringLiteral("Renamed"));
        // The spy is made before the logout because the signal may come while logout() is still
        // running. Then wait() would wait for a second one, so the count is looked at first.
        QSignalSpy gone(account, &KivAccount::disconnected);
        account->logout(false, KivAccount::statusAfterLogout());
        QVERIFY(!gone.isEmpty() || gone.wait(10000));

        KivoraTest::ModalDriver modals;
        // The answer is queued before the click, since the box comes up while the click is being
        // handled.
        modals.thenClick(QMessageBox::Ok);
        QTest::mouseClick(
            editor->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok),
            Qt::LeftButton);
        QVERIFY(modals.done());
        QVERIFY(modals.saw(QStringLiteral("You must be connected to the server in order to do this.")));
        QVERIFY(editor->isVisible());
        QCOMPARE(shownRows(editor), QStringList { QStringLiteral("Renamed") });
    }
};

KIVORA_TEST(BookmarkManageDlgServerTest)

#include "tst_bookmarkmanagedlg_server.moc"
