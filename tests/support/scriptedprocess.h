#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>

#include <optional>

namespace KivoraTest {

// A Python program of the tests (a slixmpp client or component) steered in JSON lines: the
// test sends commands, the program sends events ("ready", "reply", "failed", "error" and
// whatever the test's script emits). ScriptedPeer and ScriptedComponent say how each
// starts. When a wait fails, the program's own log goes to the test's output.
class ScriptedProcess : public QObject {
    Q_OBJECT
public:
    struct Event {
        QString name;
        QJsonObject data;
    };

    // Stops the program.
    ~ScriptedProcess() override;

    // The address the program's session or component has.
    QString jid() const;

    // Sends a command; its "reply" event carries the id returned.
    int send(const QString &command, const QJsonObject &args = QJsonObject());
    // Sends a command and waits for its reply: its result, or nothing when it failed or
    // did not come, with the program's log written out.
    std::optional<QJsonValue> call(
        const QString &command, const QJsonObject &args = QJsonObject(), int timeoutMs = 5000);
    // Takes the first event of that name not taken yet, waiting for it up to timeoutMs;
    // nothing when none came or the program failed first, with its log written out.
    std::optional<QJsonObject> waitForEvent(const QString &name, int timeoutMs = 5000);
    // The events not taken yet, oldest first.
    QList<Event> pendingEvents() const;

    // Closes the program's input, on which it logs out and ends; kills it when it does
    // not end in time.
    void stop();
    bool isRunning() const;
    // What the program wrote to stderr so far.
    QByteArray log() const;
    void dumpLog() const;

signals:
    void eventReceived(const QString &name, const QJsonObject &data);

protected:
    // label names the steering class in warnings; role is what the program is ("peer").
    ScriptedProcess(const QString &label, const QString &role, QObject *parent);
    // Runs the runner with the settings and the script (Python text, or the path of a file
    // whose name ends in ".py"); true once the program reported "ready", false with its
    // log written out when it did not get there. readyWhat names the wait in warnings.
    bool run(
        const QString &runner, QJsonObject settings, const QString &script, const QString &readyWhat, int timeoutMs);

private:
    Q_DISABLE_COPY(ScriptedProcess)
    class Private;
    QScopedPointer<Private> d;
};

} // namespace KivoraTest
