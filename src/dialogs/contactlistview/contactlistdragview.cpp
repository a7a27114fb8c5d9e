/*
 * Adds drag and drop, renames that outlive model changes, and single-click handling to the roster
 * view. The rows shown are proxy rows, so a gesture's index is mapped to the real model, packed as
 * mime data, and mapped back when a row has to be shown or selected. A change that would cost an
 * open editor goes through modelChanged(), which keeps the typed state; reopenKeptEdit() is then
 * tried after inserts, resets and layout changes, and a last time from finishRelayout(). A press
 * records what it hit, and the move, release and click handlers after it decide by that record.
 */
#include "contactlistdragview.h"

#include "contactlistdragmodel.h"
#include "contactlistitem.h"
#include "iconaction.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "kivtooltip.h"
#include "shortcutmanager.h"
#include "slowcalltimer.h"
#include "textformat.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QDrag>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

namespace {

// Follows a tip shown for a row until it hides: the pointer entering it and its hiding go
// to the view.
class ToolTipWatcher : public QObject {
public:
    // Takes ownership of selection. The watcher is a child of the view, and the view's destructor
    // deletes it first, so view_ can be a plain pointer.
    ToolTipWatcher(ContactListDragView *view, QWidget *tip, KivContact *contact, QMimeData *selection)
        : QObject(view)
        , view_(view)
        , tip_(tip)
        , contact_(contact)
        , selection_(selection)
    {
        tip->installEventFilter(this);
        // A tip can be deleted without being hidden first, so its destruction counts as hiding
        // too.
        connect(tip, &QObject::destroyed, this, &ToolTipWatcher::hidden);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == tip_.data()) {
            if (event->type() == QEvent::Enter)
                view_->toolTipEntered(contact_, selection_.get());
            else if (event->type() == QEvent::Hide)
                hidden();
        }
        // The tip still gets each event; this only listens.
        return false;
    }

private:
    void hidden()
    {
        // Hide and destroyed can both arrive for one tip; the view is told once.
        if (done_)
            return;
        done_ = true;
        // When this runs from destroyed, Qt has already cleared tip_, so there is no filter left
        // to remove.
        if (tip_)
            tip_->removeEventFilter(this);
        view_->toolTipHidden(contact_, selection_.get());
        // Deletion is put off because this runs inside the watcher's own event filter or slot.
        deleteLater();
    }

    ContactListDragView *view_;
    QPointer<QWidget> tip_;
    // The contact may leave the roster while its tip is up; the view then gets null.
    QPointer<KivContact> contact_;
    std::unique_ptr<QMimeData> selection_;
    bool done_ = false;
};

} // namespace

// An interrupted rename: what was typed, and enough about the row to find it again in a changed or
// rebuilt tree. It holds no index or item pointer, as those may not outlive the change.
struct ContactListDragView::KeptEdit {
    QString text;
    int cursor = 0;
    // Stays -1 when nothing was selected; the cursor position is restored instead.
    int selectionStart = -1;
    int selectionLength = 0;
    int type = ContactListItem::ContactType;
    QPointer<KivContact> contact;
    QPointer<KivAccount> account;
    // The group row's name, or that of the contact row's group.
    QString group;
};

ContactListDragView::ContactListDragView(QWidget *parent)
    : ContactListView(parent)
{
    QList<QKeySequence> keys = ShortcutManager::instance()->shortcuts(QStringLiteral("contactlist.delete"));
    if (keys.isEmpty())
        keys.append(QKeySequence(QStringLiteral("Shift+Del")));
    removeAction_
        = new IconAction(QString(), QStringLiteral("kiv/remove"), QString(), keys, this, QStringLiteral("act_remove"));
    connect(removeAction_, &QAction::triggered, this, &ContactListDragView::removeSelection);
    addAction(removeAction_);
    connect(this, &QAbstractItemView::entered, this,
        qOverload<const QModelIndex &>(&ContactListDragView::updateCursorMouseHover));
    connect(this, &QAbstractItemView::clicked, this, &ContactListDragView::itemClicked);
    connect(this, &QAbstractItemView::viewportEntered, this, qOverload<>(&ContactListDragView::updateCursorMouseHover));
    // Mouse events go to the viewport and key events to the view itself, so both are filtered for
    // eventFilter() to see the modifiers of either.
    viewport()->installEventFilter(this);
    installEventFilter(this);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    // Qt's own indicator is off because paintEvent() draws one from dropIndicatorRect_.
    setDropIndicatorShown(false);
    // The delegate already in place never passes through setItemDelegate() of this class, so it is
    // connected here.
    connectEditorEnd(itemDelegate());
    confirmation_ = [this](const QStringList &lines) {
        // On the heap and guarded: the view, and the box with it, may go while it asks.
        const QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, tr("Deleting contacts"),
            tr("This will permanently remove<br>%1<br>from your contact list.").arg(lines.join(QStringLiteral(", "))),
            QMessageBox::Yes | QMessageBox::Cancel, this);
        box->button(QMessageBox::Yes)->setText(tr("Delete"));
        // box is tested after exec() returns: if the view took the box with it, the pointer is
        // null by then and the answer counts as no.
        const bool yes = box->exec() == QMessageBox::Yes && box;
        delete box.data();
        return yes;
    };
}

