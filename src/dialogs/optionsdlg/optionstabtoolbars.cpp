#include "optionstabtoolbars.h"

#include "actionlist.h"
#include "iconaction.h"
#include "iconwidget.h"
#include "kivoptions.h"
#include "kivtoolbar.h"
#include "optionsdlghost.h"
#include "toolbarsettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

const QString toolbarsRoot = QStringLiteral("options.ui.contactlist.toolbars");
constexpr int indexRole = Qt::UserRole + 1;
// The action a tree row or list entry shows, to find it again when the action goes.
constexpr int actionRole = Qt::UserRole + 2;

quintptr actionKey(const QObject *action)
{
    return reinterpret_cast<quintptr>(action);
}

// The number N of an entry named "m<N>"; -1 for any other name.
int entryNumber(const QString &entry)
{
    static const QRegularExpression numbered(QStringLiteral("^m(\\d+)$"));
    const QRegularExpressionMatch match = numbered.match(entry.section(QLatin1Char('.'), -1));
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    const int number = match.captured(1).toInt(&ok);
    return ok ? number : -1;
}

QFrame *sunkenLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

IconToolButton *arrowButton(QWidget *parent, const char *name, const QString &icon)
{
    auto *button = new IconToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QStringLiteral("..."));
    button->setKivIcon(icon);
    return button;
}

} // namespace

// The form of the page, built in code with the object names the program and the tests
// look for.
class LookFeelToolbarsUI : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(LookFeelToolbars)

