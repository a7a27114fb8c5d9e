/*
 * Shows the message history of one contact, or of all, beside a tree of contacts, a calendar and a
 * search field. Picking a row sets the current account and JID. Every page request then goes
 * through startRequest, which disables the window, to the display proxy, whose updated signal runs
 * viewUpdated and enables it again. Searches go to the search proxy, which reports back through
 * found and can ask for a request of its own. The account may go while the window stays, so it is
 * held weakly.
 */
#include "historydlg.h"

#include "busywidget.h"
#include "displayproxy.h"
#include "edb.h"
#include "historyaccounts.h"
#include "historycontactlistmodel.h"
#include "historyevent.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "kivtextview.h"
#include "searchproxy.h"
#include "shortcutmanager.h"
#include "userlistitem.h"
#include "windowhelpers.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSizeGrip>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

namespace {

// A message colour the options do not give, or give as no colour, is the default one; the
// name goes into the page's markup, so only a colour's own name does.
QString messageColor(const OptionsTree *options, const QString &option, const QString &fallback)
{
    const QColor color = options->getOption(option, fallback).value<QColor>();
    return color.isValid() ? color.name() : fallback;
}

QIcon namedIcon(const QString &name)
{
    const KivIcon *icon = IconsetFactory::iconPtr(name);
    return icon ? icon->icon() : QIcon();
}

} // namespace

class HistoryDlg::Private {
public:
    // Empty while All contacts is shown. openSelectedContact sets it together with the account.
    XMPP::Jid jid;
    // Null once the account is deleted, for All contacts of All accounts, and for history whose
    // account the list no longer has.
    QPointer<KivAccount> account;
    KivContactList *contactList = nullptr;
    EDB *store = nullptr;
    bool autoCopyText = false;
    // Where the window was opened, for the account's history action to find it again.
    QString trackedAccountId;
    XMPP::Jid trackedJid;
};

