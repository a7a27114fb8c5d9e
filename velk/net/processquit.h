#pragma once

#include <QtCore/QObject>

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

} // namespace XMPP