ContactListDragView::~ContactListDragView()
{
    // Its tip may hide while the rest of the view goes.
    delete toolTipWatcher_.data();
}

void ContactListDragView::connectEditorEnd(QAbstractItemDelegate *delegate)
{
    if (!delegate)
        return;
    // Either signal ends the edit. The unique connection lets the same delegate be passed here
    // again without doubling the calls.
    connect(delegate, &QAbstractItemDelegate::commitData, this, &ContactListDragView::finishedEditing,
        Qt::UniqueConnection);
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, &ContactListDragView::finishedEditing,
        Qt::UniqueConnection);
}

void ContactListDragView::setItemDelegate(QAbstractItemDelegate *delegate)
{
    QAbstractItemDelegate *old = itemDelegate();
    // Setting the current delegate again must stop here, or the code below would delete the very
    // delegate just set.
    if (delegate == old)
        return;
    // Ahead of the view's own slots: a commit ends the edit before the rename it makes
    // moves the row, so that the move does not bring the editor back.
    connectEditorEnd(delegate);
    ContactListView::setItemDelegate(delegate);
    // The view's own delegate goes; one that another object owns stays with it.
    if (old && old->parent() == this)
        delete old;
    modelChanged();
}

bool ContactListDragView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool result = ContactListView::edit(index, trigger, event);
    // The base also returns true when the delegate handled the event itself or the edit is only
    // due after a delay, so the state tells whether an editor is really open.
    if (result && state() == EditingState)
        editing_ = true;
    return result;
}

void ContactListDragView::finishedEditing()
{
    // From here on a model change no longer keeps the text, as modelChanged() stores a rename only
    // while this flag is set.
    editing_ = false;
}

// Prepares for a change of the model: stores an open rename, closes its editor and asks for one
// new layout. It has to run before the change, while the current index still points at the edited
// row.
void ContactListDragView::modelChanged()
{
    // A burst of changes shares one relayout. Later calls must not store the edit again, as its
    // editor is closed by then.
    if (!relayoutPending_) {
        QLineEdit *editor = currentEditor();
        ContactListItem *item = itemFor(currentIndex());
        if (editor && editing_ && item) {
            auto kept = std::make_unique<KeptEdit>();
            kept->text = editor->text();
            kept->cursor = editor->cursorPosition();
            if (editor->hasSelectedText()) {
                kept->selectionStart = editor->selectionStart();
                kept->selectionLength = editor->selectionLength();
            }
            kept->type = item->type();
            kept->contact = item->contact();
            kept->account = item->account();
            // For a contact the group is its parent row. It stays empty if the parent is no group,
            // and keptEditItem() compares it the same way.
            ContactListItem *group = item->isGroup() ? item : item->parentItem();
            kept->group = group && group->isGroup() ? group->qualifiedName() : QString();
            keptEdit_ = std::move(kept);
            const QModelIndex current = currentIndex();
            // Closing the editor directly commits nothing to the model and does not go through the
            // delegate's closeEditor signal, so editing_ stays set while the rename is in waiting.
            closeEditor(editor, QAbstractItemDelegate::NoHint);
            setEditingIndex(current, true);
        }
        relayoutPending_ = true;
        scheduleDelayedItemsLayout();
        // The model's change ends before this: by then the row is back, or gone for good.
        QMetaObject::invokeMethod(this, &ContactListDragView::finishRelayout, Qt::QueuedConnection);
    }
    updateContextMenu();
}

// Finds the row of the kept rename in the real model, or null. A contact may have several rows: if
// the edit was under "Work", the row under "Work" wins, and only without one does the first row of
// that contact serve.
ContactListItem *ContactListDragView::keptEditItem() const
{
    ContactListModel *real = realModel();
    if (!real || !keptEdit_)
        return nullptr;
    // Its row may have left and come back under another group, or the whole tree may be
    // new: the row is found by what it shows, never by its place.
    ContactListItem *found = nullptr;
    for (ContactListItem *item : real->rootItem()->allDescendants()) {
        if (item->type() != keptEdit_->type)
            continue;
        if (item->isContact()) {
            // A contact destroyed meanwhile leaves a null pointer, which must not match anything.
            if (!keptEdit_->contact || item->contact() != keptEdit_->contact)
                continue;
            const ContactListItem *group = item->parentItem();
            if ((group && group->isGroup() ? group->qualifiedName() : QString()) == keptEdit_->group)
                return item;
            if (!found)
                found = item;
        } else if (item->isGroup()) {
            if (item->qualifiedName() == keptEdit_->group)
                return item;
        } else if (item->isAccount()) {
            if (keptEdit_->account && item->account() == keptEdit_->account)
                return item;
        }
    }
    return found;
}

