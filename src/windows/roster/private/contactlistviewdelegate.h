#pragma once

#include <QtWidgets/QItemDelegate>

class QAbstractItemView;

// Paints the rows of the roster views, sizes them from one layout computed per change of
// options, serves the rename editor and repaints alerting and animating rows on timers.
class ContactListViewDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit ContactListViewDelegate(QAbstractItemView *view);
    ~ContactListViewDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // A row of the view whose alerting role may have changed.
    void alertContact(const QModelIndex &index);
    void animateContacts(const QModelIndexList &indexes, bool started);
    void recomputeGeometry();

    // Timers run only while rows need them; tests look.
    bool alertTimerActive() const;
    bool animationTimerActive() const;
    int alertingRowCount() const;

    class Private;

signals:
    void geometryUpdated();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    Private *d;
};
