/*
 * Runs the window that browses the service-discovery tree of one account. An address and node that
 * are typed, picked or taken from the back and forward lists pass through doDisco, which replaces
 * the tree with one root row; the rows then run their own queries. Private shares one DiscoData
 * with the rows, and through it they reach the task list, info queue, check boxes and connector.
 * Signals from the task list drive the stop button and busy indicator, while signals from the view
 * and connector set the actions for the current row. What the user starts on a row leaves through
 * featureActivated.
 */
#include "discodlg.h"

#include "accountlabel.h"
#include "busywidget.h"
#include "discoitem.h"
#include "discolistitem.h"
#include "discolistview.h"
#include "iconaction.h"
#include "iconwidget.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "status.h"
#include "tasklist.h"
#include "windowhelpers.h"

#include <QtCore/QPointer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString autoItemsOption = QStringLiteral("options.ui.service-discovery.automatically-get-items");
const QString autoInfoOption = QStringLiteral("options.ui.service-discovery.automatically-get-info");
const QString itemsPerPageOption = QStringLiteral("options.ui.service-discovery.items-per-page");

struct DiscoHistoryEntry {
    XMPP::Jid jid;
    QString node;
};

} // namespace

// Holds the widgets, the history and the state the rows share. It is a QObject so that it can
// filter events and so that connections made with it as context end when it is deleted, which
// happens in the dialog's destructor before the child widgets go.
class DiscoDlg::Private : public QObject {
public:
    Private(DiscoDlg *dialog, KivAccount *account, const DiscoRecentLists &recents);
    ~Private() override;

    void buildForm();
    void buildActions();

    void doDiscoUserInput();
    void doDisco(const QString &host, const QString &node = QString(), bool history = true);
    void actionStop();
    void actionRefresh();
    void actionBrowse();
    void actionBack();
    void actionForward();
    void updateBackForward();
    void updateComboBoxes(const XMPP::Jid &jid, const QString &node);
    void itemUpdateStarted();
    void itemUpdateFinished();
    void disableButtons();
    void enableButtons(const XMPP::DiscoItem &item);
    void itemSelected(QTreeWidgetItem *item);
    void itemExpanded(QTreeWidgetItem *item);
    void itemClicked(QTreeWidgetItem *item);
    void itemDoubleclicked(QTreeWidgetItem *item);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void actionActivated(int id);

    DiscoListItem *currentRow() const;
    void go(const DiscoHistoryEntry &entry);
    // Goes to the last place of one history list, keeping the current one on the other.
    void step(QList<DiscoHistoryEntry> &from, QList<DiscoHistoryEntry> &to);

    DiscoDlg *dialog;
    // Turns null by itself when the account is destroyed, so doDisco, step and the dialog's
    // destructor test it before use.
    QPointer<KivAccount> account;
    DiscoRecentLists recents;
    XMPP::Jid jid;
    QString node;
    DiscoData data;
    TaskList taskList;
    DiscoConnector connector;
    DiscoInfoQueue *infoQueue = nullptr;
    QToolBar *toolBar = nullptr;
    IconAction *actBrowse = nullptr, *actRefresh = nullptr, *actStop = nullptr, *actBack = nullptr,
               *actForward = nullptr, *actRegister = nullptr, *actUnregister = nullptr, *actSearch = nullptr,
               *actJoin = nullptr, *actCommand = nullptr, *actVCard = nullptr, *actAdd = nullptr, *actVersion = nullptr;
    // In both lists the place to visit next is at the end; step takes it from there.
    QList<DiscoHistoryEntry> backList;
    QList<DiscoHistoryEntry> forwardList;
    QPointer<BusyWidget> busy;
    int pageSize = 100;
    // Reference texts for the change handlers: doDiscoUserInput stores what was typed, then
    // updateComboBoxes replaces it with the address as the Jid spells it.
    QString lastAddress;
    QString lastNode;

    QComboBox *cbAddress = nullptr;
    QComboBox *cbNode = nullptr;
    QPushButton *pbBrowse = nullptr;
    QLineEdit *leFilter = nullptr;
    QCheckBox *ckAutoItems = nullptr;
    QCheckBox *ckAutoInfo = nullptr;
    IconButton *pbClose = nullptr;
    DiscoListView *listView = nullptr;
    // Kept so that updateComboBoxes can cut the handlers while it refills the boxes; empty until
    // the first browse.
    QList<QMetaObject::Connection> boxConnections;
};

