/*
 * Runs a Python program as a child process and talks to it in JSON lines: settings and commands go
 * to its stdin, events come from its stdout, and its stderr is kept as a log. run() starts it,
 * writes the settings as the first line and waits for "ready"; send() then writes one line per
 * command. readEvents() turns output lines into entries of a pending list, from which call() and
 * waitForEvent() pick theirs through take(). stop() closes stdin and kills the program if it
 * lingers.
 */
#include "scriptedprocess.h"

#include "testwait.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>

#include <functional>

namespace KivoraTest {

namespace {

// Debian's interpreter: slixmpp is a Debian package, which another python3 on the PATH
// does not see.
const char scriptInterpreter[] = "/usr/bin/python3";
// stop() may spend this time twice: once waiting for the program to end by itself, once more after
// the kill.
const int scriptStopTimeoutMs = 5000;

} // namespace

class ScriptedProcess::Private {
public:
    explicit Private(const QString &label, const QString &role)
        : label(label)
        , role(role)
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
    // it is what is asked for) or the end of the process ends the wait early.
    std::optional<Event> take(
        const QString &what, const std::function<bool(const Event &)> &matches, int timeoutMs, ScriptedProcess *q)
    {
        const auto isTrouble = [&matches](const Event &e) {
            return (e.name == QLatin1String("failed") || e.name == QLatin1String("error")) && !matches(e);
        };
        int index = -1;
        const bool ended = waitUntil(
            [&]() {
                const bool over = process.state() == QProcess::NotRunning;
                // What the process wrote before it ended counts too.
                if (over)
                    readEvents(q);
                // Searched anew at each poll, since a slot on eventReceived may take events in
                // between and shift the indexes.
                index = find(matches);
                return index >= 0 || find(isTrouble) >= 0 || over;
            },
            timeoutMs);
        // A match wins even when trouble or the program's end showed up in the same poll.
        if (index >= 0)
            return events.takeAt(index);
        // The wait ended without a match on trouble or on the program's end; otherwise the time
        // ran out. The event that ended it stays in the list, so dumpLog() prints it.
        qWarning(
            "%s: %s %s", qPrintable(label), ended ? "gave up waiting for" : "timed out waiting for", qPrintable(what));
        q->dumpLog();
        return std::nullopt;
    }

    void readEvents(ScriptedProcess *q)
    {
        // An unfinished line stays in the process's buffer until its newline arrives.
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
            // Valid JSON of another shape is refused too: [1] parses, but as an object it is empty
            // and has no "event" string.
            if (error.error != QJsonParseError::NoError || !object.value(QStringLiteral("event")).isString()) {
                qWarning("%s: unreadable output: %s", qPrintable(label), line.constData());
                continue;
            }
            const Event event { object.value(QStringLiteral("event")).toString(),
                object.value(QStringLiteral("data")).toObject() };
            // Stored before the signal goes out, so a slot can already take it from the list; the
            // local copy keeps name and data valid for the emit even then.
            events.append(event);
            emit q->eventReceived(event.name, event.data);
        }
    }

    const QString label;
    const QString role;
    QProcess process;
    // Events not taken yet, oldest first; take() removes one from wherever it stands, so the
    // others keep their order.
    QList<Event> events;
    QByteArray log;
    QString jid;
    // run() does not reset this, so ids are not reused after a restart; the first one sent is 1.
    int lastId = 0;
};

ScriptedProcess::ScriptedProcess(const QString &label, const QString &role, QObject *parent)
    : QObject(parent)
    , d(new Private(label, role))
{
    // Output is collected whenever the event loop runs, even while no wait is going on.
    connect(&d->process, &QProcess::readyReadStandardOutput, this, [this]() { d->readEvents(this); });
    connect(&d->process, &QProcess::readyReadStandardError, this,
        [this]() { d->log += d->process.readAllStandardError(); });
}

ScriptedProcess::~ScriptedProcess()
{
    // Done while d still lives, to let the program end by itself: QProcess's destructor would kill
    // it at once.
    stop();
}

