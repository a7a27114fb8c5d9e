/*
 * Runs GnuPG as a child process and turns its result into answers for the rest of the program. All
 * runs use one stored program path, found on first need. runLater() and infoLater() make a process
 * for a single run and answer through a callback, while info() blocks its caller. GpgTransaction
 * prepares the arguments for one kind of operation, feeds gpg's standard input once it has
 * started, collects both outputs and ends in transactionFinished(), also when gpg never ran.
 * GpgSignatureStatus reads the status lines that a verification prints and compares the signer
 * with a pinned key.
 */
#include "gpgprocess.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>

namespace {

QString &storedProgramPath()
{
    static QString path;
    return path;
}

int &infoTimeoutMs()
{
    static int ms = 30000;
    return ms;
}

int &runTimeoutMs()
{
    static int ms = 30000;
    return ms;
}

int nextTransactionId()
{
    static int counter = 0;
    return counter++;
}

const QStringList programNames = { QStringLiteral("gpg"), QStringLiteral("gpg2") };

// Within a folder "gpg" wins over "gpg2", but findProgram() goes folder by folder, so a "gpg2" in
// an earlier folder beats a "gpg" in a later one.
QString firstExisting(const QString &folder)
{
    for (const QString &name : programNames) {
        const QFileInfo candidate(folder + QLatin1Char('/') + name);
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.filePath();
    }
    return QString();
}

} // namespace

GpgProcess::GpgProcess(QObject *parent)
    : QProcess(parent)
{
    // An empty path means not found yet: each new object searches again until one turns up, so a
    // gpg installed meanwhile is noticed. Setting an empty path likewise leads to a new search.
    if (storedProgramPath().isEmpty())
        storedProgramPath() = findProgram();
}

GpgProcess::~GpgProcess()
{
    if (state() == QProcess::NotRunning)
        return;
    // Killing makes QProcess emit errorOccurred() and finished(); with the connections cut first,
    // no receiver is called about an object being destroyed.
    disconnect(this, nullptr, nullptr, nullptr);
    kill();
    waitForFinished(1000);
}

void GpgProcess::runLater(
    QObject *owner, const QStringList &arguments, std::function<void(const GpgRunResult &)> done, int timeoutMs)
{
    runLater(owner, arguments, QByteArray(), std::move(done), timeoutMs);
}

// The process is a child of owner: if owner is destroyed first, the run is killed and done is
// never called. Otherwise done gets one answer, be it a result, a failed start or a timeout.
void GpgProcess::runLater(QObject *owner, const QStringList &arguments, const QByteArray &input,
    std::function<void(const GpgRunResult &)> done, int timeoutMs)
{
    auto *gpg = new GpgProcess(owner);
    // Shared between the lambdas, which outlive this call; a local variable would be gone by the
    // time they run.
    auto timedOut = std::make_shared<bool>(false);
    auto answered = std::make_shared<bool>(false);
    // Whatever ends the run answers once; gpg itself goes on the event loop.
    auto finish = [gpg, done, answered](const GpgRunResult &result) {
        if (*answered)
            return;
        *answered = true;
        // Deletion waits for the event loop, as this runs inside a signal of gpg itself and done()
        // may still take a while.
        gpg->deleteLater();
        done(result);
    };
    connect(gpg, &QProcess::finished, gpg, [gpg, finish, timedOut](int, QProcess::ExitStatus status) {
        GpgRunResult result;
        result.program = gpg->program();
        result.output = QString::fromUtf8(gpg->readAllStandardOutput());
        result.output.remove(QLatin1Char('\r'));
        result.error = QString::fromUtf8(gpg->readAllStandardError()).trimmed();
        // A killed gpg also arrives here, as a crash. The flag tells a timeout from a real crash,
        // and ended and succeeded are left untouched.
        if (*timedOut) {
            result.error = tr("%1 did not answer in time").arg(gpg->program());
        } else {
            result.ended = status == QProcess::NormalExit;
            result.succeeded = gpg->success();
        }
        finish(result);
    });
    connect(gpg, &QProcess::errorOccurred, gpg, [gpg, finish](QProcess::ProcessError error) {
        // Every other error ends in finished() as well.
        if (error != QProcess::FailedToStart)
            return;
        GpgRunResult result;
        result.program = gpg->program();
        result.error = gpg->program().isEmpty() ? tr("GnuPG program not found")
                                                : tr("Can't start %1: %2").arg(gpg->program(), gpg->errorString());
        // A failed start may be told inside start(): the answer still comes from the event loop.
        QTimer::singleShot(0, gpg, [finish, result] { finish(result); });
    });
    // Answered before the timer is armed or anything is started, yet through the event loop, so
    // the caller has returned from runLater() before done runs.
    if (programPath().isEmpty()) {
        GpgRunResult result;
        result.error = tr("GnuPG program not found");
        QTimer::singleShot(0, gpg, [finish, result] { finish(result); });
        return;
    }
    auto *timer = new QTimer(gpg);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, gpg, [gpg, timedOut] {
        *timedOut = true;
        gpg->kill();
    });
    timer->start(timeoutMs);
    // Written as gpg reads it; the channel closes behind it, so gpg never waits for more.
    connect(gpg, &QProcess::started, gpg, [gpg, input] {
        if (!input.isEmpty())
            gpg->write(input);
        gpg->closeWriteChannel();
    });
    gpg->start(QStringList { QStringLiteral("--no-tty") } + arguments, QIODevice::ReadWrite);
}

