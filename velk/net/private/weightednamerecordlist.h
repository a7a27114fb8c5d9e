#pragma once

#include "namerecord.h"

#include <QtCore/QMap>

#include <map>

namespace XMPP {

// A connection target and the SRV service label it came from (empty when none).
class ServiceBoundRecord {
public:
    ServiceBoundRecord() = default;
    ServiceBoundRecord(const QString &service, const NameRecord &record)
        : service(service)
        , record(record)
    {
    }

    bool operator==(const ServiceBoundRecord &other) const
    {
        return service == other.service && record == other.record;
    }

    QString service;
    NameRecord record;
};

// SRV targets grouped by priority and picked by weight as RFC 2782 describes.
class WeightedNameRecordList {
public:
    // Returns a uniform draw from 0 to highest, both included.
    using Draw = quint64 (*)(quint64 highest);

    WeightedNameRecordList();
    WeightedNameRecordList(const WeightedNameRecordList &other);
    WeightedNameRecordList &operator=(const WeightedNameRecordList &other);

    void append(const ServiceBoundRecord &record);
    // The last-resort target: the host itself, sorted after every real SRV record.
    void append(const QString &host, quint16 port);
    void clear();
    // An empty record once every target has been taken.
    ServiceBoundRecord takeNext();

    // Lets tests steer the random draw; the default draws from the system's secure generator.
    void setDraw(Draw draw) { m_draw = draw; }

private:
    using Group = QMultiMap<int, ServiceBoundRecord>;
    using GroupMap = std::map<int, Group>; // no implicit sharing: m_current must stay valid

    friend QDebug operator<<(QDebug, const WeightedNameRecordList &);

    GroupMap m_groups;
    GroupMap::iterator m_current;
    Draw m_draw;
};

QDebug operator<<(QDebug dbg, const XMPP::ServiceBoundRecord &record);
QDebug operator<<(QDebug dbg, const XMPP::WeightedNameRecordList &list);

} // namespace XMPP