// The window's widgets, with the object names the rest of the program and the tests use.
class HistoryDlg::Ui {
public:
    void setup(HistoryDlg *window)
    {
        window->setObjectName(QStringLiteral("HistoryDlg"));
        window->setWindowTitle(QStringLiteral("HistoryDlg"));
        window->resize(800, 680);
        window->setSizeGripEnabled(true);

        auto verticalLayout_2 = new QVBoxLayout(window);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        auto horizontalLayout_4 = new QHBoxLayout;
        horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));

        auto verticalLayout = new QVBoxLayout;
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        accountsBox = named<QComboBox>(window, "accountsBox");
        contactFilterEdit = named<QLineEdit>(window, "contactFilterEdit");
        contactList = named<QTreeView>(window, "contactList");
        contactList->setMinimumWidth(220);
        contactList->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        contactList->header()->hide();
        // The header's default order is descending, which the proxy's lessThan is written for; a
        // change here turns the whole list upside down.
        contactList->setSortingEnabled(true);
        contactList->setDropIndicatorShown(false);
        calendar = named<QCalendarWidget>(window, "calendar");
        calendar->setMinimumWidth(220);
        calendar->setMaximumHeight(220);
        calendar->setGridVisible(true);
        calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        buttonRefresh = named<QPushButton>(window, "buttonRefresh");
        buttonRefresh->setText(HistoryDlg::tr("&Refresh"));
        buttonRefresh->setToolTip(HistoryDlg::tr("Refresh history"));
        buttonRefresh->setFocusPolicy(Qt::NoFocus);
        // In a dialog Enter presses an auto-default button, so without this a search started with
        // Enter could also refresh the page.
        buttonRefresh->setAutoDefault(false);
        // The maximum joins the minimum of 220 set above, which fixes the width of the list and
        // calendar; the constructor raises the maximum if the calendar needs more.
        for (QWidget *widget :
            std::initializer_list<QWidget *> { accountsBox, contactFilterEdit, contactList, calendar, buttonRefresh }) {
            widget->setMaximumWidth(220);
            verticalLayout->addWidget(widget);
        }
        horizontalLayout_4->addLayout(verticalLayout);

        auto line = named<QFrame>(window, "line");
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        horizontalLayout_4->addWidget(line);

        auto verticalLayout_3 = new QVBoxLayout;
        verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
        auto horizontalLayout_5 = new QHBoxLayout;
        horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
        auto label = named<QLabel>(window, "label");
        label->setText(HistoryDlg::tr("Search:"));
        horizontalLayout_5->addWidget(label);
        auto verticalLayout_4 = new QVBoxLayout;
        verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
        auto horizontalLayout_6 = new QHBoxLayout;
        horizontalLayout_6->setObjectName(QStringLiteral("horizontalLayout_6"));
        searchField = named<QLineEdit>(window, "searchField");
        searchField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tbFindBackward = named<QToolButton>(window, "tbFindBackward");
        tbFindForward = named<QToolButton>(window, "tbFindForward");
        horizontalLayout_6->addWidget(searchField);
        horizontalLayout_6->addWidget(tbFindBackward);
        horizontalLayout_6->addWidget(tbFindForward);
        verticalLayout_4->addLayout(horizontalLayout_6);
        searchResult = named<QLabel>(window, "searchResult");
        searchResult->setFrameShape(QFrame::StyledPanel);
        searchResult->hide();
        verticalLayout_4->addWidget(searchResult);
        horizontalLayout_5->addLayout(verticalLayout_4);
        verticalLayout_3->addLayout(horizontalLayout_5);

        msgLog = named<KivTextView>(window, "msgLog");
        msgLog->setReadOnly(true);
        // A page is never edited: keeping its inserts for undo would only cost.
        msgLog->setUndoRedoEnabled(false);
        msgLog->setFocusPolicy(Qt::ClickFocus);
        msgLog->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        verticalLayout_3->addWidget(msgLog);

        auto horizontalLayout = new QHBoxLayout;
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        buttonFirst = pageButton(window, "buttonFirst", HistoryDlg::tr("&First"));
        buttonPrevious = pageButton(window, "buttonPrevious", HistoryDlg::tr("&Previous"));
        buttonNext = pageButton(window, "buttonNext", HistoryDlg::tr("&Next"));
        buttonLast = pageButton(window, "buttonLast", HistoryDlg::tr("&Last"));
        horizontalLayout->addWidget(buttonFirst);
        horizontalLayout->addWidget(buttonPrevious);
        horizontalLayout->addItem(new QSpacerItem(13, 13, QSizePolicy::Expanding, QSizePolicy::Minimum));
        horizontalLayout->addWidget(buttonNext);
        horizontalLayout->addWidget(buttonLast);
        verticalLayout_3->addLayout(horizontalLayout);
        horizontalLayout_4->addLayout(verticalLayout_3, 1);
        verticalLayout_2->addLayout(horizontalLayout_4);

        auto horizontalLayout_3 = new QHBoxLayout;
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        busy = named<BusyWidget>(window, "busy");
        horizontalLayout_3->addWidget(busy);
        horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        progressBar = named<QProgressBar>(window, "progressBar");
        progressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        horizontalLayout_3->addWidget(progressBar, 1);
        verticalLayout_2->addLayout(horizontalLayout_3);

        setTabOrderChain(
            { contactList, calendar, buttonFirst, buttonPrevious, buttonNext, buttonLast, accountsBox, msgLog });
    }

    // All are children of the window, which deletes them; Ui only points at them. They hold no
    // value until setup has run.
    QComboBox *accountsBox;
    QLineEdit *contactFilterEdit;
    QTreeView *contactList;
    QCalendarWidget *calendar;
    QPushButton *buttonRefresh;
    QLineEdit *searchField;
    QToolButton *tbFindBackward;
    QToolButton *tbFindForward;
    QLabel *searchResult;
    KivTextView *msgLog;
    QPushButton *buttonFirst;
    QPushButton *buttonPrevious;
    QPushButton *buttonNext;
    QPushButton *buttonLast;
    BusyWidget *busy;
    QProgressBar *progressBar;

private:
    template<class T> static T *named(QWidget *parent, const char *name)
    {
        auto widget = new T(parent);
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    }

    static QPushButton *pageButton(QWidget *parent, const char *name, const QString &text)
    {
        auto button = named<QPushButton>(parent, name);
        button->setText(text);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        return button;
    }
};

