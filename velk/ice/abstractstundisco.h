/*
 * Declares the interface through which a finder of STUN and TURN servers reports them. An
 * implementation announces services by signal as shared pointers, and isFinished() with
 * discoFinished() tells when the search is over.
 */
#pragma once

#include <QtCore/QDeadlineTimer>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtNetwork/QHostAddress>

namespace XMPP {

// Source of STUN and TURN servers for the ICE machinery.
class AbstractStunDisco : public QObject {
    Q_OBJECT
public:
    struct Service {
        using Ptr = QSharedPointer<Service>;
        enum Flag { Relay = 1, Tls = 2, Restricted = 4 };
        Q_DECLARE_FLAGS(Flags, Flag)

        QString name;
        QString username;
        QString password;
        QString host;
        QList<QHostAddress> addresses;
        quint16 port = 0;
        bool udp = true;
        Flags flags;
        // A zero deadline has already expired, so a service counts as outdated until a real
        // lifetime is set.
        QDeadlineTimer expires = QDeadlineTimer(0);

        QString typeText() const
        {
            // Relay and Tls together (1 + 2 = 3) give "turns"; Restricted does not change the
            // text.
            if (flags & Relay)
                return (flags & Tls) ? QStringLiteral("turns") : QStringLiteral("turn");
            return (flags & Tls) ? QStringLiteral("stuns") : QStringLiteral("stun");
        }
    };

    using QObject::QObject;

    virtual bool isFinished() const = 0;

signals:
    void discoFinished();
    void serviceAdded(XMPP::AbstractStunDisco::Service::Ptr service);
    void serviceRemoved(XMPP::AbstractStunDisco::Service::Ptr service);
    void serviceModified(XMPP::AbstractStunDisco::Service::Ptr service);
};

} // namespace XMPP
