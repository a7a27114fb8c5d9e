#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

namespace KivoraTest {

// A real Secret Service for a test: a private session bus and a gnome-keyring holding an
// unlocked throw-away keyring, with HOME and the XDG folders pointed at a temporary home,
// so nothing of the user's own keyring is touched.
class PrivateSecretService {
public:
    PrivateSecretService() = default;
    ~PrivateSecretService();

    PrivateSecretService(const PrivateSecretService &) = delete;
    PrivateSecretService &operator=(const PrivateSecretService &) = delete;

    // False when gnome-keyring-daemon or dbus-daemon is not installed.
    static bool programsAvailable();
    // False, with errorString() saying why, when the bus or the keyring does not come up.
    bool start();
    // Ends the keyring only: the bus stays, without the Secret Service.
    bool stopKeyring();
    // Stops the keyring's process, and starts it again: while held, the Secret Service
    // stays on the bus and takes requests, but answers none, as a busy keyring.
    bool holdReplies();
    bool releaseReplies();
    void stop();

    QString errorString() const { return error_; }
    QString filePath(const QString &name) const { return home_.filePath(name); }

private:
    bool fail(const QString &error);

    QTemporaryDir home_;
    QProcess bus_;
    QProcess keyring_;
    QString error_;
};

} // namespace KivoraTest