// Neither account nor store may be null, as both are used at once. The order matters: the proxies
// come first because options are written into them, then the models, and then the selection that
// asks for the first page.
HistoryDlg::HistoryDlg(const XMPP::Jid &jid, KivAccount *account, EDB *store)
    : ui(new Ui)
    , d(new Private)
{
    ui->setup(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowFlags(Qt::Window);

    d->jid = jid;
    d->account = account;
    d->contactList = account->contactList();
    d->store = store;
    d->trackedAccountId = HistoryAccounts::id(account);
    d->trackedJid = jid;

    displayProxy_ = new DisplayProxy(d->store, d->contactList, ui->msgLog);
    searchProxy_ = new SearchProxy(d->store, displayProxy_);
    connect(displayProxy_, &DisplayProxy::updated, this, &HistoryDlg::viewUpdated);
    connect(displayProxy_, &DisplayProxy::searchCursorMoved, this, &HistoryDlg::updateSearchHint);
    connect(searchProxy_, &SearchProxy::found, this, &HistoryDlg::showFoundResult);
    connect(searchProxy_, &SearchProxy::needRequest, this, &HistoryDlg::startRequest);

    // A style or font can make the calendar wider than 220. With a minimum hint of 260, all five
    // widgets of the column get 260 as their maximum, so it stays even and the calendar is not
    // cut.
    const int calendarWidth = ui->calendar->minimumSizeHint().width();
    if (calendarWidth > ui->calendar->maximumWidth()) {
        for (QWidget *widget : std::initializer_list<QWidget *> {
                 ui->calendar, ui->contactList, ui->contactFilterEdit, ui->accountsBox, ui->buttonRefresh })
            widget->setMaximumWidth(calendarWidth);
    }
    setWindowIcon(namedIcon(QStringLiteral("kiv/history")));
    ui->tbFindBackward->setIcon(namedIcon(QStringLiteral("kiv/arrowUp")));
    ui->tbFindForward->setIcon(namedIcon(QStringLiteral("kiv/arrowDown")));
    OptionsTree *options = KivOptions::instance();
    QFont listFont;
    if (listFont.fromString(
            options->getOption(QStringLiteral("options.ui.look.font.contactlist"), QString()).toString()))
        ui->contactList->setFont(listFont);
    QFont chatFont;
    if (chatFont.fromString(options->getOption(QStringLiteral("options.ui.look.font.chat"), QString()).toString()))
        ui->msgLog->setFont(chatFont);
    QPalette palette = ui->msgLog->palette();
    // The log has no focus while the user types in the search field; with the active colours
    // copied, its selected text stays as visible as before.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(
        QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Active, QPalette::HighlightedText));
    ui->msgLog->setPalette(palette);
    ui->calendar->setFirstDayOfWeek(QLocale().firstDayOfWeek());

    connect(ui->contactList, &QTreeView::clicked, this, &HistoryDlg::openSelectedContact);
    connect(ui->calendar, &QCalendarWidget::selectionChanged, this, &HistoryDlg::getDate);
    connect(ui->calendar, &QCalendarWidget::activated, this, &HistoryDlg::getDate);
    connect(ui->buttonRefresh, &QPushButton::released, this, &HistoryDlg::refresh);
    connect(ui->buttonFirst, &QPushButton::released, this, &HistoryDlg::getEarliest);
    connect(ui->buttonPrevious, &QPushButton::released, this, &HistoryDlg::getPrevious);
    connect(ui->buttonNext, &QPushButton::released, this, &HistoryDlg::getNext);
    connect(ui->buttonLast, &QPushButton::released, this, &HistoryDlg::getLatest);
    connect(ui->searchField, &QLineEdit::returnPressed, this, &HistoryDlg::findMessages);
    // Marking follows every keystroke, but the search itself waits for Enter or an arrow button.
    connect(ui->searchField, &QLineEdit::textChanged, this, &HistoryDlg::highlightBlocks);
    connect(ui->tbFindBackward, &QToolButton::clicked, this, &HistoryDlg::findMessages);
    connect(ui->tbFindForward, &QToolButton::clicked, this, &HistoryDlg::findMessages);

    // The first values go through the same slot as later changes, so both are handled alike. The
    // display proxy must exist by now.
    optionUpdated(QStringLiteral("options.ui.automatically-copy-selected-text"));
    connect(ui->msgLog, &QTextEdit::selectionChanged, this, &HistoryDlg::autoCopy);
    connect(ui->msgLog, &QTextEdit::cursorPositionChanged, this, &HistoryDlg::autoCopy);
    for (const char *option : { "options.ui.look.colors.messages.sent", "options.ui.look.colors.messages.received",
             "options.ui.emoticons.use-emoticons", "options.ui.chat.legacy-formatting" })
        optionUpdated(QString::fromLatin1(option));
    connect(options, &OptionsTree::optionChanged, this, &HistoryDlg::optionUpdated);
    connect(account, &KivAccount::removedContact, this, &HistoryDlg::removedContact);
    // The window cannot outlive the accounts it names or the store its reads go to: it is
    // deleted at once when either goes.
    connect(d->contactList, &QObject::destroyed, this, [this] { delete this; });
    connect(d->store, &QObject::destroyed, this, [this] { delete this; });

    setupAccountsBox();

    ui->contactList->installEventFilter(this);
    contactModel_ = new HistoryContactListModel(this);
    proxyModel_ = new HistoryContactListProxyModel(this);
    proxyModel_->setSourceModel(contactModel_);
    ui->contactList->setModel(proxyModel_);
    const int features = d->store->featureFlags();
    // updateContacts reads both settings while it builds the tree, so they are set before it.
    contactModel_->setShowPrivateChats(features & EDB::OccupantContacts);
    contactModel_->setShowAllContacts(features & EDB::ReadAllContacts);
    contactModel_->updateContacts(d->contactList, d->store, HistoryAccounts::id(account));
    ui->contactList->expandAll();

    selectContact(HistoryAccounts::id(account), d->jid);
    openSelectedContact();

    // A layout change can leave the groups collapsed, for example after the filter has dropped and
    // restored them, so they are opened again.
    connect(proxyModel_, &QAbstractItemModel::layoutChanged, ui->contactList, &QTreeView::expandAll);
    ui->contactFilterEdit->hide();
    ui->contactFilterEdit->installEventFilter(this);
    connect(ui->contactFilterEdit, &QLineEdit::textChanged, proxyModel_,
        &HistoryContactListProxyModel::setFilterFixedString);

    setGeometryOptionPath(QStringLiteral("options.ui.history.size"));

    auto findAction = new QAction(this);
    findAction->setShortcuts(ShortcutManager::instance()->shortcuts(QStringLiteral("history.find")));
    connect(findAction, &QAction::triggered, this, [this] {
        ui->searchField->setFocus();
        ui->searchField->selectAll();
    });
    // The action is in no menu or toolbar; its shortcut works only because the window itself holds
    // it.
    addAction(findAction);
}

