#pragma once

#include "nameresolver.h"

namespace XMPP {

// Answers DNS questions for the name manager. A provider never emits anything for
// a query from inside resolve_begin(): the manager records the id only after it returns.
class NameProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool canResolveOnce() const { return true; }
    virtual bool canResolveLongLived() const { return false; }
    virtual bool canResolveType(int qType) const { return true; }
    virtual int resolve_begin(const QByteArray &name, int qType, bool longLived) = 0;
    virtual void resolve_cancel(int id) = 0;
    virtual void resolve_takeLocalResults(int id, const QList<XMPP::NameRecord> &results) { }
    virtual void resolve_takeLocalError(int id, XMPP::NameResolver::Error e) { }

signals:
    void resolve_resultsReady(int id, const QList<XMPP::NameRecord> &results);
    void resolve_error(int id, XMPP::NameResolver::Error e);
    void resolve_useLocal(int id, const QByteArray &name);
};

} // namespace XMPP

#define NameProvider_iid "com.vantrel.velknet.NameProvider/1.0"
Q_DECLARE_INTERFACE(XMPP::NameProvider, NameProvider_iid)
