#include "kivrosterwidget.h"

#include "actionlineedit.h"
#include "contactlistdragmodel.h"
#include "contactlistitem.h"
#include "contactlistproxymodel.h"
#include "iconaction.h"
#include "jid.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivfilteredcontactlistview.h"
#include "kivoptions.h"
#include "rosterviewsettings.h"
#include "slowcalltimer.h"

#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>
#include <memory>

namespace {

const QString prefix = QStringLiteral("options.ui.contactlist.");

} // namespace

KivRosterFilterProxyModel::KivRosterFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void KivRosterFilterProxyModel::setFilterText(const QString &text)
{
    if (text == filterText_)
        return;
    filterText_ = text;
    invalidateFilter();
}

bool KivRosterFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    if (filterText_.isEmpty())
        return true;
    const ContactListItem *item = static_cast<const ContactListModel *>(sourceModel())->itemForIndex(index);
    if (!item->isContact())
        return index.data(Qt::DisplayRole).toString().contains(filterText_, Qt::CaseInsensitive);
    // What the item keeps of its contact: each letter typed goes over every contact.
    return item->contactName().contains(filterText_, Qt::CaseInsensitive)
        || item->contactJid().contains(filterText_, Qt::CaseInsensitive);
}

bool KivRosterFilterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Straight from the source's items: a sort calls this often.
    auto *source = static_cast<const ContactListModel *>(sourceModel());
    ContactListItem *leftItem = source->itemForIndex(left);
    ContactListItem *rightItem = source->itemForIndex(right);
    if (!leftItem || !rightItem)
        return false;
    // The roster's order: by status, then by name as the locale sorts it.
    return leftItem->lessThan(rightItem);
}

