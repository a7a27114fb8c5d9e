#pragma once

#include "jid.h"
#include "message.h"

#include <QtCore/QSharedPointer>

// A queued event: its kind and who it came from.
class KivEvent {
public:
    using Ptr = QSharedPointer<KivEvent>;

    enum Type {
        Message = 0,
        SharedEdit = 1,
        Auth = 2,
        File = 4,
        RosterExchange = 5,
        HttpAuth = 6,
        Call = 7,
        Plugin = 8
    };

    explicit KivEvent(const XMPP::Jid &from);
    virtual ~KivEvent();

    virtual int type() const = 0;
    virtual XMPP::Jid from() const;

private:
    XMPP::Jid from_;
};

// An event holding one message.
class MessageEvent : public KivEvent {
public:
    explicit MessageEvent(const XMPP::Message &message);

    int type() const override;
    const XMPP::Message &message() const;

private:
    XMPP::Message message_;
};
