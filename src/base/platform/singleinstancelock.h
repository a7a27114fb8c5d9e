#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// Marks a name (a profile) as held by this process and carries short requests to the
// process that holds it. The hold is an exclusive lock on a file in the user's runtime
// folder, which the system drops when the holder ends, crashed or not; requests travel over
// a local socket beside it that only the same user may use. Every call that waits on
// another process has a time-out, so a hung holder cannot stall a later start.
class SingleInstanceLock : public QObject {
    Q_OBJECT

public:
    // scope keeps installations apart (two data folders never see each other's names).
    explicit SingleInstanceLock(const QString &scope, QObject *parent = nullptr);
    ~SingleInstanceLock() override;

    // The user's runtime folder for these files, created owner-only; empty when no safe
    // folder can be had.
    static QString runtimeFolder();

    // False when another process (or another lock object) holds the name. An empty name
    // drops the current hold and succeeds.
    bool claim(const QString &name);
    void release();
    QString heldName() const { return heldName_; }
    // True when any process, this one included, holds the name.
    bool isHeld(const QString &name) const;
    // Runs work with the name locked, without making it this process's name; false, and
    // nothing run, when any process holds it.
    bool whileFree(const QString &name, const std::function<void()> &work);

    // Sends one request to the holder of name and waits for its receipt; false when nobody
    // holds it, nobody answers or the time-out runs out first.
    bool send(const QString &name, const QByteArray &payload) const;
    void setCallTimeout(int msecs) { callTimeout_ = msecs; }
    int callTimeout() const { return callTimeout_; }

    // The paths used for a name; tests use them to stand in for other processes.
    QString lockFilePath(const QString &name) const;
    QString socketPath(const QString &name) const;

    // The longest request accepted.
    static constexpr int maxPayload = 1 << 20;

signals:
    void requestReceived(const QByteArray &payload);

private:
    class ChangesGuard;
    void dropHold();
    void acceptConnections();
    void readRequest(QLocalSocket *socket);
    QString basePath(const QString &name) const;

    QString scope_;
    QString folder_;
    QString heldName_;
    int heldFd_ = -1;
    int changesFd_ = -1;
    int callTimeout_ = 5000;
    QLocalServer *server_ = nullptr;
};
