#pragma once

#include "resourcelist.h"
#include "rosteritem.h"
#include "status.h"

namespace XMPP {

// A roster item as the session keeps it: with the contact's online resources.
class LiveRosterItem : public RosterItem {
public:
    LiveRosterItem(const Jid &jid = Jid());
    LiveRosterItem(const RosterItem &item);
    ~LiveRosterItem() override;

    void setRosterItem(const RosterItem &item);

    ResourceList &resourceList() { return v_resourceList; }
    const ResourceList &resourceList() const { return v_resourceList; }
    const Status &lastUnavailableStatus() const { return v_lastUnavailableStatus; }
    void setLastUnavailableStatus(const Status &status) { v_lastUnavailableStatus = status; }
    bool flagForDelete() const { return v_flagForDelete; }
    void setFlagForDelete(bool b) { v_flagForDelete = b; }

private:
    ResourceList v_resourceList;
    Status v_lastUnavailableStatus;
    bool v_flagForDelete = false;
};

} // namespace XMPP