// Returns false only while a kept rename still lacks a shown row, so the caller may try again
// later. True means nothing is left to wait for, even if the editor would not open.
bool ContactListDragView::reopenKeptEdit()
{
    if (!relayoutPending_)
        return true;
    // Without a rename to bring back, the pending layout is simply carried out.
    if (!keptEdit_) {
        relayoutPending_ = false;
        executeDelayedItemsLayout();
        return true;
    }
    ContactListItem *item = keptEditItem();
    // The row may be back in the real model and yet be filtered out by a proxy; its index is then
    // invalid and the wait goes on.
    const QModelIndex index = item ? proxyIndex(realModel()->indexForItem(item)) : QModelIndex();
    if (!index.isValid())
        return false;
    // The stored edit is taken out and the flag cleared before the layout, the expanding and the
    // scrolling, so that a call coming back here through their signals finds nothing to do.
    const std::unique_ptr<KeptEdit> kept = std::move(keptEdit_);
    relayoutPending_ = false;
    executeDelayedItemsLayout();
    // After a reset or a move to another group the row may sit under collapsed parents, where no
    // editor could be seen.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        expand(parent);
    setCurrentIndex(index);
    scrollTo(index, EnsureVisible);
    setEditingIndex(index, true);
    // AllEditTriggers makes Qt open the editor whatever triggers the view is set to, provided the
    // row is editable.
    QLineEdit *editor = edit(index, AllEditTriggers, nullptr) ? currentEditor() : nullptr;
    if (!editor) {
        setEditingIndex(index, false);
        editing_ = false;
        return true;
    }
    editor->setText(kept->text);
    // Setting a selection also places the cursor, so the stored cursor counts only when nothing
    // was selected.
    if (kept->selectionStart >= 0)
        editor->setSelection(kept->selectionStart, kept->selectionLength);
    else
        editor->setCursorPosition(kept->cursor);
    return true;
}

// Runs on a later turn of the event loop than modelChanged() and is the last try: whatever the
// outcome, no relayout or kept rename is left pending.
void ContactListDragView::finishRelayout()
{
    if (reopenKeptEdit())
        return;
    // The row did not come back: its contact left the roster, or the row is no longer shown.
    keptEdit_.reset();
    relayoutPending_ = false;
    editing_ = false;
    executeDelayedItemsLayout();
}

void ContactListDragView::resumeKeptEdit()
{
    // The result is ignored on purpose: if this signal did not bring the row, a later one may, and
    // finishRelayout() settles the rest.
    if (keptEdit_)
        reopenKeptEdit();
}

void ContactListDragView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // The base goes first, so that the view knows the new rows before an editor is opened on one.
    ContactListView::rowsInserted(parent, start, end);
    resumeKeptEdit();
}

void ContactListDragView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The view would drop an editor on a row that goes, and what was typed with it.
    if (editing_ && currentEditor()) {
        // The edited row also goes when a row above it does. With rows 2 to 4 leaving the top
        // level and the edit on a contact under group row 3, the first step does not match but the
        // second does.
        for (QModelIndex row = currentIndex(); row.isValid(); row = row.parent()) {
            if (row.parent() == parent && row.row() >= start && row.row() <= end) {
                // This must come before the base call below, while the editor and its text still
                // exist.
                modelChanged();
                break;
            }
        }
    }
    ContactListView::rowsAboutToBeRemoved(parent, start, end);
}

// The caller owns the result. It is null when nothing is selected or the model has no contact
// list.
QMimeData *ContactListDragView::currentSelection() const
{
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    const QModelIndexList selected = selectedIndexes();
    if (!dragModel || !dragModel->contactList() || selected.isEmpty())
        return nullptr;
    return dragModel->mimeData(realIndexes(selected));
}

// Selects again the rows that the mime data names, as far as they are still shown. A null
// selection just leaves everything unselected.
void ContactListDragView::restoreSelection(QMimeData *selection)
{
    setUpdatesEnabled(false);
    clearSelection();
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    if (selection && dragModel) {
        const QModelIndexList indexes = proxyIndexes(dragModel->contactsFromMimeData(selection));
        if (!indexes.isEmpty()) {
            // Setting the current index may replace the selection, so it comes before the loop,
            // which only adds to it.
            setCurrentIndex(indexes.first());
            for (const QModelIndex &index : indexes)
                selectionModel()->select(index, QItemSelectionModel::Select);
        }
    }
    setUpdatesEnabled(true);
}

