#pragma once

#include "contactlistview.h"

#include <functional>
#include <memory>

class QAction;
class QMimeData;

// The roster view worked with the mouse: extended selection, removal of the selection,
// dragging rows and dropping roster selections onto rows; a rename in place goes on
// through changes of the model that take its row away for a moment.
class ContactListDragView : public ContactListView {
    Q_OBJECT
public:
    // Asked with the lines naming the roster contacts about to be removed; true removes them.
    using RemovalConfirmation = std::function<bool(const QStringList &lines)>;

    explicit ContactListDragView(QWidget *parent = nullptr);
    ~ContactListDragView() override;

    using QAbstractItemView::edit;
    void setModel(QAbstractItemModel *model) override;
    // Installs the delegate in place of the current one (which goes) and follows the end
    // of its editors.
    void setItemDelegate(QAbstractItemDelegate *delegate);
    QMimeData *currentSelection() const;
    void restoreSelection(QMimeData *selection);
    void setRemovalConfirmation(const RemovalConfirmation &confirmation) { confirmation_ = confirmation; }
    QAction *removeAction() const { return removeAction_; }
    // The frame drawn while a drag hovers over a row the drop would go to.
    QRect dropIndicatorRect() const { return dropIndicatorRect_; }

public slots:
    void toolTipEntered(KivContact *contact, QMimeData *contactSelection);
    void toolTipHidden(KivContact *contact, QMimeData *contactSelection);
    void modelChanged();
    void finishedEditing();
    void removeSelection();
    void itemActivated(const QModelIndex &index) override;
    void itemClicked(const QModelIndex &index);
    void updateCursorMouseHover(const QModelIndex &index);
    void updateCursorMouseHover();
    virtual void scrollbarValueChanged();

protected:
    virtual bool keepsCursor() const;
    QMenu *createContextMenuFor(ContactListItem *item) const override;
    void addContextMenuAction(QAction *action) override;
    virtual bool updateCursorMouseHover(const QModelIndex &index, int mode, bool force);
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void showToolTip(const QModelIndex &index, const QPoint &globalPos) override;
    // Follows the tip just shown for the row: the pointer entering it reaches
    // toolTipEntered, its hiding toolTipHidden.
    void watchToolTip(const QModelIndex &index);
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Where a drop of the data at the row under the pointer goes; for a reorder drag
    // (one group or account alone) also the sibling row it lands above or below.
    DropIndicatorPosition dropPosition(
        const QMimeData *data, const QModelIndex &index, const QPoint &position, QModelIndex *target) const;
    QModelIndex reorderedIndex(const QMimeData *data) const;
    QModelIndex reorderTarget(const QModelIndex &dragged, const QModelIndex &index) const;
    void startReorderDrag(const QModelIndex &dragged);
    bool reorderDrop(const QMimeData *data, const QModelIndex &target, DropIndicatorPosition position);
    bool canDrop(const QMimeData *data, const QModelIndex &index) const;
    bool applyDropAction(QDropEvent *event) const;
    bool manySelectedOrModified() const;
    bool singleClickMode() const;
    ContactListItem *pressedGroup() const;
    QRect blockRect(const QModelIndex &index) const;
    void connectEditorEnd(QAbstractItemDelegate *delegate);
    ContactListItem *keptEditItem() const;
    bool reopenKeptEdit();
    void resumeKeptEdit();
    void finishRelayout();

    QAction *removeAction_;
    RemovalConfirmation confirmation_;
    QRect dropIndicatorRect_;
    Qt::KeyboardModifiers keyboardModifiers_;
    std::unique_ptr<QMimeData> pressedSelection_;
    QPoint pressPosition_;
    bool pressedIndexWasSelected_ = false;
    bool editing_ = false;
    bool relayoutPending_ = false;
    // The rename the model's change closed, with what it needs to find its row again.
    struct KeptEdit;
    std::unique_ptr<KeptEdit> keptEdit_;
    // The press of the click under way was handed to the double-click handling, which
    // activated its row.
    bool pressHandedOn_ = false;
    bool handingPressOn_ = false;
    QPointer<QObject> toolTipWatcher_;
};
