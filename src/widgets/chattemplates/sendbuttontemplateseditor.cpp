#include "sendbuttontemplateseditor.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "sendbuttontemplatesmenu.h"
#include "templatesettings.h"
#include "windowhelpers.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

namespace {

QFrame *horizontalLine(const char *name, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

template<typename Layout> Layout *namedLayout(const char *name)
{
    auto *layout = new Layout;
    layout->setObjectName(QString::fromLatin1(name));
    return layout;
}

} // namespace

SendButtonTemplatesEditor::SendButtonTemplatesEditor(QWidget *parent, TemplateSettings *settings)
    : QDialog(parent)
    , ownSettings(settings ? nullptr : std::make_unique<TemplateSettings>(KivOptions::instance()))
    , settings(settings ? settings : ownSettings.get())
{
    setAttribute(Qt::WA_DeleteOnClose);
    buildForm();
    loadTemplates();
    selectionChanged(nullptr, nullptr);
}

SendButtonTemplatesEditor::~SendButtonTemplatesEditor() = default;

void SendButtonTemplatesEditor::buildForm()
{
    setWindowTitle(tr("Template editor"));
    resize(640, 480);

    auto *vboxLayout = namedLayout<QVBoxLayout>("vboxLayout");
    setLayout(vboxLayout);
    auto *groupBox = new QGroupBox(tr("Templates"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    vboxLayout->addWidget(groupBox);
    auto *vboxLayout1 = namedLayout<QVBoxLayout>("vboxLayout1");
    groupBox->setLayout(vboxLayout1);

    txtTemplate = new QLineEdit(groupBox);
    txtTemplate->setObjectName(QStringLiteral("txtTemplate"));
    vboxLayout1->addWidget(txtTemplate);
    vboxLayout1->addWidget(horizontalLine("line1", groupBox));

    auto *hboxLayout = namedLayout<QHBoxLayout>("hboxLayout");
    vboxLayout1->addLayout(hboxLayout);
    lstTemplates = new QTreeWidget(groupBox);
    lstTemplates->setObjectName(QStringLiteral("lstTemplates"));
    lstTemplates->setHeaderHidden(true);
    lstTemplates->setContextMenuPolicy(Qt::CustomContextMenu);
    lstTemplates->setDragEnabled(true);
    lstTemplates->setDragDropMode(QAbstractItemView::InternalMove);
    lstTemplates->setDefaultDropAction(Qt::MoveAction);
    hboxLayout->addWidget(lstTemplates);

    auto *vboxLayout2 = namedLayout<QVBoxLayout>("vboxLayout2");
    hboxLayout->addLayout(vboxLayout2);
    auto arrowButton = [groupBox](const char *name, Qt::ArrowType arrow) {
        auto *button = new QToolButton(groupBox);
        button->setObjectName(QString::fromLatin1(name));
        button->setArrowType(arrow);
        button->setMaximumSize(26, 51);
        button->setStyleSheet(QStringLiteral("margin:0;padding:0;"));
        button->setEnabled(false);
        return button;
    };
    btnUp = arrowButton("btnUp", Qt::UpArrow);
    btnDown = arrowButton("btnDown", Qt::DownArrow);
    vboxLayout2->addWidget(btnUp);
    vboxLayout2->addWidget(btnDown);
    vboxLayout2->addStretch();
    vboxLayout1->addWidget(horizontalLine("line2", groupBox));

    auto *hboxLayout1 = namedLayout<QHBoxLayout>("hboxLayout1");
    vboxLayout1->addLayout(hboxLayout1);
    auto pushButton = [](const char *name, const QString &text, QWidget *parent) {
        auto *button = new QPushButton(text, parent);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    btnAdd = pushButton("btnAdd", tr("Add"), groupBox);
    btnEdit = pushButton("btnEdit", tr("Edit"), groupBox);
    btnRemove = pushButton("btnRemove", tr("Remove"), groupBox);
    btnEdit->setEnabled(false);
    btnRemove->setEnabled(false);
    hboxLayout1->addWidget(btnAdd);
    hboxLayout1->addWidget(btnEdit);
    hboxLayout1->addWidget(btnRemove);

    auto *hboxLayout2 = namedLayout<QHBoxLayout>("hboxLayout2");
    vboxLayout->addLayout(hboxLayout2);
    hboxLayout2->addStretch();
    btnOk = pushButton("btnOk", tr("Ok"), this);
    btnOk->setDefault(true);
    btnOk->setAutoDefault(false);
    btnCancel = pushButton("btnCancel", tr("Cancel"), this);
    hboxLayout2->addWidget(btnOk);
    hboxLayout2->addWidget(btnCancel);

    setTabOrderChain({ txtTemplate, lstTemplates, btnUp, btnDown, btnAdd, btnEdit, btnRemove, btnOk, btnCancel });

    connect(btnOk, &QPushButton::clicked, this, &SendButtonTemplatesEditor::accept);
    connect(btnCancel, &QPushButton::clicked, this, &SendButtonTemplatesEditor::reject);
    connect(btnRemove, &QPushButton::clicked, this, &SendButtonTemplatesEditor::removeTemplate);
    connect(btnEdit, &QPushButton::clicked, this, &SendButtonTemplatesEditor::editTemplate);
    connect(btnUp, &QToolButton::clicked, this, &SendButtonTemplatesEditor::upTemplate);
    connect(btnDown, &QToolButton::clicked, this, &SendButtonTemplatesEditor::downTemplate);
    connect(lstTemplates, &QWidget::customContextMenuRequested, this, &SendButtonTemplatesEditor::contextMenu);
    connect(lstTemplates, &QTreeWidget::currentItemChanged, this, &SendButtonTemplatesEditor::selectionChanged);

    auto *addMenu = new QMenu(btnAdd);
    addTemplateAction
        = addMenu->addAction(tr("Add template string"), this, &SendButtonTemplatesEditor::addRootTemplate);
    addChildTemplateAction
        = addMenu->addAction(tr("Add template string as submenu"), this, &SendButtonTemplatesEditor::addChildTemplate);
    addSeparatorAction = addMenu->addAction(tr("Add separator"), this, &SendButtonTemplatesEditor::addRootSeparator);
    addChildSeparatorAction
        = addMenu->addAction(tr("Add separator as submenu"), this, &SendButtonTemplatesEditor::addChildSeparator);
    btnAdd->setMenu(addMenu);

    auto iconAction = [this](const char *icon, const QString &text, void (SendButtonTemplatesEditor::*slot)()) {
        auto *action = new QAction(IconsetFactory::icon(QString::fromLatin1(icon)).icon(), text, this);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    editAction = iconAction("kiv/action_templates_edit", tr("Edit"), &SendButtonTemplatesEditor::editTemplate);
    removeAction = iconAction("kiv/remove", tr("Remove"), &SendButtonTemplatesEditor::removeTemplate);
    upAction = iconAction("kiv/arrowUp", tr("Up"), &SendButtonTemplatesEditor::upTemplate);
    downAction = iconAction("kiv/arrowDown", tr("Down"), &SendButtonTemplatesEditor::downTemplate);
}

QTreeWidgetItem *SendButtonTemplatesEditor::newTemplateItem(const QString &text)
{
    auto *item = new QTreeWidgetItem(TemplateItem);
    item->setText(0, text);
    return item;
}

QTreeWidgetItem *SendButtonTemplatesEditor::newSeparatorItem()
{
    auto *item = new QTreeWidgetItem(SeparatorItem);
    item->setText(0, tr("<separator>"));
    item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
    return item;
}

void SendButtonTemplatesEditor::loadTemplates()
{
    // Same folder search as the menu, so both show the same tree.
    QHash<QString, QTreeWidgetItem *> folders;
    const QStringList stored = settings ? settings->templates() : QStringList();
    for (const QString &entry : stored) {
        const QStringList components = SendButtonTemplatesMenu::splitTemplate(entry);
        if (components.isEmpty())
            continue;
        QTreeWidgetItem *parent = nullptr;
        const int built = SendButtonTemplatesMenu::deepestBuiltFolder(folders, components, &parent);
        auto add = [this, &parent](QTreeWidgetItem *item) {
            if (parent)
                parent->addChild(item);
            else
                lstTemplates->addTopLevelItem(item);
        };
        for (int i = built; i < components.size() - 1; ++i) {
            QTreeWidgetItem *folder = newTemplateItem(SendButtonTemplatesMenu::unescapeTemplate(components.at(i)));
            add(folder);
            folders.insert(SendButtonTemplatesMenu::folderKey(components, i + 1), folder);
            parent = folder;
        }
        const QString last = components.constLast();
        add(last == SendButtonTemplatesMenu::separatorComponent()
                ? newSeparatorItem()
                : newTemplateItem(SendButtonTemplatesMenu::unescapeTemplate(last)));
    }
    lstTemplates->expandAll();
}

QStringList SendButtonTemplatesEditor::collectTemplates(const QTreeWidgetItem *item, const QString &prefix)
{
    const QString component = SendButtonTemplatesMenu::escapeTemplate(item->text(0));
    if (item->childCount() > 0) {
        const QString folder = prefix.isEmpty() ? component : prefix + QLatin1Char('/') + component;
        QStringList strings;
        for (int i = 0; i < item->childCount(); ++i)
            strings += collectTemplates(item->child(i), folder);
        return strings;
    }
    const QString leaf = item->type() == SeparatorItem ? SendButtonTemplatesMenu::separatorComponent() : component;
    return { prefix.isEmpty() ? leaf : prefix + QLatin1Char('/') + leaf };
}

void SendButtonTemplatesEditor::addRootTemplate()
{
    if (txtTemplate->text().isEmpty())
        return;
    lstTemplates->addTopLevelItem(newTemplateItem(txtTemplate->text()));
    txtTemplate->clear();
}

void SendButtonTemplatesEditor::addChildTemplate()
{
    QTreeWidgetItem *current = lstTemplates->currentItem();
    if (txtTemplate->text().isEmpty() || !current || current->type() == SeparatorItem)
        return;
    current->addChild(newTemplateItem(txtTemplate->text()));
    current->setExpanded(true);
    txtTemplate->clear();
    selectionChanged(current, nullptr);
}

void SendButtonTemplatesEditor::addRootSeparator()
{
    lstTemplates->addTopLevelItem(newSeparatorItem());
}

void SendButtonTemplatesEditor::addChildSeparator()
{
    QTreeWidgetItem *current = lstTemplates->currentItem();
    if (!current || current->type() == SeparatorItem)
        return;
    current->addChild(newSeparatorItem());
    current->setExpanded(true);
    selectionChanged(current, nullptr);
}

void SendButtonTemplatesEditor::removeTemplate()
{
    delete lstTemplates->currentItem();
    selectionChanged(lstTemplates->currentItem(), nullptr);
}

void SendButtonTemplatesEditor::editTemplate()
{
    QTreeWidgetItem *current = lstTemplates->currentItem();
    if (!current || current->type() == SeparatorItem)
        return;
    QInputDialog dialog(this);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(tr("Edit template"));
    dialog.setLabelText(tr("Input new template text"));
    dialog.setTextValue(current->text(0));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString text = dialog.textValue();
    if (!text.isEmpty() && text != current->text(0))
        current->setText(0, text);
}

void SendButtonTemplatesEditor::moveCurrent(int step)
{
    QTreeWidgetItem *current = lstTemplates->currentItem();
    if (!current)
        return;
    QTreeWidgetItem *parent = current->parent();
    const int count = parent ? parent->childCount() : lstTemplates->topLevelItemCount();
    const int row = parent ? parent->indexOfChild(current) : lstTemplates->indexOfTopLevelItem(current);
    const int target = row + step;
    if (target < 0 || target >= count)
        return;
    const bool expanded = current->isExpanded();
    if (parent) {
        parent->takeChild(row);
        parent->insertChild(target, current);
    } else {
        lstTemplates->takeTopLevelItem(row);
        lstTemplates->insertTopLevelItem(target, current);
    }
    current->setExpanded(expanded);
    lstTemplates->setCurrentItem(current);
    selectionChanged(current, nullptr);
}

void SendButtonTemplatesEditor::upTemplate()
{
    moveCurrent(-1);
}

void SendButtonTemplatesEditor::downTemplate()
{
    moveCurrent(1);
}

void SendButtonTemplatesEditor::selectionChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    bool canMoveUp = false;
    bool canMoveDown = false;
    bool isTemplate = false;
    if (current) {
        QTreeWidgetItem *parent = current->parent();
        const int count = parent ? parent->childCount() : lstTemplates->topLevelItemCount();
        const int row = parent ? parent->indexOfChild(current) : lstTemplates->indexOfTopLevelItem(current);
        if (count > 0) {
            canMoveUp = row > 0;
            canMoveDown = row < count - 1;
            isTemplate = current->type() != SeparatorItem;
        }
    }
    addChildTemplateAction->setEnabled(isTemplate);
    addChildSeparatorAction->setEnabled(isTemplate);
    btnEdit->setEnabled(isTemplate);
    editAction->setEnabled(isTemplate);
    btnRemove->setEnabled(current != nullptr);
    removeAction->setEnabled(isTemplate);
    btnUp->setEnabled(canMoveUp);
    upAction->setEnabled(canMoveUp);
    btnDown->setEnabled(canMoveDown);
    downAction->setEnabled(canMoveDown);
}

void SendButtonTemplatesEditor::contextMenu(const QPoint &position)
{
    QMenu menu(this);
    menu.addAction(editAction);
    menu.addAction(removeAction);
    menu.addSeparator();
    menu.addAction(upAction);
    menu.addAction(downAction);
    menu.exec(lstTemplates->viewport()->mapToGlobal(position));
}

void SendButtonTemplatesEditor::accept()
{
    const QString pending = txtTemplate->text().trimmed();
    if (!pending.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, tr("Save templates"),
            tr("The template \"%1\" hasn't been saved!").arg(pending), QMessageBox::Yes | QMessageBox::No, this);
        box.setWindowModality(Qt::WindowModal);
        box.setInformativeText(tr("Continue?"));
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    QStringList stored;
    for (int i = 0; i < lstTemplates->topLevelItemCount(); ++i)
        stored += collectTemplates(lstTemplates->topLevelItem(i), QString());
    if (settings)
        settings->setTemplates(stored);
    QDialog::accept();
    close();
}

void SendButtonTemplatesEditor::reject()
{
    QDialog::reject();
    close();
}
