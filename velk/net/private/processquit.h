#pragma once

#include <QtCore/QObject>

class QSocketNotifier;

namespace XMPP {

// Turns the requests of the system to end the process (SIGINT, SIGTERM) into one
// quit() signal on the main thread.
class ProcessQuit : public QObject {
    Q_OBJECT
public:
    static ProcessQuit *instance();
    // Removes the handlers and deletes the instance; runs at network teardown.
    static void releaseInstance();

signals:
    void quit();

private:
    class Private;
    friend class Private;
    ProcessQuit();
    ~ProcessQuit() override;

    Private *d;
};

// A socket notifier whose activation is passed on as a plain signal.
class SafeSocketNotifier : public QObject {
    Q_OBJECT
public:
    SafeSocketNotifier(int socket, int type, QObject *parent = nullptr);
    ~SafeSocketNotifier() override;

public slots:
    void setEnabled(bool enable);

signals:
    void activated(int socket);

private:
    QSocketNotifier *m_notifier;
};

} // namespace XMPP
