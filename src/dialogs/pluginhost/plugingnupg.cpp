#include "plugingnupg.h"

#include "gpgprocess.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

namespace {

GnuPgAnswer answerOf(const GpgRunResult &result)
{
    return GnuPgAnswer { result.succeeded, result.output, result.error };
}

// The folder each gpgconf names as GnuPG's home, asked once per process.
QHash<QString, QString> &gnuPgHomes()
{
    static QHash<QString, QString> homes;
    return homes;
}

QString gpgconfBesideProgram()
{
    const QString beside = QFileInfo(GpgProcess::programPath()).absolutePath() + QStringLiteral("/gpgconf");
    return QFileInfo::exists(beside) ? beside : QStringLiteral("gpgconf");
}

QString agentConfigIn(const QString &home)
{
    return home + QStringLiteral("/gpg-agent.conf");
}

// Runs gpgconf as gpg runs, without waiting: done comes once, from the event loop, with
// whether it exited with 0 and what it wrote, unless owner goes first. One that has not
// ended within timeoutMs is killed and fails.
void runGpgconf(QObject *owner, const QString &program, const QStringList &arguments, int timeoutMs,
    std::function<void(bool ok, const QByteArray &output)> done)
{
    auto *gpgconf = new GpgProcess(owner);
    auto answered = std::make_shared<bool>(false);
    const auto finish = [gpgconf, done, answered](bool ok) {
        if (*answered)
            return;
        *answered = true;
        const QByteArray output = ok ? gpgconf->readAllStandardOutput() : QByteArray();
        gpgconf->deleteLater();
        done(ok, output);
    };
    QObject::connect(gpgconf, &QProcess::finished, gpgconf,
        [finish](int code, QProcess::ExitStatus status) { finish(status == QProcess::NormalExit && code == 0); });
    QObject::connect(gpgconf, &QProcess::errorOccurred, gpgconf, [gpgconf, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            QTimer::singleShot(0, gpgconf, [finish] { finish(false); });
    });
    auto *timer = new QTimer(gpgconf);
    timer->setSingleShot(true);
    // A coarse timer may end the run a twentieth early, before gpgconf had its full time.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, gpgconf, [gpgconf, finish] {
        // The answer goes now; the killed process ends after it.
        finish(false);
        gpgconf->kill();
    });
    timer->start(timeoutMs);
    static_cast<QProcess *>(gpgconf)->start(program, arguments);
    gpgconf->closeWriteChannel();
}

} // namespace

PluginGnuPg::PluginGnuPg(QObject *parent)
    : QObject(parent)
{
}

bool PluginGnuPg::hasGnuPg()
{
    // Constructing one finds the program when nothing was found yet.
    GpgProcess probe;
    return !GpgProcess::programPath().isEmpty();
}

void PluginGnuPg::runGnuPg(QObject *context, const QStringList &arguments, const QByteArray &input, Done done)
{
    if (!context || !done)
        return;
    GpgProcess::runLater(
        context, arguments, input, [done](const GpgRunResult &result) { done(answerOf(result)); }, runTimeoutMs_);
}

QStringList PluginGnuPg::signingArguments(const QString &keyId)
{
    // "--default-key" would let gpg sign with another secret key when this one is gone.
    return { QStringLiteral("--enable-special-filenames"), QStringLiteral("--armor"), QStringLiteral("--always-trust"),
        QStringLiteral("--detach-sign"), QStringLiteral("--local-user"), QStringLiteral("0x") + keyId };
}

void PluginGnuPg::signText(QObject *context, const QString &keyId, const QString &text, Done done)
{
    runGnuPg(context, signingArguments(keyId), text.toUtf8(), std::move(done));
}

void PluginGnuPg::verifyText(QObject *context, const QString &signature, const QString &text, Done done)
{
    if (!context || !done)
        return;
    // The transaction keeps the signed text in a file of its own for the run.
    auto *gpg = new GpgTransaction(GpgTransaction::Verify, QString(), context);
    gpg->setStdInString(signature);
    gpg->setSignedData(text.toUtf8());
    connect(gpg, &GpgTransaction::transactionFinished, gpg, [gpg, done] {
        gpg->deleteLater();
        done(GnuPgAnswer { gpg->success(), gpg->stdOutString(), gpg->stdErrString() });
    });
    gpg->start();
}

