#include "liveroster.h"

namespace XMPP {

LiveRoster::iterator LiveRoster::find(const Jid &jid, bool compareResource)
{
    for (auto it = begin(); it != end(); ++it) {
        if (it->jid().compare(jid, compareResource))
            return it;
    }
    return end();
}

LiveRoster::const_iterator LiveRoster::find(const Jid &jid, bool compareResource) const
{
    for (auto it = cbegin(); it != cend(); ++it) {
        if (it->jid().compare(jid, compareResource))
            return it;
    }
    return cend();
}

void LiveRoster::flagAllForDelete()
{
    for (auto &item : *this)
        item.setFlagForDelete(true);
}

} // namespace XMPP