// Collects the contacts behind the selected rows, asks once for all of them, and then removes
// them. Account rows contribute none.
void ContactListDragView::removeSelection()
{
    SlowCallTimer timer(QStringLiteral(__FILE__), __LINE__, 100, QStringLiteral("remove selection"));
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    std::unique_ptr<QMimeData> selection(currentSelection());
    if (!dragModel || !selection)
        return;
    // A contact selected both on its own and through its group, or shown in several
    // groups, is removed once.
    QList<KivContact *> contacts;
    auto collect = [&contacts](KivContact *contact) {
        if (contact && !contacts.contains(contact))
            contacts.append(contact);
    };
    for (const QModelIndex &index : dragModel->contactsFromMimeData(selection.get())) {
        ContactListItem *item = dragModel->itemForIndex(index);
        if (item->isContact())
            collect(item->contact());
        else if (item->isGroup())
            for (KivContact *contact : item->allContacts())
                collect(contact);
    }
    QStringList lines;
    for (KivContact *contact : contacts) {
        // Such contacts are removed too but not named in the question; if the selection holds no
        // others, nothing is asked.
        if (contact->isPrivate() || !contact->inList())
            continue;
        const QString jid = contact->jid().full();
        const QString label = contact->name() == jid ? jid : QStringLiteral("%1 (%2)").arg(contact->name(), jid);
        // The box shows rich text, so a name with angle brackets would otherwise be read as
        // markup.
        lines.append(QStringLiteral("<b>%1</b>").arg(TextFormat::escapeHtml(label)));
    }
    // While the question is open, the server or the user may take contacts, their account
    // or this view away; removing destroys contacts and rows too. Guard every pointer.
    QList<QPointer<KivContact>> guarded;
    for (KivContact *contact : contacts)
        guarded.append(contact);
    // The plain pointers may dangle once the question has been open; emptying the list keeps them
    // from being used below.
    contacts.clear();
    const QPointer<ContactListDragView> self(this);
    if (!lines.isEmpty() && !confirmation_(lines))
        return;
    if (!self)
        return;
    // Each pointer is tested right at its turn, because removing one contact may destroy another
    // further down the list.
    for (const QPointer<KivContact> &contact : guarded) {
        if (contact)
            contact->remove();
    }
}

// Gives the shown row of the one group or account being dragged to a new place, or an invalid
// index if the data is anything else, such as a contact, two groups, or a group with an account.
QModelIndex ContactListDragView::reorderedIndex(const QMimeData *data) const
{
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    ContactListModelSelection selection(data);
    if (!dragModel || !dragModel->contactList() || !selection.contacts().isEmpty())
        return QModelIndex();
    const QStringList groups = selection.groups();
    const QStringList accounts = selection.accounts();
    if (groups.size() + accounts.size() != 1)
        return QModelIndex();
    const ContactListItem *item = nullptr;
    if (!groups.isEmpty()) {
        item = dragModel->rootItem()->findGroup(groups.first());
        // Special groups keep their places.
        if (item && item->specialGroupType() != ContactListItem::None)
            item = nullptr;
    } else if (KivAccount *account = dragModel->contactList()->getAccount(accounts.first())) {
        item = dragModel->rootItem()->findAccount(account);
    }
    return item ? proxyIndex(dragModel->indexForItem(item)) : QModelIndex();
}

// Finds the sibling of the dragged row that the pointer is over. With group B dragged over a
// contact inside group A, the climb from the contact ends at A, as A and B share a parent.
QModelIndex ContactListDragView::reorderTarget(const QModelIndex &dragged, const QModelIndex &index) const
{
    QModelIndex target;
    for (QModelIndex row = index; row.isValid(); row = row.parent()) {
        if (row.parent() == dragged.parent()) {
            target = row;
            break;
        }
    }
    if (!target.isValid() || target == dragged)
        return QModelIndex();
    // Special groups keep their places, and a row goes only among rows of its kind.
    const ContactListItem *draggedItem = itemFor(dragged);
    const ContactListItem *targetItem = itemFor(target);
    if (!draggedItem || !targetItem || draggedItem->type() != targetItem->type())
        return QModelIndex();
    if (targetItem->isGroup() && targetItem->specialGroupType() != ContactListItem::None)
        return QModelIndex();
    return target;
}

// Tells where a drop would go; OnViewport stands for nowhere. Contacts land on the row itself,
// while a lone group or account goes above or below target. Data that holds contacts as well as
// groups is treated as contacts.
QAbstractItemView::DropIndicatorPosition ContactListDragView::dropPosition(
    const QMimeData *data, const QModelIndex &index, const QPoint &position, QModelIndex *target) const
{
    ContactListModelSelection selection(data);
    if (selection.contacts().isEmpty() && !(selection.groups().isEmpty() && selection.accounts().isEmpty())) {
        const QModelIndex dragged = reorderedIndex(data);
        const QModelIndex found = dragged.isValid() ? reorderTarget(dragged, index) : QModelIndex();
        if (!found.isValid())
            return OnViewport;
        if (target)
            *target = found;
        const QRect block = blockRect(found);
        // The whole block counts, not just the header row. For a block from 100 to 199 the centre
        // is 149, so y = 120 gives above and y = 149 gives below.
        return position.y() < block.center().y() ? AboveItem : BelowItem;
    }
    if (target)
        *target = index;
    return selection.contacts().isEmpty() ? OnViewport : OnItem;
}

