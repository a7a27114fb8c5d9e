/*
 * Shows the bookmarks as rows of an item model, beside a form that edits the selected row. Each
 * row carries its whole bookmark in item roles: newRow() packs them, bookmarkFor() unpacks them,
 * and join, export and saving read the rows, not the form. Selecting a row fills the form through
 * selectionChanged(); form edits go back at once through updateCurrentItem(). A name typed in the
 * list travels the other way through takeTypedName(), and updatingRow keeps the two directions
 * from setting each other off. The BookmarkManager gets nothing until accept() passes it the
 * loaded and the edited list.
 */
#include "bookmarkmanagedlg.h"

#include "bookmarkfile.h"
#include "bookmarkmanager.h"
#include "fileutil.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivicon.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

// Where a row keeps the parts of its bookmark. The text shown in the list is separate from
// NameRole: a bookmark without a name shows its room's address while NameRole stays empty.
enum BookmarkRole {
    NameRole = Qt::UserRole,
    JidRole = Qt::UserRole + 2,
    AutoJoinRole = Qt::UserRole + 3,
    NickRole = Qt::UserRole + 4,
    PasswordRole = Qt::UserRole + 5,
};

// Falls back to an empty icon when the icon set has none of that name, so the buttons and the
// window title still work without it.
QIcon namedIcon(const char *name)
{
    const KivIcon *icon = IconsetFactory::iconPtr(QLatin1String(name));
    return icon ? icon->icon() : QIcon();
}

} // namespace

// The dialog's destructor deletes this object by hand. The widgets and the model are children of
// the dialog, so Qt frees those and the pointers here own nothing.
class BookmarkManageDlg::Private {
public:
    explicit Private(BookmarkManageDlg *dialog)
        : q(dialog)
    {
    }

    void buildForm();
    QLineEdit *addField(QGridLayout *grid, const QString &label, const QString &name);
    QStandardItem *newRow(const ConferenceBookmark &bookmark) const;
    QList<ConferenceBookmark> rows() const;
    // The widgets that make sense only with a row selected; selectionChanged() enables or disables
    // them together.
    QList<QWidget *> fields() const { return { mucName, host, room, nickname, password, autoJoin }; }
    // A name typed into the list itself is the bookmark's name.
    void takeTypedName(QStandardItem *item);
    void askToExportPasswords(bool checked);

    BookmarkManageDlg *const q;
    // Turns null by itself if the account is destroyed while the window is open, which is why each
    // use tests it first.
    QPointer<KivAccount> account;
    // The list as it was read, against which the edits are laid on saving.
    QList<ConferenceBookmark> loaded;
    QStandardItemModel *model = nullptr;
    // True while the code itself writes to a row. Every such write makes the model emit
    // itemChanged, and takeTypedName() would otherwise take it for typing in the list.
    bool updatingRow = false;

    QListView *listView = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *joinButton = nullptr;
    QPushButton *removeButton = nullptr;
    QLineEdit *mucName = nullptr;
    QLineEdit *host = nullptr;
    QLineEdit *room = nullptr;
    QLineEdit *nickname = nullptr;
    QLineEdit *password = nullptr;
    QComboBox *autoJoin = nullptr;
    QPushButton *importButton = nullptr;
    QPushButton *exportButton = nullptr;
    QCheckBox *exportPasswords = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};

