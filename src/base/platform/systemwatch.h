#pragma once

#include <QtCore/QObject>

#include <memory>

class QDBusConnection;

// Reports that the system is about to sleep and that it has woken up.
class SystemWatch : public QObject {
    Q_OBJECT

public:
    // The process-wide watcher: logind's on the system bus, or a silent one without it.
    static SystemWatch *instance();

signals:
    void sleep();
    void idleSleep();
    void wakeup();

protected:
    explicit SystemWatch(QObject *parent = nullptr);
};

// Follows logind's PrepareForSleep and holds a delay inhibitor while awake, so the
// receivers of sleep() run before the system goes down; the inhibitor is released once
// they have.
class LogindSystemWatch : public SystemWatch {
    Q_OBJECT

public:
    explicit LogindSystemWatch(const QDBusConnection &bus, QObject *parent = nullptr);
    ~LogindSystemWatch() override;

    bool holdsInhibitor() const;

signals:
    void inhibitorChanged(bool held);

private slots:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();
    void releaseInhibitor();

    class Private;
    std::unique_ptr<Private> d;
};