void GpgProcess::infoLater(QObject *owner, std::function<void(bool, const QString &)> done)
{
    const QStringList arguments = { QStringLiteral("--version") };
    runLater(
        owner, arguments,
        [done, arguments](const GpgRunResult &result) {
            // Without a normal end, the error text is passed on only when gpg printed nothing;
            // otherwise its output is shown, still with false.
            if (!result.ended && result.output.isEmpty()) {
                done(false, result.error);
                return;
            }
            done(result.ended,
                QStringLiteral("%1 %2\n%3")
                    .arg(QDir::toNativeSeparators(result.program),
                        (arguments + QStringList { QStringLiteral("--no-tty") }).join(QLatin1Char(' ')),
                        result.output));
        },
        infoTimeoutMs());
}

QString GpgProcess::findProgram()
{
    // A program shipped beside ours wins over the system's.
    QString found = firstExisting(QCoreApplication::applicationDirPath());
    if (!found.isEmpty())
        return found;
    QStringList folders = qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    folders.removeDuplicates();
    for (const QString &folder : folders) {
        // A relative PATH entry would make the working directory choose our gpg.
        if (QDir::isRelativePath(folder))
            continue;
        found = firstExisting(folder);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString GpgProcess::programPath()
{
    return storedProgramPath();
}

void GpgProcess::setProgramPath(const QString &path)
{
    storedProgramPath() = path;
}

void GpgProcess::setInfoTimeout(int ms)
{
    infoTimeoutMs() = ms;
}

void GpgProcess::start(const QStringList &arguments, QIODevice::OpenMode mode)
{
    // The path is read at each start, so setProgramPath() also affects objects that already exist.
    QProcess::start(storedProgramPath(), arguments, mode);
}

// A killed or crashed gpg fails on the exit status, one that reports an error on its exit code.
bool GpgProcess::success() const
{
    return exitStatus() == QProcess::NormalExit && exitCode() == 0;
}

// Blocks the calling thread: with the default of 30000 ms, up to 30 s for the start, 30 s for the
// end and 1 s after the kill. The text is filled in on failure too.
bool GpgProcess::info(QString &text)
{
    const QStringList arguments = { QStringLiteral("--version"), QStringLiteral("--no-tty") };
    if (storedProgramPath().isEmpty()) {
        text = tr("GnuPG program not found");
        return false;
    }
    start(arguments);
    if (!waitForStarted(infoTimeoutMs())) {
        text = tr("Can't start ") + storedProgramPath();
        return false;
    }
    closeWriteChannel();
    const bool ended = waitForFinished(infoTimeoutMs());
    text = QStringLiteral("%1 %2\n%3")
               .arg(QDir::toNativeSeparators(storedProgramPath()), arguments.join(QLatin1Char(' ')),
                   QString::fromLocal8Bit(readAll()));
    if (!ended) {
        kill();
        waitForFinished(1000);
        return false;
    }
    return exitStatus() == QProcess::NormalExit;
}

GpgSignatureStatus GpgSignatureStatus::fromStatusText(const QString &statusText)
{
    GpgSignatureStatus status;
    // Collected over all lines and applied after the loop, because gpg can print VALIDSIG next to
    // EXPKEYSIG or REVKEYSIG. One such line spoils the result wherever it stands.
    bool bad = false;
    for (const QString &line : statusText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("[GNUPG:] ")))
            continue;
        // The prefix "[GNUPG:] " is 9 characters long, so "[GNUPG:] VALIDSIG AB12" gives the
        // fields "VALIDSIG" and "AB12".
        const QStringList fields = line.mid(9).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        const QString &keyword = fields.first();
        if (keyword == QLatin1String("VALIDSIG") && fields.size() >= 2) {
            status.valid = true;
            // The last field is the primary key's fingerprint (the signing subkey's comes first).
            status.fingerprint = fields.size() >= 11 ? fields.at(10) : fields.at(1);
        } else if (keyword == QLatin1String("BADSIG") || keyword == QLatin1String("ERRSIG")
            || keyword == QLatin1String("EXPKEYSIG") || keyword == QLatin1String("REVKEYSIG")
            || keyword == QLatin1String("EXPSIG")) {
            bad = true;
        } else if (keyword.startsWith(QLatin1String("TRUST_"))) {
            status.trust = keyword;
        }
    }
    if (bad) {
        status.valid = false;
        status.fingerprint.clear();
    }
    return status;
}