QLineEdit *BookmarkManageDlg::Private::addField(QGridLayout *grid, const QString &label, const QString &name)
{
    auto *edit = new QLineEdit(q);
    edit->setObjectName(name);
    auto *caption = new QLabel(label, q);
    caption->setBuddy(edit);
    // rowCount() is 1 even for an empty grid, so the five fields land in rows 1 to 5, the
    // auto-join box in row 6, and the stretch that pushes them up in row 7.
    const int row = grid->rowCount();
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

void BookmarkManageDlg::Private::buildForm()
{
    q->setObjectName(QStringLiteral("BookmarkManage"));
    q->setWindowTitle(tr("Manage Bookmarks"));
    q->setWindowIcon(namedIcon("kiv/bookmarks"));
    q->resize(640, 480);

    auto *layout = new QGridLayout(q);

    auto *left = new QVBoxLayout;
    listView = new QListView(q);
    listView->setObjectName(QStringLiteral("listView"));
    listView->setSelectionMode(QAbstractItemView::SingleSelection);
    listView->setDragEnabled(true);
    // Rows can be dragged into a new order, and rows() later reads them in that order for export
    // and saving.
    listView->setDragDropMode(QAbstractItemView::InternalMove);
    listView->setDefaultDropAction(Qt::MoveAction);
    listView->setDropIndicatorShown(true);
    left->addWidget(listView);
    auto *bookmarkButtons = new QDialogButtonBox(q);
    bookmarkButtons->setObjectName(QStringLiteral("bookmarkButtonBox"));
    addButton = bookmarkButtons->addButton(tr("&Add"), QDialogButtonBox::ActionRole);
    joinButton = bookmarkButtons->addButton(tr("&Join"), QDialogButtonBox::ActionRole);
    removeButton = bookmarkButtons->addButton(tr("&Remove"), QDialogButtonBox::DestructiveRole);
    left->addWidget(bookmarkButtons);
    layout->addLayout(left, 0, 0);

    auto *right = new QGridLayout;
    mucName = addField(right, tr("Name:"), QStringLiteral("mucName"));
    host = addField(right, tr("Host:"), QStringLiteral("host"));
    room = addField(right, tr("Room:"), QStringLiteral("room"));
    nickname = addField(right, tr("Nickname:"), QStringLiteral("nickname"));
    password = addField(right, tr("Password:"), QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    autoJoin = new QComboBox(q);
    autoJoin->setObjectName(QStringLiteral("autoJoin"));
    // The position in this box is stored as AutoJoinRole and cast back to AutoJoinMode in
    // bookmarkFor(), so the names have to come in the order of the enum's values.
    autoJoin->addItems(ConferenceBookmark::autoJoinModeNames());
    auto *autoJoinLabel = new QLabel(tr("Auto-join:"), q);
    autoJoinLabel->setBuddy(autoJoin);
    const int autoJoinRow = right->rowCount();
    right->addWidget(autoJoinLabel, autoJoinRow, 0);
    right->addWidget(autoJoin, autoJoinRow, 1);
    right->setRowStretch(right->rowCount(), 1);
    layout->addLayout(right, 0, 1);

    auto *line = new QFrame(q);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line, 1, 0, 1, 2);

    auto *fileButtons = new QHBoxLayout;
    importButton = new QPushButton(namedIcon("kiv/import"), tr("&Import"), q);
    importButton->setObjectName(QStringLiteral("pb_import"));
    importButton->setToolTip(tr("Import bookmarks from file"));
    exportButton = new QPushButton(namedIcon("kiv/export"), tr("&Export"), q);
    exportButton->setObjectName(QStringLiteral("pb_export"));
    exportButton->setToolTip(tr("Export bookmarks to file"));
    exportPasswords = new QCheckBox(tr("Export passwords"), q);
    exportPasswords->setObjectName(QStringLiteral("cb_exportPasswords"));
    exportPasswords->setToolTip(tr("The exported file holds the rooms' passwords in plain text"));
    fileButtons->addWidget(importButton);
    fileButtons->addWidget(exportButton);
    fileButtons->addWidget(exportPasswords);
    fileButtons->addStretch();
    layout->addLayout(fileButtons, 2, 0);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, q);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox, 2, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);

    // The model has to be set before the connections below: setModel() gives the view a new
    // selection model, and a connection made to an earlier one would never fire for these rows.
    model = new QStandardItemModel(q);
    listView->setModel(model);

    auto *deleteAction = new QAction(q);
    deleteAction->setShortcut(QKeySequence::Delete);
    // With this context the shortcut fires only while the list itself has the focus. In a form
    // field or in the name editor inside the list, Delete goes on deleting characters instead of
    // the bookmark.
    deleteAction->setShortcutContext(Qt::WidgetShortcut);
    listView->addAction(deleteAction);

    connect(addButton, &QPushButton::clicked, q, &BookmarkManageDlg::addBookmark);
    connect(removeButton, &QPushButton::clicked, q, &BookmarkManageDlg::removeBookmark);
    connect(deleteAction, &QAction::triggered, q, &BookmarkManageDlg::removeBookmark);
    connect(joinButton, &QPushButton::clicked, q, &BookmarkManageDlg::joinCurrentRoom);
    connect(importButton, &QPushButton::clicked, q, &BookmarkManageDlg::importBookmarks);
    connect(exportButton, &QPushButton::clicked, q, &BookmarkManageDlg::exportBookmarks);
    connect(exportPasswords, &QCheckBox::toggled, q, [this](bool checked) { askToExportPasswords(checked); });
    connect(buttonBox, &QDialogButtonBox::accepted, q, &BookmarkManageDlg::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, q, &BookmarkManageDlg::reject);
    // textEdited is sent for the user's typing but not for setText(), so filling the form in
    // selectionChanged() does not write half-loaded fields back to the row.
    for (QLineEdit *edit : { mucName, host, room, nickname, password })
        connect(edit, &QLineEdit::textEdited, q, &BookmarkManageDlg::updateCurrentItem);
    // Unlike textEdited, this signal also fires when code changes the index; selectionChanged()
    // blocks it for that reason.
    connect(autoJoin, &QComboBox::currentIndexChanged, q, &BookmarkManageDlg::updateCurrentItem);
    connect(
        listView->selectionModel(), &QItemSelectionModel::selectionChanged, q, &BookmarkManageDlg::selectionChanged);
    connect(listView->itemDelegate(), &QAbstractItemDelegate::closeEditor, q, &BookmarkManageDlg::closeEditor);
    connect(model, &QStandardItemModel::itemChanged, q, [this](QStandardItem *item) { takeTypedName(item); });
}

