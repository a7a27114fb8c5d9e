/*
 * Finds a resource by linear scan with a case-sensitive comparison; the non-const overload
 * detaches a shared list, which invalidates iterators taken from it earlier.
 */
#include "resourcelist.h"

#include <algorithm>

namespace XMPP {

ResourceList::iterator ResourceList::find(const QString &name)
{
    return std::find_if(begin(), end(), [&name](const Resource &r) { return r.name() == name; });
}

ResourceList::const_iterator ResourceList::find(const QString &name) const
{
    return std::find_if(cbegin(), cend(), [&name](const Resource &r) { return r.name() == name; });
}

} // namespace XMPP
