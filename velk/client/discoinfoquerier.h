#pragma once

#include "discoitem.h"
#include "jid.h"

#include <QtCore/QObject>
#include <QtCore/QString>

namespace Protocol {

// Tells the answer of a service-discovery information request, whatever protocol
// library asked it.
class DiscoInfoQuerier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void getDiscoInfo_success(const XMPP::Jid &jid, const QString &node, const XMPP::DiscoItem &item);
    void getDiscoInfo_error(const XMPP::Jid &jid, const QString &node, int code, const QString &text);
};

} // namespace Protocol

namespace XMPP {
class DiscoInfoTask;
}

namespace VelkProtocol {

// The querier for this library's information task: connect a task's finished() to
// discoFinished().
class DiscoInfoQuerier : public Protocol::DiscoInfoQuerier {
    Q_OBJECT
public:
    using Protocol::DiscoInfoQuerier::DiscoInfoQuerier;

public slots:
    void discoFinished();
};

} // namespace VelkProtocol