// The order matters: buildForm creates the check boxes and placeholders that later steps use, and
// data must be complete before doDisco makes the first row, because a row uses it in its
// constructor.
DiscoDlg::Private::Private(DiscoDlg *owner, KivAccount *acc, const DiscoRecentLists &lists)
    : QObject(owner)
    , dialog(owner)
    , account(acc)
    , recents(lists)
{
    buildForm();
    data.account = acc;
    data.tasks = &taskList;
    data.connector = &connector;
    infoQueue = new DiscoInfoQueue(this);
    data.infoQueue = infoQueue;
    data.autoItems = ckAutoItems;
    data.autoInfo = ckAutoInfo;
    data.dialog = dialog;
    connect(&taskList, &TaskList::started, this, &Private::itemUpdateStarted);
    connect(&taskList, &TaskList::finished, this, &Private::itemUpdateFinished);
    // A selected row that learns new features reports it here, and itemSelected then sets the
    // buttons again as if the row had just been chosen.
    connect(&connector, &DiscoConnector::itemUpdated, this, &Private::itemSelected);

    // Found by the object name that buildForm gives it; the two strings must stay equal.
    auto *placeholder = dialog->findChild<QTreeWidget *>(QStringLiteral("lv_disco"));
    listView = new DiscoListView(dialog);
    listView->setExpandsOnDoubleClick(false);
    replaceWidgetInLayout(placeholder, listView);
    listView->viewport()->installEventFilter(this);
    listView->installEventFilter(this);
    leFilter->installEventFilter(this);
    connect(listView, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem *current, QTreeWidgetItem *) { itemSelected(current); });
    connect(listView, &QTreeWidget::itemExpanded, this, &Private::itemExpanded);
    connect(listView, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int) { itemClicked(item); });
    connect(listView, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item, int) { itemDoubleclicked(item); });
    connect(leFilter, &QLineEdit::textChanged, listView, &DiscoListView::updateItemsVisibility);

    buildActions();
    disableButtons();
    actStop->setEnabled(false);
    updateBackForward();
}

DiscoDlg::Private::~Private()
{
    // Running tasks go on and delete themselves; their rows are gone with the view.
    taskList.clear();
    infoQueue->clear();
}