void PluginGnuPg::encryptText(QObject *context, const QString &keyId, const QString &text, Done done)
{
    if (!context || !done)
        return;
    auto *gpg = new GpgTransaction(GpgTransaction::Encrypt, keyId, context);
    gpg->setStdInString(text);
    connect(gpg, &GpgTransaction::transactionFinished, gpg, [gpg, done] {
        gpg->deleteLater();
        done(GnuPgAnswer { gpg->success(), gpg->stdOutString(), gpg->stdErrString() });
    });
    gpg->start();
}

void PluginGnuPg::decryptText(QObject *context, const QString &armored, Done done)
{
    runGnuPg(context,
        { QStringLiteral("--enable-special-filenames"), QStringLiteral("--armor"), QStringLiteral("--decrypt") },
        armored.toUtf8(), std::move(done));
}

QStringList PluginGnuPg::listingArguments(bool secret)
{
    // Twice "--with-fingerprint" gives the subkeys' fingerprints too.
    return { QStringLiteral("--with-colons"), QStringLiteral("--fixed-list-mode"), QStringLiteral("--with-fingerprint"),
        QStringLiteral("--with-fingerprint"),
        secret ? QStringLiteral("--list-secret-keys") : QStringLiteral("--list-public-keys") };
}

void PluginGnuPg::listKeys(QObject *context, bool secret, Done done)
{
    runGnuPg(context, listingArguments(secret), QByteArray(), std::move(done));
}

void PluginGnuPg::describeGnuPg(QObject *context, std::function<void(bool, const QString &)> done)
{
    if (!context || !done)
        return;
    GpgProcess::infoLater(context, std::move(done));
}

void PluginGnuPg::gnuPgAgentConfigPath(QObject *context, std::function<void(const QString &path)> done)
{
    if (!context || !done)
        return;
    QString home = qEnvironmentVariable("GNUPGHOME");
    const QString gpgconf = gpgconfBesideProgram();
    if (home.isEmpty())
        home = gnuPgHomes().value(gpgconf);
    if (!home.isEmpty()) {
        QTimer::singleShot(0, context, [done, home] { done(agentConfigIn(home)); });
        return;
    }
    // Whoever asks while gpgconf runs gets the same answer.
    const bool asking = agentConfigWaiting_.contains(gpgconf);
    agentConfigWaiting_[gpgconf].append({ QPointer<QObject>(context), std::move(done) });
    if (asking)
        return;
    runGpgconf(this, gpgconf, { QStringLiteral("--list-dirs"), QStringLiteral("homedir") }, runTimeoutMs_,
        [this, gpgconf](bool ok, const QByteArray &output) {
            QString found = ok ? QString::fromLocal8Bit(output).trimmed() : QString();
            // A gpgconf that fails or hangs would again: GnuPG's usual place stands for it.
            if (found.isEmpty())
                found = QDir::homePath() + QStringLiteral("/.gnupg");
            gnuPgHomes().insert(gpgconf, found);
            const QList<AgentConfigRequest> waiting = agentConfigWaiting_.take(gpgconf);
            for (const AgentConfigRequest &request : waiting) {
                if (request.context)
                    request.done(agentConfigIn(found));
            }
        });
}

void PluginGnuPg::reloadGnuPgAgent(QObject *context, std::function<void(bool)> done)
{
    if (!context || !done)
        return;
    if (GpgProcess::programPath().isEmpty()) {
        QTimer::singleShot(0, context, [done] { done(false); });
        return;
    }
    // Its own end, when context goes first, tells no one.
    runGpgconf(context, QFileInfo(GpgProcess::programPath()).absolutePath() + QStringLiteral("/gpgconf"),
        { QStringLiteral("--reload"), QStringLiteral("gpg-agent") }, runTimeoutMs_,
        [done](bool reloaded, const QByteArray &) { done(reloaded); });
}