public:
    explicit LookFeelToolbarsUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("LookFeelToolbarsUI"));
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);

        auto *top = new QHBoxLayout;
        textLabel1 = new QLabel(tr("Toolbar:"), this);
        textLabel1->setObjectName(QStringLiteral("textLabel1"));
        cb_toolbars = new QComboBox(this);
        cb_toolbars->setObjectName(QStringLiteral("cb_toolbars"));
        cb_toolbars->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        pb_addToolbar = new IconButton(this);
        pb_addToolbar->setObjectName(QStringLiteral("pb_addToolbar"));
        pb_addToolbar->setText(tr("&Add"));
        pb_addToolbar->setShortcut(QKeySequence(QStringLiteral("Alt+A")));
        pb_deleteToolbar = new IconButton(this);
        pb_deleteToolbar->setObjectName(QStringLiteral("pb_deleteToolbar"));
        pb_deleteToolbar->setText(tr("&Delete"));
        pb_deleteToolbar->setShortcut(QKeySequence(QStringLiteral("Alt+D")));
        top->addWidget(textLabel1);
        top->addWidget(cb_toolbars);
        top->addItem(new QSpacerItem(30, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
        top->addWidget(pb_addToolbar);
        top->addWidget(pb_deleteToolbar);
        layout->addLayout(top);
        layout->addWidget(sunkenLine(this));

        w_toolbarName = new QWidget(this);
        w_toolbarName->setObjectName(QStringLiteral("w_toolbarName"));
        auto *nameRow = new QHBoxLayout(w_toolbarName);
        nameRow->setSpacing(6);
        nameRow->setContentsMargins(1, 1, 1, 1);
        textLabel20 = new QLabel(tr("Name:"), w_toolbarName);
        textLabel20->setObjectName(QStringLiteral("textLabel20"));
        le_toolbarName = new QLineEdit(w_toolbarName);
        le_toolbarName->setObjectName(QStringLiteral("le_toolbarName"));
        nameRow->addWidget(textLabel20);
        nameRow->addWidget(le_toolbarName);
        layout->addWidget(w_toolbarName);

        auto *flags = new QHBoxLayout;
        ck_toolbarOn = new QCheckBox(tr("Enabled"), this);
        ck_toolbarOn->setObjectName(QStringLiteral("ck_toolbarOn"));
        ck_toolbarOn->setToolTip(tr("Specifies, whether toolbar is enabled and visible."));
        ck_toolbarLocked = new QCheckBox(tr("Locked"), this);
        ck_toolbarLocked->setObjectName(QStringLiteral("ck_toolbarLocked"));
        flags->addWidget(ck_toolbarOn);
        flags->addWidget(ck_toolbarLocked);
        flags->addStretch();
        layout->addLayout(flags);
        layout->addWidget(sunkenLine(this));

        auto *grid = new QGridLayout;
        grid->setSpacing(6);
        grid->setContentsMargins(0, 0, 0, 0);
        textLabel25 = new QLabel(tr("A&vailable actions:"), this);
        textLabel25->setObjectName(QStringLiteral("textLabel25"));
        textLabel24 = new QLabel(tr("Curr&ent actions:"), this);
        textLabel24->setObjectName(QStringLiteral("textLabel24"));
        tw_availActions = new QTreeWidget(this);
        tw_availActions->setObjectName(QStringLiteral("tw_availActions"));
        tw_availActions->setColumnCount(1);
        tw_availActions->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tw_availActions->setRootIsDecorated(false);
        tw_availActions->setSortingEnabled(false);
        lw_selectedActions = new QListWidget(this);
        lw_selectedActions->setObjectName(QStringLiteral("lw_selectedActions"));
        lw_selectedActions->setEditTriggers(QAbstractItemView::NoEditTriggers);
        lw_selectedActions->setSortingEnabled(false);
        textLabel25->setBuddy(tw_availActions);
        textLabel24->setBuddy(lw_selectedActions);
        tb_right = arrowButton(this, "tb_right", QStringLiteral("kiv/arrowRight"));
        tb_left = arrowButton(this, "tb_left", QStringLiteral("kiv/arrowLeft"));
        tb_up = arrowButton(this, "tb_up", QStringLiteral("kiv/arrowUp"));
        tb_down = arrowButton(this, "tb_down", QStringLiteral("kiv/arrowDown"));
        grid->addWidget(textLabel25, 0, 0);
        grid->addWidget(textLabel24, 0, 2);
        grid->addWidget(tw_availActions, 1, 0, 3, 1);
        grid->addWidget(tb_right, 1, 1);
        grid->addWidget(tb_left, 2, 1);
        grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 1);
        grid->addWidget(lw_selectedActions, 1, 2, 3, 1);
        grid->addWidget(tb_up, 1, 3);
        grid->addWidget(tb_down, 2, 3);
        grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 3);
        layout->addLayout(grid, 1);

        setTabOrder(cb_toolbars, pb_addToolbar);
        setTabOrder(pb_addToolbar, pb_deleteToolbar);
        setTabOrder(pb_deleteToolbar, le_toolbarName);
        setTabOrder(le_toolbarName, ck_toolbarOn);
        setTabOrder(ck_toolbarOn, ck_toolbarLocked);
    }

    QLabel *textLabel1;
    QComboBox *cb_toolbars;
    IconButton *pb_addToolbar;
    IconButton *pb_deleteToolbar;
    QWidget *w_toolbarName;
    QLabel *textLabel20;
    QLineEdit *le_toolbarName;
    QCheckBox *ck_toolbarOn;
    QCheckBox *ck_toolbarLocked;
    QLabel *textLabel25;
    QTreeWidget *tw_availActions;
    IconToolButton *tb_right;
    IconToolButton *tb_left;
    QLabel *textLabel24;
    QListWidget *lw_selectedActions;
    IconToolButton *tb_up;
    IconToolButton *tb_down;
};

OptionsTabToolbars::OptionsTabToolbars(QObject *parent)
    : OptionsTab(parent, "toolbars", QByteArray(), tr("Toolbars"), tr("Configure Kivora toolbars"),
        QStringLiteral("kiv/toolbars"))
{
    setStretchable(true);
}

OptionsTabToolbars::~OptionsTabToolbars()
{
    qDeleteAll(toolbars_);
}

