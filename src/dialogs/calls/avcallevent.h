/*
 * Declares the event that stands for an incoming call and holds it through a guarded pointer.
 */
#pragma once

#include "kivevent.h"

#include <QtCore/QPointer>

class AvCall;

// An incoming call. The event owns the call until someone takes it.
class AvCallEvent : public KivEvent {
    Q_OBJECT

public:
    AvCallEvent(const XMPP::Jid &from, ::AvCall *call, KivAccount *account);
    ~AvCallEvent() override;

    Type type() const override;
    XMPP::Jid from() const override;
    void setFrom(const XMPP::Jid &from) override;
    QDomElement toXml(QDomDocument *doc) const override;
    int priority() const override;
    QString description() const override;

    ::AvCall *avCall() const;
    ::AvCall *takeAvCall();

private:
    XMPP::Jid from_;
    // Turns null if the call is deleted elsewhere. The leading :: is needed, as plain AvCall names
    // the event type here.
    QPointer<::AvCall> call_;
};
