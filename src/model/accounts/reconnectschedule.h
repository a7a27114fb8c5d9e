#pragma once

#include <QtCore/QObject>

#include <memory>

class ReconnectClock;

// When an account tries to connect again after losing its connection: the first eight
// attempts after 15 s each, every later one after two minutes, until the schedule ends.
class ReconnectSchedule : public QObject {
    Q_OBJECT

public:
    explicit ReconnectSchedule(QObject *parent = nullptr);
    ~ReconnectSchedule() override;

    // Runs the waits; real timers when null.
    void setClock(ReconnectClock *clock);

    // Counts the next attempt and waits its delay, then emits due().
    void start();
    // Ends the schedule: the count starts over, a wait under way leads to nothing.
    void stop();
    // The attempt that came due is being made: nothing waits any more, the count stays.
    void clearPending();

    // -1 while no schedule runs.
    int attempt() const { return attempt_; }
    bool isPending() const { return pending; }
    // The wait before the attempt of that index, in milliseconds.
    static int delay(int attempt);

signals:
    void due();

private:
    std::unique_ptr<ReconnectClock> timers;
    ReconnectClock *clock = nullptr;
    int attempt_ = -1;
    int generation = 0;
    bool pending = false;
};
