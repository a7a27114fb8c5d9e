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

// A slixmpp external component of the private prosody, run by scriptedcomponent.py and
// steered like a ScriptedComponent in JSON lines. It serves "<name>.<domain>" and may answer
// as any address there: a registration or directory service, say.
//
//     server.addExternalComponent("forms", "secret");   // before server.start()
//     ScriptedComponent forms(server);
//     QVERIFY(forms.start("forms", "secret", R"(
//     xmpp.register_plugin("xep_0077")
//     )"));
//
// When a wait fails, the component's own log goes to the test's output.
class ScriptedComponent : public QObject {
    Q_OBJECT
public:
    struct Event {
        QString name;
        QJsonObject data;
    };

    explicit ScriptedComponent(const ProsodyServer &server, QObject *parent = nullptr);
    // Stops the component.
    ~ScriptedComponent() override;

    // Runs the script (Python text, or the path of a file whose name ends in ".py"), then
    // connects as the component "<name>.<domain>" with the secret; true once the server
    // accepted it, false with the component's log written out when it did not get there.
    [[nodiscard]] bool start(
        const QString &name, const QString &secret, const QString &script = QString(), int timeoutMs = 15000);
    // The component's domain.
    QString jid() const;

    // Sends a command; its "reply" event carries the id returned.
    int send(const QString &command, const QJsonObject &args = QJsonObject());
    // Sends a command and waits for its reply: its result, or nothing when it failed or
    // did not come, with the component's log written out.
    std::optional<QJsonValue> call(
        const QString &command, const QJsonObject &args = QJsonObject(), int timeoutMs = 5000);
    // Takes the first event of that name not taken yet, waiting for it up to timeoutMs;
    // nothing when none came or the component failed first, with the component's log written out.
    std::optional<QJsonObject> waitForEvent(const QString &name, int timeoutMs = 5000);
    // The events not taken yet, oldest first.
    QList<Event> pendingEvents() const;

    // Closes the component's input, on which it logs out and ends; kills it when it does not
    // end in time.
    void stop();
    bool isRunning() const;
    // What the component wrote to stderr so far.
    QByteArray log() const;
    void dumpLog() const;

signals:
    void eventReceived(const QString &name, const QJsonObject &data);

private:
    Q_DISABLE_COPY(ScriptedComponent)
    class Private;
    QScopedPointer<Private> d;
};

} // namespace KivoraTest
