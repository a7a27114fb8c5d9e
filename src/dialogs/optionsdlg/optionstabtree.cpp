#include "optionstabtree.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivoptionseditor.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

OptionsTabTree::OptionsTabTree(QObject *parent)
    : OptionsTab(parent, "tree", QByteArray(), tr("Advanced"), tr("Options for advanced users"),
        QStringLiteral("kiv/advanced-plus"))
{
    setStretchable(true);
}

QWidget *OptionsTabTree::widget()
{
    if (widget_)
        return nullptr;
    widget_ = new QWidget;
    auto *layout = new QVBoxLayout(widget_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *warning = new QLabel(tr("Please note: This editor will change the options directly. Pressing Cancel will "
                                  "not revert these changes."),
        widget_);
    warning->setObjectName(QStringLiteral("lb_warning"));
    warning->setWordWrap(true);
    layout->addWidget(warning);
    auto *editor = new KivOptionsEditor(widget_);
    // No icon on the button when the iconsets have none of that name.
    const KivIcon *detachIcon = IconsetFactory::iconPtr(QStringLiteral("kiv/advanced"));
    editor->setIcons(
        detachIcon ? detachIcon->icon() : QIcon(), IconsetFactory::icon(QStringLiteral("kiv/advanced-plus")).icon());
    if (editor->layout())
        editor->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor);
    editor->show();
    return widget_;
}
