#include "optionstabappearance.h"

#include "optionstabappearancegeneral.h"
#include "optionstabappearancemisc.h"
#include "optionstabappearancethemes.h"

#include <QtWidgets/QLabel>

OptionsTabIconset::OptionsTabIconset(QObject *parent)
    : MetaOptionsTab(parent, "iconsets", QByteArray(), tr("Icons"), tr("Icons"))
{
}

QWidget *OptionsTabIconset::widget()
{
    if (!children().isEmpty())
        return MetaOptionsTab::widget();
    if (note_)
        return nullptr;
    auto *note = new QLabel(tr("The choice of iconsets is not available yet in this version of Kivora."));
    note->setObjectName(QStringLiteral("lb_iconsetsNotYetAvailable"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note_ = note;
    return note;
}

OptionsTabAppearance::OptionsTabAppearance(QObject *parent)
    : MetaOptionsTab(
        parent, "appearance", QByteArray(), tr("Appearance"), tr("Kiv's appearance"), QStringLiteral("kiv/appearance"))
{
}

void OptionsTabAppearance::setData(OptionsDlgHost *controller, QWidget *parentDialog)
{
    // The tabs are made here, once per window: the Themes tab only where the program has
    // theme providers (the web chat view's).
    if (children().isEmpty()) {
        addChild(new OptionsTabAppearanceGeneral(this));
        addChild(new OptionsTabIconset(this));
        if (OptionsTabAppearanceThemes::isAvailable(controller))
            addChild(new OptionsTabAppearanceThemes(this));
        addChild(new OptionsTabAppearanceMisc(this));
    }
    MetaOptionsTab::setData(controller, parentDialog);
}