KivRosterWidget::KivRosterWidget(QWidget *parent)
    : QWidget(parent)
    , settings_(new RosterViewSettings(KivOptions::instance(), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(this);
    stack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(stack_);

    contactListPage_ = new QWidget(stack_);
    contactListPage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *pageLayout = new QVBoxLayout(contactListPage_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    contactListView_ = new KivContactListView(contactListPage_);
    contactListView_->setObjectName(QStringLiteral("contactListView"));
    pageLayout->addWidget(contactListView_);
    contactListView_->installEventFilter(this);
    // Files dropped on a contact go to it in one transfer.
    connect(contactListView_, &KivContactListView::sendFiles, this,
        [](KivAccount *account, const XMPP::Jid &jid, const QStringList &paths) {
            if (account)
                account->sendFiles(jid, paths);
        });
    stack_->addWidget(contactListPage_);

    filterPage_ = new QWidget(stack_);
    filterPage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    filterPage_->installEventFilter(this);
    auto *filterLayout = new QVBoxLayout(filterPage_);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->setSpacing(0);
    filterEdit_ = new ActionLineEdit(filterPage_);
    filterEdit_->setObjectName(QStringLiteral("filterEdit"));
    filteredView_ = new KivFilteredContactListView(filterPage_);
    filteredView_->setObjectName(QStringLiteral("filteredView"));
    filterLayout->addWidget(filterEdit_);
    filterLayout->addWidget(filteredView_);
    filterEdit_->installEventFilter(this);
    filteredView_->installEventFilter(this);
    stack_->addWidget(filterPage_);

    auto *clear = new IconAction(tr("Clear"), filterEdit_, QStringLiteral("kiv/clearChat"));
    connect(clear, &QAction::triggered, this, &KivRosterWidget::clearFilterEdit);
    filterEdit_->addAction(clear);

    connect(filterEdit_, &QLineEdit::textChanged, this, &KivRosterWidget::filterEditTextChanged);
    connect(filteredView_, &KivFilteredContactListView::quitFilteringMode, this, &KivRosterWidget::quitFilteringMode);
    connect(filteredView_, &ContactListView::contactSelected, this, &KivRosterWidget::contactPick);
}

KivRosterWidget::~KivRosterWidget() = default;

void KivRosterWidget::setContactList(KivContactList *contactList)
{
    contactList_ = contactList;
    connect(settings_, &OptionSettings::changed, this, &KivRosterWidget::optionChanged);
    if (contactList) {
        connect(contactList, &KivContactList::showAgentsChanged, this, &KivRosterWidget::showAgentsChanged);
        connect(contactList, &KivContactList::showHiddenChanged, this, &KivRosterWidget::showHiddenChanged);
        connect(contactList, &KivContactList::showSelfChanged, this, &KivRosterWidget::showSelfChanged);
        connect(contactList, &KivContactList::showOfflineChanged, this, &KivRosterWidget::showOfflineChanged);
    }
    for (const char *name : { "show.agent-contacts", "show.hidden-contacts-group", "show.self-contact",
             "show.offline-contacts", "contact-sort-style", "automatically-resize-roster", "disable-scrollbar" })
        optionChanged(prefix + QLatin1String(name));

    contactListModel_ = new ContactListDragModel(contactList_, this);
    // Both layout switches are set before the one build: each would rebuild the whole tree.
    contactListModel_->configure(true, settings_->groupsEnabled());
    auto *proxy = new ContactListProxyModel(this);
    proxy->setSourceModel(contactListModel_);
    contactListView_->setModel(proxy);

    delete filterModel_;
    delete flatModel_;
    flatModel_ = new ContactListDragModel(contactList_, this);
    flatModel_->configure(false, false);
    // The roster's tree is what the user sees first after a login.
    flatModel_->setCommitsAfter(contactListModel_);
    filterModel_ = new KivRosterFilterProxyModel(this);
    filterModel_->setSourceModel(flatModel_);
    filterModel_->sort(0, Qt::AscendingOrder);
    filterModel_->setFilterText(filterEdit_->text());
    filteredView_->setModel(filterModel_);
}

void KivRosterWidget::setPermanentFilterMode(bool permanent)
{
    permanentFilterMode_ = permanent;
    if (permanent)
        setFilterModeEnabled(true);
    filteredView_->setPickMode(permanent ? 1 : 0);
}

void KivRosterWidget::setContextMenuFactory(const ContactListView::ContextMenuFactory &factory)
{
    contactListView_->setContextMenuFactory(factory);
    filteredView_->setContextMenuFactory(factory);
}

bool KivRosterWidget::filterModeEnabled() const
{
    return stack_->currentWidget() == filterPage_;
}

void KivRosterWidget::filterEditTextChanged(const QString &text)
{
    if (filterModel_)
        filterModel_->setFilterText(text);
}

void KivRosterWidget::quitFilteringMode()
{
    if (!permanentFilterMode_)
        setFilterModeEnabled(false);
}

void KivRosterWidget::updateFilterMode()
{
    if (!permanentFilterMode_)
        setFilterModeEnabled(!filterEdit_->text().isEmpty());
}

void KivRosterWidget::clearFilterEdit()
{
    if (filterEdit_->text().isEmpty() && !permanentFilterMode_)
        setFilterModeEnabled(false);
    else
        filterEdit_->setText(QString());
}

void KivRosterWidget::setShowStatusMsg(bool show)
{
    settings_->setShowsStatusMessages(show);
}

void KivRosterWidget::showAgentsChanged(bool show)
{
    settings_->setShowsAgents(show);
}

void KivRosterWidget::showHiddenChanged(bool show)
{
    settings_->setShowsHidden(show);
}

void KivRosterWidget::showSelfChanged(bool show)
{
    settings_->setShowsSelf(show);
}

void KivRosterWidget::showOfflineChanged(bool show)
{
    settings_->setShowsOffline(show);
}

void KivRosterWidget::optionChanged(const QString &key)
{
    if (!contactList_ || !key.startsWith(prefix))
        return;
    const QString name = key.mid(prefix.size());
    if (name == QLatin1String("contact-sort-style")) {
        contactList_->setContactSortStyle(settings_->contactSortStyle());
    } else if (name == QLatin1String("show.agent-contacts")) {
        contactList_->setShowAgents(settings_->showsAgents());
    } else if (name == QLatin1String("show.hidden-contacts-group")) {
        contactList_->setShowHidden(settings_->showsHidden());
    } else if (name == QLatin1String("show.self-contact")) {
        contactList_->setShowSelf(settings_->showsSelf());
    } else if (name == QLatin1String("show.offline-contacts")) {
        contactList_->setShowOffline(settings_->showsOffline());
    } else if (name == QLatin1String("automatically-resize-roster")) {
        contactListView_->setAutoResizeEnabled(settings_->resizesAutomatically());
    } else if (name == QLatin1String("disable-scrollbar")) {
        contactListView_->setVerticalScrollBarPolicy(
            settings_->scrollBarHidden() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    } else if (name == QLatin1String("enable-groups") && contactListModel_) {
        contactListModel_->setGroupsEnabled(settings_->groupsEnabled());
    }
}

void KivRosterWidget::setFilterModeEnabled(bool enabled)
{
    SlowCallTimer timer(QStringLiteral(__FILE__), __LINE__, 100, QStringLiteral("roster filter mode"));
    if (filterModeEnabled() == enabled)
        return;
    ContactListDragView *leaving = enabled ? static_cast<ContactListDragView *>(contactListView_) : filteredView_;
    ContactListDragView *entering = enabled ? static_cast<ContactListDragView *>(filteredView_) : contactListView_;
    std::unique_ptr<QMimeData> selection(leaving->currentSelection());

    if (enabled) {
        filterEditTextChanged(filterEdit_->text());
        stack_->setCurrentWidget(filterPage_);
        filterEdit_->selectAll();
        filterEdit_->setFocus();
    } else {
        stack_->setCurrentWidget(contactListPage_);
        contactListView_->setFocus();
    }

    if (selection)
        entering->restoreSelection(selection.get());
    else if (entering->selectionModel())
        entering->clearSelection();
}

bool KivRosterWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::DeferredDelete || event->type() == QEvent::Destroy || !window()->isActiveWindow())
        return QWidget::eventFilter(watched, event);
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);

    auto *key = static_cast<QKeyEvent *>(event);
    const QString text = key->text().trimmed();
    const bool onRoster = watched == contactListView_ || watched == contactListPage_;
    if (text.isEmpty() || !onRoster) {
        if (key->key() == Qt::Key_F3 && !permanentFilterMode_) {
            if (filterEdit_->isVisible())
                setFilterModeEnabled(!filterEdit_->text().isEmpty());
            else
                setFilterModeEnabled(true);
            filterEdit_->setText(QString());
            return true;
        }
    }
    if (!text.isEmpty() && onRoster) {
        const QChar first = text.at(0);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((first.isLetterOrNumber() || first.isPunct())
            && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) && !contactListView_->isEditingState()) {
            setFilterModeEnabled(true);
            filterEdit_->setText(text);
            return true;
        }
    }
    if (watched != filterEdit_ && watched != filteredView_ && watched != filterPage_)
        return QWidget::eventFilter(watched, event);

    switch (key->key()) {
    case Qt::Key_Escape:
        if (permanentFilterMode_) {
            // Embedded in another window (the forwarding dialog), the widget is that
            // window's to delete; closing the window lets its owner decide.
            if (isWindow())
                deleteLater();
            else
                window()->close();
        } else {
            setFilterModeEnabled(false);
        }
        return true;
    case Qt::Key_Backspace:
        if (filterEdit_->text().isEmpty()) {
            if (!permanentFilterMode_)
                setFilterModeEnabled(false);
            return true;
        }
        break;
    case Qt::Key_End:
        filterEdit_->end(false);
        return true;
    case Qt::Key_Home:
        filterEdit_->home(false);
        return true;
    default:
        if (filteredView_->handleKeyPress(key))
            return true;
        break;
    }
    return QWidget::eventFilter(watched, event);
}
