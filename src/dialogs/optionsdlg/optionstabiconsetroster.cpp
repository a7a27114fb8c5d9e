/*
 * Builds the roster icon options page with three tabs: the default set, a set per service, and
 * sets chosen by regular expression. restoreOptions empties the lists and starts a load;
 * iconsetLoaded then puts a set into the three lists, and loadFinished fills the service and rule
 * rows from the options tree. The rows hold the pending edits in item data, so picking a set or
 * typing an expression changes only the current row. Nothing reaches the options tree until
 * applyOptions, which rewrites the service and rule branches only if the rows differ from what is
 * stored.
 */
#include "optionstabiconset.h"

#include "iconwidget.h"
#include "kiviconset.h"
#include "kivoptions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

const QString transportIconsKey = QStringLiteral("options.ui.contactlist.use-transport-icons");
const QString statusKey = QStringLiteral("options.iconsets.status");
const QString serviceKey = QStringLiteral("options.iconsets.service-status");
const QString customKey = QStringLiteral("options.iconsets.custom-status");

// Item data roles, kept on column 0 of the tree rows, so their values must stay distinct. Column 1
// carries just the display name of a set; what gets saved comes from storedRole. Service rows add
// serviceRole as their map key, and rule rows add expressionRole for the full expression.
constexpr int storedRole = Qt::UserRole;
constexpr int serviceRole = Qt::UserRole + 1;
constexpr int expressionRole = Qt::UserRole + 2;

IconButton *rosterButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new IconButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    return button;
}

QLabel *rosterLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QTreeWidget *rosterTree(QWidget *parent, const char *name, const QStringList &headers)
{
    auto *tree = new QTreeWidget(parent);
    tree->setObjectName(QLatin1String(name));
    tree->setColumnCount(2);
    tree->setHeaderLabels(headers);
    // In-place editing is off because the cells show derived text: a clipped expression and a
    // set's display name. An edit there would not reach the data roles that applyOptions saves.
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setRootIsDecorated(false);
    tree->setAllColumnsShowFocus(true);
    return tree;
}

// The index of a custom rule's entry "a<N>"; entries of any other name sort last.
int ruleIndex(const QString &name)
{
    // A name ending in ".a12" gives 12. Comparing numbers matters once there are more than ten
    // rules: as text, "a10" would sort before "a2". With no leading "a", ok stays false, and "a"
    // followed by something other than a number fails in toInt, so both give INT_MAX.
    const QString last = name.section(QLatin1Char('.'), -1);
    bool ok = false;
    const int index = last.startsWith(QLatin1Char('a')) ? last.mid(1).toInt(&ok) : 0;
    return ok ? index : INT_MAX;
}

// Finds the first iconset of the list whose source has the stored file name.
QListWidgetItem *itemForStored(IconsetSelect *list, const QString &stored)
{
    for (int row = 0; row < list->count(); ++row) {
        auto *item = dynamic_cast<IconWidgetItem *>(list->item(row));
        // Only the last path component is compared, so a set loaded from "/some/dir/roster/abc"
        // matches the stored name "abc" whatever folder it came from. Sets without a file name are
        // passed over.
        if (item && !item->iconset().fileName().isEmpty() && QFileInfo(item->iconset().fileName()).fileName() == stored)
            return item;
    }
    return nullptr;
}

// Brings the set a row names into view in the list of sets.
void showStored(IconsetSelect *list, const QString &stored)
{
    // With an empty name, or one that no loaded set matches, the list keeps its current item;
    // callers that need nothing highlighted clear the selection beforehand.
    if (QListWidgetItem *item = stored.isEmpty() ? nullptr : itemForStored(list, stored)) {
        list->setCurrentItem(item);
        list->scrollToItem(item);
    }
}

} // namespace

