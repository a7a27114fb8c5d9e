#include "scriptedcomponent.h"

#include "prosodyserver.h"
#include "testwait.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>

#include <functional>

namespace KivoraTest {

namespace {

// Debian's interpreter: slixmpp is a Debian package, which another python3 on the PATH
// does not see.
const char pythonProgram[] = "/usr/bin/python3";
const int stopTimeoutMs = 5000;

} // namespace

class ScriptedComponent::Private {
public:
    explicit Private(const ProsodyServer &server)
        : server(server)
    {
    }

    // Index of the first pending event that matches, or -1.
    int find(const std::function<bool(const Event &)> &matches) const
    {
        for (int i = 0; i < events.size(); ++i) {
            if (matches(events.at(i)))
                return i;
        }
        return -1;
    }

    // Waits for an event that matches and takes it. A "failed" or "error" event (unless
    // it is what is asked for) or the end of the component ends the wait early.
    std::optional<Event> take(
        const QString &what, const std::function<bool(const Event &)> &matches, int timeoutMs, ScriptedComponent *q)
    {
        const auto isTrouble = [&matches](const Event &e) {
            return (e.name == QLatin1String("failed") || e.name == QLatin1String("error")) && !matches(e);
        };
        int index = -1;
        const bool ended = waitUntil(
            [&]() {
                const bool over = process.state() == QProcess::NotRunning;
                // What the component wrote before it ended counts too.
                if (over)
                    readEvents(q);
                index = find(matches);
                return index >= 0 || find(isTrouble) >= 0 || over;
            },
            timeoutMs);
        if (index >= 0)
            return events.takeAt(index);
        qWarning("ScriptedComponent: %s %s", ended ? "gave up waiting for" : "timed out waiting for", qPrintable(what));
        q->dumpLog();
        return std::nullopt;
    }

    void readEvents(ScriptedComponent *q)
    {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
            if (error.error != QJsonParseError::NoError || !object.value(QStringLiteral("event")).isString()) {
                qWarning("ScriptedComponent: unreadable output: %s", line.constData());
                continue;
            }
            const Event event { object.value(QStringLiteral("event")).toString(),
                object.value(QStringLiteral("data")).toObject() };
            events.append(event);
            emit q->eventReceived(event.name, event.data);
        }
    }

    const ProsodyServer &server;
    QProcess process;
    QList<Event> events;
    QByteArray log;
    QString jid;
    int lastId = 0;
};

ScriptedComponent::ScriptedComponent(const ProsodyServer &server, QObject *parent)
    : QObject(parent)
    , d(new Private(server))
{
    connect(&d->process, &QProcess::readyReadStandardOutput, this, [this]() { d->readEvents(this); });
    connect(&d->process, &QProcess::readyReadStandardError, this,
        [this]() { d->log += d->process.readAllStandardError(); });
}

ScriptedComponent::~ScriptedComponent()
{
    stop();
}

bool ScriptedComponent::start(const QString &name, const QString &secret, const QString &script, int timeoutMs)
{
    if (isRunning())
        stop();
    d->events.clear();
    d->log.clear();
    d->jid.clear();

    QJsonObject settings { { QStringLiteral("jid"), QString(name + QLatin1Char('.') + d->server.domain()) },
        { QStringLiteral("secret"), secret }, { QStringLiteral("host"), d->server.host() },
        { QStringLiteral("port"), int(d->server.componentPort()) } };
    if (!script.contains(QLatin1Char('\n')) && script.endsWith(QLatin1String(".py")))
        settings.insert(QStringLiteral("scriptFile"), script);
    else
        settings.insert(QStringLiteral("script"), script);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    d->process.setProcessEnvironment(environment);
    d->process.start(QString::fromLatin1(pythonProgram), { QStringLiteral(KIVORA_SCRIPTED_COMPONENT_RUNNER) });
    if (!d->process.waitForStarted()) {
        qWarning("ScriptedComponent: cannot start %s: %s", pythonProgram, qPrintable(d->process.errorString()));
        return false;
    }
    // The settings carry the secret, so they go through the pipe, not the command line.
    d->process.write(QJsonDocument(settings).toJson(QJsonDocument::Compact) + '\n');

    const auto ready = d->take(
        QStringLiteral("the handshake"), [](const Event &e) { return e.name == QLatin1String("ready"); }, timeoutMs,
        this);
    if (!ready)
        return false;
    d->jid = ready->data.value(QStringLiteral("jid")).toString();
    return true;
}

QString ScriptedComponent::jid() const
{
    return d->jid;
}

int ScriptedComponent::send(const QString &command, const QJsonObject &args)
{
    const int id = ++d->lastId;
    const QJsonObject request { { QStringLiteral("cmd"), command }, { QStringLiteral("id"), id },
        { QStringLiteral("args"), args } };
    d->process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    return id;
}

std::optional<QJsonValue> ScriptedComponent::call(const QString &command, const QJsonObject &args, int timeoutMs)
{
    const int id = send(command, args);
    const auto reply = d->take(
        QStringLiteral("the reply to \"%1\"").arg(command),
        [id](const Event &e) {
            return e.name == QLatin1String("reply") && e.data.value(QStringLiteral("id")).toInt() == id;
        },
        timeoutMs, this);
    if (!reply)
        return std::nullopt;
    if (reply->data.contains(QStringLiteral("error"))) {
        qWarning("ScriptedComponent: \"%s\" failed: %s", qPrintable(command),
            qPrintable(reply->data.value(QStringLiteral("error")).toString()));
        return std::nullopt;
    }
    return reply->data.value(QStringLiteral("result"));
}

std::optional<QJsonObject> ScriptedComponent::waitForEvent(const QString &name, int timeoutMs)
{
    const auto event = d->take(
        QStringLiteral("the event \"%1\"").arg(name), [&name](const Event &e) { return e.name == name; }, timeoutMs,
        this);
    if (!event)
        return std::nullopt;
    return event->data;
}

QList<ScriptedComponent::Event> ScriptedComponent::pendingEvents() const
{
    return d->events;
}

void ScriptedComponent::stop()
{
    if (d->process.state() == QProcess::NotRunning)
        return;
    d->process.closeWriteChannel();
    if (!waitUntil([this]() { return d->process.state() == QProcess::NotRunning; }, stopTimeoutMs)) {
        qWarning("ScriptedComponent: the component did not end within %d ms; killing it", stopTimeoutMs);
        dumpLog();
        d->process.kill();
        d->process.waitForFinished(stopTimeoutMs);
    }
}

bool ScriptedComponent::isRunning() const
{
    return d->process.state() != QProcess::NotRunning;
}

QByteArray ScriptedComponent::log() const
{
    d->log += d->process.readAllStandardError();
    return d->log;
}

void ScriptedComponent::dumpLog() const
{
    d->log += d->process.readAllStandardError();
    for (const Event &e : std::as_const(d->events))
        qWarning("ScriptedComponent: pending event %s %s", qPrintable(e.name),
            QJsonDocument(e.data).toJson(QJsonDocument::Compact).constData());
    if (d->process.state() == QProcess::NotRunning)
        qWarning("ScriptedComponent: the component ended with code %d", d->process.exitCode());
    qWarning("---- scripted component's log ----\n%s", d->log.constData());
}

} // namespace KivoraTest
