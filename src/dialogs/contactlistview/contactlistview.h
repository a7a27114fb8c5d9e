#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QTreeView>

#include <functional>

class ContactListItem;
class ContactListModel;
class KivContact;
class QLineEdit;
class QMenu;

// A tree view that remembers where the pointer is.
class HoverableTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit HoverableTreeView(QWidget *parent = nullptr);
    QPoint mousePosition() const { return mousePosition_; }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QPoint mousePosition_;
};

// The base of every roster view: works on the real model index behind the proxies,
// keeps expanded states in the model, renames in place and owns the selection's menu.
class ContactListView : public HoverableTreeView {
    Q_OBJECT
public:
    // Builds the context menu of an account, group or contact row; the menus live above the model.
    using ContextMenuFactory = std::function<QMenu *(ContactListItem *item, ContactListModel *model)>;

    explicit ContactListView(QWidget *parent = nullptr);
    ~ContactListView() override;

    void setContextMenuFactory(const ContextMenuFactory &factory) { contextMenuFactory_ = factory; }

    void setModel(QAbstractItemModel *model) override;

    QModelIndex realIndex(const QModelIndex &index) const;
    QModelIndex proxyIndex(const QModelIndex &index) const;
    QModelIndexList realIndexes(const QModelIndexList &indexes) const;
    QModelIndexList proxyIndexes(const QModelIndexList &indexes) const;
    ContactListModel *realModel() const;
    ContactListItem *itemFor(const QModelIndex &index) const;
    void toggleExpandState(const QModelIndex &index);
    void setEditingIndex(const QModelIndex &index, bool editing);
    // The rename editor open on the current row, if any.
    QLineEdit *currentEditor() const;
    QMenu *contextMenu() const;
    void setPickMode(int mode) { pickMode_ = mode; }
    bool contextMenuActive() const { return contextMenuActive_; }

signals:
    void realExpanded(const QModelIndex &index);
    void realCollapsed(const QModelIndex &index);
    void modelItemsUpdated();
    void contactSelected(KivContact *contact);

public slots:
    virtual void rename();
    virtual void itemActivated(const QModelIndex &index);
    virtual void showOfflineChanged();
    void updateGroupExpandedState();

protected:
    virtual void showToolTip(const QModelIndex &index, const QPoint &globalPos);
    virtual QMenu *createContextMenuFor(ContactListItem *item) const;
    virtual void updateContextMenu();
    virtual void addContextMenuActions();
    virtual void removeContextMenuActions();
    virtual void addContextMenuAction(QAction *action);
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

public:
    bool isEditingState() const { return state() == QAbstractItemView::EditingState; }

private:
    void restoreExpanded(const QModelIndex &parent);

    ContextMenuFactory contextMenuFactory_;
    QPointer<QMenu> contextMenu_;
    bool contextMenuActive_ = false;
    int pickMode_ = 0;
};
