#include "plugingnupg.h"

#include "gpgprocess.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

namespace {

// gpgconf answers at once; this long means it is stuck.
constexpr int GpgconfTimeoutMs = 30000;

GnuPgAnswer answerOf(const GpgRunResult &result)
{
    return GnuPgAnswer { result.succeeded, result.output, result.error };
}

// The folder gpgconf names as GnuPG's home, asked once per process.
QString &gnuPgHome()
{
    static QString home;
    return home;
}

QString gpgconfBesideProgram()
{
    const QString beside = QFileInfo(GpgProcess::programPath()).absolutePath() + QStringLiteral("/gpgconf");
    return QFileInfo::exists(beside) ? beside : QStringLiteral("gpgconf");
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

QString PluginGnuPg::gnuPgAgentConfigPath()
{
    const QString home = qEnvironmentVariable("GNUPGHOME");
    if (!home.isEmpty())
        return home + QStringLiteral("/gpg-agent.conf");
    if (gnuPgHome().isEmpty()) {
        QProcess gpgconf;
        gpgconf.start(gpgconfBesideProgram(), { QStringLiteral("--list-dirs"), QStringLiteral("homedir") });
        if (gpgconf.waitForFinished(GpgconfTimeoutMs) && gpgconf.exitCode() == 0)
            gnuPgHome() = QString::fromLocal8Bit(gpgconf.readAllStandardOutput()).trimmed();
        if (gnuPgHome().isEmpty())
            gnuPgHome() = QDir::homePath() + QStringLiteral("/.gnupg");
    }
    return gnuPgHome() + QStringLiteral("/gpg-agent.conf");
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
    auto *gpgconf = new GpgProcess(context);
    auto answered = std::make_shared<bool>(false);
    const auto finish = [gpgconf, done, answered](bool reloaded) {
        if (*answered)
            return;
        *answered = true;
        gpgconf->deleteLater();
        done(reloaded);
    };
    connect(gpgconf, &QProcess::finished, gpgconf, [gpgconf, finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    connect(gpgconf, &QProcess::errorOccurred, gpgconf, [gpgconf, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            QTimer::singleShot(0, gpgconf, [finish] { finish(false); });
    });
    auto *timer = new QTimer(gpgconf);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, gpgconf, &QProcess::kill);
    timer->start(GpgconfTimeoutMs);
    static_cast<QProcess *>(gpgconf)->start(
        QFileInfo(GpgProcess::programPath()).absolutePath() + QStringLiteral("/gpgconf"),
        { QStringLiteral("--reload"), QStringLiteral("gpg-agent") });
    gpgconf->closeWriteChannel();
}