// Plain widget tree for the page: the constructor creates and lays out the controls, and
// OptionsTabIconsetRoster does the wiring and holds the logic. The members are public so that the
// tab can reach them directly.
class IconsetRosterUI : public QWidget {
    // Sets the translation context to "IconsetRoster", which differs from the class name.
    // Translations are looked up by this context, so changing it would leave the page's texts
    // untranslated.
    Q_DECLARE_TR_FUNCTIONS(IconsetRoster)

public:
    IconsetRosterUI()
    {
        setObjectName(QStringLiteral("IconsetRoster"));
        resize(375, 341);
        auto *grid = new QGridLayout(this);
        grid->setSpacing(6);
        grid->setContentsMargins(9, 9, 9, 9);
        tabWidget3 = new QTabWidget(this);
        tabWidget3->setObjectName(QStringLiteral("tabWidget3"));
        grid->addWidget(tabWidget3, 0, 0);
        // The bar sits beside the tab widget and not inside it, so it stays enabled while
        // restoreOptions has the tabs disabled during a load.
        progress = new QProgressBar(this);
        progress->setObjectName(QStringLiteral("progress"));
        progress->setOrientation(Qt::Horizontal);
        grid->addWidget(progress, 1, 0);

        // Created without a parent; addTab further down hands the page to the tab widget, which
        // then owns it together with its children. The other two pages are handled the same way.
        auto *tabDefault = new QWidget;
        tabDefault->setObjectName(QStringLiteral("tab_default"));
        auto *defaultGrid = new QGridLayout(tabDefault);
        defaultGrid->setSpacing(6);
        defaultGrid->setContentsMargins(8, 8, 8, 8);
        auto *defaultLabel = rosterLabel(tabDefault, "textLabel3_2", tr("Default roster iconset:"));
        iss_defRoster = new IconsetSelect(tabDefault);
        iss_defRoster->setObjectName(QStringLiteral("iss_defRoster"));
        defaultLabel->setBuddy(iss_defRoster);
        pb_defRosterDetails = rosterButton(tabDefault, "pb_defRosterDetails", tr("&Show details"));
        defaultGrid->addWidget(defaultLabel, 0, 0, 1, 2);
        defaultGrid->addWidget(iss_defRoster, 1, 0, 1, 2);
        // The expanding spacer takes the free width and so pushes the details button to the right
        // edge.
        defaultGrid->addItem(new QSpacerItem(151, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 0);
        defaultGrid->addWidget(pb_defRosterDetails, 2, 1);
        tabWidget3->addTab(tabDefault, tr("Default"));

        auto *tabServices = new QWidget;
        tabServices->setObjectName(QStringLiteral("tab_services"));
        auto *servicesGrid = new QGridLayout(tabServices);
        servicesGrid->setSpacing(6);
        servicesGrid->setContentsMargins(9, 9, 9, 9);
        ck_useTransportIconsForContacts = new QCheckBox(tr("Use transport specific icons for contacts"), tabServices);
        ck_useTransportIconsForContacts->setObjectName(QStringLiteral("ck_useTransportIconsForContacts"));
        servicesGrid->addWidget(ck_useTransportIconsForContacts, 0, 0, 1, 2);
        servicesGrid->addWidget(rosterLabel(tabServices, "textLabel4", tr("Service iconsets:")), 1, 0, 1, 2);
        tw_isServices = rosterTree(tabServices, "tw_isServices", { tr("Service"), tr("Iconset") });
        // Maximum keeps the tree from growing wider than its size hint, so extra width goes to the
        // iconset list on the right.
        tw_isServices->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
        servicesGrid->addWidget(tw_isServices, 2, 0);
        auto *servicesRight = new QVBoxLayout;
        servicesRight->setSpacing(6);
        servicesRight->setContentsMargins(0, 0, 0, 0);
        iss_servicesRoster = new IconsetSelect(tabServices);
        iss_servicesRoster->setObjectName(QStringLiteral("iss_servicesRoster"));
        iss_servicesRoster->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        servicesRight->addWidget(iss_servicesRoster);
        auto *servicesButtons = new QHBoxLayout;
        servicesButtons->setContentsMargins(0, 0, 0, 0);
        servicesButtons->addItem(new QSpacerItem(41, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        pb_servicesDetails = rosterButton(tabServices, "pb_servicesDetails", tr("&Show details"));
        servicesButtons->addWidget(pb_servicesDetails);
        servicesRight->addLayout(servicesButtons);
        servicesGrid->addLayout(servicesRight, 2, 1);
        tabWidget3->addTab(tabServices, tr("Services"));

        auto *tabCustom = new QWidget;
        tabCustom->setObjectName(QStringLiteral("tab_custom"));
        auto *customGrid = new QGridLayout(tabCustom);
        customGrid->setSpacing(6);
        customGrid->setContentsMargins(8, 8, 8, 8);
        customGrid->addWidget(rosterLabel(tabCustom, "textLabel6", tr("Custom iconsets:")), 0, 0, 1, 2);
        auto *customLeft = new QVBoxLayout;
        customLeft->setContentsMargins(0, 0, 0, 0);
        customLeft->setSpacing(6);
        tw_customRoster = rosterTree(tabCustom, "tw_customRoster", { tr("RegExp"), tr("Iconset") });
        customLeft->addWidget(tw_customRoster);
        auto *customButtons = new QHBoxLayout;
        customButtons->setContentsMargins(0, 0, 0, 0);
        pb_customRosterAdd = rosterButton(tabCustom, "pb_customRosterAdd", tr("&Add"));
        pb_customRosterDelete = rosterButton(tabCustom, "pb_customRosterDelete", tr("&Delete"));
        customButtons->addWidget(pb_customRosterAdd);
        customButtons->addWidget(pb_customRosterDelete);
        customLeft->addLayout(customButtons);
        customGrid->addLayout(customLeft, 1, 0);
        auto *customRight = new QGridLayout;
        customRight->setContentsMargins(0, 0, 0, 0);
        customRight->setSpacing(6);
        auto *expressionLabel = rosterLabel(tabCustom, "textLabel7", tr("Regular expression:"));
        le_customRoster = new QLineEdit(tabCustom);
        le_customRoster->setObjectName(QStringLiteral("le_customRoster"));
        expressionLabel->setBuddy(le_customRoster);
        auto *iconsetLabel = rosterLabel(tabCustom, "textLabel8", tr("Iconset:"));
        iss_customRoster = new IconsetSelect(tabCustom);
        iss_customRoster->setObjectName(QStringLiteral("iss_customRoster"));
        iconsetLabel->setBuddy(iss_customRoster);
        pb_customRosterDetails = rosterButton(tabCustom, "pb_customRosterDetails", tr("&Show details"));
        customRight->addWidget(expressionLabel, 0, 0, 1, 2);
        customRight->addWidget(le_customRoster, 1, 0, 1, 2);
        customRight->addWidget(iconsetLabel, 2, 0, 1, 2);
        customRight->addWidget(iss_customRoster, 3, 0, 1, 2);
        customRight->addItem(new QSpacerItem(91, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 4, 0);
        customRight->addWidget(pb_customRosterDetails, 4, 1);
        customGrid->addLayout(customRight, 1, 1);
        tabWidget3->addTab(tabCustom, tr("Custom"));
        tabWidget3->setCurrentIndex(0);
    }

    // These pointers do not own anything: the widgets belong to their Qt parents and live as long
    // as this page does. The constructor sets all of them.
    QTabWidget *tabWidget3;
    QProgressBar *progress;
    IconsetSelect *iss_defRoster;
    IconButton *pb_defRosterDetails;
    QCheckBox *ck_useTransportIconsForContacts;
    QTreeWidget *tw_isServices;
    IconsetSelect *iss_servicesRoster;
    IconButton *pb_servicesDetails;
    QTreeWidget *tw_customRoster;
    IconButton *pb_customRosterAdd;
    IconButton *pb_customRosterDelete;
    QLineEdit *le_customRoster;
    IconsetSelect *iss_customRoster;
    IconButton *pb_customRosterDetails;
};

OptionsTabIconsetRoster::OptionsTabIconsetRoster(QObject *parent)
    : OptionsTabIconsetBase(
        parent, "iconset_roster", tr("Roster Icons"), tr("Select iconsets for your roster"), QStringLiteral("/roster"))
{
}

OptionsTabIconsetRoster::~OptionsTabIconsetRoster() = default;

// Shortens an expression for the tree column. Up to 10 characters stay as they are; an
// 11-character text becomes its first 9 characters plus three dots. The result is for display
// only, as the full text is kept under expressionRole.
QString OptionsTabIconsetRoster::clipCustomText(const QString &text)
{
    return text.length() > 10 ? text.left(9) + QStringLiteral("...") : text;
}

QWidget *OptionsTabIconsetRoster::widget()
{
    // The page is built once. A further call returns null and not the existing page, so a caller
    // must keep the pointer from the first call.
    if (w)
        return nullptr;
    w = new IconsetRosterUI;
    const QList<QPair<QString, QString>> services = {
        { QStringLiteral("Chat (MUC)"), QStringLiteral("muc") },
        { QStringLiteral("Gadu-Gadu"), QStringLiteral("gadugadu") },
        { QStringLiteral("Telegram"), QStringLiteral("telegram") },
        { QStringLiteral("IRC"), QStringLiteral("irc") },
        { QStringLiteral("XMPP"), QStringLiteral("xmpp") },
        { QStringLiteral("Jabber Disk"), QStringLiteral("disk") },
        { QStringLiteral("Mail.Ru-IM"), QStringLiteral("mrim") },
        { QStringLiteral("Skype"), QStringLiteral("skype") },
        { QStringLiteral("RSS"), QStringLiteral("rss") },
        { QStringLiteral("SMS"), QStringLiteral("sms") },
        { QStringLiteral("SMTP"), QStringLiteral("smtp") },
        { tr("Transport"), QStringLiteral("transport") },
        { tr("VKontakte"), QStringLiteral("vkontakte") },
        { tr("Weather"), QStringLiteral("weather") },
    };
    // The label is what the user sees, partly translated, while the untranslated key goes into
    // serviceRole and is what the options map is looked up by. Changing a key would cut the row
    // off from its stored entry.
    for (const auto &[label, key] : services) {
        auto *row = new QTreeWidgetItem(w->tw_isServices);
        row->setText(0, label);
        row->setData(0, serviceRole, key);
    }
    w->tw_isServices->resizeColumnToContents(0);

    connect(w->pb_defRosterDetails, &QPushButton::clicked, this, &OptionsTabIconsetRoster::defaultDetails);
    connect(w->iss_servicesRoster, &QListWidget::currentItemChanged, this,
        &OptionsTabIconsetRoster::isServices_iconsetSelected);
    connect(w->tw_isServices, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem *current) { isServices_selectionChanged(current); });
    connect(w->pb_servicesDetails, &QPushButton::clicked, this, &OptionsTabIconsetRoster::servicesDetails);
    connect(w->iss_customRoster, &QListWidget::currentItemChanged, this,
        &OptionsTabIconsetRoster::isCustom_iconsetSelected);
    connect(w->tw_customRoster, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem *current) { isCustom_selectionChanged(current); });
    // Clicking the row that is already current emits no currentItemChanged. That happens after
    // isCustom_delete, which can leave a current row with its controls disabled; the click signal
    // brings them back.
    connect(w->tw_customRoster, &QTreeWidget::itemClicked, this,
        [this](QTreeWidgetItem *item) { isCustom_selectionChanged(item); });
    connect(w->pb_customRosterDetails, &QPushButton::clicked, this, &OptionsTabIconsetRoster::customDetails);
    connect(w->le_customRoster, &QLineEdit::textChanged, this, &OptionsTabIconsetRoster::isCustom_textChanged);
    connect(w->pb_customRosterAdd, &QPushButton::clicked, this, &OptionsTabIconsetRoster::isCustom_add);
    connect(w->pb_customRosterDelete, &QPushButton::clicked, this, &OptionsTabIconsetRoster::isCustom_delete);

    // No row is current at first, so there is nothing a chosen set or typed expression could apply
    // to. The controls are enabled once a row becomes current.
    enableServiceControls(false);
    enableRuleControls(false);
    w->ck_useTransportIconsForContacts->setToolTip(
        tr("Toggles use of transport icons to the contacts, that use that transports."));
    return w;
}

QProgressBar *OptionsTabIconsetRoster::progressBar() const
{
    return w->progress;
}

void OptionsTabIconsetRoster::restoreOptions()
{
    if (!w || isLoading())
        return;
    w->ck_useTransportIconsForContacts->setChecked(options()->getOption(transportIconsKey).toBool());
    // iconsetLoaded appends to these lists, so without clearing them a second restore would show
    // the sets twice. The two trees are left alone here and refreshed in loadFinished.
    w->iss_defRoster->clear();
    w->iss_servicesRoster->clear();
    w->iss_customRoster->clear();
    w->setCursor(Qt::WaitCursor);
    // Keeps the user from editing half-filled lists. loadFinished enables the tabs again and
    // removes the wait cursor.
    w->tabWidget3->setEnabled(false);
    startLoad();
}

void OptionsTabIconsetRoster::iconsetLoaded(Iconset iconset)
{
    KivIconset::instance()->dropFirstAnimationFrame(iconset);
    w->iss_defRoster->insertItem(iconset);
    // The stored default can only be selected once its set has arrived, so each set is compared as
    // it is added, and lastItem is the one just inserted. If none matches, this leaves the default
    // list without a choice.
    if (storedName(iconset) == options()->getOption(statusKey).toString())
        w->iss_defRoster->setCurrentItem(w->iss_defRoster->lastItem());
    w->iss_servicesRoster->insertItem(iconset);
    w->iss_customRoster->insertItem(iconset);
}

// Stores the name in the row and finds a display name for column 1, trying the sets in use by the
// roster first, then the sets loaded into the page, and last the stored name itself. The default
// list serves for the lookup because the three lists receive the same sets.
void OptionsTabIconsetRoster::setRowIconset(QTreeWidgetItem *row, const QString &stored)
{
    // A set that is not loaded keeps its stored name, so Apply does not wipe it; the
    // name stands in for the display name the set would give.
    row->setData(0, storedRole, stored);
    const auto &loaded = KivIconset::instance()->roster;
    if (loaded.contains(stored))
        row->setText(1, loaded.value(stored).name());
    else if (QListWidgetItem *item = itemForStored(w->iss_defRoster, stored))
        row->setText(1, static_cast<IconWidgetItem *>(item)->iconset().name());
    else
        row->setText(1, stored);
}

void OptionsTabIconsetRoster::loadFinished()
{
    // The rows are filled only now because setRowIconset looks for display names among the sets
    // loaded into the page, which has to be complete by then.
    OptionsTree *options = this->options();
    for (int i = 0; i < w->tw_isServices->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = w->tw_isServices->topLevelItem(i);
        const QString service = row->data(0, serviceRole).toString();
        if (service.isEmpty())
            continue;
        // Wipes what an earlier load or an unsaved edit left in the row, so a service without a
        // stored entry ends up blank and not with its old choice.
        row->setData(0, storedRole, QVariant());
        row->setText(1, QString());
        const std::optional<QString> entry = options->mapLookup(serviceKey, service);
        if (!entry)
            continue;
        const QString stored = options->getOption(*entry + QStringLiteral(".iconset")).toString();
        if (!stored.isEmpty())
            setRowIconset(row, stored);
    }

    w->tw_customRoster->clear();
    // The rules are tried in order; keep the order they were stored in.
    QStringList rules = options->childOptionNames(customKey, true, true);
    // The sort is stable, so names that ruleIndex cannot number, which all compare equal, keep
    // their relative order at the end. rulesStored has to sort the same way, since it pairs rules
    // with rows by position.
    std::stable_sort(
        rules.begin(), rules.end(), [](const QString &a, const QString &b) { return ruleIndex(a) < ruleIndex(b); });
    for (const QString &rule : std::as_const(rules)) {
        const QString expression = options->getOption(rule + QStringLiteral(".regexp")).toString();
        const QString stored = options->getOption(rule + QStringLiteral(".iconset")).toString();
        auto *row = new QTreeWidgetItem(w->tw_customRoster);
        row->setText(0, clipCustomText(expression));
        // The full expression has to be kept beside the clipped text, because the editor and
        // applyOptions both read it from here.
        row->setData(0, expressionRole, expression);
        if (!stored.isEmpty())
            setRowIconset(row, stored);
    }
    w->tw_customRoster->resizeColumnToContents(0);

    w->tabWidget3->setEnabled(true);
    // On the first load this comes after the lists are filled, so selecting the stored default
    // does not count as a change by the user. loadFinished runs again after later restores, and
    // UniqueConnection keeps one change from emitting dataChanged several times.
    for (IconsetSelect *list : { w->iss_defRoster, w->iss_servicesRoster, w->iss_customRoster })
        connect(list, &QListWidget::currentItemChanged, this, &OptionsTab::dataChanged, Qt::UniqueConnection);
    w->unsetCursor();
}

void OptionsTabIconsetRoster::applyOptions()
{
    // During a load the lists and rows may be incomplete, and saving them would overwrite good
    // settings with partial ones.
    if (!w || isLoading())
        return;
    OptionsTree *options = this->options();
    options->setOption(transportIconsKey, w->ck_useTransportIconsForContacts->isChecked());
    const Iconset chosen = w->iss_defRoster->iconset();
    // An empty file name means no set is chosen, for example because the stored default was not
    // among those loaded. The stored value is then left as it is.
    if (!chosen.fileName().isEmpty())
        options->setOption(statusKey, storedName(chosen));

    // Written anew only when they differ: every write makes the roster look its sets up again.
    if (!servicesStored()) {
        options->removeOption(serviceKey, true);
        for (int i = 0; i < w->tw_isServices->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = w->tw_isServices->topLevelItem(i);
            const QString entry = options->mapPut(serviceKey, row->data(0, serviceRole).toString());
            // A row without a set is written too, with an empty name, which loadFinished reads as
            // no choice. This gives the map one entry per row, so the count check in
            // servicesStored can succeed on the next apply.
            options->setOption(entry + QStringLiteral(".iconset"), row->data(0, storedRole).toString());
        }
    }

    if (!rulesStored()) {
        // The old branch goes first because the rules are numbered anew from a0. Going from five
        // rules to three would otherwise leave a3 and a4 in place, and they would return at the
        // next load.
        options->removeOption(customKey, true);
        for (int i = 0; i < w->tw_customRoster->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = w->tw_customRoster->topLevelItem(i);
            const QString rule = customKey + QStringLiteral(".a") + QString::number(i);
            options->setOption(rule + QStringLiteral(".regexp"), row->data(0, expressionRole).toString());
            options->setOption(rule + QStringLiteral(".iconset"), row->data(0, storedRole).toString());
        }
    }
}

// Tells whether the stored map equals the rows, so that applyOptions can skip the rewrite. It
// needs the page to exist, which applyOptions has checked.
bool OptionsTabIconsetRoster::servicesStored() const
{
    const OptionsTree *options = this->options();
    const QTreeWidget *tree = w->tw_isServices;
    // Catches missing or surplus entries: with 14 service rows and 3 stored entries the answer is
    // false at once, even if those 3 agree with their rows.
    if (options->mapKeyList(serviceKey).size() != tree->topLevelItemCount())
        return false;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = tree->topLevelItem(i);
        const std::optional<QString> entry = options->mapLookup(serviceKey, row->data(0, serviceRole).toString());
        if (!entry
            || options->getOption(*entry + QStringLiteral(".iconset")).toString()
                != row->data(0, storedRole).toString())
            return false;
    }
    return true;
}

// Compares rules and rows pairwise in order. Only position and content count, not the names: rules
// stored as a0, a2 and a5 match three equal rows and are not renumbered.
bool OptionsTabIconsetRoster::rulesStored() const
{
    const OptionsTree *options = this->options();
    const QTreeWidget *tree = w->tw_customRoster;
    QStringList rules = options->childOptionNames(customKey, true, true);
    // Equal sizes are also what keeps rules.at(i) in range in the loop below.
    if (rules.size() != tree->topLevelItemCount())
        return false;
    std::stable_sort(
        rules.begin(), rules.end(), [](const QString &a, const QString &b) { return ruleIndex(a) < ruleIndex(b); });
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = tree->topLevelItem(i);
        if (options->getOption(rules.at(i) + QStringLiteral(".regexp")).toString()
                != row->data(0, expressionRole).toString()
            || options->getOption(rules.at(i) + QStringLiteral(".iconset")).toString()
                != row->data(0, storedRole).toString())
            return false;
    }
    return true;
}