void DiscoDlg::Private::buildForm()
{
    dialog->setObjectName(QStringLiteral("Disco"));
    dialog->resize(800, 600);
    dialog->setWindowTitle(tr("Service Discovery"));

    auto *outer = new QVBoxLayout(dialog);
    outer->setObjectName(QStringLiteral("vboxLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *toolBarPlaceholder = new QLabel(tr("ToolBar will be placed here", "Don't translate this string"), dialog);
    toolBarPlaceholder->setObjectName(QStringLiteral("toolBarPlaceholder"));
    outer->addWidget(toolBarPlaceholder);

    auto *inner = new QVBoxLayout;
    inner->setObjectName(QStringLiteral("vboxLayout1"));
    inner->setSpacing(6);
    inner->setContentsMargins(11, 11, 11, 11);
    outer->addLayout(inner);

    auto *addressRow = new QHBoxLayout;
    addressRow->setObjectName(QStringLiteral("hboxLayout"));
    addressRow->setSpacing(6);
    // Address and node are typed or taken from the history; the address gets the wider share.
    const auto editableCombo = [this](const char *name, int stretch, QLabel *label) {
        auto *combo = new QComboBox(dialog);
        combo->setObjectName(QLatin1String(name));
        combo->setEditable(true);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHorizontalStretch(stretch);
        combo->setSizePolicy(policy);
        label->setBuddy(combo);
        return combo;
    };
    auto *addressLabel = new QLabel(tr("&Address:"), dialog);
    addressLabel->setObjectName(QStringLiteral("textLabel1"));
    cbAddress = editableCombo("cb_address", 2, addressLabel);
    auto *nodeLabel = new QLabel(tr("&Node:"), dialog);
    nodeLabel->setObjectName(QStringLiteral("lb_node"));
    cbNode = editableCombo("cb_node", 1, nodeLabel);
    pbBrowse = new QPushButton(tr("&Browse"), dialog);
    pbBrowse->setObjectName(QStringLiteral("pb_browse"));
    // Inside a QDialog a push button is auto-default, so Enter in one of the boxes would click it
    // as well as end the editing, which the change handlers already act on.
    pbBrowse->setAutoDefault(false);
    pbBrowse->setDefault(false);
    addressRow->addWidget(addressLabel);
    addressRow->addWidget(cbAddress);
    addressRow->addWidget(nodeLabel);
    addressRow->addWidget(cbNode);
    addressRow->addWidget(pbBrowse);
    inner->addLayout(addressRow);

    auto *placeholder = new QTreeWidget(dialog);
    placeholder->setObjectName(QStringLiteral("lv_disco"));
    inner->addWidget(placeholder);

    auto *filterRow = new QHBoxLayout;
    filterRow->setObjectName(QStringLiteral("horizontalLayout"));
    filterRow->setSpacing(6);
    auto *filterLabel = new QLabel(tr("Filter by JID:"), dialog);
    filterLabel->setObjectName(QStringLiteral("label"));
    leFilter = new QLineEdit(dialog);
    leFilter->setObjectName(QStringLiteral("le_filter"));
    filterLabel->setBuddy(leFilter);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(leFilter);
    inner->addLayout(filterRow);

    ckAutoItems = new QCheckBox(tr("Auto-browse into objects"), dialog);
    ckAutoItems->setObjectName(QStringLiteral("ck_autoItems"));
    ckAutoItems->setChecked(true);
    inner->addWidget(ckAutoItems);
    ckAutoInfo = new QCheckBox(tr("Automatically get item information"), dialog);
    ckAutoInfo->setObjectName(QStringLiteral("ck_autoInfo"));
    inner->addWidget(ckAutoInfo);

    auto *line = new QFrame(dialog);
    line->setObjectName(QStringLiteral("line3"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    inner->addWidget(line);

    auto *bottomRow = new QHBoxLayout;
    bottomRow->setObjectName(QStringLiteral("hboxLayout1"));
    auto *busyWidget = new BusyWidget(dialog);
    busyWidget->setObjectName(QStringLiteral("busy"));
    busy = busyWidget;
    bottomRow->addWidget(busyWidget);
    bottomRow->addItem(new QSpacerItem(349, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pbClose = new IconButton(dialog);
    pbClose->setObjectName(QStringLiteral("pb_close"));
    pbClose->setText(tr("&Close"));
    pbClose->setAutoDefault(false);
    pbClose->setDefault(false);
    bottomRow->addWidget(pbClose);
    inner->addLayout(bottomRow);
}

void DiscoDlg::Private::buildActions()
{
    auto make = [this](const QString &tip, const char *icon, const QString &text, const char *name) {
        return new IconAction(tip, QLatin1String(icon), text, QKeySequence(), dialog, QLatin1String(name));
    };
    actBrowse = make(tr("Browse"), "kiv/jabber", tr("&Browse"), "act_browse");
    actRefresh = make(tr("Refresh Item"), "kiv/reload", tr("&Refresh Item"), "act_refresh");
    actStop = make(tr("Stop"), "kiv/stop", tr("Sto&p"), "act_stop");
    actBack = make(tr("Back"), "kiv/arrowLeft", tr("&Back"), "act_back");
    actForward = make(tr("Forward"), "kiv/arrowRight", tr("&Forward"), "act_forward");
    actRegister = make(tr("Register"), "kiv/register", tr("&Register"), "act_register");
    actUnregister = make(tr("Unregister"), "kiv/cancel", tr("&Unregister"), "act_unregister");
    actSearch = make(tr("Search"), "kiv/search", tr("&Search"), "act_search");
    actJoin = make(tr("Join"), "kiv/groupChat", tr("&Join"), "act_join");
    actCommand = make(tr("Execute command"), "kiv/command", tr("&Execute command"), "act_command");
    actVCard = make(tr("vCard"), "kiv/vCard", tr("&vCard"), "act_vcard");
    actAdd = make(tr("Add to roster"), "kiv/addContact", tr("&Add to roster"), "act_add");
    actVersion = make(tr("Query version"), "kiv/info", tr("&Query version"), "act_version");

    connect(actBrowse, &QAction::triggered, this, &Private::actionBrowse);
    connect(actRefresh, &QAction::triggered, this, &Private::actionRefresh);
    connect(actStop, &QAction::triggered, this, &Private::actionStop);
    connect(actBack, &QAction::triggered, this, &Private::actionBack);
    connect(actForward, &QAction::triggered, this, &Private::actionForward);
    // Pairs each action with the feature id that actionActivated turns into the name sent with
    // featureActivated. A new feature action needs an entry here, a place in the toolbar and a
    // line in enableButtons.
    const QList<QPair<IconAction *, int>> features { { actRegister, XMPP::Features::FID_Register },
        { actUnregister, XMPP::Features::FID_Gateway }, { actSearch, XMPP::Features::FID_Search },
        { actJoin, XMPP::Features::FID_Groupchat }, { actCommand, XMPP::Features::FID_AHCommand },
        { actVCard, XMPP::Features::FID_VCard }, { actAdd, XMPP::Features::FID_Add },
        { actVersion, XMPP::Features::FID_QueryVersion } };
    for (const auto &feature : features) {
        const int id = feature.second;
        connect(feature.first, &QAction::triggered, this, [this, id] { actionActivated(id); });
    }

    toolBar = new QToolBar(tr("Service Discovery toolbar"), dialog);
    const int iconSize = KivIconset::instance()->system().iconSize();
    if (iconSize > 0)
        toolBar->setIconSize(QSize(iconSize, iconSize));
    toolBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar->addAction(actBack);
    toolBar->addAction(actBrowse);
    toolBar->addAction(actForward);
    toolBar->addSeparator();
    toolBar->addAction(actRefresh);
    toolBar->addAction(actStop);
    toolBar->addSeparator();
    toolBar->addAction(actRegister);
    toolBar->addAction(actUnregister);
    toolBar->addAction(actSearch);
    toolBar->addAction(actJoin);
    toolBar->addSeparator();
    toolBar->addAction(actAdd);
    toolBar->addAction(actVCard);
    toolBar->addAction(actCommand);
    toolBar->addAction(actVersion);
    auto *stretch = new QWidget(toolBar);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar->addWidget(stretch);
    auto *accountLabel = new AccountLabel(toolBar);
    accountLabel->setAccount(account);
    accountLabel->setShowJid(false);
    toolBar->addWidget(accountLabel);
    replaceWidgetInLayout(dialog->findChild<QLabel *>(QStringLiteral("toolBarPlaceholder")), toolBar);
}

// Gives the row the actions work on, or null when nothing is current or the current entry is the
// "more items" one. The type test also guards the cast, since that entry is not a DiscoListItem.
DiscoListItem *DiscoDlg::Private::currentRow() const
{
    QTreeWidgetItem *item = listView->currentItem();
    if (!item || item->type() == DiscoExtraItem::Type)
        return nullptr;
    return static_cast<DiscoListItem *>(item);
}

// The address is stored before browsing. If doDisco then turns back, because the account is
// offline or the address invalid, the address handler sees no difference and does not repeat the
// attempt at the next loss of focus.
void DiscoDlg::Private::doDiscoUserInput()
{
    lastAddress = cbAddress->currentText();
    lastNode = cbNode->currentText().trimmed();
    doDisco(lastAddress, lastNode, true);
}

// Makes host and nodeText the shown place. It turns back with the tree and history unchanged when
// the account is gone, ensureConnected refuses or the address is invalid. The arguments may refer
// to lastAddress and lastNode or come from a row of the old tree, so both are read in full before
// updateComboBoxes and clear replace those.
void DiscoDlg::Private::doDisco(const QString &host, const QString &nodeText, bool history)
{
    if (!account || !account->ensureConnected(dialog))
        return;
    const XMPP::Jid target(host.trimmed());
    if (!target.isValid())
        return;
    const QString targetNode = nodeText.trimmed();

    // Must run while jid and node still hold the old place. Going from A to B appends A to
    // backList and empties forwardList; browsing A again while at A leaves both lists alone. Back
    // and forward pass history as false because step has already moved the entries.
    if (history && (target.full() != jid.full() || targetNode != node)) {
        backList.append({ jid, node });
        forwardList.clear();
    }
    jid = target;
    node = targetNode;
    updateComboBoxes(jid, node);

    actionStop();
    disableButtons();
    updateBackForward();

    listView->clear();
    XMPP::DiscoItem root;
    root.setJid(jid);
    root.setNode(node);
    // The row starts its information query in its constructor; expanding it below makes the view
    // emit itemExpanded, and that handler requests the items.
    auto *rootRow = new DiscoListItem(root, &data, listView);
    rootRow->setHidden(false);
    rootRow->setExpanded(true);
}

// Lets go of the running queries and drops the waiting ones. Queries already sent are not
// cancelled, so their answers can still reach rows that exist.
void DiscoDlg::Private::actionStop()
{
    taskList.clear();
    infoQueue->clear();
}

void DiscoDlg::Private::actionRefresh()
{
    DiscoListItem *row = currentRow();
    if (!row)
        return;
    row->updateItems();
    row->updateInfo();
}

void DiscoDlg::Private::actionBrowse()
{
    DiscoListItem *row = currentRow();
    if (!row)
        return;
    doDisco(row->discoItem().jid().full(), row->discoItem().node(), true);
}

void DiscoDlg::Private::go(const DiscoHistoryEntry &entry)
{
    doDisco(entry.jid.full(), entry.node, false);
}

void DiscoDlg::Private::actionBack()
{
    step(backList, forwardList);
}

void DiscoDlg::Private::actionForward()
{
    step(forwardList, backList);
}

// Moves one place between the lists. With backList [A, B] while at C, actionBack puts C on
// forwardList, takes B and leaves [A]; actionForward then does the reverse.
void DiscoDlg::Private::step(QList<DiscoHistoryEntry> &from, QList<DiscoHistoryEntry> &to)
{
    // Offline, the lists stay as they are: the view would not follow them.
    if (from.isEmpty() || !account || !account->ensureConnected(dialog))
        return;
    to.append({ jid, node });
    const DiscoHistoryEntry entry = from.takeLast();
    go(entry);
}

void DiscoDlg::Private::updateBackForward()
{
    actBack->setEnabled(!backList.isEmpty());
    actForward->setEnabled(!forwardList.isEmpty());
}

// Refills both boxes for the place just accepted. Clearing and adding items changes the current
// index, so the handlers are disconnected first; with them connected, the refill would start a
// browse of whatever entry came up.
void DiscoDlg::Private::updateComboBoxes(const XMPP::Jid &newJid, const QString &newNode)
{
    for (const QMetaObject::Connection &connection : std::as_const(boxConnections))
        disconnect(connection);
    boxConnections.clear();

    if (recents.rememberJid)
        recents.rememberJid(newJid.full());
    cbAddress->clear();
    const QStringList jids = recents.jids ? recents.jids() : QStringList { newJid.full() };
    cbAddress->addItems(jids);
    cbAddress->setEditText(newJid.full());

    if (recents.rememberNode)
        recents.rememberNode(newNode);
    cbNode->clear();
    const QStringList nodes = recents.nodes ? recents.nodes() : QStringList { newNode };
    cbNode->addItems(nodes);
    cbNode->setEditText(newNode);

    // What the boxes show is what was browsed; leaving them unchanged browses nothing.
    lastAddress = newJid.full();
    lastNode = newNode;

    // One change may raise both editingFinished and currentIndexChanged; the second finds the text
    // equal to the stored one and does nothing. A change in either box browses with the texts of
    // both.
    auto addressChanged = [this] {
        if (cbAddress->currentText() != lastAddress)
            doDiscoUserInput();
    };
    auto nodeChanged = [this] {
        if (cbNode->currentText() != lastNode)
            doDiscoUserInput();
    };
    // Connected only here, so before the first accepted browse editing a box starts nothing and
    // the Browse button is the way in.
    boxConnections << connect(cbAddress->lineEdit(), &QLineEdit::editingFinished, this, addressChanged)
                   << connect(cbAddress, &QComboBox::currentIndexChanged, this, addressChanged)
                   << connect(cbNode->lineEdit(), &QLineEdit::editingFinished, this, nodeChanged)
                   << connect(cbNode, &QComboBox::currentIndexChanged, this, nodeChanged);
}

void DiscoDlg::Private::itemUpdateStarted()
{
    actStop->setEnabled(true);
    if (busy)
        busy->start();
}

void DiscoDlg::Private::itemUpdateFinished()
{
    actStop->setEnabled(false);
    if (busy)
        busy->stop();
}

void DiscoDlg::Private::disableButtons()
{
    enableButtons(XMPP::DiscoItem());
}

// Browse, refresh and add need only an address; the others follow the features the entity
// announced, so they may stay off until its information arrives. Back, forward and stop are left
// out, since they do not depend on a row.
void DiscoDlg::Private::enableButtons(const XMPP::DiscoItem &item)
{
    const bool hasJid = !item.jid().isEmpty();
    const XMPP::Features features = item.features();
    actBrowse->setEnabled(hasJid);
    actRefresh->setEnabled(hasJid);
    actAdd->setEnabled(hasJid);
    actRegister->setEnabled(features.canRegister());
    actUnregister->setEnabled(features.canRegister());
    actSearch->setEnabled(features.canSearch());
    actJoin->setEnabled(features.canGroupchat());
    actCommand->setEnabled(features.canCommand());
    actVCard->setEnabled(features.hasVCard());
    actVersion->setEnabled(features.hasVersion());
}

// Runs for a newly current row and again when the selected row reports new data. The cast goes to
// the common base, so the "more items" entry works too: its onSelected does nothing and its empty
// item turns the buttons off.
void DiscoDlg::Private::itemSelected(QTreeWidgetItem *item)
{
    if (!item) {
        disableButtons();
        return;
    }
    auto *row = static_cast<DiscoBaseItem *>(item);
    row->onSelected();
    enableButtons(row->discoItem());
}

// Keeps the tree one level ahead when auto-browse is on: opening a row whose items are known
// fetches the items of its children, and opening one whose items are not yet known fetches those
// first.
void DiscoDlg::Private::itemExpanded(QTreeWidgetItem *item)
{
    if (!item || item->type() == DiscoExtraItem::Type)
        return;
    auto *row = static_cast<DiscoListItem *>(item);
    if (row->hasFetchedItems())
        row->fetchChildrenItems();
    else
        row->updateItems();
    row->setExpanded(true);
}

void DiscoDlg::Private::itemClicked(QTreeWidgetItem *item)
{
    if (item)
        static_cast<DiscoBaseItem *>(item)->onClicked();
}

// Starts the most fitting feature of the row, or just toggles it when there is none. The "more
// items" entry is left out because single clicks already serve it.
void DiscoDlg::Private::itemDoubleclicked(QTreeWidgetItem *item)
{
    if (!item || item->type() == DiscoExtraItem::Type)
        return;
    auto *row = static_cast<DiscoListItem *>(item);
    const XMPP::DiscoItem &record = row->discoItem();
    const XMPP::Features features = record.features();
    // Commands are the starting choice and the first identity can replace it. A "conference" with
    // groupchat becomes a join; a "gateway" offering both commands and registration becomes
    // registration; with no identities the command stays.
    int feature = features.canCommand() ? XMPP::Features::FID_AHCommand : XMPP::Features::FID_None;
    const XMPP::DiscoItem::Identities identities = record.identities();
    if (!identities.isEmpty()) {
        const XMPP::DiscoItem::Identity &first = identities.first();
        if (first.category == QLatin1String("service") && first.type == QLatin1String("jud") && features.canSearch())
            feature = XMPP::Features::FID_Search;
        else if (first.category == QLatin1String("conference") && features.canGroupchat())
            feature = XMPP::Features::FID_Groupchat;
        else if (features.canRegister())
            feature = XMPP::Features::FID_Register;
    }
    if (feature == XMPP::Features::FID_None) {
        // Nothing to start: a double click opens or closes the row, as in any tree.
        row->setExpanded(!row->isExpanded());
        return;
    }
    if (row->isExpanded()) {
        row->setExpanded(false);
    } else if (row->childCount() > 0) {
        if (row->hasFetchedItems())
            row->fetchChildrenItems();
        else
            row->updateItems();
        row->setExpanded(true);
    }
    emit dialog->featureActivated(XMPP::Features::featureForId(feature), record.jid(), record.node());
}

void DiscoDlg::Private::actionActivated(int id)
{
    DiscoListItem *row = currentRow();
    if (!row)
        return;
    emit dialog->featureActivated(XMPP::Features::featureForId(id), row->discoItem().jid(), row->discoItem().node());
}

bool DiscoDlg::Private::eventFilter(QObject *watched, QEvent *event)
{
    // The menu acts on the current row, so it needs one, and it stays away over a "more items"
    // entry. The event is consumed either way.
    if ((watched == listView || watched == listView->viewport()) && event->type() == QEvent::ContextMenu) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // The event may come from either widget, each with its own origin, so the position is
        // mapped from global coordinates to the viewport that itemAt expects.
        const QPoint at = listView->viewport()->mapFromGlobal(menuEvent->globalPos());
        const QTreeWidgetItem *under = listView->itemAt(at);
        if (currentRow() && !(under && under->type() == DiscoExtraItem::Type)) {
            QMenu menu(dialog);
            menu.addAction(actBrowse);
            menu.addAction(actRefresh);
            menu.addAction(actStop);
            menu.addSeparator();
            menu.addAction(actRegister);
            menu.addAction(actUnregister);
            menu.addAction(actSearch);
            menu.addAction(actJoin);
            menu.addSeparator();
            menu.addAction(actAdd);
            menu.addAction(actVCard);
            menu.addAction(actCommand);
            menu.addAction(actVersion);
            menu.exec(menuEvent->globalPos());
        }
        event->accept();
        return true;
    }
    // Escape empties the filter and stops here; passed on, it would reach the dialog and close it.
    if (watched == leFilter && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        leFilter->clear();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Expects a non-null account. Sets up the window from the options and recent lists, then browses
// at once if the account is logged in; otherwise the address and node are only filled in.
DiscoDlg::DiscoDlg(KivAccount *account, const XMPP::Jid &jid, const QString &node, const DiscoRecentLists &recents)
    : QDialog(nullptr,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
            | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    // Closing then frees the dialog, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    d = new Private(this, account, recents);
    OptionsTree *options = KivOptions::instance();
    d->ckAutoItems->setChecked(options->getOption(autoItemsOption, false).toBool());
    d->ckAutoInfo->setChecked(options->getOption(autoInfoOption, true).toBool());
    // Set before the first browse so that doDisco finds the target unchanged and puts no entry on
    // backList.
    d->jid = jid;
    d->node = node;
    account->trackDialog(this, XMPP::Jid());
    // Used as the page length by updateItems: 100 asks for 100 at a time, 5 is raised to 10, and 0
    // or less asks for the list without paging.
    d->pageSize = options->getOption(itemsPerPageOption, 100).toInt();
    d->data.pageSize = d->pageSize;
    setWindowIcon(KivIconset::instance()->transportStatus(QStringLiteral("transport"), XMPP::Status::Online).icon());

    connect(d->pbBrowse, &QPushButton::clicked, d, &Private::doDiscoUserInput);
    connect(d->pbClose, &QPushButton::clicked, this, &QDialog::close);

    const QStringList jids = recents.jids ? recents.jids() : QStringList();
    d->cbAddress->addItems(jids);
    d->cbAddress->setFocus();
    d->cbAddress->setEditText(jid.full());
    const QStringList nodes = recents.nodes ? recents.nodes() : QStringList();
    d->cbNode->addItems(nodes);
    // A node asked for is browsed even when it is not among the recent ones.
    const int nodeIndex = nodes.indexOf(node);
    if (nodeIndex >= 0)
        d->cbNode->setCurrentIndex(nodeIndex);
    else
        d->cbNode->setEditText(node);

    // A window closed behind an account that goes would reach a deleted session.
    connect(account, &QObject::destroyed, this, [this] { delete this; });

    if (account->loggedIn())
        d->doDiscoUserInput();
}

DiscoDlg::~DiscoDlg()
{
    // When the account's own destruction led here, the guarded pointer is already null, because Qt
    // clears it before destroyed is emitted; the account is then not touched.
    if (d->account)
        d->account->untrackDialog(this);
    // Read before d is deleted, since the check boxes are reached through it.
    const bool autoItems = d->ckAutoItems->isChecked();
    const bool autoInfo = d->ckAutoInfo->isChecked();
    delete d;
    KivOptions::instance()->setOption(autoItemsOption, autoItems);
    KivOptions::instance()->setOption(autoInfoOption, autoInfo);
}

// At least one query must be allowed: with a limit of 0 the queue's loop would never start
// anything and waiting rows would stay without information.
void DiscoDlg::setInfoQueryLimit(int limit)
{
    d->infoQueue->setLimit(qMax(1, limit));
}
