#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>

#include <functional>
#include <memory>

class IdleTimeSource;

// Reports every few seconds how long the user has been idle, counted from the last start().
class Idle : public QObject {
    Q_OBJECT

public:
    Idle();
    ~Idle() override;

    void start();
    void stop();

    // For tests: a different source (null: follow the cursor), a clock and a check interval.
    void setIdleSource(std::shared_ptr<IdleTimeSource> source);
    void setClock(std::function<QDateTime()> clock);
    void setCheckInterval(int milliseconds);

public slots:
    void doCheck();

signals:
    void secondsIdle(int seconds);

private:
    class Private;
    std::unique_ptr<Private> d;
};
