#pragma once

#include "contactlistdragview.h"

class ContactListViewDelegate;
class KivAccount;
namespace XMPP {
class Jid;
}

// The main window's contact list: paints rows with its own delegate, sends local files
// dropped on a contact to that contact and can fit its window to its rows.
class KivContactListView : public ContactListDragView {
    Q_OBJECT
public:
    explicit KivContactListView(QWidget *parent = nullptr);
    ~KivContactListView() override;

    void setModel(QAbstractItemModel *model) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void setAutoResizeEnabled(bool enabled);
    bool autoResizeEnabled() const;
    ContactListViewDelegate *delegate() const;

signals:
    // Local files dropped on a contact, as canonical paths in drop order.
    void sendFiles(KivAccount *account, const XMPP::Jid &jid, const QStringList &paths);

public slots:
    void alertContacts(const QModelIndexList &indexes);
    void animateContacts(const QModelIndexList &indexes, bool started);
    void optionChanged(const QString &option);

protected:
    void showToolTip(const QModelIndex &index, const QPoint &globalPos) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    int rowsHeight(const QModelIndex &parent) const;

private:
    // Local files over a contact: the row becomes current and the drag is taken.
    bool takeFileDrag(QDragMoveEvent *event);
    class Private;
    Private *d = nullptr;
};