// The pin alone decides; the trust field is not consulted. Spaces in the pin and letter case do
// not matter, so "ABCD 12" matches "abcd12". An empty pin matches nothing.
bool GpgSignatureStatus::isTrustedFor(const QString &pinnedFingerprint) const
{
    if (!valid || pinnedFingerprint.isEmpty())
        return false;
    QString pinned = pinnedFingerprint;
    pinned.remove(QLatin1Char(' '));
    return fingerprint.compare(pinned, Qt::CaseInsensitive) == 0;
}

GpgTransaction::GpgTransaction(Type type, const QString &keyId, QObject *parent)
    : GpgProcess(parent)
    , id_(nextTransactionId())
    , type_(type)
{
    const QString key = QStringLiteral("0x") + keyId;
    const QString noTty = QStringLiteral("--no-tty");
    const QString special = QStringLiteral("--enable-special-filenames");
    const QString armor = QStringLiteral("--armor");
    switch (type) {
    case Sign:
        arguments_ = { noTty, special, armor, QStringLiteral("--detach-sign"), QStringLiteral("--default-key"), key };
        break;
    case Verify:
        // The data file's name is only known once the temporary file exists.
        arguments_
            = { noTty, special, QStringLiteral("--status-fd=1"), QStringLiteral("--verify"), QStringLiteral("-") };
        break;
    case Encrypt:
        arguments_ = { noTty, special, armor, QStringLiteral("--encrypt"), QStringLiteral("--recipient"), key };
        break;
    case Decrypt:
        arguments_ = { noTty, special, armor, QStringLiteral("--decrypt"), QStringLiteral("--recipient"), key };
        break;
    }
    connect(this, &QProcess::started, this, &GpgTransaction::processStarted);
    connect(this, &QProcess::finished, this, &GpgTransaction::processFinished);
    connect(this, &QProcess::errorOccurred, this, &GpgTransaction::processError);
}

GpgTransaction::~GpgTransaction()
{
    // QProcess ends a running gpg in its own destructor and reports it: by then this part
    // of the object is gone, so stop listening and end the run here.
    disconnect(this, nullptr, this, nullptr);
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(1000);
    }
}

