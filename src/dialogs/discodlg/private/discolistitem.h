#pragma once

#include "discoitem.h"
#include "resultsetpager.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QQueue>
#include <QtWidgets/QTreeWidgetItem>

class DiscoListItem;
class KivAccount;
class QCheckBox;
class QTreeWidget;
class TaskList;

namespace XMPP {
class Task;
} // namespace XMPP

// Tells the dialog that a row's record changed.
class DiscoConnector : public QObject {
    Q_OBJECT
signals:
    void itemUpdated(QTreeWidgetItem *item);
};

// Rows ask for their information automatically through this queue, so that a long page
// never has more than a few queries in flight at once.
class DiscoInfoQueue : public QObject {
    Q_OBJECT
public:
    explicit DiscoInfoQueue(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    void setLimit(int limit) { limit_ = limit; }
    int limit() const { return limit_; }
    void request(DiscoListItem *row);
    // A query of the queue ended (or was forgotten): start the next waiting one.
    void queryEnded();
    void clear();
    int inFlight() const { return inFlight_; }
    int waiting() const { return waiting_.size(); }

private:
    void startWaiting();

    QQueue<QPointer<DiscoListItem>> waiting_;
    int inFlight_ = 0;
    int limit_ = 8;
};

// What every row of one dialog shares; the dialog owns it.
struct DiscoData {
    KivAccount *account = nullptr;
    TaskList *tasks = nullptr;
    DiscoConnector *connector = nullptr;
    DiscoInfoQueue *infoQueue = nullptr;
    // The dialog's "Auto-browse into objects" and "Automatically get item information".
    QCheckBox *autoItems = nullptr;
    QCheckBox *autoInfo = nullptr;
    int pageSize = 100;
    QWidget *dialog = nullptr;
};

class DiscoBaseItem : public QObject, public QTreeWidgetItem {
    Q_OBJECT
public:
    DiscoBaseItem(QTreeWidgetItem *parent, int type);
    DiscoBaseItem(QTreeWidget *parent, int type);

    virtual const XMPP::DiscoItem &discoItem() const;
    virtual void onSelected();
    virtual void onClicked();

    bool operator<(const QTreeWidgetItem &other) const override;
};

// The "more items" row under a paged listing.
class DiscoExtraItem : public DiscoBaseItem {
    Q_OBJECT
public:
    enum { Type = QTreeWidgetItem::UserType };
    explicit DiscoExtraItem(DiscoListItem *owner);

    void onClicked() override;

private:
    DiscoListItem *owner_;
};

// One entity (a JID with an optional node) of the tree.
class DiscoListItem : public DiscoBaseItem {
    Q_OBJECT
public:
    DiscoListItem(const XMPP::DiscoItem &item, DiscoData *data, QTreeWidget *parent);
    DiscoListItem(const XMPP::DiscoItem &item, DiscoData *data, DiscoListItem *parent, bool pubsubLeaf);
    ~DiscoListItem() override;

    const XMPP::DiscoItem &discoItem() const override;
    void onSelected() override;

    void mergeItem(const XMPP::DiscoItem &it);
    void fetchChildrenItems();
    void applyItemsPage(const QList<XMPP::DiscoItem> &items);

    bool isRoot() const { return rootItem; }
    bool isPubsubLeaf() const { return pubsubLeaf; }
    bool hasFetchedItems() const { return itemsFetched; }
    bool hasFetchedInfo() const { return infoFetched; }
    DiscoExtraItem *moreItemsEntry() const { return moreEntry; }
    // The tool tip's rich text.
    QString toolTipText() const;

public slots:
    void updateInfo();
    void updateItems(bool parentAutoItems = false, bool more = false);
    QString getErrorInfo() const { return errorText; }

private slots:
    void discoInfoFinished();
    void discoItemsFinished();

private:
    friend class DiscoInfoQueue;
    void setup();
    XMPP::Task *startInfoQuery(bool automatic);
    bool autoItemsChecked() const;

    XMPP::DiscoItem item;
    DiscoData *data = nullptr;
    bool rootItem = false;
    bool itemsFetched = false;
    bool infoFetched = false;
    bool fetchChildrenOnArrival = false;
    bool silentInfoErrors = false;
    // The pending items request came from the parent's automatic fetch: its error shows no box.
    bool silentItemsErrors = false;
    bool pubsubLeaf = false;
    // An info query of this row is running.
    bool infoRunning = false;
    QString errorText;
    DiscoExtraItem *moreEntry = nullptr;
    XMPP::ResultSetPager pager;
};
