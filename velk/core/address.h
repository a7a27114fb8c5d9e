/*
 * Declares a plain value that holds a JID or URI with its role in a message. The setters store
 * what they are given without checking it, and fromXml() fills the object through them.
 */
#pragma once

#include "jid.h"

#include <QtCore/QString>
#include <QtXml/QDomElement>

namespace XMPP {

class Stanza;

// One extended address of a message (XEP-0033).
class Address {
public:
    // The numeric values matter: address.cpp uses type - 1 as the index of the attribute text. A
    // new type needs its name at the same place in that table, and the table's loop limit must
    // grow with it.
    enum Type { Unknown, To, Cc, Bcc, ReplyTo, ReplyRoom, NoReply, OriginalFrom, OriginalTo };

    Address(Type type = Unknown, const Jid &jid = Jid());

    void fromXml(const QDomElement &e);
    QDomElement toXml(Stanza &s) const;

    const Jid &jid() const { return v_jid; }
    const QString &uri() const { return v_uri; }
    const QString &node() const { return v_node; }
    const QString &desc() const { return v_desc; }
    bool delivered() const { return v_delivered; }
    Type type() const { return v_type; }

    void setJid(const Jid &jid) { v_jid = jid; }
    void setUri(const QString &uri) { v_uri = uri; }
    void setNode(const QString &node) { v_node = node; }
    void setDesc(const QString &desc) { v_desc = desc; }
    void setDelivered(bool delivered) { v_delivered = delivered; }
    void setType(Type type) { v_type = type; }

private:
    Jid v_jid;
    QString v_uri;
    QString v_node;
    QString v_desc;
    bool v_delivered = false;
    Type v_type = Unknown;
};

typedef QList<Address> AddressList;

} // namespace XMPP
