/*
 * Value types for an invitation to a room and for the refusal of one. Both are filled by setters
 * or by fromXml, and isNull() then tells whether any address was found.
 */
#pragma once

#include "jid.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

// A mediated room invitation (XEP-0045).
class MUCInvite {
public:
    MUCInvite();
    // Not explicit, so a Jid alone converts to an invitation with an empty reason.
    MUCInvite(const Jid &to, const QString &reason = QString());

    // The getters return references into the object, which must outlive their use.
    const Jid &to() const { return to_; }
    void setTo(const Jid &to) { to_ = to; }
    const Jid &from() const { return from_; }
    void setFrom(const Jid &from) { from_ = from; }
    const QString &reason() const { return reason_; }
    void setReason(const QString &reason) { reason_ = reason; }
    const QString &password() const { return password_; }
    void setPassword(const QString &password) { password_ = password; }
    bool cont() const { return cont_; }
    void setCont(bool cont) { cont_ = cont; }

    void fromXml(const QDomElement &e);
    QDomElement toXml(QDomDocument &doc) const;
    // One address is enough to make it non-null; a reason alone is not.
    bool isNull() const { return to_.isEmpty() && from_.isEmpty(); }

private:
    Jid to_;
    Jid from_;
    QString reason_;
    QString password_;
    bool cont_ = false;
};

// A declined room invitation (XEP-0045).
class MUCDecline {
public:
    MUCDecline() = default;

    const Jid &to() const { return to_; }
    void setTo(const Jid &to) { to_ = to; }
    const Jid &from() const { return from_; }
    void setFrom(const Jid &from) { from_ = from; }
    const QString &reason() const { return reason_; }
    void setReason(const QString &reason) { reason_ = reason; }

    void fromXml(const QDomElement &e);
    bool isNull() const { return to_.isEmpty() && from_.isEmpty(); }

private:
    Jid to_;
    Jid from_;
    QString reason_;
};

} // namespace XMPP