QWidget *OptionsTabToolbars::widget()
{
    if (w)
        return nullptr;
    w = new LookFeelToolbarsUI(nullptr);
    w->tw_availActions->header()->hide();
    connect(w->pb_addToolbar, &QPushButton::clicked, this, &OptionsTabToolbars::toolbarAdd);
    connect(w->pb_deleteToolbar, &QPushButton::clicked, this, &OptionsTabToolbars::toolbarDelete);
    connect(w->cb_toolbars, &QComboBox::activated, this, &OptionsTabToolbars::toolbarSelectionChanged);
    connect(w->le_toolbarName, &QLineEdit::textChanged, this, &OptionsTabToolbars::toolbarNameChanged);
    connect(w->tb_up, &QToolButton::clicked, this, &OptionsTabToolbars::toolbarActionUp);
    connect(w->tb_down, &QToolButton::clicked, this, &OptionsTabToolbars::toolbarActionDown);
    connect(w->tb_right, &QToolButton::clicked, this, &OptionsTabToolbars::toolbarAddAction);
    connect(w->tb_left, &QToolButton::clicked, this, &OptionsTabToolbars::toolbarRemoveAction);
    connect(w->ck_toolbarOn, &QCheckBox::toggled, this, &OptionsTabToolbars::toolbarDataChanged);
    connect(w->ck_toolbarLocked, &QCheckBox::toggled, this, &OptionsTabToolbars::toolbarDataChanged);
    connect(w->lw_selectedActions, &QListWidget::currentItemChanged, this,
        [this](QListWidgetItem *item) { selAct_selectionChanged(item); });
    connect(w->tw_availActions, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem *item) { avaAct_selectionChanged(item); });
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *> {
             w->pb_addToolbar, w->pb_deleteToolbar, w->tb_up, w->tb_down, w->tb_right, w->tb_left })
        connect(button, &QAbstractButton::clicked, this, &OptionsTab::dataChanged);
    return w;
}

void OptionsTabToolbars::restoreOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    qDeleteAll(toolbars_);
    toolbars_.clear();
    w->cb_toolbars->clear();

    // Entries are taken by their number, gaps skipped; other names are not toolbars of
    // this page and are left to applyOptions to keep.
    QList<QPair<int, QString>> entries;
    for (const QString &entry : options->childOptionNames(toolbarsRoot, true, true)) {
        const int number = entryNumber(entry);
        if (number >= 0)
            entries.append({ number, entry });
    }
    std::stable_sort(entries.begin(), entries.end(),
        [](const QPair<int, QString> &a, const QPair<int, QString> &b) { return a.first < b.first; });

    for (const auto &numbered : std::as_const(entries)) {
        const QString &entry = numbered.second;
        auto *record = new ToolbarSettings;
        const QString id = options->getOption(entry + QLatin1String(".key")).toString();
        if (id.isEmpty())
            qWarning("broken toolbar setting: %s", qPrintable(entry));
        else
            record->id = id;
        record->name = options->getOption(entry + QLatin1String(".name")).toString();
        record->visible = options->getOption(entry + QLatin1String(".visible")).toBool();
        record->locked = options->getOption(entry + QLatin1String(".locked")).toBool();
        record->dockPosition = options->getOption(entry + QLatin1String(".dock.position")).toInt();
        record->newLine = options->getOption(entry + QLatin1String(".dock.nl")).toBool();
        record->actions = options->getOption(entry + QLatin1String(".actions")).toStringList();
        toolbars_.append(record);
        QString shown = record->name;
        if (shown == QLatin1String("Chat"))
            shown = tr("Chat");
        else if (shown == QLatin1String("Groupchat"))
            shown = tr("Groupchat");
        w->cb_toolbars->addItem(shown);
    }
    w->cb_toolbars->setCurrentIndex(0);
    toolbarSelectionChanged(w->cb_toolbars->currentIndex());
}

void OptionsTabToolbars::applyOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    // Entries this page does not read are put back as they were.
    QList<QPair<QString, QVariant>> kept;
    for (const QString &entry : options->childOptionNames(toolbarsRoot, true, true)) {
        if (entryNumber(entry) >= 0)
            continue;
        const QStringList leaves
            = options->isInternalNode(entry) ? options->childOptionNames(entry) : QStringList { entry };
        for (const QString &leaf : leaves)
            kept.append({ leaf, options->getOption(leaf) });
    }
    options->removeOption(toolbarsRoot, true);
    for (const ToolbarSettings *record : std::as_const(toolbars_))
        KivToolBar::saveToolbarSettings(options, *record);
    for (const auto &option : std::as_const(kept))
        options->setOption(option.first, option.second);
}

