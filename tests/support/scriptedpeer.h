#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>

#include <optional>

namespace KivoraTest {

class ProsodyServer;

// A slixmpp client logged in to the private prosody, run by scriptedpeer.py and steered
// by the test in JSON lines: the test sends commands, the peer sends events ("ready",
// "reply", "failed", "error" and whatever the test's script emits). The script is
// Python that registers commands and event handlers; scriptedpeer.py tells what it may
// use.
//
//     ScriptedPeer peer(server);
//     QVERIFY(peer.start(bob.jid() + "/peer", bob.password, R"(
//     @peer.command("ping")
//     def ping(args):
//         peer.emit("pinged", args)
//     )"));
//     peer.send("ping", { { "n", 1 } });
//     QVERIFY(peer.waitForEvent("pinged"));
//
// When a wait fails, the peer's own log goes to the test's output.
class ScriptedPeer : public QObject {
    Q_OBJECT
public:
    struct Event {
        QString name;
        QJsonObject data;
    };

    explicit ScriptedPeer(const ProsodyServer &server, QObject *parent = nullptr);
    // Stops the peer.
    ~ScriptedPeer() override;

    // Runs the script (Python text, or the path of a file whose name ends in ".py"), then
    // logs in as jid; true once the session is up, false with the peer's log written out
    // when it did not get there.
    [[nodiscard]] bool start(
        const QString &jid, const QString &password, const QString &script = QString(), int timeoutMs = 15000);
    // The full JID of the peer's session.
    QString jid() const;

    // Sends a command; its "reply" event carries the id returned.
    int send(const QString &command, const QJsonObject &args = QJsonObject());
    // Sends a command and waits for its reply: its result, or nothing when it failed or
    // did not come, with the peer's log written out.
    std::optional<QJsonValue> call(
        const QString &command, const QJsonObject &args = QJsonObject(), int timeoutMs = 5000);
    // Takes the first event of that name not taken yet, waiting for it up to timeoutMs;
    // nothing when none came or the peer failed first, with the peer's log written out.
    std::optional<QJsonObject> waitForEvent(const QString &name, int timeoutMs = 5000);
    // The events not taken yet, oldest first.
    QList<Event> pendingEvents() const;

    // Closes the peer's input, on which it logs out and ends; kills it when it does not
    // end in time.
    void stop();
    bool isRunning() const;
    // What the peer wrote to stderr so far.
    QByteArray log() const;
    void dumpLog() const;

signals:
    void eventReceived(const QString &name, const QJsonObject &data);

private:
    Q_DISABLE_COPY(ScriptedPeer)
    class Private;
    QScopedPointer<Private> d;
};

} // namespace KivoraTest
