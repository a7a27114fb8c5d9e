#include "privacylistitem.h"

#include "jid.h"

#include <QtCore/QCoreApplication>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("PrivacyListItem", text);
}

} // namespace

PrivacyListItem::PrivacyListItem(const QDomElement &element)
{
    fromXml(element);
}

PrivacyListItem PrivacyListItem::blockItem(const QString &jid)
{
    PrivacyListItem item;
    item.setType(ByJid);
    item.setAction(Deny);
    item.setValue(jid);
    return item;
}

bool PrivacyListItem::isBlockItem() const
{
    return type_ == ByJid && action_ == Deny && all();
}

bool PrivacyListItem::isAllowAll() const
{
    return type_ == Fallthrough && action_ == Allow && all();
}

void PrivacyListItem::fromXml(const QDomElement &element)
{
    if (element.isNull() || element.tagName() != QLatin1String("item")) {
        qWarning("privacy: Invalid root tag for privacy list item.");
        return;
    }

    const QString type = element.attribute(QStringLiteral("type"));
    if (type == QLatin1String("jid"))
        type_ = ByJid;
    else if (type == QLatin1String("group"))
        type_ = ByGroup;
    else if (type == QLatin1String("subscription"))
        type_ = BySubscription;
    else
        type_ = Fallthrough;

    value_ = element.attribute(QStringLiteral("value"));
    if (type_ == ByJid) {
        if (XMPP::Jid(value_).full().isEmpty())
            qWarning("privacy: Invalid value for item of type 'jid'.");
    } else if (type_ == ByGroup) {
        if (value_.isEmpty())
            qWarning("privacy: Empty value for item of type 'group'.");
    } else if (type_ == BySubscription) {
        if (value_ != QLatin1String("from") && value_ != QLatin1String("to") && value_ != QLatin1String("both")
            && value_ != QLatin1String("none"))
            qWarning("privacy: Invalid value for item of type 'subscription'.");
    } else if (!value_.isEmpty()) {
        qWarning("privacy: Value given for item of fallthrough type.");
    }

    // A rule with an unknown action keeps the one it had, which for a new rule is allow.
    const QString action = element.attribute(QStringLiteral("action"));
    if (action == QLatin1String("allow"))
        action_ = Allow;
    else if (action == QLatin1String("deny"))
        action_ = Deny;
    else
        qWarning("privacy: Invalid action given for item.");

    bool ok = false;
    const QString orderText = element.attribute(QStringLiteral("order"));
    const qulonglong order = orderText.toULongLong(&ok);
    if (!ok || orderText.startsWith(QLatin1Char('-')) || orderText.startsWith(QLatin1Char('+'))
        || order > 4294967295ULL) {
        order_ = 0;
        qWarning("privacy: Invalid order value for item.");
    } else {
        order_ = static_cast<unsigned int>(order);
    }

    // Only element children name stanza kinds: white space between them says nothing, so
    // an item holding nothing but text covers every kind, as an empty one does.
    if (element.firstChildElement().isNull()) {
        message_ = presenceIn_ = presenceOut_ = iq_ = true;
        return;
    }
    message_ = !element.firstChildElement(QStringLiteral("message")).isNull();
    presenceIn_ = !element.firstChildElement(QStringLiteral("presence-in")).isNull();
    presenceOut_ = !element.firstChildElement(QStringLiteral("presence-out")).isNull();
    iq_ = !element.firstChildElement(QStringLiteral("iq")).isNull();
}

QDomElement PrivacyListItem::toXml(QDomDocument &doc) const
{
    QDomElement item = doc.createElement(QStringLiteral("item"));
    switch (type_) {
    case ByJid:
        item.setAttribute(QStringLiteral("type"), QStringLiteral("jid"));
        break;
    case ByGroup:
        item.setAttribute(QStringLiteral("type"), QStringLiteral("group"));
        break;
    case BySubscription:
        item.setAttribute(QStringLiteral("type"), QStringLiteral("subscription"));
        break;
    case Fallthrough:
        break;
    }
    if (type_ != Fallthrough)
        item.setAttribute(QStringLiteral("value"), value_);
    item.setAttribute(QStringLiteral("action"), action_ == Deny ? QStringLiteral("deny") : QStringLiteral("allow"));
    item.setAttribute(QStringLiteral("order"), QString::number(order_));
    if (!all()) {
        if (message_)
            item.appendChild(doc.createElement(QStringLiteral("message")));
        if (presenceIn_)
            item.appendChild(doc.createElement(QStringLiteral("presence-in")));
        if (presenceOut_)
            item.appendChild(doc.createElement(QStringLiteral("presence-out")));
        if (iq_)
            item.appendChild(doc.createElement(QStringLiteral("iq")));
    }
    return item;
}

QString PrivacyListItem::text() const
{
    const QString act = action_ == Deny ? tr("Deny") : tr("Allow");
    QString what;
    if (all()) {
        what = tr("All");
    } else {
        if (message_)
            what += tr("Messages,");
        if (presenceIn_)
            what += tr("Presence-In,");
        if (presenceOut_)
            what += tr("Presence-Out,");
        if (iq_)
            what += tr("Queries,");
        what.chop(1);
    }

    switch (type_) {
    case ByJid:
        return tr("If JID is '%1' then %2 %3").arg(value_, act, what);
    case ByGroup:
        return tr("If Group is '%1' then %2 %3").arg(value_, act, what);
    case BySubscription:
        return tr("If Subscription is '%1' then %2 %3").arg(value_, act, what);
    case Fallthrough:
        break;
    }
    return tr("Else %1 %2").arg(act, what);
}

bool PrivacyListItem::operator==(const PrivacyListItem &other) const
{
    return type_ == other.type_ && action_ == other.action_ && message_ == other.message_
        && presenceIn_ == other.presenceIn_ && presenceOut_ == other.presenceOut_ && iq_ == other.iq_
        && order_ == other.order_ && value_ == other.value_;
}