// The search proxy goes first because it was given a pointer to the display proxy. Deleting ui
// frees only the struct: the widgets are children of the window and go with it.
HistoryDlg::~HistoryDlg()
{
    delete searchProxy_;
    delete displayProxy_;
    delete d;
    delete ui;
}

// Reuses an open window by where it was opened, not by the contact it shows now: one opened for
// ann and since switched to bob is still found for ann. The store passed is used only for a new
// window.
HistoryDlg *HistoryDlg::showFor(KivAccount *account, const XMPP::Jid &jid, EDB *store)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows) {
        auto dialog = qobject_cast<HistoryDlg *>(widget);
        if (dialog && dialog->d->trackedAccountId == HistoryAccounts::id(account)
            && dialog->d->trackedJid.compare(jid, true)) {
            dialog->show();
            dialog->raise();
            dialog->activateWindow();
            return dialog;
        }
    }
    auto dialog = new HistoryDlg(jid, account, store);
    dialog->show();
    return dialog;
}

XMPP::Jid HistoryDlg::jid() const
{
    return d->jid;
}

KivAccount *HistoryDlg::account() const
{
    return d->account;
}

EDB *HistoryDlg::historyStore() const
{
    return d->store;
}

XMPP::Jid HistoryDlg::trackedJid() const
{
    return d->trackedJid;
}

QString HistoryDlg::currentAccountId() const
{
    return HistoryAccounts::id(d->account);
}

void HistoryDlg::setupAccountsBox()
{
    const QIcon icon = namedIcon(QStringLiteral("kiv/account"));
    // This entry carries no data, so currentData() reads as an empty id, which the model takes as
    // all accounts.
    if (d->store->featureFlags() & EDB::ReadAllAccounts)
        ui->accountsBox->addItem(icon, tr("All accounts"));
    const QList<KivAccount *> accounts = d->contactList->enabledAccounts();
    for (KivAccount *account : accounts) {
        ui->accountsBox->addItem(
            icon, QStringLiteral("%1 (%2)").arg(account->name(), account->jid().full()), HistoryAccounts::id(account));
    }
    // An account that is not enabled has no entry: findData gives -1 and the first entry stays
    // current.
    const int current = ui->accountsBox->findData(HistoryAccounts::id(d->account));
    if (current >= 0)
        ui->accountsBox->setCurrentIndex(current);
    // Connected after the box is filled, or the first entry would already run changeAccount, which
    // needs the models the constructor has yet to create.
    connect(ui->accountsBox, &QComboBox::currentTextChanged, this, &HistoryDlg::changeAccount);
}

