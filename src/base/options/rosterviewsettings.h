#pragma once

#include "optionsettings.h"

// Which contacts the contact list shows, in what order, and how its view behaves.
class RosterViewSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit RosterViewSettings(OptionsTree *options, QObject *parent = nullptr);

    // "status", "alpha" and the like, as the contact list takes it.
    QString contactSortStyle() const;
    bool showsAgents() const;
    void setShowsAgents(bool show);
    bool showsHidden() const;
    void setShowsHidden(bool show);
    bool showsSelf() const;
    void setShowsSelf(bool show);
    bool showsOffline() const;
    void setShowsOffline(bool show);
    void setShowsStatusMessages(bool show);
    bool resizesAutomatically() const;
    bool scrollBarHidden() const;
    bool groupsEnabled() const;
};
