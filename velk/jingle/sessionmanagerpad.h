#pragma once

#include <QtCore/QObject>
#include <QtXml/QDomElement>

class QDomDocument;

namespace XMPP {
namespace Jingle {

class Session;

// The face of an application or transport manager towards one session.
class SessionManagerPad : public QObject {
    Q_OBJECT
public:
    virtual QDomElement takeOutgoingSessionInfoUpdate();
    virtual QString ns() const = 0;
    virtual Session *session() const = 0;
    // Called on every pad when the local side initiates or accepts the session.
    virtual void onLocalAccepted();
    // Called on every pad just before the session-initiate or session-accept leaves.
    virtual void onSend();

    // The transports' name for onLocalAccepted().
    void populateOutgoing() { onLocalAccepted(); }

    QDomDocument *doc() const;
};

} // namespace Jingle
} // namespace XMPP
