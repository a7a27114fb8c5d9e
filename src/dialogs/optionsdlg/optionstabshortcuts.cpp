#include "optionstabshortcuts.h"

#include "grepshortcutkeydialog.h"
#include "kivoptions.h"
#include "shortcutmanager.h"
#include "windowhelpers.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTreeWidget>

#include <algorithm>

namespace {

const QString shortcutsRoot = QStringLiteral("options.shortcuts");

enum ItemKind { GroupItem = 1, ShortcutItem = 2, KeyItem = 3 };
constexpr int kindRole = Qt::UserRole;
constexpr int optionRole = Qt::UserRole + 1;
// The sequence of a key row: written in portable form, whatever language shows it.
constexpr int sequenceRole = Qt::UserRole + 2;

int kindOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kindRole).toInt() : 0;
}

QString commentText(OptionsTree *options, const QString &name)
{
    const QString comment = options->getComment(name);
    if (comment.isNull())
        return QCoreApplication::translate("OptionsTabShortcuts", "Unnamed group");
    return QCoreApplication::translate("Shortcuts", comment.toLatin1().constData());
}

struct Row {
    QString text;
    QString name;
};

// The children of a node by their shown text: the option tree keeps no order of its
// own, and the list must not change from one opening to the next.
QList<Row> sortedRows(OptionsTree *options, const QString &parent)
{
    QList<Row> rows;
    for (const QString &name : options->childOptionNames(parent, true, true))
        rows.append({ commentText(options, name), name });
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        const int order = QString::localeAwareCompare(a.text, b.text);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return rows;
}

void setKey(QTreeWidgetItem *keyItem, const QKeySequence &key)
{
    keyItem->setText(1, key.toString(QKeySequence::NativeText));
    keyItem->setData(0, sequenceRole, QVariant::fromValue(key));
}

QString keyLabel(int number)
{
    return QCoreApplication::translate("OptionsTabShortcuts", "Key %1").arg(number);
}

} // namespace

// The form of the page, built in code with the object names the program and the tests
// look for.
class OptShortcutsUI : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(OptShortcuts)

public:
    explicit OptShortcutsUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptShortcutsUI"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(450, 450);
        auto *grid = new QGridLayout(this);
        grid->setSpacing(6);
        grid->setContentsMargins(9, 9, 9, 9);
        treeShortcuts = new QTreeWidget(this);
        treeShortcuts->setObjectName(QStringLiteral("treeShortcuts"));
        treeShortcuts->setColumnCount(2);
        treeShortcuts->setHeaderLabels({ tr("Description"), tr("Shortcut") });
        treeShortcuts->setAlternatingRowColors(true);
        treeShortcuts->setRootIsDecorated(true);
        treeShortcuts->setAllColumnsShowFocus(true);
        treeShortcuts->setLayoutDirection(Qt::LeftToRight);
        grid->addWidget(treeShortcuts, 0, 0);

        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->setContentsMargins(0, 0, 0, 0);
        add = new QPushButton(tr("Add..."), this);
        add->setObjectName(QStringLiteral("add"));
        remove = new QPushButton(tr("Remove"), this);
        remove->setObjectName(QStringLiteral("remove"));
        edit = new QPushButton(tr("Edit..."), this);
        edit->setObjectName(QStringLiteral("edit"));
        restoreDefaults = new QPushButton(tr("Restore defaults"), this);
        restoreDefaults->setObjectName(QStringLiteral("restoreDefaults"));
        row->addWidget(add);
        row->addWidget(remove);
        row->addWidget(edit);
        row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        row->addWidget(restoreDefaults);
        grid->addLayout(row, 1, 0);
    }

    QTreeWidget *treeShortcuts;
    QPushButton *add;
    QPushButton *remove;
    QPushButton *edit;
    QPushButton *restoreDefaults;
};

OptionsTabShortcuts::OptionsTabShortcuts(QObject *parent)
    : OptionsTab(parent, "shortcuts", QByteArray(), tr("Shortcuts"), tr("Options for Kivora Shortcuts"),
        QStringLiteral("kiv/shortcuts"))
{
    setStretchable(true);
}

OptionsTabShortcuts::~OptionsTabShortcuts() = default;

QWidget *OptionsTabShortcuts::widget()
{
    if (w)
        return nullptr;
    w = new OptShortcutsUI(nullptr);
    w->treeShortcuts->setColumnWidth(0, 320);
    w->add->setEnabled(false);
    w->remove->setEnabled(false);
    w->edit->setEnabled(false);
    connect(w->treeShortcuts, &QTreeWidget::itemSelectionChanged, this, &OptionsTabShortcuts::onItemSelectionChanged);
    connect(w->treeShortcuts, &QTreeWidget::itemDoubleClicked, this, &OptionsTabShortcuts::onItemDoubleClicked);
    connect(w->add, &QPushButton::clicked, this, &OptionsTabShortcuts::onAdd);
    connect(w->remove, &QPushButton::clicked, this, &OptionsTabShortcuts::onRemove);
    connect(w->edit, &QPushButton::clicked, this, &OptionsTabShortcuts::onEdit);
    connect(w->restoreDefaults, &QPushButton::clicked, this, &OptionsTabShortcuts::onRestoreDefaults);
    return w;
}

void OptionsTabShortcuts::restoreOptions()
{
    if (!w)
        return;
    readShortcuts(options());
}