bool ContactListDragView::canDrop(const QMimeData *data, const QModelIndex &index) const
{
    if (!index.isValid())
        return false;
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    ContactListModelSelection selection(data);
    // Where at the row it goes, if anywhere, is for dropPosition to say.
    return dragModel && selection.haveRosterSelection() && dragModel->acceptsDropAt(data, realIndex(index));
}

void ContactListDragView::startReorderDrag(const QModelIndex &dragged)
{
    auto *drag = new QDrag(this);
    // The drag object takes ownership of the mime data.
    drag->setMimeData(new ContactListModelSelection({ itemFor(dragged) }));
    drag->setPixmap(viewport()->grab(visualRect(dragged)));
    // The press is used up by the drag, so no later handler may act on it.
    pressedSelection_.reset();
    // paintEvent() draws the drop mark only in this state. exec() returns when the drag is over,
    // and the state is then put back.
    setState(DraggingState);
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    setState(NoState);
    stopAutoScroll();
}

bool ContactListDragView::reorderDrop(const QMimeData *data, const QModelIndex &target, DropIndicatorPosition position)
{
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    const QModelIndex dragged = reorderedIndex(data);
    if (!dragModel || !dragged.isValid() || !target.isValid())
        return false;
    // The rows of the dragged one's kind under its parent, in the order shown, with the
    // dragged one taken out and put back next to the target.
    ContactListItem *draggedItem = itemFor(dragged);
    QList<ContactListItem *> order;
    const QModelIndex parent = dragged.parent();
    for (int row = 0; row < model()->rowCount(parent); ++row) {
        ContactListItem *item = itemFor(model()->index(row, 0, parent));
        // The dragged row is left out here so that the position found below counts only the rows
        // that stay.
        if (!item || item == draggedItem || item->type() != draggedItem->type())
            continue;
        if (item->isGroup() && item->specialGroupType() != ContactListItem::None)
            continue;
        order.append(item);
    }
    const int at = int(order.indexOf(itemFor(target)));
    // The target is missing from the list when it is a special group, a row of another kind, or
    // the dragged row itself.
    if (at < 0)
        return false;
    // With A, B, C shown and A dropped below C, the list is B, C, C is at 1, and A goes in at 2,
    // giving B, C, A.
    order.insert(position == AboveItem ? at : at + 1, draggedItem);
    return dragModel->setSiblingOrder(order);
}

// Without modifier keys a drop is a move, and fails if the source does not offer one. With
// modifiers the action Qt proposes is taken as it is.
bool ContactListDragView::applyDropAction(QDropEvent *event) const
{
    if (event->modifiers() == Qt::NoModifier) {
        if (!(event->possibleActions() & Qt::MoveAction))
            return false;
        event->setDropAction(Qt::MoveAction);
        return true;
    }
    event->setDropAction(event->proposedAction());
    return true;
}

void ContactListDragView::dragEnterEvent(QDragEnterEvent *event)
{
    ContactListView::dragEnterEvent(event);
    // Qt sends move and drop events only after an accepted enter, so this decides after the base
    // and overrides its answer.
    if (applyDropAction(event))
        event->accept();
    else
        event->ignore();
}

void ContactListDragView::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    dropIndicatorRect_ = QRect();
    // The base does its part, such as scrolling at the edges, and may accept or ignore the event;
    // the code below has the last word.
    ContactListView::dragMoveEvent(event);
    QModelIndex target;
    const DropIndicatorPosition place
        = canDrop(event->mimeData(), index) ? dropPosition(event->mimeData(), index, position, &target) : OnViewport;
    if (place != OnViewport && applyDropAction(event)) {
        if (place == OnItem) {
            // The frame goes round the group the contacts would land in.
            ContactListItem *item = itemFor(index);
            const QModelIndex group = item && item->isContact() ? index.parent() : index;
            // A contact at the top level has no parent row, and then the frame goes round the
            // whole viewport. The last pixel is cut off so that the right and bottom edges stay
            // inside.
            dropIndicatorRect_ = group.isValid() ? blockRect(group) : viewport()->rect().adjusted(0, 0, -1, -1);
        } else {
            // A line along the top or the bottom of the target's whole block.
            const QRect block = blockRect(target);
            int y = place == AboveItem ? block.top() : block.bottom();
            // The line moves down two pixels to clear the block, but only if it stays visible: in
            // a viewport 400 high a block ending at 300 gives 302, while one ending at 398 keeps
            // 398.
            if (place == BelowItem && block.bottom() < viewport()->height() - 2)
                y += 2;
            dropIndicatorRect_ = QRect(block.left(), y, block.width(), 1);
        }
        event->accept();
    } else {
        event->ignore();
    }
    viewport()->update();
}

