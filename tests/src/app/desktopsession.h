#pragma once

#include <QtCore/QScopedPointer>
#include <QtCore/QString>

// A desktop session manager for one test, over the X session management protocol that
// desktops speak to their programs (libSM): a program started with address() in
// SESSION_MANAGER registers with it, and the test ends the session as a log-out does: the
// programs save their data, then they are told to die. It listens on a local socket only.
class DesktopSession {
public:
    DesktopSession();
    ~DesktopSession();

    // False, with the reason in *error, when no session can be offered.
    bool listen(QString *error);
    // What SESSION_MANAGER names for the programs.
    QString address() const;

    // A program has registered (spins the event loop).
    bool waitForClient(int timeoutMs);
    // The log-out's first step: the program saves what it has, with no questions to the
    // user; true once it has said it is done, with its answer in *saved.
    bool saveForShutdown(int timeoutMs, bool *saved);
    // The log-out's last step: the program is to end now.
    void die();

private:
    Q_DISABLE_COPY(DesktopSession)
    class Private;
    QScopedPointer<Private> d;
};
