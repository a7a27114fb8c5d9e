#include "weightednamerecordlist.h"

#include "dnsname_p.h"
#include "netdebug_p.h"

#include <QtCore/QRandomGenerator>

#include <limits>

namespace XMPP {

namespace {
quint64 secureDraw(quint64 highest)
{
    if (highest == std::numeric_limits<quint64>::max())
        return QRandomGenerator::global()->generate64();
    return QRandomGenerator::global()->bounded(highest + 1);
}

const char takeNextLabel[] = "XMPP::WeightedNameRecordList::takeNext";
} // namespace

WeightedNameRecordList::WeightedNameRecordList()
    : m_current(m_groups.end())
    , m_draw(secureDraw)
{
}

WeightedNameRecordList::WeightedNameRecordList(const WeightedNameRecordList &other)
    : m_groups(other.m_groups)
    , m_draw(other.m_draw)
{
    m_current = other.m_current == other.m_groups.end() ? m_groups.end() : m_groups.find(other.m_current->first);
}

WeightedNameRecordList &WeightedNameRecordList::operator=(const WeightedNameRecordList &other)
{
    if (this != &other) {
        m_groups = other.m_groups;
        m_draw = other.m_draw;
        m_current = other.m_current == other.m_groups.end() ? m_groups.end() : m_groups.find(other.m_current->first);
    }
    return *this;
}

void WeightedNameRecordList::append(const ServiceBoundRecord &record)
{
    // QMultiMap puts a new entry in front of those with an equal key.
    m_groups[record.record.priority()].insert(record.record.weight(), record);
    m_current = m_groups.begin();
}

void WeightedNameRecordList::append(const QString &host, quint16 port)
{
    NameRecord record(host, std::numeric_limits<int>::max());
    record.setSrvRecord(toDnsName(host), port, std::numeric_limits<int>::max(), 0);
    append(ServiceBoundRecord(QString(), record));
}

void WeightedNameRecordList::clear()
{
    m_groups.clear();
    m_current = m_groups.end();
}

ServiceBoundRecord WeightedNameRecordList::takeNext()
{
    while (m_current != m_groups.end() && m_current->second.isEmpty())
        ++m_current;

    if (m_current == m_groups.end()) {
        VELK_NN_DEBUG(static_cast<const void *>(this), takeNextLabel) << "No more SRV records left";
        return ServiceBoundRecord();
    }

    Group &group = m_current->second;
    quint64 total = 0;
    for (auto it = group.cbegin(); it != group.cend(); ++it)
        total += quint64(qMax(0, it.key()));
    VELK_NN_DEBUG(static_cast<const void *>(this), takeNextLabel) << "Total weight:" << total;

    // RFC 2782: a uniform number from 0 to the sum, both included; the first entry
    // whose running sum reaches it is picked. Zero weights sort first, so they win
    // only on a draw of 0.
    const quint64 r = total ? m_draw(total) : 0;
    VELK_NN_DEBUG(static_cast<const void *>(this), takeNextLabel) << "Picked weight:" << r;

    auto picked = group.begin();
    quint64 runningSum = 0;
    for (auto it = group.begin(); it != group.end(); ++it) {
        runningSum += quint64(qMax(0, it.key()));
        picked = it;
        if (runningSum >= r)
            break;
    }

    const ServiceBoundRecord result = picked.value();
    const int pickedWeight = picked.key();
    VELK_NN_DEBUG(static_cast<const void *>(this), takeNextLabel) << "Picked record:" << result;

    // Duplicates of the pick leave with it.
    for (auto it = group.find(pickedWeight); it != group.end() && it.key() == pickedWeight;) {
        if (it.value() == result)
            it = group.erase(it);
        else
            ++it;
    }
    if (group.isEmpty())
        m_current = m_groups.erase(m_current);

    return result;
}

QDebug operator<<(QDebug dbg, const ServiceBoundRecord &record)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "XMPP::ServiceBoundRecor("
                  << "\n"
                  << "service=" << record.service << "\n"
                  << "record=" << record.record << "\n"
                  << "})";
    return dbg;
}

QDebug operator<<(QDebug dbg, const WeightedNameRecordList &list)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "XMPP::WeightedNameRecordList("
                  << "\n";
    if (list.m_current != list.m_groups.end())
        dbg << "current="
            << "std::pair(" << list.m_current->first << ", " << list.m_current->second << ")"
            << "\n";
    dbg << "{";
    for (const auto &group : list.m_groups)
        dbg << "\t" << group.first << "->" << group.second << "\n";
    dbg << "})";
    return dbg;
}

} // namespace XMPP