// Builds a row that belongs to no model yet, so setting its data emits no itemChanged. The caller
// hands it to the model with appendRow(), which takes ownership.
QStandardItem *BookmarkManageDlg::Private::newRow(const ConferenceBookmark &bookmark) const
{
    auto *item = new QStandardItem(bookmark.name());
    // Qt::ItemIsDropEnabled is left out so that a dragged row can be dropped between rows but not
    // onto another one, where it would become a child that rows() does not visit.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
    item->setData(bookmark.name(), NameRole);
    item->setData(bookmark.jid().full(), JidRole);
    item->setData(int(bookmark.autoJoin()), AutoJoinRole);
    item->setData(bookmark.nick(), NickRole);
    item->setData(bookmark.password(), PasswordRole);
    return item;
}

QList<ConferenceBookmark> BookmarkManageDlg::Private::rows() const
{
    QList<ConferenceBookmark> bookmarks;
    for (int row = 0; row < model->rowCount(); ++row)
        bookmarks.append(q->bookmarkFor(model->index(row, 0)));
    return bookmarks;
}

// Runs on every itemChanged of the model and picks out the case where the user renamed the
// selected row in the list. The name goes to the form first and from there into the row's roles.
void BookmarkManageDlg::Private::takeTypedName(QStandardItem *item)
{
    if (updatingRow || !item || item->index() != q->selectedIndex())
        return;
    const QString typed = item->text();
    if (typed == mucName->text() || typed == q->roomJid().full())
        return;
    mucName->setText(typed);
    // setText() emits no textEdited, so the row has to be updated by an explicit call. If the
    // typed text was empty, this call also puts the room's address back as the label.
    q->updateCurrentItem();
}