int OptionsTabToolbars::actionTypeMask() const
{
    switch (w ? w->cb_toolbars->currentIndex() : -1) {
    case 0:
        return 9;
    case 1:
        return 17;
    default:
        return 3;
    }
}

QString OptionsTabToolbars::actionName(const QAction *action)
{
    static const QRegularExpression mnemonic(QStringLiteral("&(?!&)"));
    QString text = action->text();
    text.remove(mnemonic);
    return text;
}

QString OptionsTabToolbars::displayText(const QAction *action)
{
    QString text = actionName(action);
    const QString tip = action->toolTip();
    if (!tip.isEmpty() && tip != text)
        text += QLatin1String(" - ") + tip;
    text.remove(QStringLiteral(" Plugin"));
    return text;
}

void OptionsTabToolbars::followDestruction(const QAction *action)
{
    auto *followed = const_cast<QAction *>(action);
    if (followedActions_.contains(followed))
        return;
    followedActions_.insert(followed);
    connect(action, &QObject::destroyed, this, &OptionsTabToolbars::actionDestroyed);
}

void OptionsTabToolbars::actionDestroyed(QObject *action)
{
    followedActions_.remove(action);
    if (!w)
        return;
    const quintptr key = actionKey(action);
    QString name;
    bool forCurrent = false;
    QTreeWidget *tree = w->tw_availActions;
    for (int top = 0; top < tree->topLevelItemCount(); ++top) {
        QTreeWidgetItem *listRow = tree->topLevelItem(top);
        for (int row = listRow->childCount() - 1; row >= 0; --row) {
            QTreeWidgetItem *item = listRow->child(row);
            if (item->data(0, actionRole).value<quintptr>() != key)
                continue;
            name = item->data(0, Qt::UserRole).toString();
            forCurrent = forCurrent || listRow->data(0, indexRole).toInt() == w->cb_toolbars->currentIndex();
            delete item;
        }
    }
    if (forCurrent && !name.isEmpty()) {
        QListWidget *list = w->lw_selectedActions;
        for (int row = list->count() - 1; row >= 0; --row) {
            if (list->item(row)->data(Qt::UserRole).toString() == name)
                delete list->takeItem(row);
        }
    }
    updateArrowButtons();
}

QTreeWidgetItem *OptionsTabToolbars::addTreeAction(QTreeWidgetItem *listRow, const QAction *action, int position)
{
    if (!action->isVisible())
        return nullptr;
    auto *item = new QTreeWidgetItem;
    item->setText(0, displayText(action));
    item->setIcon(0, action->icon());
    item->setData(0, Qt::UserRole, action->objectName());
    item->setData(0, actionRole, QVariant::fromValue(actionKey(action)));
    if (position < 0)
        listRow->addChild(item);
    else
        listRow->insertChild(position, item);
    followDestruction(action);
    return item;
}

void OptionsTabToolbars::toolbarSelectionChanged(int index)
{
    if (updating_ || !w)
        return;
    const bool enabled = index != -1;
    for (QWidget *control : std::initializer_list<QWidget *> { w->le_toolbarName, w->ck_toolbarOn, w->ck_toolbarLocked,
             w->cb_toolbars, w->tw_availActions, w->lw_selectedActions, w->tb_up, w->tb_down, w->tb_left, w->tb_right })
        control->setEnabled(enabled);
    w->pb_deleteToolbar->setEnabled(index >= 2);
    const bool custom = index != 0 && index != 1;
    w->w_toolbarName->setVisible(custom);
    w->ck_toolbarLocked->setVisible(custom);

    w->tw_availActions->clear();
    w->lw_selectedActions->clear();
    if (index < 0 || index >= toolbars_.size()) {
        w->le_toolbarName->clear();
        return;
    }

    updating_ = true;
    const ToolbarSettings record = *toolbars_.at(index);
    if (index >= 2) {
        w->le_toolbarName->setText(record.name);
        w->ck_toolbarLocked->setChecked(record.locked);
    }
    w->ck_toolbarOn->setChecked(record.visible);

    const int mask = actionTypeMask();
    MetaActionList *registry = host() ? host()->actionList() : nullptr;
    if (registry) {
        QTreeWidgetItem *last = nullptr;
        for (ActionList *actions : registry->actionLists(mask)) {
            connect(actions, &ActionList::actionAdded, this, &OptionsTabToolbars::onActionAdded, Qt::UniqueConnection);
            auto *listRow = new QTreeWidgetItem(w->tw_availActions, last);
            listRow->setText(0, actions->name());
            listRow->setData(0, Qt::UserRole, QString());
            listRow->setData(0, indexRole, index);
            listRow->setExpanded(true);
            last = listRow;
            for (const QString &name : actions->actionNames()) {
                if (IconAction *action = actions->action(name))
                    addTreeAction(listRow, action, -1);
            }
        }
        w->tw_availActions->resizeColumnToContents(0);
    }
    for (const QString &name : record.actions)
        addToolbarAction(w->lw_selectedActions, name, mask);
    updateArrowButtons();
    updating_ = false;
}

