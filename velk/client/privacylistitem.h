#pragma once

#include <QtCore/QString>

class QDomDocument;
class QDomElement;

// One rule of a server-side privacy list: what it matches, whether it lets the stanza
// through, and which kinds of stanza it covers.
class PrivacyListItem {
public:
    enum RuleType { Fallthrough = 0, ByJid = 1, ByGroup = 2, BySubscription = 3 };
    enum RuleAction { Allow = 0, Deny = 1 };

    PrivacyListItem() = default;
    explicit PrivacyListItem(const QDomElement &element);

    static PrivacyListItem blockItem(const QString &jid);
    bool isBlockItem() const;
    // A fall-through rule that lets every kind of stanza through.
    bool isAllowAll() const;

    void fromXml(const QDomElement &element);
    QDomElement toXml(QDomDocument &doc) const;
    QString text() const;

    RuleType type() const { return type_; }
    void setType(RuleType type) { type_ = type; }
    RuleAction action() const { return action_; }
    void setAction(RuleAction action) { action_ = action; }
    bool message() const { return message_; }
    void setMessage(bool on) { message_ = on; }
    bool presenceIn() const { return presenceIn_; }
    void setPresenceIn(bool on) { presenceIn_ = on; }
    bool presenceOut() const { return presenceOut_; }
    void setPresenceOut(bool on) { presenceOut_ = on; }
    bool iq() const { return iq_; }
    void setIq(bool on) { iq_ = on; }
    bool all() const { return message_ && presenceIn_ && presenceOut_ && iq_; }
    unsigned int order() const { return order_; }
    void setOrder(unsigned int order) { order_ = order; }
    QString value() const { return value_; }
    void setValue(const QString &value) { value_ = value; }

    bool operator==(const PrivacyListItem &other) const;
    bool operator!=(const PrivacyListItem &other) const { return !(*this == other); }

private:
    RuleType type_ = Fallthrough;
    RuleAction action_ = Allow;
    bool message_ = true;
    bool presenceIn_ = true;
    bool presenceOut_ = true;
    bool iq_ = true;
    unsigned int order_ = 0;
    QString value_;
};