void OptionsTabIconsetRoster::defaultDetails()
{
    if (w)
        showDetails(w->iss_defRoster->iconset());
}

void OptionsTabIconsetRoster::servicesDetails()
{
    if (w)
        showDetails(w->iss_servicesRoster->iconset());
}

void OptionsTabIconsetRoster::customDetails()
{
    if (w)
        showDetails(w->iss_customRoster->iconset());
}

void OptionsTabIconsetRoster::isServices_selectionChanged(QTreeWidgetItem *current)
{
    // This also clears the list's selection, so a service without a set does not show the previous
    // service's set as its own.
    enableServiceControls(current != nullptr);
    if (!current)
        return;
    const QString stored = current->data(0, storedRole).toString();
    if (stored.isEmpty())
        return;
    // Showing the row's set makes it the list's current item, which is connected to dataChanged as
    // well. The noDirty pair brackets this, as merely looking at a row is not an edit.
    emit noDirty(true);
    showStored(w->iss_servicesRoster, stored);
    emit noDirty(false);
}

void OptionsTabIconsetRoster::isServices_iconsetSelected(QListWidgetItem *current, QListWidgetItem *)
{
    takeChosenIconset(w->tw_isServices, current);
}

void OptionsTabIconsetRoster::isCustom_selectionChanged(QTreeWidgetItem *current)
{
    enableRuleControls(current != nullptr);
    if (!current)
        return;
    // Covers both the text and the set filled in below. The tree's current row is already the new
    // one here, so the change handlers these calls trigger write the row's own values back to it
    // and not to the row just left.
    emit noDirty(true);
    // The expression shows also for a rule without a set yet, so it can be edited.
    w->le_customRoster->setText(current->data(0, expressionRole).toString());
    showStored(w->iss_customRoster, current->data(0, storedRole).toString());
    emit noDirty(false);
}

