/*
 * Fills the discovery tree: each row asks for the information about its entity and for the items
 * below it, and merges the answers into its text, icon and children. Requests begin from setup,
 * selection, expansion or refresh, run as tasks on the account's client, and return to the row
 * through their finished signal. Automatic information requests pass through DiscoInfoQueue, which
 * limits how many run together, while those of the root or the user start directly. Rows share one
 * DiscoData for the options, task list, queue and connector. Long lists arrive in pages, with a
 * "more items" entry asking for the next.
 */
#include "discolistitem.h"

#include "client.h"
#include "discoinfotask.h"
#include "discoitemicon.h"
#include "jt_discoitems.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "status.h"
#include "tasklist.h"

#include <QtCore/QHash>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTreeWidget>

namespace {

// Escaping comes first; the other way round, the inserted line breaks would be escaped as well and
// show up as text.
QString escapedLines(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

// The separator is a bare @, so those inside the parts get a backslash. Without it, address "a@b"
// with node "c" and address "a" with node "b@c" would share the key "a@b@c".
QString discoChildKey(const XMPP::Jid &jid, const QString &node)
{
    QString key = jid.full();
    key.replace(QLatin1Char('@'), QLatin1String("\\@"));
    QString escapedNode = node;
    escapedNode.replace(QLatin1Char('@'), QLatin1String("\\@"));
    return key + QLatin1Char('@') + escapedNode;
}

bool isJud(const XMPP::DiscoItem::Identity &identity)
{
    return identity.category == QLatin1String("service") && identity.type == QLatin1String("jud");
}

bool looksLikeDirectory(const QString &address)
{
    return address.startsWith(QLatin1String("jud.")) || address.startsWith(QLatin1String("users."));
}

// A box that does not hold the caller in a loop of its own: answers keep arriving, and
// the rows they reach may go meanwhile.
void showError(QWidget *parent, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Critical, QObject::tr("Error"), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::RichText);
    box->open();
}

} // namespace

void DiscoInfoQueue::request(DiscoListItem *row)
{
    waiting_.enqueue(row);
    startWaiting();
}

void DiscoInfoQueue::queryEnded()
{
    --inFlight_;
    startWaiting();
}

// Rows dropped here keep infoFetched false, so selecting one later still asks. The count of
// running queries is not reset, because queryEnded still comes for each.
void DiscoInfoQueue::clear()
{
    waiting_.clear();
}

// With a limit of 2 and five waiting rows, two queries start and each one that ends lets in the
// next. Rows deleted meanwhile, or already asked because the user selected them, are skipped
// without using a place.
void DiscoInfoQueue::startWaiting()
{
    while (inFlight_ < limit_ && !waiting_.isEmpty()) {
        DiscoListItem *row = waiting_.dequeue().data();
        if (!row || row->infoFetched || row->infoRunning)
            continue;
        XMPP::Task *task = row->startInfoQuery(true);
        ++inFlight_;
        // Counted until the task itself is gone, whether its row still waits for it or not.
        connect(task, &QObject::destroyed, this, &DiscoInfoQueue::queryEnded, Qt::QueuedConnection);
    }
}

DiscoBaseItem::DiscoBaseItem(QTreeWidgetItem *parent, int type)
    : QTreeWidgetItem(parent, type)
{
}

DiscoBaseItem::DiscoBaseItem(QTreeWidget *parent, int type)
    : QTreeWidgetItem(parent, type)
{
}

const XMPP::DiscoItem &DiscoBaseItem::discoItem() const
{
    static const XMPP::DiscoItem empty;
    return empty;
}

void DiscoBaseItem::onSelected() { }

void DiscoBaseItem::onClicked() { }

// Two ordinary rows compare as in any tree widget. When a "more items" entry takes part its text
// is ignored: the types decide, and the result can be true only in ascending order.
bool DiscoBaseItem::operator<(const QTreeWidgetItem &other) const
{
    if (type() != DiscoExtraItem::Type && other.type() != DiscoExtraItem::Type)
        return QTreeWidgetItem::operator<(other);
    const QTreeWidget *view = treeWidget();
    const Qt::SortOrder order = view ? view->header()->sortIndicatorOrder() : Qt::AscendingOrder;
    return type() < other.type() && order == Qt::AscendingOrder;
}

