#include "optionstabroster.h"

#include "optionstabrostermain.h"
#include "optionstabrostermuc.h"

OptionsTabRoster::OptionsTabRoster(QObject *parent)
    : MetaOptionsTab(
        parent, "roster", QByteArray(), tr("Roster"), tr("Roster options"), QStringLiteral("kiv/roster_icon"))
{
    addChild(new OptionsTabRosterMain(this));
    addChild(new OptionsTabRosterMuc(this));
}