// Asks on ticking only. Any answer but Yes unticks the box, which emits toggled again and comes
// back here with false, where the first test ends it.
void BookmarkManageDlg::Private::askToExportPasswords(bool checked)
{
    if (!checked)
        return;
    const QMessageBox::StandardButton answer = QMessageBox::warning(q, tr("Export passwords"),
        tr("The exported file will hold the rooms' passwords in plain text: anyone who can read it can join those "
           "rooms. Export the passwords?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        exportPasswords->setChecked(false);
}

BookmarkManageDlg::BookmarkManageDlg(KivAccount *account)
    : QDialog(nullptr,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
            | Qt::WindowCloseButtonHint)
    , d(new Private(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    d->account = account;
    d->buildForm();
    // Paired with untrackDialog() in the destructor.
    if (account)
        account->trackDialog(this, XMPP::Jid());
    loadBookmarks();
    // No row is selected yet, so this call with empty selections clears and disables the form and
    // turns Join and Remove off.
    selectionChanged(QItemSelection(), QItemSelection());
}

BookmarkManageDlg::~BookmarkManageDlg()
{
    if (d->account)
        d->account->untrackDialog(this);
    delete d;
}

// Reads back what newRow() or updateCurrentItem() stored. Roles that were never set, as in a row
// fresh from addBookmark(), give empty strings and the auto-join mode with value 0.
ConferenceBookmark BookmarkManageDlg::bookmarkFor(const QModelIndex &index) const
{
    return ConferenceBookmark(index.data(NameRole).toString(), XMPP::Jid(index.data(JidRole).toString()),
        ConferenceBookmark::AutoJoinMode(index.data(AutoJoinRole).toInt()), index.data(NickRole).toString(),
        index.data(PasswordRole).toString());
}

QModelIndex BookmarkManageDlg::selectedIndex() const
{
    const QModelIndexList selected = d->listView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

XMPP::Jid BookmarkManageDlg::roomJid() const
{
    return XMPP::Jid(d->room->text(), d->host->text());
}

void BookmarkManageDlg::loadBookmarks()
{
    d->model->clear();
    BookmarkManager *manager = d->account ? d->account->bookmarkManager() : nullptr;
    // This copy stays untouched by later edits, imports and removals, since accept() needs it as
    // the starting point to compare the rows with.
    d->loaded = manager ? manager->conferences() : QList<ConferenceBookmark>();
    for (const ConferenceBookmark &bookmark : std::as_const(d->loaded))
        d->model->appendRow(d->newRow(bookmark));
}

// Moves the form from the row being left to the one now selected. With nothing selected the
// invalid index yields empty data, which empties the fields and sets auto-join to its first entry.
void BookmarkManageDlg::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (!deselected.isEmpty()) {
        QStandardItem *left = d->model->itemFromIndex(deselected.indexes().value(0));
        // A row left blank in the list editor would be an invisible line, so it gets its room's
        // address as label. This happens when the name field was empty too, because
        // takeTypedName() then sees no change.
        if (left && left->text().isEmpty()) {
            d->updatingRow = true;
            left->setText(left->data(JidRole).toString());
            d->updatingRow = false;
        }
    }
    const QModelIndex current = selected.isEmpty() ? QModelIndex() : selected.indexes().value(0);
    const XMPP::Jid jid(current.data(JidRole).toString());
    // Without the blocker, setCurrentIndex() below would call updateCurrentItem() in the middle of
    // loading the form.
    const QSignalBlocker blockMode(d->autoJoin);
    d->mucName->setText(current.data(NameRole).toString());
    d->host->setText(jid.domain());
    d->room->setText(jid.node());
    d->nickname->setText(current.data(NickRole).toString());
    d->password->setText(current.data(PasswordRole).toString());
    d->autoJoin->setCurrentIndex(current.data(AutoJoinRole).toInt());
    for (QLineEdit *edit : { d->mucName, d->host, d->room, d->nickname, d->password })
        edit->setCursorPosition(0);
    const bool any = current.isValid();
    for (QWidget *field : d->fields())
        field->setEnabled(any);
    d->removeButton->setEnabled(any);
    // Sets the Join button for the new row. It also writes the values just loaded back to that
    // row, so it has to come after all fields are filled.
    updateCurrentItem();
}

// Copies the form into the selected row on each edit, so the rows are always up to date for
// joining, exporting and saving.
void BookmarkManageDlg::updateCurrentItem()
{
    const XMPP::Jid room = roomJid();
    // Set before the test for a row, so that an empty form turns Join off as well. Joining needs a
    // host, a room and a nickname; the name and the password may be empty.
    d->joinButton->setEnabled(!room.domain().isEmpty() && !room.node().isEmpty() && !d->nickname->text().isEmpty());
    QStandardItem *item = d->model->itemFromIndex(selectedIndex());
    if (!item)
        return;
    d->updatingRow = true;
    const QString shown = d->mucName->text().isEmpty() ? room.full() : d->mucName->text();
    // A new row keeps its placeholder until there is something to show instead.
    if (!shown.isEmpty())
        item->setText(shown);
    item->setData(d->mucName->text(), NameRole);
    item->setData(room.full(), JidRole);
    item->setData(d->autoJoin->currentIndex(), AutoJoinRole);
    item->setData(d->nickname->text(), NickRole);
    item->setData(d->password->text(), PasswordRole);
    d->updatingRow = false;
}

// The new row has no roles yet, just a placeholder text. If the user types "Team" and presses
// Enter, takeTypedName() puts "Team" into the name field and NameRole, and closeEditor() then
// moves the focus to the empty host field.
void BookmarkManageDlg::addBookmark()
{
    auto *item = new QStandardItem(tr("Unnamed"));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
    d->model->appendRow(item);
    // Drops the old selection and any open editor before the new row is selected and opened for
    // editing. Selecting comes first because takeTypedName() ignores rows that are not selected.
    d->listView->reset();
    d->listView->setCurrentIndex(item->index());
    d->listView->edit(item->index());
}

// After a name was confirmed with Enter, leads the user to the first empty field among those
// needed for joining. Other ways of leaving the editor, such as Escape, have other hints and leave
// the focus alone.
void BookmarkManageDlg::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    Q_UNUSED(editor)
    if (hint != QAbstractItemDelegate::SubmitModelCache)
        return;
    for (QLineEdit *edit : { d->host, d->room, d->nickname }) {
        if (edit->text().isEmpty()) {
            edit->setFocus();
            return;
        }
    }
}

void BookmarkManageDlg::removeBookmark()
{
    const QModelIndex index = selectedIndex();
    if (!index.isValid())
        return;
    // The second argument of the call below stays empty because the row that was left no longer
    // exists and needs no label.
    d->model->removeRow(index.row());
    // The view announces no selection change for a removed row: the fields follow what is
    // selected now.
    selectionChanged(d->listView->selectionModel()->selection(), QItemSelection());
}

void BookmarkManageDlg::joinCurrentRoom()
{
    const QModelIndex index = selectedIndex();
    if (index.isValid() && d->account)
        d->account->actionJoin(bookmarkFor(index), true, true);
}

void BookmarkManageDlg::importBookmarks()
{
    const QString path = FileUtil::getOpenFileName(this, tr("Import bookmarks"), QString());
    if (path.isEmpty())
        return;
    QList<ConferenceBookmark> bookmarks;
    QString error;
    // The error text is set for NotXml, so that is the one result with a message to show. Imported
    // bookmarks are added after the present rows, without merging equal ones, and are stored when
    // the user confirms the dialog.
    if (BookmarkFile::read(path, &bookmarks, &error) == BookmarkFile::NotXml) {
        QMessageBox::warning(this, tr("Error!"), error, QMessageBox::Ok);
        return;
    }
    for (const ConferenceBookmark &bookmark : std::as_const(bookmarks))
        d->model->appendRow(d->newRow(bookmark));
}

void BookmarkManageDlg::exportBookmarks()
{
    const QString path
        = FileUtil::getSaveFileName(this, tr("Export bookmarks"), QStringLiteral("bookmarks.txt"), QString());
    if (path.isEmpty())
        return;
    // Takes the rows as they stand in the window, including edits and a new order that have not
    // been saved.
    BookmarkFile::write(path, d->rows(), d->exportPasswords->isChecked());
}

// Each early return leaves the window open with the edits in it, so the user can try again or
// cancel.
void BookmarkManageDlg::accept()
{
    // The selected row may still be blank, since selectionChanged() labels a row only when it is
    // left. The itemChanged from this has no effect: takeTypedName() recognises the room's address
    // and returns.
    if (QStandardItem *item = d->model->itemFromIndex(selectedIndex()); item && item->text().isEmpty())
        item->setText(item->data(JidRole).toString());
    if (!d->account || !d->account->ensureConnected(this))
        return;
    BookmarkManager *manager = d->account->bookmarkManager();
    // Closing now would drop the edits without a word: nothing could write them.
    if (!manager || !manager->isAvailable()) {
        QMessageBox::warning(this, tr("Error"),
            tr("The server's bookmark storage has not been read yet, so the bookmarks cannot be saved now."));
        return;
    }
    // Passing both lists lets the manager tell what was edited here from what the list held when
    // the window opened.
    manager->saveEditedConferences(d->loaded, d->rows());
    QDialog::accept();
}

void BookmarkManageDlg::reject()
{
    QDialog::reject();
}