void OptionsTabToolbars::addToolbarAction(QListWidget *list, QString name, int toolbarId)
{
    MetaActionList *registry = host() ? host()->actionList() : nullptr;
    if (!registry)
        return;
    const ActionList actions = registry->actionsForType(toolbarId);
    if (const IconAction *action = actions.action(name))
        addToolbarAction(list, action, name, -1);
}

void OptionsTabToolbars::addToolbarAction(QListWidget *list, const QAction *action, QString name, int pos)
{
    auto *item = new QListWidgetItem(action->icon(), displayText(action));
    item->setData(Qt::UserRole, name);
    item->setData(actionRole, QVariant::fromValue(actionKey(action)));
    if (pos < 0 || pos > list->count())
        list->addItem(item);
    else
        list->insertItem(pos, item);
    item->setHidden(!action->isVisible());
    followDestruction(action);
}

void OptionsTabToolbars::addToolbarAction(QListWidget *list, const QAction *action, QString name)
{
    addToolbarAction(list, action, name, -1);
}

void OptionsTabToolbars::toolbarAdd()
{
    if (!w)
        return;
    auto *record = new ToolbarSettings;
    for (int number = 0;; ++number) {
        const QString name = QCoreApplication::translate("QObject", "<unnamed%1>").arg(number);
        const bool taken = std::any_of(toolbars_.cbegin(), toolbars_.cend(),
            [&name](const ToolbarSettings *existing) { return existing->name == name; });
        if (!taken) {
            record->name = name;
            break;
        }
    }
    record->visible = false;
    record->locked = false;
    record->dockPosition = 2;
    record->newLine = true;
    toolbars_.append(record);
    w->cb_toolbars->addItem(record->name);
    const int index = w->cb_toolbars->count() - 1;
    w->cb_toolbars->setCurrentIndex(index);
    toolbarSelectionChanged(index);
    w->le_toolbarName->setFocus();
}

void OptionsTabToolbars::toolbarDelete()
{
    if (!w)
        return;
    const int index = w->cb_toolbars->currentIndex();
    // The chat and group-chat toolbars always exist.
    if (index < 2 || index >= toolbars_.size())
        return;
    updating_ = true;
    delete toolbars_.takeAt(index);
    w->cb_toolbars->removeItem(index);
    updating_ = false;
    toolbarSelectionChanged(w->cb_toolbars->currentIndex());
}

void OptionsTabToolbars::toolbarNameChanged()
{
    if (!w || w->cb_toolbars->count() == 0)
        return;
    const int index = w->cb_toolbars->currentIndex();
    if (index < 0 || index >= toolbars_.size())
        return;
    // The chat and group-chat toolbars keep their names.
    if (index < 2)
        return;
    toolbars_[index]->name = w->le_toolbarName->text();
    w->cb_toolbars->setItemText(index, w->le_toolbarName->text());
    emit dataChanged();
}

void OptionsTabToolbars::toolbarDataChanged()
{
    if (updating_ || !w || w->cb_toolbars->count() == 0)
        return;
    const int index = w->cb_toolbars->currentIndex();
    if (index < 0 || index >= toolbars_.size())
        return;
    ToolbarSettings *record = toolbars_[index];
    record->visible = w->ck_toolbarOn->isChecked();
    if (index >= 2) {
        record->name = w->le_toolbarName->text();
        record->locked = w->ck_toolbarLocked->isChecked();
    }
    emit dataChanged();
}

