#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>

// The demo's own session bus, when the desktop gives none. Without it the first program
// that asks for a bus on a bare X display starts one through dbus-launch, which lives as
// long as the display, long after the demo. The bus runs in a session of its own, so that
// whatever it starts on request stops with it and a Ctrl+C in the terminal reaches it only
// through the demo, after kivora has logged off.
class DemoSessionBus {
public:
    DemoSessionBus() = default;
    DemoSessionBus(const DemoSessionBus &) = delete;
    DemoSessionBus &operator=(const DemoSessionBus &) = delete;
    ~DemoSessionBus();

    // Starts a bus when the environment names none, and names it there for every process
    // started afterwards. False, with the reason, when none could be started; the demo
    // then goes on without one.
    bool start(QString *error);
    // Ends the bus and everything it started. Nothing to do when the desktop's bus is used.
    void stop();

    bool isOwn() const { return bus_.state() != QProcess::NotRunning; }

private:
    QProcess bus_;
    qint64 group_ = 0;
};
