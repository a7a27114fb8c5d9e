/*
 * Assembles the appearance page out of nested tabs and handles no option values itself. The icon
 * page creates its tabs in its constructor, whereas the appearance page waits for setData(),
 * because its choice of tabs depends on the controller passed in.
 */
#include "optionstabappearance.h"

#include "optionstabappearancegeneral.h"
#include "optionstabappearancemisc.h"
#include "optionstabappearancethemes.h"
#include "optionstabiconset.h"

OptionsTabIconset::OptionsTabIconset(QObject *parent)
    : MetaOptionsTab(parent, "iconsets", QByteArray(), tr("Icons"), tr("Icons"))
{
    addChild(new OptionsTabIconsetEmoticons(this));
    addChild(new OptionsTabIconsetMoods(this));
    addChild(new OptionsTabIconsetActivity(this));
    addChild(new OptionsTabIconsetClients(this));
    addChild(new OptionsTabIconsetRoster(this));
    addChild(new OptionsTabIconsetSystem(this));
    addChild(new OptionsTabIconsetAffiliations(this));
}

OptionsTabAppearance::OptionsTabAppearance(QObject *parent)
    : MetaOptionsTab(parent, "appearance", QByteArray(), tr("Appearance"), tr("Kivora's appearance"),
        QStringLiteral("kiv/appearance"))
{
}

void OptionsTabAppearance::setData(OptionsDlgHost *controller, QWidget *parentDialog)
{
    // The tabs are made here, once per window: the Themes tab only where the program has
    // theme providers (the web chat view's).
    if (children().isEmpty()) {
        addChild(new OptionsTabAppearanceGeneral(this));
        addChild(new OptionsTabIconset(this));
        // Asked on the first call only: once the tabs exist, a later controller no longer changes
        // the set.
        if (OptionsTabAppearanceThemes::isAvailable(controller))
            addChild(new OptionsTabAppearanceThemes(this));
        addChild(new OptionsTabAppearanceMisc(this));
    }
    // Runs last so that the tabs already exist when the base class receives the controller and
    // window.
    MetaOptionsTab::setData(controller, parentDialog);
}