void GpgTransaction::setPinnedFingerprint(const QString &fingerprint)
{
    if (type_ != Encrypt || fingerprint.isEmpty())
        return;
    QString pinned = fingerprint;
    pinned.remove(QLatin1Char(' '));
    const int at = int(arguments_.indexOf(QStringLiteral("--encrypt")));
    // Both go in at the same index, the value first, so the option ends up before it:
    // --trusted-key, fingerprint, --encrypt. Call this before start(), which copies the arguments.
    arguments_.insert(at, pinned);
    arguments_.insert(at, QStringLiteral("--trusted-key"));
}

bool GpgTransaction::success() const
{
    // When gpg never ran, the exit status and code say nothing about this run, so failed_ has to
    // overrule them.
    return !failed_ && GpgProcess::success();
}

void GpgTransaction::start()
{
    failed_ = false;
    finished_ = false;
    QStringList arguments = arguments_;
    if (type_ == Verify) {
        dataFile_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kiv.pgp.verify.XXXXXX.txt"));
        // Flushed because gpg opens the file by name while it is still open here; bytes left in
        // the buffer would be missing from what it checks. A short write counts as a failure.
        if (!dataFile_->open() || dataFile_->write(signedData_) != signedData_.size() || !dataFile_->flush()) {
            finishWithError(tr("Can't write the data to verify: %1").arg(dataFile_->errorString()));
            return;
        }
        arguments.append(dataFile_->fileName());
    }
    if (programPath().isEmpty()) {
        finishWithError(tr("GnuPG program not found"));
        return;
    }
    // Checking and encrypting need no secret key, so no passphrase prompt can make them
    // slow: a gpg that takes longer is stuck and ends the run as a failure. Decrypting and
    // signing wait for the user at the prompt.
    if (type_ == Verify || type_ == Encrypt) {
        timedOut_ = false;
        // Created once and reused, so starting the object again does not connect a second timeout
        // handler.
        if (!runTimer_) {
            runTimer_ = new QTimer(this);
            runTimer_->setSingleShot(true);
            connect(runTimer_, &QTimer::timeout, this, [this] {
                timedOut_ = true;
                kill();
            });
        }
        runTimer_->start(runTimeoutMs());
    }
    GpgProcess::start(arguments, QIODevice::ReadWrite);
}

void GpgTransaction::setRunTimeout(int ms)
{
    runTimeoutMs() = ms;
}

void GpgTransaction::processStarted()
{
    // Written only once gpg runs. Closing the channel marks the end of input, without which gpg
    // would keep waiting; QProcess still delivers what is buffered first.
    write(stdIn_.toUtf8());
    closeWriteChannel();
}

void GpgTransaction::processFinished()
{
    if (finished_)
        return;
    finished_ = true;
    stdOut_ = QString::fromUtf8(readAllStandardOutput());
    stdErr_ = QString::fromUtf8(readAllStandardError());
    // fromStatusText() splits at "\n" only, so a "\r" left from "\r\n" would stick to a line's
    // last field, which may be the fingerprint.
    stdOut_.remove(QLatin1Char('\r'));
    stdErr_.remove(QLatin1Char('\r'));
    if (runTimer_)
        runTimer_->stop();
    if (timedOut_) {
        failed_ = true;
        stdErr_ = tr("%1 did not answer in time").arg(program());
    }
    // Removes the temporary file, which had to exist for as long as gpg could read it.
    dataFile_.reset();
    emit transactionFinished();
}

void GpgTransaction::processError(QProcess::ProcessError error)
{
    // Other errors are followed by finished(); a failed start is not.
    if (error == QProcess::FailedToStart)
        finishWithError(tr("Can't start %1: %2").arg(programPath(), errorString()));
}

void GpgTransaction::finishWithError(const QString &text)
{
    failed_ = true;
    stdOut_.clear();
    stdErr_ = text;
    dataFile_.reset();
    // Reported from the event loop, so the owner's connection made after start() still sees it.
    QTimer::singleShot(0, this, [this] {
        // finished_ is shared with processFinished(), so whichever comes first reports the run and
        // the other stays silent.
        if (finished_)
            return;
        finished_ = true;
        emit transactionFinished();
    });
}