void OptionsTabToolbars::rebuildToolbarKeys()
{
    if (!w || w->cb_toolbars->count() == 0)
        return;
    const int index = w->cb_toolbars->currentIndex();
    if (index < 0 || index >= toolbars_.size())
        return;
    QStringList names;
    for (int row = 0; row < w->lw_selectedActions->count(); ++row)
        names << w->lw_selectedActions->item(row)->data(Qt::UserRole).toString();
    toolbars_[index]->actions = names;
    emit dataChanged();
}

void OptionsTabToolbars::toolbarAddAction()
{
    if (!w)
        return;
    QTreeWidgetItem *item = w->tw_availActions->currentItem();
    if (!item)
        return;
    const QString name = item->data(0, Qt::UserRole).toString();
    if (name.isEmpty())
        return;
    addToolbarAction(w->lw_selectedActions, name, actionTypeMask());
    rebuildToolbarKeys();
    updateArrowButtons();
}

void OptionsTabToolbars::toolbarRemoveAction()
{
    if (!w)
        return;
    QListWidgetItem *item = w->lw_selectedActions->currentItem();
    if (!item)
        return;
    delete item;
    rebuildToolbarKeys();
    updateArrowButtons();
}

void OptionsTabToolbars::toolbarActionUp()
{
    moveCurrentAction(-1);
}

void OptionsTabToolbars::toolbarActionDown()
{
    moveCurrentAction(1);
}

void OptionsTabToolbars::moveCurrentAction(int step)
{
    if (!w)
        return;
    QListWidget *list = w->lw_selectedActions;
    QListWidgetItem *item = list->currentItem();
    if (!item)
        return;
    const int from = list->row(item);
    if (step > 0 || from > 0) {
        list->takeItem(from);
        int row = qBound(0, from + step, list->count());
        // Hidden entries are passed over, so the move is one the user sees.
        while (row > 0 && row < list->count() && list->item(row)->isHidden())
            row += step;
        list->insertItem(row, item);
        list->setCurrentItem(item);
    }
    rebuildToolbarKeys();
    updateArrowButtons();
}

void OptionsTabToolbars::updateArrowButtons()
{
    if (!w)
        return;
    QTreeWidgetItem *treeItem = w->tw_availActions->currentItem();
    w->tb_right->setEnabled(treeItem && !treeItem->data(0, Qt::UserRole).toString().isEmpty());
    QListWidget *list = w->lw_selectedActions;
    QListWidgetItem *current = list->currentItem();
    w->tb_left->setEnabled(current != nullptr);
    bool visibleAbove = false;
    bool visibleBelow = false;
    if (current) {
        const int row = list->row(current);
        for (int r = 0; r < list->count(); ++r) {
            if (list->item(r)->isHidden())
                continue;
            visibleAbove = visibleAbove || r < row;
            visibleBelow = visibleBelow || r > row;
        }
    }
    w->tb_up->setEnabled(visibleAbove);
    w->tb_down->setEnabled(visibleBelow);
}

void OptionsTabToolbars::selAct_selectionChanged(QListWidgetItem *)
{
    updateArrowButtons();
}

void OptionsTabToolbars::avaAct_selectionChanged(QTreeWidgetItem *)
{
    updateArrowButtons();
}

void OptionsTabToolbars::onActionAdded(IconAction *action)
{
    auto *actions = qobject_cast<ActionList *>(sender());
    if (!w || !actions || !action)
        return;
    QTreeWidget *tree = w->tw_availActions;
    QTreeWidgetItem *listRow = nullptr;
    for (int top = 0; top < tree->topLevelItemCount() && !listRow; ++top) {
        if (tree->topLevelItem(top)->text(0) == actions->name())
            listRow = tree->topLevelItem(top);
    }
    if (!listRow)
        return;
    addTreeAction(listRow, action, 0);
    const int index = w->cb_toolbars->currentIndex();
    if (index < 0 || index >= toolbars_.size())
        return;
    const int position = toolbars_.at(index)->actions.indexOf(action->objectName());
    if (position < 0)
        return;
    addToolbarAction(w->lw_selectedActions, action, action->objectName(), position);
    updateArrowButtons();
}