void OptionsTabIconsetRoster::isCustom_iconsetSelected(QListWidgetItem *current, QListWidgetItem *)
{
    takeChosenIconset(w->tw_customRoster, current);
}

// Copies the set picked in a list into the current row of the matching tree, for services and
// rules alike. A null current item, as when the list loses its current entry, or a set without a
// file name leaves the row's choice untouched.
void OptionsTabIconsetRoster::takeChosenIconset(QTreeWidget *tree, QListWidgetItem *current)
{
    QTreeWidgetItem *row = tree->currentItem();
    auto *item = dynamic_cast<IconWidgetItem *>(current);
    if (!item || !row || item->iconset().fileName().isEmpty())
        return;
    row->setText(1, item->iconset().name());
    row->setData(0, storedRole, storedName(item->iconset()));
}

void OptionsTabIconsetRoster::enableServiceControls(bool enable)
{
    w->iss_servicesRoster->setEnabled(enable);
    w->pb_servicesDetails->setEnabled(enable);
    // Removes only the highlight. The list's current item stays, so no currentItemChanged is
    // emitted and takeChosenIconset does not alter a row.
    w->iss_servicesRoster->clearSelection();
}

void OptionsTabIconsetRoster::enableRuleControls(bool enable)
{
    w->iss_customRoster->setEnabled(enable);
    w->pb_customRosterDetails->setEnabled(enable);
    w->pb_customRosterDelete->setEnabled(enable);
    w->le_customRoster->setEnabled(enable);
    w->iss_customRoster->clearSelection();
}