void ContactListDragView::dragLeaveEvent(QDragLeaveEvent *event)
{
    dropIndicatorRect_ = QRect();
    ContactListView::dragLeaveEvent(event);
    viewport()->update();
}

void ContactListDragView::dropEvent(QDropEvent *event)
{
    if (event->modifiers() == Qt::NoModifier && (event->possibleActions() & Qt::MoveAction))
        event->setDropAction(Qt::MoveAction);
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    dropIndicatorRect_ = QRect();
    bool done = false;
    QModelIndex target;
    // The place is worked out anew from the drop point, by the same rules as in dragMoveEvent(),
    // so the drop goes where the mark was shown.
    const DropIndicatorPosition place
        = canDrop(event->mimeData(), index) ? dropPosition(event->mimeData(), index, position, &target) : OnViewport;
    if (place == OnItem && applyDropAction(event))
        done = model()->dropMimeData(event->mimeData(), event->dropAction(), -1, -1, index);
    else if ((place == AboveItem || place == BelowItem) && applyDropAction(event))
        done = reorderDrop(event->mimeData(), target, place);
    // A drop that changed nothing is not reported as done, so the source keeps its rows.
    if (done)
        event->accept();
    else
        event->ignore();
    // The base handler is not called for drops, so the scrolling and the dragging state are ended
    // here.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

// Covers a row and, if it is expanded, all rows below it, level by level. Each level takes a pixel
// off the right and bottom: a header at 0 to 19 with two 20-pixel contacts gives 0 to 57.
QRect ContactListDragView::blockRect(const QModelIndex &index) const
{
    QRect block = visualRect(index);
    if (isExpanded(index)) {
        for (int row = 0; row < model()->rowCount(index); ++row)
            block |= blockRect(model()->index(row, 0, index));
    }
    return block.adjusted(0, 0, -1, -1);
}

void ContactListDragView::paintEvent(QPaintEvent *event)
{
    ContactListView::paintEvent(event);
    // The mark is drawn only while a drag is on and the pointer does not show that dropping is
    // forbidden.
    if (state() != DraggingState || viewport()->cursor().shape() == Qt::ForbiddenCursor || dropIndicatorRect_.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(Qt::black), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // A line mark has height 1, which this adjustment brings to 0, so it comes out as a straight
    // line; a frame keeps its rounded corners.
    painter.drawRoundedRect(dropIndicatorRect_.adjusted(2, 1, 0, 0), 5, 5);
}

void ContactListDragView::setModel(QAbstractItemModel *model)
{
    ContactListView::setModel(model);
    // The scroll bar stays the same from one model to the next, so without the unique connection
    // every call would add another.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ContactListDragView::scrollbarValueChanged,
        Qt::UniqueConnection);
    if (!model)
        return;
    // A reset takes every editor; the rename goes on in the rebuilt tree.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &ContactListDragView::modelChanged,
        Qt::UniqueConnection);
    // A row that left comes back in the same change, as a rule: the rename goes on at once,
    // before any key typed meanwhile could reach the view instead.
    connect(model, &QAbstractItemModel::modelReset, this, &ContactListDragView::resumeKeptEdit, Qt::UniqueConnection);
    connect(
        model, &QAbstractItemModel::layoutChanged, this, &ContactListDragView::resumeKeptEdit, Qt::UniqueConnection);
}

bool ContactListDragView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Filters run before the handlers, so these already see the modifiers of the event they
        // handle. The value holds until the next mouse or key event.
        if (watched == this || watched == viewport())
            keyboardModifiers_ = static_cast<QInputEvent *>(event)->modifiers();
        break;
    default:
        break;
    }
    return ContactListView::eventFilter(watched, event);
}

bool ContactListDragView::manySelectedOrModified() const
{
    // While several rows are selected or a modifier is held, the user is building a selection,
    // which hovering must not disturb.
    return selectedIndexes().size() > 1 || keyboardModifiers_ != Qt::NoModifier;
}

bool ContactListDragView::keepsCursor() const
{
    return focusPolicy() == Qt::NoFocus || underMouse() || manySelectedOrModified();
}

bool ContactListDragView::singleClickMode() const
{
    // The option is read at each call, so a change of it works at once.
    return KivOptions::instance()->getOption(QStringLiteral("options.ui.contactlist.use-single-click"), false).toBool();
}

// Sets the cursor for the row under the pointer: a hand for groups and accounts, an arrow for
// contacts and empty space. Mode 0 also makes the row current, or clears the selection for an
// invalid index; the other modes touch only the cursor. Returns false if it held back, which force
// prevents.
bool ContactListDragView::updateCursorMouseHover(const QModelIndex &index, int mode, bool force)
{
    if (!force && (contextMenuActive() || manySelectedOrModified() || state() != NoState))
        return false;
    const bool pointing
        = index.isValid() && index.data(ContactListModel::ItemKindRole).toInt() != ContactListItem::ContactType;
    setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (mode == 0) {
        if (index.isValid())
            setCurrentIndex(index);
        else
            clearSelection();
    }
    return true;
}