void HistoryDlg::clearView()
{
    searchProxy_->stop();
    ui->msgLog->clear();
    // Clearing the search field also fires textChanged, and highlightBlocks then removes the marks
    // of the old search.
    ui->searchField->clear();
    ui->searchResult->hide();
    ui->searchResult->clear();
}

// The model reset loses the current row, so a default one is picked; without it
// openSelectedContact would have nothing to open. The old JID is dropped first, so it does not
// stay current if the new list offers no row.
void HistoryDlg::changeAccount(const QString &)
{
    clearView();
    d->jid = XMPP::Jid();
    contactModel_->updateContacts(d->contactList, d->store, ui->accountsBox->currentData().toString());
    ui->contactList->expandAll();
    selectDefaultContact(QModelIndex(), 0);
    openSelectedContact();
}

// Takes the ids in order of preference and selects the row of the first that is found. The search
// runs in the view's filtered model, so a row the filter hides counts as missing.
bool HistoryDlg::selectContactByIds(const QStringList &ids)
{
    QAbstractItemModel *model = ui->contactList->model();
    for (const QString &id : ids) {
        // MatchFixedString ignores case, and MatchRecursive is needed because contacts sit below
        // the groups.
        const QModelIndexList hits = model->match(
            model->index(0, 0), HistoryContactListModel::IdRole, id, -1, Qt::MatchFixedString | Qt::MatchRecursive);
        if (!hits.isEmpty()) {
            ui->contactList->selectionModel()->setCurrentIndex(
                hits.first(), QItemSelectionModel::Select | QItemSelectionModel::Current);
            return true;
        }
    }
    return false;
}

// For account 7 and ann@host/home it tries "7|ann@host/home" first and then "7|ann@host", so a
// contact listed without a resource is found too.
bool HistoryDlg::selectContact(const QString &accountId, const XMPP::Jid &jid)
{
    QStringList ids { accountId + QLatin1Char('|') + jid.full() };
    if (!jid.resource().isEmpty())
        ids.append(accountId + QLatin1Char('|') + jid.bare());
    return selectContactByIds(ids);
}

// Picks the row at preferredRow in the preferred group, or else that group's first row, or else
// the first row of the topmost group. After row 2 of three is deleted, row 2 is invalid and row 0
// is taken; after row 1, the next contact has moved up into it. With no such row the selection
// stays as it is.
void HistoryDlg::selectDefaultContact(const QModelIndex &preferredParent, int preferredRow)
{
    QAbstractItemModel *model = ui->contactList->model();
    const QModelIndexList candidates { preferredParent, model->index(0, 0) };
    int row = preferredRow;
    for (const QModelIndex &parent : candidates) {
        if (!parent.isValid())
            continue;
        QModelIndex child = model->index(row, 0, parent);
        if (!child.isValid())
            child = model->index(0, 0, parent);
        if (child.isValid()) {
            ui->contactList->selectionModel()->clearSelection();
            ui->contactList->selectionModel()->setCurrentIndex(
                child, QItemSelectionModel::Select | QItemSelectionModel::Current);
            return;
        }
        row = 0;
    }
}

const UserListItem *HistoryDlg::currentRosterItem() const
{
    if (!d->account || d->jid.isEmpty())
        return nullptr;
    return d->account->find(d->jid);
}

void HistoryDlg::openSelectedContact()
{
    ui->contactFilterEdit->hide();
    // Before the index is read: clearing the text refilters the proxy, and an index taken earlier
    // would be stale.
    ui->contactFilterEdit->clear();
    const QModelIndex index = ui->contactList->currentIndex();
    if (!index.isValid()
        || index.data(HistoryContactListModel::ItemTypeRole).toInt() == HistoryContactListModel::GroupItem)
        return;
    const QString id = index.data(HistoryContactListModel::IdRole).toString();
    if (!id.isEmpty()) {
        clearView();
        QString title;
        if (id != QLatin1String("*all")) {
            // Null when the history belongs to an account that is no longer in the list; the title
            // then falls back to the JID.
            d->account = HistoryAccounts::find(d->contactList, id.section(QLatin1Char('|'), 0, 0));
            // Everything after the first separator, so a nickname holding one survives:
            // "7|room@host/a|b" gives room@host/a|b.
            d->jid = XMPP::Jid(id.section(QLatin1Char('|'), 1));
            // A contact the user gave no name is known by the address alone.
            const UserListItem *item = currentRosterItem();
            if (item && !item->name().isEmpty())
                title = QStringLiteral("%1 (%2)").arg(item->name(), item->jid().full());
            else
                title = item ? item->jid().full() : d->jid.full();
        } else {
            d->jid = XMPP::Jid();
            d->account = HistoryAccounts::find(d->contactList, ui->accountsBox->currentData().toString());
            if (ui->accountsBox->currentData().toString().isEmpty())
                d->account = nullptr;
            title = tr("All contacts");
        }
        setWindowTitle(title);
        getLatest();
    }
    ui->contactList->scrollTo(index);
}

