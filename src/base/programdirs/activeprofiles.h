#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class SingleInstanceLock;

// The profile this process runs, and the requests a second start of the program hands to
// the process that runs a profile: open a link, set the status, take the next event,
// raise the window, quit. Arriving requests become this object's signals.
class ActiveProfiles : public QObject {
    Q_OBJECT

public:
    static ActiveProfiles *instance();
    ~ActiveProfiles() override;

    // Any name that opens the profile's folders (another letter case) means the profile.
    bool claimProfile(const QString &name);
    void releaseProfile();
    bool isProfileRunning(const QString &name) const;
    // Runs work while the profile is held for it, so that no process can open the profile
    // meanwhile (its folders are renamed or deleted); false, and nothing run, when a
    // process runs the profile.
    bool whileProfileIdle(const QString &name, const std::function<void()> &work);
    bool anyProfileRunning() const;
    QString firstRunningProfile() const;

    // An empty profile means the first running one. True when the running copy took the
    // request before the call's time-out.
    bool sendOpenUri(const QString &profile, const QString &uri) const;
    bool sendSetStatus(const QString &profile, const QString &status, const QString &message) const;
    bool sendRecvNextEvent(const QString &profile) const;
    bool sendQuit(const QString &profile) const;
    bool sendRaise(const QString &profile, bool withPleaseWaitLabel) const;

    // How long a call waits for the running copy.
    void setCallTimeout(int msecs);

    // The wire form of a request: UTF-8 words, each ended by a zero byte.
    static QByteArray encodeCommand(const QStringList &words);
    static QStringList decodeCommand(const QByteArray &data);

signals:
    void openUriRequested(const QString &uri);
    void setStatusRequested(const QString &status, const QString &message);
    void recvNextEventRequested();
    void raiseRequested();
    void quitRequested();

private:
    ActiveProfiles();
    bool sendToInstance(const QString &profile, const QStringList &words) const;
    void handleRequest(const QByteArray &payload);

    SingleInstanceLock *lock_;
};