void ContactListDragView::updateCursorMouseHover(const QModelIndex &index)
{
    updateCursorMouseHover(index, 1, false);
}

void ContactListDragView::updateCursorMouseHover()
{
    updateCursorMouseHover(QModelIndex(), 1, false);
}

// The pointer over a tip counts as being over the tip's row. This needs exactly one matching row;
// with none or several the index stays invalid and the cursor becomes an arrow.
void ContactListDragView::toolTipEntered(KivContact *contact, QMimeData *contactSelection)
{
    QModelIndex index;
    if (auto *dragModel = qobject_cast<ContactListDragModel *>(realModel())) {
        const QModelIndexList rows = dragModel->indexesForSelectionOrContact(contactSelection, contact);
        if (rows.size() == 1)
            index = proxyIndex(rows.first());
    }
    updateCursorMouseHover(index, 2, false);
}

void ContactListDragView::toolTipHidden(KivContact *contact, QMimeData *contactSelection)
{
    Q_UNUSED(contact)
    Q_UNUSED(contactSelection)
    if (!keepsCursor())
        updateCursorMouseHover(QModelIndex(), 3, false);
}

void ContactListDragView::showToolTip(const QModelIndex &index, const QPoint &globalPos)
{
    ContactListView::showToolTip(index, globalPos);
    watchToolTip(index);
}

void ContactListDragView::watchToolTip(const QModelIndex &index)
{
    KivTipLabel *tip = KivTipLabel::instance();
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    ContactListItem *item = itemFor(index);
    // A tip shown again with the same text stays the same window; its watcher is replaced.
    delete toolTipWatcher_.data();
    // The base may have shown no tip, for instance when there was nothing to show, and then there
    // is nothing to follow.
    if (!tip || !tip->isVisible() || !dragModel || !item)
        return;
    // The watcher takes over the mime data, which describes the row without pointing into the
    // tree.
    toolTipWatcher_ = new ToolTipWatcher(this, tip, item->contact(), dragModel->mimeData({ realIndex(index) }));
}

void ContactListDragView::leaveEvent(QEvent *event)
{
    ContactListView::leaveEvent(event);
    updateCursorMouseHover(QModelIndex(), 1, false);
}

void ContactListDragView::scrollbarValueChanged()
{
    // The rows have moved under the mark, so the old rectangle no longer fits; the next drag move
    // sets a new one.
    dropIndicatorRect_ = QRect();
    viewport()->update();
    // Scrolling puts another row under a resting pointer without a mouse event, so the hover is
    // worked out here.
    updateCursorMouseHover(underMouse() ? indexAt(mousePosition()) : QModelIndex(), 1, false);
}

void ContactListDragView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    // A menu asked for on an unselected row acts on that row alone, while one inside the selection
    // keeps all of it. The call is forced, as the usual checks would refuse with several rows
    // selected.
    if (index.isValid() && !selectedIndexes().contains(index))
        updateCursorMouseHover(index, 0, true);
    ContactListView::contextMenuEvent(event);
}

QMenu *ContactListDragView::createContextMenuFor(ContactListItem *item) const
{
    QMenu *menu = ContactListView::createContextMenuFor(item);
    // The signal is looked up by name because not every menu has it; connecting a missing one by
    // name would only print a warning.
    if (menu && menu->metaObject()->indexOfSignal("removeSelection()") >= 0)
        connect(menu, SIGNAL(removeSelection()), this, SLOT(removeSelection()));
    return menu;
}

void ContactListDragView::addContextMenuAction(QAction *action)
{
    // An action that opens a submenu is not added itself; the entries inside are, at any depth.
    if (QMenu *submenu = action->menu()) {
        for (QAction *subaction : submenu->actions())
            addContextMenuAction(subaction);
        return;
    }
    // The view's own actions (removal among them) keep their keys; an equal entry is not added twice.
    const QList<QKeySequence> keys = action->shortcuts();
    // Two actions with the same key on one widget make it ambiguous, and Qt then triggers neither.
    // Actions without keys cannot clash, so they skip the search.
    for (QObject *child : keys.isEmpty() ? QObjectList() : children()) {
        auto *own = qobject_cast<QAction *>(child);
        if (own && own != action && own->shortcuts() == keys)
            return;
    }
    addAction(action);
}

ContactListItem *ContactListDragView::pressedGroup() const
{
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    if (!dragModel || !pressedSelection_)
        return nullptr;
    // The group is looked up anew from the mime data, since its row may have gone or been rebuilt
    // since the press.
    const QModelIndexList indexes = dragModel->contactsFromMimeData(pressedSelection_.get());
    if (indexes.size() != 1)
        return nullptr;
    ContactListItem *item = dragModel->itemForIndex(indexes.first());
    return item->isGroup() ? item : nullptr;
}

