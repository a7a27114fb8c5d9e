#pragma once

#include "contactlistview.h"

#include <functional>

class QAction;
class QMimeData;

// The roster view worked with the mouse: extended selection, removal of the selection,
// dragging rows and dropping roster selections onto rows.
class ContactListDragView : public ContactListView {
    Q_OBJECT
public:
    // Asked with the lines naming the roster contacts about to be removed; true removes them.
    using RemovalConfirmation = std::function<bool(const QStringList &lines)>;

    explicit ContactListDragView(QWidget *parent = nullptr);
    ~ContactListDragView() override;

    QMimeData *currentSelection() const;
    void restoreSelection(QMimeData *selection);
    void setRemovalConfirmation(const RemovalConfirmation &confirmation) { confirmation_ = confirmation; }
    QAction *removeAction() const { return removeAction_; }

public slots:
    void removeSelection();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool canDrop(const QMimeData *data, const QModelIndex &index) const;
    bool applyDropAction(QDropEvent *event) const;

    QAction *removeAction_;
    RemovalConfirmation confirmation_;
};
