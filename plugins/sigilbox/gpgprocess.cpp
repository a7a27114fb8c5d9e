/*
 * Finds the GnuPG program and runs it, either plainly or as a transaction that feeds input,
 * gathers output and reports its end. A transaction fixes its arguments when it is built; start()
 * launches it, processStarted sends the input, and processFinished collects the result and emits
 * transactionFinished. Signals drive these steps in the normal case, while executeNow calls them
 * itself and blocks. The program path, the agent's home folder, the time limit and the id counter
 * are shared by all objects in the process.
 */
#include "gpgprocess.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>

namespace SigilboxNamespace {

namespace {

// A static inside a function is built on first use, so it is ready however early the first caller
// comes.
QString &programPathStore()
{
    static QString path;
    return path;
}

// Holds the folder gpgConfigPath's lookup found, so that gpgconf need not run again;
// setProgramPath empties it.
QString &agentHomeStore()
{
    static QString home;
    return home;
}

int transactionCounter = 0;
int waitMs = 30000;

// Within one folder "gpg" wins over "gpg2", but the folder counts first: a "gpg2" in an earlier
// PATH entry beats a "gpg" in a later one.
const QStringList programNames { QStringLiteral("gpg"), QStringLiteral("gpg2") };

QString firstExisting(const QString &directory)
{
    for (const QString &name : programNames) {
        const QFileInfo candidate(directory + QLatin1Char('/') + name);
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return QString();
}

} // namespace

bool readInstallDirectory(void *rootKey, const char *subKey, QString &out)
{
    Q_UNUSED(rootKey)
    Q_UNUSED(subKey)
    Q_UNUSED(out)
    return false;
}

GpgProcess::GpgProcess(QObject *parent)
    : QProcess(parent)
{
    // The search runs only while no path is known. A path that was set stays, and a search without
    // result is repeated by the next object.
    if (programPathStore().isEmpty())
        programPathStore() = findProgram();
}

// Looks beside the application first, then in an install directory, then along PATH; the first
// executable file wins. An empty result means none was found.
QString GpgProcess::findProgram()
{
    QString found = firstExisting(QCoreApplication::applicationDirPath());
    if (!found.isEmpty())
        return found;
    QString installDirectory;
    if (readInstallDirectory(nullptr, "Software\\GNU\\GnuPG", installDirectory) && !installDirectory.isEmpty()) {
        found = firstExisting(installDirectory);
        if (!found.isEmpty())
            return found;
    }
    QStringList seen;
    const QStringList entries = QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        // A relative entry would make the program depend on the current folder.
        if (QDir::isRelativePath(entry) || seen.contains(entry))
            continue;
        // Repeated entries are searched once. With "bin:/usr/bin:/usr/bin", the first is skipped
        // as relative and the third as already seen.
        seen.append(entry);
        found = firstExisting(entry);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString GpgProcess::programPath()
{
    return programPathStore();
}

void GpgProcess::setProgramPath(const QString &path)
{
    programPathStore() = path;
    // The cached folder came from the tools of the former program and may not fit the new one.
    agentHomeStore().clear();
}

int GpgProcess::waitTimeout()
{
    return waitMs;
}

void GpgProcess::setWaitTimeout(int ms)
{
    waitMs = ms;
}

void GpgProcess::start(const QStringList &arguments, QIODevice::OpenMode mode)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The C locale keeps gpg's messages untranslated, whatever language the user has set. The rest
    // of the environment is passed on, GNUPGHOME included.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    setProcessEnvironment(environment);
    // QProcess would look an empty name up itself; no program means no start.
    QProcess::start(programPath().isEmpty() ? QStringLiteral("/nonexistent/gpg") : programPath(), arguments, mode);
}

bool GpgProcess::success() const
{
    // Both tests are needed, because the exit code means nothing after a crash or a kill.
    return exitStatus() == QProcess::NormalExit && exitCode() == 0;
}

// True means that the program could be started, not that it ended well. The message then holds the
// command line and its output, otherwise the reason for the failure.
bool GpgProcess::info(QString &message)
{
    const QStringList arguments { QStringLiteral("--version"), QStringLiteral("--no-tty") };
    if (programPath().isEmpty()) {
        message = QCoreApplication::translate("GpgProcess", "GnuPG program not found");
        return false;
    }
    start(arguments);
    if (!waitForStarted(waitMs)) {
        message = QCoreApplication::translate("GpgProcess", "Can't start ") + programPath();
        return false;
    }
    closeWriteChannel();
    if (!waitForFinished(waitMs))
        kill();
    // One arg() call fills all three places in a single pass, so a percent sign in the path or the
    // output is not taken for a placeholder.
    message = QStringLiteral("%1 %2\n%3")
                  .arg(QDir::toNativeSeparators(programPath()), arguments.join(QLatin1Char(' ')),
                      QString::fromLocal8Bit(readAllStandardOutput()));
    message.remove(QLatin1Char('\r'));
    return true;
}

QString GpgProcess::gpgAgentConfigPath() const
{
    // The variable is read on each call and comes before the cached folder, so a change to it
    // takes effect at once.
    const QString home = qEnvironmentVariable("GNUPGHOME");
    if (!home.isEmpty())
        return home + QStringLiteral("/gpg-agent.conf");
    if (agentHomeStore().isEmpty()) {
        QProcess gpgconf;
        const QString dir = QFileInfo(programPath()).absolutePath();
        // The gpgconf next to the chosen gpg is preferred, as it belongs to the same installation;
        // otherwise the system looks it up by name.
        const QString tool = QFileInfo::exists(dir + QStringLiteral("/gpgconf")) ? dir + QStringLiteral("/gpgconf")
                                                                                 : QStringLiteral("gpgconf");
        gpgconf.start(tool, { QStringLiteral("--list-dirs"), QStringLiteral("homedir") });
        if (gpgconf.waitForFinished(waitMs) && gpgconf.exitCode() == 0)
            agentHomeStore() = QString::fromLocal8Bit(gpgconf.readAllStandardOutput()).trimmed();
        // The fallback is cached as well, so a missing or failing gpgconf is not tried again until
        // the program path is set anew.
        if (agentHomeStore().isEmpty())
            agentHomeStore() = QDir::homePath() + QStringLiteral("/.gnupg");
    }
    return agentHomeStore() + QStringLiteral("/gpg-agent.conf");
}

// Blocks until gpgconf ends. Starting and finishing each have the full time limit, and so has the
// wait after a kill.
bool GpgProcess::reloadGpgAgentConfig()
{
    if (programPath().isEmpty())
        return false;
    QProcess gpgconf;
    gpgconf.start(QFileInfo(programPath()).absolutePath() + QStringLiteral("/gpgconf"),
        { QStringLiteral("--reload"), QStringLiteral("gpg-agent") });
    if (!gpgconf.waitForStarted(waitMs))
        return false;
    gpgconf.closeWriteChannel();
    if (!gpgconf.waitForFinished(waitMs)) {
        gpgconf.kill();
        // The killed process has to be gone before the local QProcess is destroyed.
        gpgconf.waitForFinished(waitMs);
        return false;
    }
    return gpgconf.exitStatus() == QProcess::NormalExit && gpgconf.exitCode() == 0;
}

GpgTransaction::GpgTransaction(int type, const QString &keyId, QObject *parent)
    : GpgProcess(parent)
    , id_(transactionCounter++)
    , type_(type)
{
    // The prefix makes gpg read the text as a hexadecimal key ID and not as part of a name.
    const QString key = QStringLiteral("0x") + keyId;
    const QString noTty = QStringLiteral("--no-tty");
    const QString special = QStringLiteral("--enable-special-filenames");
    switch (type) {
    // "--default-key" would let gpg sign with another secret key when this one is gone.
    case Sign:
        arguments_ = { noTty, special, QStringLiteral("--armor"), QStringLiteral("--always-trust"),
            QStringLiteral("--detach-sign"), QStringLiteral("--local-user"), key };
        break;
    case Verify:
        verifyFile_ = std::make_unique<QTemporaryFile>(
            QDir::tempPath() + QStringLiteral("/kiv.pgp.verify.%1.XXXXXX.txt").arg(id_));
        // The name is reserved now, so no one else can put a file there before the run.
        if (verifyFile_->open())
            verifyFile_->close();
        // A detached signature needs two inputs: the signature comes through standard input ("-"),
        // the signed data from the temporary file. Status lines go to descriptor 1 and so end up
        // in stdOut_.
        arguments_ = { noTty, special, QStringLiteral("--always-trust"), QStringLiteral("--status-fd=1"),
            QStringLiteral("--verify"), QStringLiteral("-"), verifyFile_->fileName() };
        break;
    // Encryption and decryption follow the keyring's trust: no "--always-trust".
    case Encrypt:
        arguments_ = { noTty, special, QStringLiteral("--armor"), QStringLiteral("--encrypt"),
            QStringLiteral("--recipient"), key };
        break;
    case Decrypt:
        arguments_ = { noTty, special, QStringLiteral("--armor"), QStringLiteral("--decrypt"),
            QStringLiteral("--recipient"), key };
        break;
    case ListAllKeys:
        // This is the first of two runs, for the secret keys; processFinished starts the second
        // one for the public keys.
        arguments_ = listingArguments(true);
        break;
    default:
        break;
    }
    connect(this, &QProcess::started, this, &GpgTransaction::processStarted);
    connect(this, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &GpgTransaction::processFinished);
    connect(this, &QProcess::errorOccurred, this, &GpgTransaction::onError);
}

GpgTransaction::~GpgTransaction()
{
    // A run cut short by its owner's end reports to no one.
    disconnect();
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(1000);
    }
}

QStringList GpgTransaction::listingArguments(bool secret)
{
    return { QStringLiteral("--with-fingerprint"),
        secret ? QStringLiteral("--list-secret-keys") : QStringLiteral("--list-public-keys"),
        QStringLiteral("--with-colons"), QStringLiteral("--fixed-list-mode") };
}

QStringList GpgTransaction::publicKeysListingArguments()
{
    // Twice "--with-fingerprint" gives the subkeys' fingerprints too.
    return { QStringLiteral("--no-tty"), QStringLiteral("--with-colons"), QStringLiteral("--fixed-list-mode"),
        QStringLiteral("--with-fingerprint"), QStringLiteral("--with-fingerprint"),
        QStringLiteral("--list-public-keys") };
}

// Empty for types without a file, and again after processFinished, which deletes the file.
QString GpgTransaction::temporaryFileName() const
{
    return verifyFile_ ? verifyFile_->fileName() : QString();
}

// Also called by processFinished for the second listing, so whatever stands here happens once per
// run.
void GpgTransaction::start()
{
    // The file was closed after its name was reserved, so it is opened again by name and filled
    // just before gpg reads it.
    if (type_ == Verify && verifyFile_) {
        QFile file(verifyFile_->fileName());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(verifyData_);
    }
    ++runCount_;
    if (!runTimer_) {
        runTimer_ = new QTimer(this);
        runTimer_->setSingleShot(true);
        connect(runTimer_, &QTimer::timeout, this, &GpgTransaction::onTimeout);
    }
    // Each run gets the full limit: at 30000 ms, a listing with two runs can take up to 60
    // seconds.
    runTimer_->start(waitTimeout());
    GpgProcess::start(arguments_, QIODevice::ReadWrite);
}

void GpgTransaction::processStarted()
{
    // The input is buffered and written as gpg reads it; the channel closes behind it.
    if (!stdIn_.isEmpty())
        write(stdIn_.toUtf8());
    // Closed even when there is no input, so gpg meets the end of its input and does not wait for
    // more.
    closeWriteChannel();
}

void GpgTransaction::onTimeout()
{
    // A gpg that waits for a passphrase nobody gives must not hold its caller for ever.
    if (state() == QProcess::NotRunning)
        return;
    // Set before the kill, because the kill leads to processFinished, which must not start a
    // second listing after a timeout.
    failed_ = true;
    stdErr_ += tr("GnuPG did not answer within %1 seconds.").arg(waitTimeout() / 1000);
    kill();
}

void GpgTransaction::processFinished()
{
    if (runTimer_)
        runTimer_->stop();
    // Appended, so the public keys of the second run follow the secret keys of the first.
    stdOut_ += QString::fromUtf8(readAllStandardOutput());
    stdErr_ += QString::fromUtf8(readAllStandardError());
    // After the first run the count is 1 and the public listing starts; after the second it is 2
    // and the method goes on to the end. A failed first run ends the transaction at once.
    if (!failed_ && type_ == ListAllKeys && runCount_ < 2 && success()) {
        arguments_ = listingArguments(false);
        start();
        return;
    }
    stdOut_.remove(QLatin1Char('\r'));
    stdErr_.remove(QLatin1Char('\r'));
    verifyFile_.reset();
    // Keeps a second pass through here from announcing the end again.
    if (!finishedEmitted_) {
        finishedEmitted_ = true;
        emit transactionFinished();
    }
}

void GpgTransaction::onError(QProcess::ProcessError error)
{
    // A program that never ran gives no finished signal; the caller must still hear of it.
    if (error == QProcess::FailedToStart) {
        failed_ = true;
        if (stdErr_.isEmpty())
            stdErr_ = errorString();
        processFinished();
    }
}

bool GpgTransaction::success() const
{
    // After a failed start the exit status and code can still look like a normal end with 0, so
    // failed_ has to be asked too.
    return !failed_ && GpgProcess::success();
}

bool GpgTransaction::executeNow()
{
    // The waiting calls below emit these signals themselves. Left connected, the handlers would
    // run once by signal and once by the direct calls.
    disconnect(this, &QProcess::started, this, &GpgTransaction::processStarted);
    disconnect(this, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &GpgTransaction::processFinished);
    disconnect(this, &QProcess::errorOccurred, this, &GpgTransaction::onError);
    start();
    if (!waitForStarted(waitTimeout())) {
        failed_ = true;
        stdErr_ = errorString();
        emit transactionFinished();
        return false;
    }
    processStarted();
    // runTimer_ needs the event loop, which does not run during this wait, so the limit is applied
    // here as well.
    if (!waitForFinished(waitTimeout())) {
        failed_ = true;
        kill();
        waitForFinished(waitTimeout());
    }
    // Runs after a timeout too, so output that arrived before the kill is kept.
    processFinished();
    return success();
}

} // namespace SigilboxNamespace