// Carries each edit into the current rule's row at once, so switching rows or applying needs no
// separate commit. The column gets the clipped text and the role the full one.
void OptionsTabIconsetRoster::isCustom_textChanged()
{
    QTreeWidgetItem *row = w->tw_customRoster->currentItem();
    if (!row)
        return;
    const QString text = w->le_customRoster->text();
    row->setText(0, clipCustomText(text));
    row->setData(0, expressionRole, text);
}

void OptionsTabIconsetRoster::isCustom_add()
{
    // A new rule starts with the set selected on the default tab. Without one, the rule is still
    // added, just with no set.
    const Iconset def = w->iss_defRoster->iconset();
    QString name;
    if (def.fileName().isEmpty())
        qWarning("OptionsTabIconsetRoster::isCustom_add(): 'def' is null!");
    else
        name = storedName(def);
    // Appended at the end, so the new rule gets the highest number when saved and comes after the
    // existing ones.
    auto *row = new QTreeWidgetItem(w->tw_customRoster);
    if (!name.isEmpty())
        setRowIconset(row, name);
    // Comes after setRowIconset because making the row current runs isCustom_selectionChanged,
    // which reads the stored name to show the set.
    w->tw_customRoster->setCurrentItem(row);
    emit dataChanged();
    // Has to follow setCurrentItem, which enables the editor through enableRuleControls; a
    // disabled widget cannot take the focus.
    w->le_customRoster->setFocus();
}

void OptionsTabIconsetRoster::isCustom_delete()
{
    QTreeWidgetItem *row = w->tw_customRoster->currentItem();
    if (!row)
        return;
    // Deleting a QTreeWidgetItem also takes it out of its tree, and the tree may then make a
    // neighbouring row current.
    delete row;
    // Done after the delete, since a neighbour becoming current enables the controls again.
    // Disabling them first would leave them active with no row highlighted.
    enableRuleControls(false);
    w->tw_customRoster->clearSelection();
    emit dataChanged();
}
