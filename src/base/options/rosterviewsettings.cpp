/*
 * Reads which contacts the list shows and how its view behaves, and writes the choices that can be
 * toggled from outside. Getter and setter of a choice share one key constant, so what is set is
 * what the getter asks value() for next. The setters go directly to the OptionsTree and do nothing
 * when there is none; this class keeps no state of its own.
 */
#include "rosterviewsettings.h"

#include "optionstree.h"

namespace {

const QString rosterSortKey = QStringLiteral("options.ui.contactlist.contact-sort-style");
const QString rosterAgentsKey = QStringLiteral("options.ui.contactlist.show.agent-contacts");
const QString rosterHiddenKey = QStringLiteral("options.ui.contactlist.show.hidden-contacts-group");
const QString rosterSelfKey = QStringLiteral("options.ui.contactlist.show.self-contact");
const QString rosterOfflineKey = QStringLiteral("options.ui.contactlist.show.offline-contacts");
const QString rosterStatusMessagesKey = QStringLiteral("options.ui.contactlist.status-messages.show");
const QString rosterAutoResizeKey = QStringLiteral("options.ui.contactlist.automatically-resize-roster");
const QString rosterScrollBarKey = QStringLiteral("options.ui.contactlist.disable-scrollbar");
const QString rosterGroupsKey = QStringLiteral("options.ui.contactlist.enable-groups");

} // namespace

RosterViewSettings::RosterViewSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { rosterSortKey, rosterAgentsKey, rosterHiddenKey, rosterSelfKey, rosterOfflineKey, rosterStatusMessagesKey,
            rosterAutoResizeKey, rosterScrollBarKey, rosterGroupsKey },
        parent)
{
}

QString RosterViewSettings::contactSortStyle() const
{
    // The text is not checked against the known styles, so the caller must cope with an unknown
    // one. "status" is used when nothing is stored.
    return value(rosterSortKey, QStringLiteral("status")).toString();
}

bool RosterViewSettings::showsAgents() const
{
    // The four filters for agents, hidden, self and offline contacts fall back to true, so an
    // empty tree hides nobody.
    return value(rosterAgentsKey, true).toBool();
}

void RosterViewSettings::setShowsAgents(bool show)
{
    // options() may be null, which is why this and the other setters test the pointer before
    // writing.
    if (OptionsTree *tree = options())
        tree->setOption(rosterAgentsKey, show);
}

bool RosterViewSettings::showsHidden() const
{
    return value(rosterHiddenKey, true).toBool();
}

void RosterViewSettings::setShowsHidden(bool show)
{
    if (OptionsTree *tree = options())
        tree->setOption(rosterHiddenKey, show);
}

bool RosterViewSettings::showsSelf() const
{
    return value(rosterSelfKey, true).toBool();
}

void RosterViewSettings::setShowsSelf(bool show)
{
    if (OptionsTree *tree = options())
        tree->setOption(rosterSelfKey, show);
}

bool RosterViewSettings::showsOffline() const
{
    return value(rosterOfflineKey, true).toBool();
}

void RosterViewSettings::setShowsOffline(bool show)
{
    if (OptionsTree *tree = options())
        tree->setOption(rosterOfflineKey, show);
}

// Has no getter beside it: this class only stores the choice, and its key is still in the
// constructor's list.
void RosterViewSettings::setShowsStatusMessages(bool show)
{
    if (OptionsTree *tree = options())
        tree->setOption(rosterStatusMessagesKey, show);
}

bool RosterViewSettings::resizesAutomatically() const
{
    return value(rosterAutoResizeKey, false).toBool();
}

bool RosterViewSettings::scrollBarHidden() const
{
    // Stored as "disable", so true takes the scroll bar away and the fallback false keeps it.
    return value(rosterScrollBarKey, false).toBool();
}

bool RosterViewSettings::groupsEnabled() const
{
    return value(rosterGroupsKey, true).toBool();
}