bool ScriptedProcess::run(
    const QString &runner, QJsonObject settings, const QString &script, const QString &readyWhat, int timeoutMs)
{
    // Comes before the clearing below, because stopping spins the event loop and may still bring
    // in events and log text of the old program.
    if (isRunning())
        stop();
    d->events.clear();
    d->log.clear();
    d->jid.clear();

    // Text with a newline is taken as Python even if it ends in ".py"; "peer.py" alone is a path.
    // An empty script is sent as empty text.
    if (!script.contains(QLatin1Char('\n')) && script.endsWith(QLatin1String(".py")))
        settings.insert(QStringLiteral("scriptFile"), script);
    else
        settings.insert(QStringLiteral("script"), script);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Python buffers stdout in blocks when it is a pipe, which would hold events back until a
    // block is full.
    environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    d->process.setProcessEnvironment(environment);
    d->process.start(QString::fromLatin1(scriptInterpreter), { runner });
    if (!d->process.waitForStarted()) {
        qWarning(
            "%s: cannot start %s: %s", qPrintable(d->label), scriptInterpreter, qPrintable(d->process.errorString()));
        return false;
    }
    // The settings carry a password or secret, so they go through the pipe, not the
    // command line.
    d->process.write(QJsonDocument(settings).toJson(QJsonDocument::Compact) + '\n');

    const auto ready = d->take(
        readyWhat, [](const Event &e) { return e.name == QLatin1String("ready"); }, timeoutMs, this);
    if (!ready)
        return false;
    d->jid = ready->data.value(QStringLiteral("jid")).toString();
    return true;
}

QString ScriptedProcess::jid() const
{
    return d->jid;
}

int ScriptedProcess::send(const QString &command, const QJsonObject &args)
{
    const int id = ++d->lastId;
    const QJsonObject request { { QStringLiteral("cmd"), command }, { QStringLiteral("id"), id },
        { QStringLiteral("args"), args } };
    // QProcess buffers the line and writes it out as the event loop runs, so send() does not
    // block.
    d->process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    return id;
}

std::optional<QJsonValue> ScriptedProcess::call(const QString &command, const QJsonObject &args, int timeoutMs)
{
    const int id = send(command, args);
    const auto reply = d->take(
        QStringLiteral("the reply to \"%1\"").arg(command),
        [id](const Event &e) {
            // A reply without an id reads as 0, which matches no command since ids start at 1.
            return e.name == QLatin1String("reply") && e.data.value(QStringLiteral("id")).toInt() == id;
        },
        timeoutMs, this);
    if (!reply)
        return std::nullopt;
    if (reply->data.contains(QStringLiteral("error"))) {
        qWarning("%s: \"%s\" failed: %s", qPrintable(d->label), qPrintable(command),
            qPrintable(reply->data.value(QStringLiteral("error")).toString()));
        return std::nullopt;
    }
    // A reply with neither "error" nor "result" still counts as success and gives an undefined
    // QJsonValue, not nullopt.
    return reply->data.value(QStringLiteral("result"));
}

std::optional<QJsonObject> ScriptedProcess::waitForEvent(const QString &name, int timeoutMs)
{
    const auto event = d->take(
        QStringLiteral("the event \"%1\"").arg(name), [&name](const Event &e) { return e.name == name; }, timeoutMs,
        this);
    if (!event)
        return std::nullopt;
    return event->data;
}

QList<ScriptedProcess::Event> ScriptedProcess::pendingEvents() const
{
    return d->events;
}

void ScriptedProcess::stop()
{
    if (d->process.state() == QProcess::NotRunning)
        return;
    // The program sees the end of its input only after the commands still buffered have been
    // written.
    d->process.closeWriteChannel();
    if (!waitUntil([this]() { return d->process.state() == QProcess::NotRunning; }, scriptStopTimeoutMs)) {
        qWarning("%s: the %s did not end within %d ms; killing it", qPrintable(d->label), qPrintable(d->role),
            scriptStopTimeoutMs);
        dumpLog();
        d->process.kill();
        d->process.waitForFinished(scriptStopTimeoutMs);
    }
}

bool ScriptedProcess::isRunning() const
{
    return d->process.state() != QProcess::NotRunning;
}

QByteArray ScriptedProcess::log() const
{
    // Fetches what the event loop has not delivered yet; the log can grow in a const method
    // because it lives behind d.
    d->log += d->process.readAllStandardError();
    return d->log;
}

void ScriptedProcess::dumpLog() const
{
    d->log += d->process.readAllStandardError();
    for (const Event &e : std::as_const(d->events))
        qWarning("%s: pending event %s %s", qPrintable(d->label), qPrintable(e.name),
            QJsonDocument(e.data).toJson(QJsonDocument::Compact).constData());
    if (d->process.state() == QProcess::NotRunning)
        qWarning("%s: the %s ended with code %d", qPrintable(d->label), qPrintable(d->role), d->process.exitCode());
    qWarning("---- scripted %s's log ----\n%s", qPrintable(d->role), d->log.constData());
}

} // namespace KivoraTest
