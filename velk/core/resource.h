#pragma once

#include "status.h"

#include <QtCore/QMetaType>
#include <QtCore/QString>

namespace XMPP {

// One online resource of a contact with the status of its latest presence.
class Resource {
public:
    Resource(const QString &name = QString(), const Status &status = Status());

    const QString &name() const { return v_name; }
    const Status &status() const { return v_status; }
    int priority() const { return v_status.priority(); }

    void setName(const QString &name) { v_name = name; }
    void setStatus(const Status &status) { v_status = status; }

private:
    QString v_name;
    Status v_status;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::Resource)
