/*
 * Declares the value type for one item of a room, with its affiliation and role enums, and makes
 * it usable in QVariant and queued signals. Received items come in through the element constructor
 * or fromXml, and toXml produces the element to send.
 */
#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>

class QDomDocument;
class QDomElement;

namespace XMPP {

// One occupant or member entry of a room (XEP-0045 "item").
class MUCItem {
public:
    // The values index the name table in mucitem.cpp and bound the range check in toXml. A new one
    // must be added in both places, with the unknown value staying at 0.
    enum Affiliation { UnknownAffiliation, Outcast, NoAffiliation, Member, Admin, Owner };
    enum Role { UnknownRole, NoRole, Visitor, Participant, Moderator };

    // The defaults make this the default constructor too.
    MUCItem(Role role = UnknownRole, Affiliation affiliation = UnknownAffiliation);
    explicit MUCItem(const QDomElement &e);

    QString nick() const { return nick_; }
    void setNick(const QString &nick) { nick_ = nick; }
    Jid jid() const { return jid_; }
    void setJid(const Jid &jid) { jid_ = jid; }
    Jid actor() const { return actor_; }
    void setActor(const Jid &actor) { actor_ = actor; }
    QString actorNick() const { return actorNick_; }
    void setActorNick(const QString &nick) { actorNick_ = nick; }
    Affiliation affiliation() const { return affiliation_; }
    void setAffiliation(Affiliation affiliation) { affiliation_ = affiliation; }
    Role role() const { return role_; }
    void setRole(Role role) { role_ = role; }
    QString reason() const { return reason_; }
    void setReason(const QString &reason) { reason_ = reason; }

    void fromXml(const QDomElement &e);
    // Actor and actor nick are read only; they are never sent.
    QDomElement toXml(QDomDocument &doc) const;

    bool operator==(const MUCItem &other) const;
    bool operator!=(const MUCItem &other) const { return !(*this == other); }

private:
    QString nick_;
    Jid jid_;
    Jid actor_;
    QString actorNick_;
    Affiliation affiliation_;
    Role role_;
    QString reason_;
};

} // namespace XMPP

// The macro specialises a Qt template, so it must stand outside the namespace, after the complete
// class.
Q_DECLARE_METATYPE(XMPP::MUCItem)
Q_DECLARE_METATYPE(XMPP::MUCItem::Affiliation)
