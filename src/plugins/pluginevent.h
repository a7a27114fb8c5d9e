#pragma once

#include "kivevent.h"

#include <QtCore/QObject>

// An event a plug-in raises for an account; opening it calls the plug-in back.
class PluginEvent : public QObject, public KivEvent {
    Q_OBJECT

public:
    PluginEvent(int account, const XMPP::Jid &jid, const QString &description);

    int type() const override { return KivEvent::Plugin; }
    int account() const { return account_; }
    QString description() const { return description_; }

    // The user opened the event.
    void activate();

signals:
    void activated(const QString &jid, int account);

private:
    int account_;
    QString description_;
};
