/*
 * Lets the user select, remove, drag and drop contacts in the roster view. The view works on proxy
 * indexes while the drag model works on its own, so selections are mapped with realIndexes on the
 * way in and proxyIndexes on the way back. A selection travels as mime data, which serves saving,
 * restoring and removing alike. For drops, canDrop decides about the row and applyDropAction about
 * the action, and both must agree before the model is asked to change anything.
 */
#include "contactlistdragview.h"

#include "contactlistdragmodel.h"
#include "contactlistitem.h"
#include "kivcontact.h"
#include "kivoptions.h"
#include "slowcalltimer.h"
#include "textformat.h"

#include <QtGui/QAction>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

ContactListDragView::ContactListDragView(QWidget *parent)
    : ContactListView(parent)
    , removeAction_(new QAction(this))
{
    removeAction_->setObjectName(QStringLiteral("act_remove"));
    // Read once, when the view is built.
    removeAction_->setShortcut(QKeySequence(
        KivOptions::instance()
            ->getOption(QStringLiteral("options.shortcuts.contactlist.delete"), QStringLiteral("Shift+Del"))
            .toString()));
    connect(removeAction_, &QAction::triggered, this, &ContactListDragView::removeSelection);
    // A shortcut works only for an action that has been added to a widget, so creating it with a
    // parent is not enough.
    addAction(removeAction_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    // The default question is a modal message box; setRemovalConfirmation can replace it, for
    // example to answer without a window. Anything but the Delete button, including closing the
    // box, counts as no.
    confirmation_ = [this](const QStringList &lines) {
        QMessageBox box(QMessageBox::Warning, tr("Deleting contacts"),
            tr("This will permanently remove<br>%1<br>from your contact list.").arg(lines.join(QStringLiteral(", "))),
            QMessageBox::Yes | QMessageBox::Cancel, this);
        box.button(QMessageBox::Yes)->setText(tr("Delete"));
        return box.exec() == QMessageBox::Yes;
    };
}

ContactListDragView::~ContactListDragView() = default;

// Returns null when nothing is selected or when the model is not a drag model with a contact list.
// Otherwise the caller owns the result; removeSelection keeps it in a unique_ptr.
QMimeData *ContactListDragView::currentSelection() const
{
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    const QModelIndexList selected = selectedIndexes();
    if (!dragModel || !dragModel->contactList() || selected.isEmpty())
        return nullptr;
    return dragModel->mimeData(realIndexes(selected));
}

// Clears the selection even when the argument is null or matches no row, so the old selection
// never remains.
void ContactListDragView::restoreSelection(QMimeData *selection)
{
    // Painting is held back so that the cleared state in between is not shown; every path must
    // reach the matching call at the end.
    setUpdatesEnabled(false);
    clearSelection();
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    if (selection && dragModel) {
        const QModelIndexList indexes = proxyIndexes(dragModel->contactsFromMimeData(selection));
        if (!indexes.isEmpty()) {
            // Has to come before the loop: making an index current also replaces the selection,
            // and would drop the rows selected so far.
            setCurrentIndex(indexes.first());
            for (const QModelIndex &index : indexes)
                selectionModel()->select(index, QItemSelectionModel::Select);
        }
    }
    setUpdatesEnabled(true);
}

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
    // Groups are expanded to their contacts, and items of other kinds, such as accounts, add
    // nothing. With contact A selected together with a group holding A and B, the list becomes A,
    // B.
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
        // Such contacts are left out of the question but stay in the list to be removed. If the
        // selection holds nothing else, lines is empty and the removal goes ahead without asking.
        if (contact->isPrivate() || !contact->inList())
            continue;
        const QString jid = contact->jid().full();
        // A contact named Ann with address J reads "Ann (J)"; one whose name equals its address
        // shows the address once. Both values go into a single arg call, so a percent sequence in
        // a name is not taken for a placeholder.
        const QString label = contact->name() == jid ? jid : QStringLiteral("%1 (%2)").arg(contact->name(), jid);
        // The question is shown as rich text, so markup characters in a name must be escaped.
        lines.append(QStringLiteral("<b>%1</b>").arg(TextFormat::escapeHtml(label)));
    }
    if (!lines.isEmpty() && !confirmation_(lines))
        return;
    // Removing may destroy contacts and with them rows; guard every pointer.
    QList<QPointer<KivContact>> guarded;
    for (KivContact *contact : contacts)
        guarded.append(contact);
    for (const QPointer<KivContact> &contact : guarded) {
        if (contact)
            contact->remove();
    }
}

bool ContactListDragView::canDrop(const QMimeData *data, const QModelIndex &index) const
{
    if (!index.isValid())
        return false;
    auto *dragModel = qobject_cast<ContactListDragModel *>(realModel());
    ContactListModelSelection selection(data);
    if (!dragModel || !selection.haveRosterSelection())
        return false;
    // Only contacts are dropped onto rows; reordering groups and accounts changes nothing.
    return !selection.contacts().isEmpty() && dragModel->acceptsDropAt(data, realIndex(index));
}

// Without a modifier key a drop is a move, and it is refused if the source does not offer moving.
// With a modifier the action Qt proposes for it is used.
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
    // The base class comes first so that the decision below is the one that stands. No row is
    // checked yet, because an ignored enter event would keep the move events from arriving.
    ContactListView::dragEnterEvent(event);
    if (applyDropAction(event))
        event->accept();
    else
        event->ignore();
}

void ContactListDragView::dragMoveEvent(QDragMoveEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The action is set only after the row has been found suitable, so a refused event keeps its
    // own.
    if (canDrop(event->mimeData(), index) && applyDropAction(event)) {
        event->accept();
    } else {
        event->ignore();
    }
    viewport()->update();
}

void ContactListDragView::dropEvent(QDropEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    bool done = false;
    // Row and column -1 mean a drop onto the index itself rather than between rows. The proxy
    // index is passed here because model() is the proxy side.
    if (canDrop(event->mimeData(), index) && applyDropAction(event))
        done = model()->dropMimeData(event->mimeData(), event->dropAction(), -1, -1, index);
    // A drop that changed nothing is not reported as done, so the source keeps its rows.
    if (done)
        event->accept();
    else
        event->ignore();
    // The base class's dropEvent is not called, so the view has to leave its dragging state here.
    setState(NoState);
    viewport()->update();
}
