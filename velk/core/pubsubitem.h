#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtXml/QDomElement>

namespace XMPP {

// One published item of a publish-subscribe event.
class PubSubItem {
public:
    PubSubItem() = default;
    PubSubItem(const QString &id, const QDomElement &payload);

    const QString &id() const { return id_; }
    const QDomElement &payload() const { return payload_; }

private:
    QString id_;
    QDomElement payload_;
};

// The id of a retracted publish-subscribe item.
class PubSubRetraction {
public:
    PubSubRetraction() = default;
    explicit PubSubRetraction(const QString &id)
        : id_(id)
    {
    }

    const QString &id() const { return id_; }

private:
    QString id_;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::PubSubItem)
Q_DECLARE_METATYPE(XMPP::PubSubRetraction)
