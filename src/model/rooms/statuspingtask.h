#pragma once

#include "jid.h"
#include "task.h"

#include <QtCore/QMetaType>

class QTimer;

// Pings the own occupant of a room: the kind of answer tells whether the room still
// counts the user as present. It waits for the answer by its own timer, not by the
// task's usual time-out.
class StatusPingTask : public XMPP::Task {
    Q_OBJECT

public:
    enum Result { NotOccupant = 0, Timeout, NotUs, NoSuch, LoggedIn, OtherErr };
    Q_ENUM(Result)

    StatusPingTask(const XMPP::Jid &target, XMPP::Task *parent);

    // How long it waits for an answer; 600000 ms unless a test makes it short.
    void setReplyTimeout(int msecs);
    bool take(const QDomElement &x) override;
    static QString resultName(Result result);

signals:
    void result(StatusPingTask::Result res, const QString &id);

public slots:
    void timeout_triggered();

protected:
    void onGo() override;

private:
    void finish(Result res, const QDomElement &reply);

    XMPP::Jid target;
    QDomElement iq;
    QTimer *replyTimer;
};

Q_DECLARE_METATYPE(StatusPingTask::Result)
