/*
 * Declares a name provider that takes one-shot questions and refuses long-lived ones. A running
 * query is filed under an int id, and its kind tells whether a QDnsLookup or a host lookup number
 * belongs to it.
 */
#pragma once

#include "nameprovider.h"

#include <QtCore/QMap>
#include <QtCore/QSet>

class QDnsLookup;
class QHostInfo;

namespace XMPP {

// Name provider over QHostInfo (address questions) and QDnsLookup (everything else).
class VelkQtName : public NameProvider {
    Q_OBJECT
    Q_INTERFACES(XMPP::NameProvider)
public:
    explicit VelkQtName(QObject *parent = nullptr);
    ~VelkQtName() override;

    bool canResolveOnce() const override { return true; }
    bool canResolveLongLived() const override { return false; }
    bool canResolveType(int qType) const override;
    int resolve_begin(const QByteArray &name, int qType, bool longLived) override;
    void resolve_cancel(int id) override;

private slots:
    void hostInfoFinished(const QHostInfo &info);
    void handleLookup();
    void deliverLiteral(int id, const QList<XMPP::NameRecord> &results);

private:
    struct PendingQuery {
        enum Kind { RecordLookup, HostLookup };
        Kind kind = RecordLookup;
        QDnsLookup *lookup = nullptr;
        // Minus one as long as no host lookup number is stored.
        int hostLookupId = -1;
    };

    int m_nextId = 0;
    QMap<int, PendingQuery> m_queries;
    // A QHostInfo result carries only its own lookup id, so this map leads back to the query it
    // answers.
    QMap<int, int> m_hostLookups; // host-lookup id -> query id
    QSet<int> m_pendingLiterals;
};

} // namespace XMPP