void ContactListDragView::mousePressEvent(QMouseEvent *event)
{
    pressPosition_ = event->position().toPoint();
    pressedSelection_.reset();
    const QModelIndex index = indexAt(pressPosition_);
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    if (index.isValid() && dragModel)
        pressedSelection_.reset(dragModel->mimeData({ realIndex(index) }));
    // Noted before the base handles the press, as that changes the selection.
    pressedIndexWasSelected_
        = event->button() == Qt::LeftButton && index.isValid() && selectionModel()->isSelected(index);
    // A press on empty space drops the selection.
    if (!index.isValid())
        updateCursorMouseHover(QModelIndex(), 0, true);
    if (event->button() == Qt::MiddleButton && index.isValid())
        itemActivated(index);
    pressHandedOn_ = false;
    ContactListView::mousePressEvent(event);
    // In single-click mode, and in the narrow strip at the left edge, the press itself does
    // what a double click does.
    if (event->button() == Qt::LeftButton && (singleClickMode() || pressPosition_.x() < 18) && state() == NoState
        && !handingPressOn_) {
        // This flag lasts until the next press and tells itemClicked() that the row is already
        // activated. The one below holds only during the call and tells itemActivated() to leave a
        // group alone.
        pressHandedOn_ = true;
        handingPressOn_ = true;
        // A group flips when the button comes up, as a drag of it must not flip it.
        const bool expands = expandsOnDoubleClick();
        if (singleClickMode())
            setExpandsOnDoubleClick(false);
        // What the row does when activated may take this view away.
        const QPointer<ContactListDragView> self(this);
        // The base version is called directly, because this class's own double-click handler
        // returns early in just these cases.
        ContactListView::mouseDoubleClickEvent(event);
        if (!self)
            return;
        setExpandsOnDoubleClick(expands);
        handingPressOn_ = false;
    }
}

void ContactListDragView::mouseMoveEvent(QMouseEvent *event)
{
    // Group and account rows are no contacts the model lets go; dragged, they put the
    // rows in order.
    if (pressedSelection_ && (event->buttons() & Qt::LeftButton) && state() != DraggingState
        && (event->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
        // Valid only for an ordinary group or an account; a pressed contact goes on to the base,
        // which starts its usual drag.
        const QModelIndex dragged = reorderedIndex(pressedSelection_.get());
        if (dragged.isValid()) {
            startReorderDrag(dragged);
            event->accept();
            return;
        }
    }
    if (pressedSelection_ || pressedIndexWasSelected_ || !(event->buttons() & Qt::LeftButton)) {
        ContactListView::mouseMoveEvent(event);
        return;
    }
    // Dragging from empty space selects nothing.
    event->accept();
}

void ContactListDragView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint moved = event->position().toPoint() - pressPosition_;
    // Fetched before pressedSelection_ is cleared at the end, as it is read from there.
    ContactListItem *group = pressedGroup();
    // A group flips on release only if the pointer stayed within the drag distance since the
    // press; a longer move was meant as a drag.
    if (group && event->button() == Qt::LeftButton && keyboardModifiers_ == Qt::NoModifier && singleClickMode()
        && moved.manhattanLength() < QApplication::startDragDistance()) {
        toggleExpandState(proxyIndex(realModel()->indexForItem(group)));
        event->accept();
    } else if (event->button() == Qt::LeftButton || !singleClickMode()) {
        // In single-click mode the release of any other button is kept from the base.
        ContactListView::mouseReleaseEvent(event);
    }
    pressPosition_ = QPoint();
    pressedSelection_.reset();
}

void ContactListDragView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (pressedSelection_ && event->button() == Qt::LeftButton && pressedGroup())
        return;
    // The first press of the double click in the strip did all that the double click does.
    if (singleClickMode() || (event->button() == Qt::LeftButton && event->position().x() < 18))
        return;
    // Reached in double-click mode for presses outside the strip: x = 17 is still inside it, x =
    // 18 is not.
    ContactListView::mouseDoubleClickEvent(event);
}

// Activates a row. In single-click mode a group is flipped here instead, unless the call comes
// from a press being handed on, because then mouseReleaseEvent() flips it and doing both would
// undo the change.
void ContactListDragView::itemActivated(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    ContactListItem *item = itemFor(index);
    if (item && item->isGroup() && singleClickMode()) {
        // A click's press leaves the group to its release.
        if (!handingPressOn_)
            toggleExpandState(index);
        return;
    }
    ContactListView::itemActivated(index);
}

// Does nothing in double-click mode. In single-click mode it covers clicks whose press was not
// handed on, such as one that came while the view was not in its idle state.
void ContactListDragView::itemClicked(const QModelIndex &index)
{
    // A click whose press was handed on has activated its row already.
    if (singleClickMode() && !pressHandedOn_)
        itemActivated(index);
}