void HistoryDlg::startRequest()
{
    if (!ui->busy->isActive())
        ui->busy->start();
    // Noted before setEnabled(false), because a disabled widget loses the focus; endRequest gives
    // it back.
    lastFocus = ui->contactList->hasFocus() ? ui->contactList : nullptr;
    setEnabled(false);
    // Lets the busy state be painted before the request starts. The window is disabled first, so
    // no click or key handled here can start a second request.
    QCoreApplication::processEvents();
}

void HistoryDlg::endRequest()
{
    // A search's count may go on behind the page shown.
    if (ui->busy->isActive() && !searchProxy_->isCounting())
        ui->busy->stop();
    ui->progressBar->hide();
    setEnabled(true);
    if (lastFocus)
        lastFocus->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// The window stays disabled until the display proxy emits updated, which leads through viewUpdated
// to endRequest.
void HistoryDlg::getLatest()
{
    startRequest();
    displayProxy_->getLatest(currentAccountId(), d->jid);
}

void HistoryDlg::getEarliest()
{
    startRequest();
    displayProxy_->getEarliest(currentAccountId(), d->jid);
}

// Names no contact, unlike getLatest: the display proxy pages on from where it stands.
void HistoryDlg::getPrevious()
{
    startRequest();
    displayProxy_->getPrevious();
}

void HistoryDlg::getNext()
{
    startRequest();
    displayProxy_->getNext();
}

void HistoryDlg::getDate()
{
    const QDate date = ui->calendar->selectedDate();
    startRequest();
    // The day starts at midnight UTC, not local time: picking 5 March asks from 5 March 00:00 UTC
    // in any time zone.
    displayProxy_->getFromDate(currentAccountId(), d->jid, QDateTime(date, QTime(0, 0), Qt::UTC));
}

void HistoryDlg::refresh()
{
    // If this changes the date, selectionChanged runs getDate at once; the getLatest below is the
    // later request and asks for the newest page.
    ui->calendar->setSelectedDate(QDate::currentDate());
    ui->searchField->clear();
    getLatest();
}

// The page is new, so the marks are made again for it. endRequest comes last, so the buttons have
// their state before the window accepts clicks.
void HistoryDlg::viewUpdated()
{
    highlightBlocks();
    ui->buttonFirst->setEnabled(displayProxy_->canGoBackward());
    ui->buttonPrevious->setEnabled(displayProxy_->canGoBackward());
    ui->buttonNext->setEnabled(displayProxy_->canGoForward());
    ui->buttonLast->setEnabled(displayProxy_->canGoForward());
    endRequest();
}

void HistoryDlg::findMessages()
{
    const QString text = ui->searchField->text();
    if (text.isEmpty())
        return;
    const bool upwards = sender() == ui->tbFindBackward;
    searchProxy_->find(currentAccountId(), d->jid, text, upwards);
}

// With no rows, no page follows to run viewUpdated, so a request the search began is ended here.
// With rows and a disabled window a page is still loading, and viewUpdated will finish that
// request.
void HistoryDlg::showFoundResult(int rows)
{
    if (rows == 0) {
        endRequest();
        if (searchProxy_->totalMatches() == 0) {
            ui->searchResult->setText(tr("No matches were found"));
            ui->searchResult->show();
        }
    } else if (isEnabled()) {
        // The match is on the page already: the count completes its hint.
        if (ui->busy->isActive())
            ui->busy->stop();
        updateSearchHint();
    }
}

void HistoryDlg::updateSearchHint()
{
    const int total = searchProxy_->totalMatches();
    // Checked first, as the number of the match has no meaning yet. After that, match 3 with 40
    // counted so far reads "3 of at least 40 matches, counting", and "3 of 57 matches" once the
    // count is done.
    if (!searchProxy_->isCurrentMatchKnown())
        ui->searchResult->setText(tr("The last match, counting all matches"));
    else if (total < 1)
        ui->searchResult->setText(tr("No matches were found"));
    else if (searchProxy_->isCounting())
        ui->searchResult->setText(
            tr("%1 of at least %2 matches, counting").arg(searchProxy_->currentMatch()).arg(total));
    else
        ui->searchResult->setText(tr("%1 of %2 matches").arg(searchProxy_->currentMatch()).arg(total));
    ui->searchResult->show();
}

void HistoryDlg::highlightBlocks()
{
    const QString text = ui->searchField->text();
    KivTextView *view = ui->msgLog;
    QList<QTextEdit::ExtraSelection> selections;
    if (!text.isEmpty()) {
        // In the document, not through the view: the view would move its cursor to every
        // occurrence, laying the text out and scrolling each time.
        QTextDocument *document = view->document();
        QTextCursor found(document);
        // Each find goes on from the end of the last hit and gives a null cursor when no more
        // follow. Hits outside a message body are passed over.
        while (!(found = document->find(text, found)).isNull()) {
            if (!displayProxy_->isInMessageBody(found))
                continue;
            QTextEdit::ExtraSelection selection;
            selection.cursor = found;
            selection.format.setBackground(QBrush(Qt::yellow));
            selections.append(selection);
        }
    }
    // Also run with an empty list, which removes the old marks when the field is cleared.
    view->setExtraSelections(selections);
}

void HistoryDlg::removeHistory()
{
    const int answer = QMessageBox::question(this, tr("Remove history"),
        tr("Are you sure you want to completely remove history for a contact %1?").arg(d->jid.full()),
        QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    // The erase reports back through finished, where edbFinished deletes the handle. It is given
    // d->jid here, before openSelectedContact below can move that to another contact.
    auto handle = new EDBHandle(d->store);
    connect(handle, &EDBHandle::finished, this, &HistoryDlg::edbFinished);
    handle->erase(currentAccountId(), d->jid);

    const QModelIndex current = ui->contactList->currentIndex();
    // Persistent, so it still points at the group after the row is removed.
    const QPersistentModelIndex parent = current.parent();
    const QString groupId = parent.data(HistoryContactListModel::IdRole).toString();
    // These two groups are filled from the store, so a contact without history has no place there.
    // A roster contact keeps its row.
    if (groupId == QLatin1String("not-in-list") || groupId == QLatin1String("conf-private")) {
        const int row = current.row();
        // Mapped before the removal: the model wants source rows, which can differ from the sorted
        // and filtered rows of the view.
        const QModelIndex sourceParent = proxyModel_->mapToSource(parent);
        const QModelIndex source = proxyModel_->mapToSource(current);
        contactModel_->removeRows(source.row(), 1, sourceParent);
        // With the group now empty an invalid parent is passed, and the first row of the topmost
        // group is tried.
        selectDefaultContact(
            parent.isValid() && proxyModel_->rowCount(parent) > 0 ? QModelIndex(parent) : QModelIndex(), row);
    }
    openSelectedContact();
}

void HistoryDlg::edbFinished()
{
    endRequest();
    // deleteLater, because the handle is still emitting the signal that led here.
    if (auto handle = qobject_cast<EDBHandle *>(sender()))
        handle->deleteLater();
}

void HistoryDlg::openChat()
{
    if (!d->account || d->jid.isEmpty())
        return;
    d->account->actionOpenChat2(d->jid);
}

void HistoryDlg::doMenu()
{
    const QModelIndex index = ui->contactList->currentIndex();
    const int type = index.data(HistoryContactListModel::ItemTypeRole).toInt();
    if (!index.isValid()
        || (type != HistoryContactListModel::RosterContactItem && type != HistoryContactListModel::OtherContactItem))
        return;
    // Opens the row first, so the actions, which work on d->jid and d->account, apply to the
    // contact the menu is for.
    openSelectedContact();
    // Shown without a loop of its own; it goes when it closes.
    auto menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("historyContactMenu"));
    // deleteLater waits for the event loop, so the chosen action still runs although the menu
    // hides before it.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    QAction *chat
        = menu->addAction(namedIcon(QStringLiteral("kiv/chat")), tr("&Open chat"), this, &HistoryDlg::openChat);
    QAction *exportAction = menu->addAction(
        namedIcon(QStringLiteral("kiv/save")), tr("&Export history"), this, &HistoryDlg::exportHistory);
    QAction *remove = menu->addAction(
        namedIcon(QStringLiteral("kiv/clearChat")), tr("&Delete history"), this, &HistoryDlg::removeHistory);
    if (!d->account || d->jid.isEmpty()) {
        chat->setEnabled(false);
        remove->setEnabled(false);
    } else if (!d->jid.resource().isEmpty()) {
        chat->setEnabled(false);
    }
    const int features = d->store->featureFlags();
    if ((!d->account && !(features & EDB::ReadAllAccounts)) || (d->jid.isEmpty() && !(features & EDB::ReadAllContacts)))
        exportAction->setEnabled(false);
    menu->popup(QCursor::pos());
}

void HistoryDlg::removedContact(KivContact *)
{
    // Kept as an id, since the rebuild invalidates the index. The contact may come back under Not
    // in list with the same id if the store knows it; otherwise the page is cleared.
    const QString id = ui->contactList->currentIndex().data(HistoryContactListModel::IdRole).toString();
    contactModel_->updateContacts(d->contactList, d->store, currentAccountId());
    ui->contactList->expandAll();
    if (!id.isEmpty() && !selectContactByIds({ id }))
        clearView();
}

// Called for each watched option at start and for any change later; names not listed here are
// ignored.
void HistoryDlg::optionUpdated(const QString &option)
{
    OptionsTree *options = KivOptions::instance();
    if (option == QLatin1String("options.ui.automatically-copy-selected-text"))
        d->autoCopyText = options->getOption(option, false).toBool();
    else if (option == QLatin1String("options.ui.look.colors.messages.sent"))
        displayProxy_->setSentColor(messageColor(options, option, QStringLiteral("#ff0000")));
    else if (option == QLatin1String("options.ui.look.colors.messages.received"))
        displayProxy_->setReceivedColor(messageColor(options, option, QStringLiteral("#0000ff")));
    else if (option == QLatin1String("options.ui.emoticons.use-emoticons"))
        displayProxy_->setUseEmoticons(options->getOption(option, false).toBool());
    else if (option == QLatin1String("options.ui.chat.legacy-formatting"))
        displayProxy_->setLegacyFormatting(options->getOption(option, false).toBool());
}

void HistoryDlg::autoCopy()
{
    // Dropping a selection also fires these signals; the check keeps that from emptying the
    // clipboard.
    if (d->autoCopyText && ui->msgLog->textCursor().hasSelection())
        QGuiApplication::clipboard()->setText(ui->msgLog->textCursor().selectedText());
}

bool HistoryDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->contactList && event->type() == QEvent::ContextMenu) {
        event->accept();
        // Opened from the event loop once this event is finished, as doMenu loads a page and
        // processes events itself.
        QTimer::singleShot(0, this, &HistoryDlg::doMenu);
        return true;
    }
    if (event->type() != QEvent::KeyPress || (watched != ui->contactList && watched != ui->contactFilterEdit))
        return AdvancedWidget<QDialog>::eventFilter(watched, event);
    auto key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape) {
        ui->contactFilterEdit->hide();
        // Clearing brings all rows back, which selectContact needs to find the current contact.
        // Returning true keeps Escape from the dialog, which would close.
        ui->contactFilterEdit->clear();
        selectContact(ui->accountsBox->currentData().toString(), d->jid);
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // In the filter Enter only moves to the list; a second Enter there opens the contact.
        if (watched == ui->contactFilterEdit)
            ui->contactList->setFocus();
        else
            openSelectedContact();
        return true;
    }
    // Typing in the list starts the filter. Shift is allowed for capitals, while Ctrl and Alt
    // combinations go on to the view.
    if (watched == ui->contactList && (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
        const QString text = key->text();
        // Arrow keys have no text and Backspace gives a control character, so both go on to the
        // view.
        if (!text.isEmpty() && (text.at(0).isLetterOrNumber() || text.at(0).isPrint())) {
            ui->contactFilterEdit->show();
            ui->contactFilterEdit->setFocus();
            // The typed character becomes the start of the filter; the following ones go to the
            // field, which now has the focus.
            ui->contactFilterEdit->setText(text);
            return true;
        }
    }
    return AdvancedWidget<QDialog>::eventFilter(watched, event);
}