DiscoExtraItem::DiscoExtraItem(DiscoListItem *owner)
    : DiscoBaseItem(owner, Type)
    , owner_(owner)
{
    setText(0, tr("more items", "Getting more disco items in order page by page"));
    QFont italic = font(0);
    italic.setItalic(true);
    setFont(0, italic);
    setFlags(flags() & ~Qt::ItemIsSelectable);
    setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void DiscoExtraItem::onClicked()
{
    owner_->updateItems(false, true);
}

DiscoListItem::DiscoListItem(const XMPP::DiscoItem &it, DiscoData *d, QTreeWidget *parent)
    : DiscoBaseItem(parent, 0)
    , rootItem(true)
{
    item = it;
    data = d;
    setup();
}

DiscoListItem::DiscoListItem(const XMPP::DiscoItem &it, DiscoData *d, DiscoListItem *parent, bool leaf)
    : DiscoBaseItem(parent, 0)
    , pubsubLeaf(leaf)
{
    item = it;
    data = d;
    setup();
}

DiscoListItem::~DiscoListItem()
{
    // Runs before the base class deletes the children; the entry takes itself out of the row when
    // deleted, so it is not freed twice.
    delete moreEntry;
}

bool DiscoListItem::autoItemsChecked() const
{
    return data->autoItems && data->autoItems->isChecked();
}

// Needs item and data set by the constructor. Merging the item with itself fills in a missing
// name, the columns and the icon.
void DiscoListItem::setup()
{
    mergeItem(item);
    itemsFetched = false;
    infoFetched = false;
    // With auto-browse off nothing has looked for children yet, so the arrow is shown in advance
    // and expanding the row does the asking.
    if (!autoItemsChecked())
        setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    silentInfoErrors = false;
    if (!pubsubLeaf) {
        if (rootItem)
            updateInfo();
        else if (data->autoInfo && data->autoInfo->isChecked())
            data->infoQueue->request(this);
    }
    if (pubsubLeaf)
        setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

const XMPP::DiscoItem &DiscoListItem::discoItem() const
{
    return item;
}

void DiscoListItem::onSelected()
{
    if (!infoFetched && !infoRunning)
        updateInfo();
}

// Lays newly received data over what is known. A filled field replaces the old one, while an empty
// one never erases it, so an items answer without features keeps those an info answer brought. The
// action is the exception and is always taken over.
void DiscoListItem::mergeItem(const XMPP::DiscoItem &it)
{
    if (item.jid().isEmpty() || !it.jid().isEmpty())
        item.setJid(it.jid());
    if (item.node().isEmpty() || !it.node().isEmpty())
        item.setNode(it.node());
    if (item.name().isEmpty() || !it.name().isEmpty())
        item.setName(it.name());
    if (item.name().isEmpty() && !item.jid().isEmpty())
        item.setName(item.jid().full());
    item.setAction(it.action());
    if (item.features().isEmpty() || !it.features().isEmpty())
        item.setFeatures(it.features());
    if (item.identities().isEmpty() || !it.identities().isEmpty())
        item.setIdentities(it.identities());

    const QString bare = item.jid().bare();
    // Hosts named like a user directory get the search feature and identity even if they did not
    // announce them, so search is offered for them and automatic item fetching can pass them by.
    // The new identity replaces the whole list.
    if (looksLikeDirectory(bare)) {
        XMPP::Features features = item.features();
        if (!features.test(QStringLiteral("jabber:iq:search"))) {
            features.addFeature(QStringLiteral("jabber:iq:search"));
            item.setFeatures(features);
        }
        const XMPP::DiscoItem::Identities identities = item.identities();
        if (std::none_of(identities.cbegin(), identities.cend(), isJud)) {
            XMPP::DiscoItem::Identity jud;
            jud.category = QStringLiteral("service");
            jud.type = QStringLiteral("jud");
            item.setIdentities({ jud });
        }
    }

    setText(0, item.name().simplified());
    setText(1, item.jid().full());
    setText(2, item.node().simplified());

    DiscoIcon icon;
    const XMPP::DiscoItem::Identities identities = item.identities();
    if (!identities.isEmpty() && !identities.first().category.isEmpty())
        icon = discoItemIcon(
            data->account, item.jid(), identities.first().category, identities.first().type, XMPP::Status::Online);
    if (icon.isNull())
        icon.icon = KivIconset::instance()->statusForJid(item.jid(), XMPP::Status::Online).icon();
    setIcon(0, icon.icon);

    // Emitted last, when item, text and icon agree, so that the dialog sets its buttons from the
    // merged features.
    if (isSelected())
        emit data->connector->itemUpdated(this);
}

void DiscoListItem::updateInfo()
{
    if (pubsubLeaf)
        return;
    startInfoQuery(false);
}

XMPP::Task *DiscoListItem::startInfoQuery(bool automatic)
{
    auto *task = new XMPP::DiscoInfoTask(data->account->client()->rootTask());
    task->setAllowCache(false);
    connect(task, &XMPP::Task::finished, this, &DiscoListItem::discoInfoFinished);
    task->get(item.jid(), item.node());
    silentInfoErrors = automatic;
    infoRunning = true;
    task->go(true);
    data->tasks->append(task);
    return task;
}

void DiscoListItem::discoInfoFinished()
{
    auto *task = qobject_cast<XMPP::DiscoInfoTask *>(sender());
    if (!task)
        return;
    infoRunning = false;
    if (task->success()) {
        mergeItem(task->item());
        if (rootItem && isHidden())
            setHidden(false);
    } else {
        setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
        // Only these codes change the icon; after other failures the old one stays. The error text
        // is kept for the tooltip in both cases.
        static const QList<int> errorIconCodes { 400, 404, 405, 409, 500, 501, 503, 504 };
        if (errorIconCodes.contains(task->statusCode())) {
            DiscoIcon icon;
            const XMPP::DiscoItem::Identities identities = item.identities();
            if (!identities.isEmpty() && !identities.first().category.isEmpty())
                icon = discoItemIcon(data->account, item.jid(), identities.first().category, identities.first().type,
                    StatusPresenceError);
            if (icon.isNull())
                icon.icon = KivIconset::instance()->statusForJid(item.jid(), StatusPresenceError).icon();
            setIcon(0, icon.icon);
        }
        // Escaped here once, so toolTipText and the message box insert it as it is.
        errorText = escapedLines(task->statusString());
        if (!silentInfoErrors)
            showError(data->dialog,
                tr("There was an error getting item's info for <b>%1</b>.<br>Reason: %2")
                    .arg(item.jid().full().toHtmlEscaped(), errorText));
    }
    silentInfoErrors = false;
    infoFetched = true;
}

// A true parentAutoItems marks a fetch made ahead by the parent row: it is silent, and skips rows
// already fetched and user directories. A request by the user goes through in all these cases.
void DiscoListItem::updateItems(bool parentAutoItems, bool more)
{
    if (pubsubLeaf)
        return;
    if (parentAutoItems) {
        if (itemsFetched)
            return;
        const XMPP::DiscoItem::Identities identities = item.identities();
        if (!identities.isEmpty() && isJud(identities.first()))
            return;
        if (item.jid().node().isEmpty() && looksLikeDirectory(item.jid().domain()))
            return;
    }
    // Stops automatic browsing one level down. Opening A fetches its items, their arrival fetches
    // those of each child B, and B's arrival goes no further until B is opened.
    fetchChildrenOnArrival = !parentAutoItems && autoItemsChecked();
    silentItemsErrors = parentAutoItems;

    auto *task = new XMPP::JT_DiscoItems(data->account->client()->rootTask());
    connect(task, &XMPP::Task::finished, this, &DiscoListItem::discoItemsFinished);
    if (data->pageSize > 0) {
        pager.setMax(qMax(10, data->pageSize));
        if (more)
            pager.getNext();
        else
            pager.getFirst();
        task->includeSubsetQuery(pager);
    }
    task->get(item.jid(), item.node());
    task->go(true);
    data->tasks->append(task);
}

void DiscoListItem::discoItemsFinished()
{
    auto *task = qobject_cast<XMPP::JT_DiscoItems *>(sender());
    if (!task)
        return;
    if (task->success()) {
        // The pager has to take in the answer first, since applyItemsPage asks it whether this was
        // the last page.
        task->extractSubsetInfo(pager);
        applyItemsPage(task->items());
    } else if (!silentItemsErrors) {
        showError(data->dialog,
            tr("There was an error getting items for <b>%1</b>.<br>Reason: %2")
                .arg(item.jid().full().toHtmlEscaped(), escapedLines(task->statusString())));
    }
    // Set after a failure as well, so automatic fetching does not try again.
    itemsFetched = true;
}

void DiscoListItem::applyItemsPage(const QList<XMPP::DiscoItem> &items)
{
    QTreeWidget *view = treeWidget();
    // Painting is off until the end, so an early return below would leave the view frozen.
    if (view)
        view->setUpdatesEnabled(false);

    QHash<QString, DiscoListItem *> known;
    // Without a "more items" entry the answer is matched against the present children: with rows a
    // and b and an answer of b and c, b is updated, c is created and a is deleted. With the entry,
    // known stays empty, so the page is only added.
    if (!moreEntry) {
        for (int i = 0; i < childCount(); ++i) {
            if (child(i)->type() == DiscoExtraItem::Type)
                continue;
            auto *row = static_cast<DiscoListItem *>(child(i));
            known.insert(discoChildKey(row->item.jid(), row->item.node()), row);
        }
    }

    const XMPP::DiscoItem::Identities identities = item.identities();
    const bool pubsubService = std::any_of(identities.cbegin(), identities.cend(),
        [](const XMPP::DiscoItem::Identity &identity) { return identity.category == QLatin1String("pubsub"); });

    for (const XMPP::DiscoItem &received : items) {
        const QString key = discoChildKey(received.jid(), received.node());
        if (DiscoListItem *existing = known.take(key)) {
            existing->mergeItem(received);
            continue;
        }
        // Owned by this row as its tree child. An item without a node under a pubsub service that
        // is not the root becomes a leaf, which sends no queries.
        new DiscoListItem(received, data, this, !rootItem && pubsubService && received.node().isEmpty());
    }
    qDeleteAll(known);

    if (!pager.isValid() || pager.isLast()) {
        // The entry the user just clicked goes: no other row becomes current in its place.
        if (view && moreEntry && view->currentItem() == moreEntry)
            view->setCurrentItem(nullptr);
        delete moreEntry;
        moreEntry = nullptr;
    } else if (!moreEntry && childCount() > 0) {
        moreEntry = new DiscoExtraItem(this);
    }

    if (fetchChildrenOnArrival && isExpanded())
        fetchChildrenItems();
    if (childCount() == 0)
        setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    if (rootItem && isHidden())
        setHidden(false);

    if (view)
        view->setUpdatesEnabled(true);
}

void DiscoListItem::fetchChildrenItems()
{
    if (!autoItemsChecked())
        return;
    for (int i = 0; i < childCount(); ++i) {
        if (child(i)->type() == DiscoExtraItem::Type)
            continue;
        // Silent, and ends at once for children already fetched, so repeated expanding costs no
        // queries for them.
        static_cast<DiscoListItem *>(child(i))->updateItems(true, false);
    }
}

QString DiscoListItem::toolTipText() const
{
    QString text = QStringLiteral("<qt><nobr>");
    const QString fullJid = item.jid().full();
    // mergeItem uses the address as the name when there is none; this keeps it from being printed
    // twice.
    if (item.name() != fullJid)
        text += item.name().toHtmlEscaped() + QLatin1Char(' ');
    text += QLatin1String("&lt;") + fullJid.toHtmlEscaped() + QLatin1String("&gt;");
    if (!item.node().isEmpty())
        text += QStringLiteral(" (%1 \"%2\")").arg(tr("Node"), item.node().toHtmlEscaped());
    text += QLatin1String("</nobr>");

    const XMPP::DiscoItem::Identities identities = item.identities();
    const QStringList features = item.features().list();
    if (!identities.isEmpty() || !features.isEmpty())
        text += QLatin1String("<br>\n");
    if (!identities.isEmpty()) {
        text += QStringLiteral("<br>\n<b>%1</b>\n").arg(tr("Identities:"));
        for (const XMPP::DiscoItem::Identity &identity : identities) {
            text += QLatin1String("<br>");
            const DiscoIcon icon
                = discoItemIcon(data->account, item.jid(), identity.category, identity.type, XMPP::Status::Online);
            if (!icon.name.isEmpty())
                text += QStringLiteral("<icon name=\"%1\"> ").arg(icon.name.toHtmlEscaped());
            text += identity.name.toHtmlEscaped();
            text += QStringLiteral(" (%1 \"%2\"; %3 \"%4\")\n")
                        .arg(tr("Category"), identity.category.toHtmlEscaped(), tr("Type"),
                            identity.type.toHtmlEscaped());
        }
        if (!features.isEmpty())
            text += QLatin1String("<br>\n");
    }
    if (!features.isEmpty()) {
        text += QStringLiteral("<br>\n<b>%1</b>\n").arg(tr("Features:"));
        for (const QString &feature : features) {
            text += QLatin1String("\n<br>");
            const XMPP::Features one(feature);
            // Features with a known id show their name with the raw string behind it; others have
            // just the raw string.
            if (one.id() > 0)
                text += one.name().toHtmlEscaped() + QLatin1String(" (") + feature.toHtmlEscaped() + QLatin1Char(')');
            else
                text += feature.toHtmlEscaped();
        }
    }
    if (!errorText.isEmpty())
        text += QStringLiteral("<br>\n<br>\n<b>%1</b>\n").arg(tr("Error:")) + errorText;
    text += QLatin1String("</qt>");
    return text;
}
