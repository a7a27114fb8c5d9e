#pragma once

#include "resource.h"

#include <QtCore/QList>

namespace XMPP {

// The online resources of one contact, in the order they appeared.
class ResourceList : public QList<Resource> {
public:
    // The first resource of exactly that name, or end().
    iterator find(const QString &name);
    const_iterator find(const QString &name) const;
};

} // namespace XMPP