void OptionsTabShortcuts::applyOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    QTreeWidget *tree = w->treeShortcuts;
    for (int top = 0; top < tree->topLevelItemCount(); ++top) {
        QTreeWidgetItem *group = tree->topLevelItem(top);
        for (int child = 0; child < group->childCount(); ++child) {
            QTreeWidgetItem *shortcut = group->child(child);
            const QString name = shortcut->data(0, optionRole).toString();
            if (name.isEmpty())
                continue;
            QStringList keys;
            for (int k = 0; k < shortcut->childCount(); ++k) {
                const QKeySequence key = shortcut->child(k)->data(0, sequenceRole).value<QKeySequence>();
                keys << key.toString(QKeySequence::PortableText);
            }
            if (keys.size() == 1) {
                options->setOption(name, keys.constFirst());
            } else if (keys.isEmpty()) {
                options->setOption(name, QString());
            } else {
                QVariantList list;
                for (const QString &key : std::as_const(keys))
                    list << key;
                options->setOption(name, list);
            }
        }
    }
}

void OptionsTabShortcuts::readShortcuts(OptionsTree *options)
{
    QTreeWidget *tree = w->treeShortcuts;
    for (const Row &group : sortedRows(options, shortcutsRoot)) {
        auto *item = new QTreeWidgetItem(tree);
        item->setText(0, group.text);
        item->setData(0, kindRole, GroupItem);
        item->setData(0, optionRole, group.name);
        item->setExpanded(true);
    }
    const QString prefix = shortcutsRoot + QLatin1Char('.');
    for (int top = 0; top < tree->topLevelItemCount(); ++top) {
        QTreeWidgetItem *group = tree->topLevelItem(top);
        const QString groupName = group->data(0, optionRole).toString();
        if (groupName.isEmpty())
            continue;
        for (const Row &shortcut : sortedRows(options, groupName)) {
            const QList<QKeySequence> keys
                = ShortcutManager::shortcutsFromOptions(shortcut.name.mid(prefix.size()), options);
            auto *item = new QTreeWidgetItem(group);
            item->setText(0, shortcut.text);
            item->setData(0, kindRole, ShortcutItem);
            item->setData(0, optionRole, shortcut.name);
            int number = 0;
            for (const QKeySequence &key : keys) {
                auto *keyItem = new QTreeWidgetItem(item);
                keyItem->setText(0, keyLabel(++number));
                keyItem->setData(0, kindRole, KeyItem);
                setKey(keyItem, key);
            }
        }
    }
}

QTreeWidgetItem *OptionsTabShortcuts::selectedItem() const
{
    if (!w)
        return nullptr;
    const QList<QTreeWidgetItem *> selection = w->treeShortcuts->selectedItems();
    return selection.isEmpty() ? nullptr : selection.constFirst();
}

void OptionsTabShortcuts::addKeyItem(QTreeWidgetItem *shortcutItem)
{
    auto *keyItem = new QTreeWidgetItem(shortcutItem);
    keyItem->setText(0, keyLabel(shortcutItem->childCount()));
    keyItem->setData(0, kindRole, KeyItem);
    shortcutItem->setExpanded(true);
    if (QTreeWidgetItem *selected = selectedItem())
        selected->setSelected(false);
    keyItem->setSelected(true);
    w->treeShortcuts->setCurrentItem(keyItem);
    grabKey();
}

void OptionsTabShortcuts::grabKey()
{
    auto *dialog = new GrepShortcutKeyDialog;
    connect(dialog, &GrepShortcutKeyDialog::newShortcutKey, this, &OptionsTabShortcuts::onNewShortcutKey);
    dialog->show();
}

void OptionsTabShortcuts::onNewShortcutKey(const QKeySequence &key)
{
    QTreeWidgetItem *item = selectedItem();
    if (kindOf(item) != KeyItem)
        return;
    setKey(item, key);
    emit dataChanged();
}

void OptionsTabShortcuts::onAdd()
{
    QTreeWidgetItem *item = selectedItem();
    switch (kindOf(item)) {
    case ShortcutItem:
        addKeyItem(item);
        break;
    case KeyItem:
        addKeyItem(item->parent());
        break;
    default:
        break;
    }
}

void OptionsTabShortcuts::onEdit()
{
    if (kindOf(selectedItem()) == KeyItem)
        grabKey();
}

void OptionsTabShortcuts::onItemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    if (kindOf(item) == KeyItem)
        grabKey();
    else if (kindOf(item) == ShortcutItem && item->childCount() == 0)
        addKeyItem(item);
}

void OptionsTabShortcuts::onRemove()
{
    QTreeWidgetItem *item = selectedItem();
    if (kindOf(item) != KeyItem)
        return;
    QTreeWidgetItem *shortcut = item->parent();
    delete item;
    for (int k = 0; k < shortcut->childCount(); ++k)
        shortcut->child(k)->setText(0, keyLabel(k + 1));
    emit dataChanged();
}

void OptionsTabShortcuts::onItemSelectionChanged()
{
    const int kind = kindOf(selectedItem());
    w->add->setEnabled(kind == ShortcutItem || kind == KeyItem);
    w->remove->setEnabled(kind == KeyItem);
    w->edit->setEnabled(kind == KeyItem);
}

void OptionsTabShortcuts::onRestoreDefaults()
{
    const QMessageBox::StandardButton answer = QMessageBox::information(w, appCaption(tr("Restore default shortcuts")),
        tr("Are you sure you would like to restore the default shortcuts?"), QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No);
    if (answer != QMessageBox::Yes || !w)
        return;
    w->treeShortcuts->clear();
    readShortcuts(KivOptions::defaults());
    emit dataChanged();
}
