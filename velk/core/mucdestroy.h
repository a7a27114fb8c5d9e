#pragma once

#include "jid.h"

#include <QtCore/QString>

class QDomDocument;
class QDomElement;

namespace XMPP {

// The notice that a room was destroyed, or the request to destroy it (XEP-0045 "destroy").
class MUCDestroy {
public:
    MUCDestroy() = default;
    explicit MUCDestroy(const QDomElement &e);

    Jid jid() const { return jid_; }
    void setJid(const Jid &jid) { jid_ = jid; }
    QString reason() const { return reason_; }
    void setReason(const QString &reason) { reason_ = reason; }

    void fromXml(const QDomElement &e);
    QDomElement toXml(QDomDocument &doc) const;

private:
    Jid jid_;
    QString reason_;
};

} // namespace XMPP
