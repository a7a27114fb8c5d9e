#pragma once

#include "jid.h"

#include <QtCore/QObject>

// An outside voice-call engine that the voice-call window drives; none ships with the
// program.
class VoiceCaller : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void call(const XMPP::Jid &jid) = 0;
    virtual void accept(const XMPP::Jid &jid) = 0;
    virtual void reject(const XMPP::Jid &jid) = 0;
    virtual void terminate(const XMPP::Jid &jid) = 0;

signals:
    void accepted(const XMPP::Jid &jid);
    void rejected(const XMPP::Jid &jid);
    void in_progress(const XMPP::Jid &jid);
    void terminated(const XMPP::Jid &jid);
    void incoming(const XMPP::Jid &jid);
};
