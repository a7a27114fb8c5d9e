#pragma once

#include "jid.h"
#include "message.h"

#include <QtCore/QProcess>

#include <functional>
#include <memory>

class QTemporaryFile;
class QTimer;

// What one run of gpg left behind.
struct GpgRunResult {
    QString program;
    // gpg ran and exited normally with code 0.
    bool succeeded = false;
    // gpg ran to its end, whatever its exit code; false when it could not start, crashed or was killed.
    bool ended = false;
    QString output;
    // gpg's own error text, or ours when it could not start or did not answer.
    QString error;
};

// The external GnuPG program, found once per process.
class GpgProcess : public QProcess {
    Q_OBJECT

public:
    explicit GpgProcess(QObject *parent = nullptr);
    // A gpg still running is ended without a word to anybody.
    ~GpgProcess() override;

    void start(const QStringList &arguments, QIODevice::OpenMode mode = QIODevice::ReadWrite);
    // True only for a normal exit with code 0: a crash or a kill is never success.
    bool success() const;
    // Runs "gpg --version" and waits for it; false when it cannot start, crashes or times out.
    bool info(QString &text);

    // Runs gpg with the arguments without waiting: done comes once, on the event loop, unless
    // owner goes first, which ends the run unanswered. A gpg that has not answered within
    // timeoutMs is killed and the run fails.
    static void runLater(QObject *owner, const QStringList &arguments, std::function<void(const GpgRunResult &)> done,
        int timeoutMs = 30000);
    // The same, with the input written to gpg's standard input.
    static void runLater(QObject *owner, const QStringList &arguments, const QByteArray &input,
        std::function<void(const GpgRunResult &)> done, int timeoutMs = 30000);
    // The same question as info() without waiting: done gets whether gpg is usable and the text.
    static void infoLater(QObject *owner, std::function<void(bool usable, const QString &text)> done);

    static QString programPath();
    // Replaces the found program; an empty path makes the next construction search again.
    static void setProgramPath(const QString &path);
    static void setInfoTimeout(int ms);

protected:
    static QString findProgram();
};

// Status of a detached-signature check, read from gpg's machine-readable status lines.
struct GpgSignatureStatus {
    // A good signature (VALIDSIG) and no bad, expired or revoked one.
    bool valid = false;
    // Fingerprint of the primary key that made the signature.
    QString fingerprint;
    // gpg's own trust line (for example "TRUST_ULTIMATE"), empty when it gave none.
    QString trust;

    static GpgSignatureStatus fromStatusText(const QString &statusText);
    // Trusted for a contact only when the key is the one the user pinned for them.
    bool isTrustedFor(const QString &pinnedFingerprint) const;
};

// One run of gpg: sign, verify a detached signature, encrypt or decrypt.
class GpgTransaction : public GpgProcess {
    Q_OBJECT

public:
    enum Type { Sign = 0, Verify = 1, Encrypt = 2, Decrypt = 3 };

    GpgTransaction(Type type, const QString &keyId, QObject *parent = nullptr);
    ~GpgTransaction() override;

    int id() const { return id_; }
    Type type() const { return type_; }
    QStringList arguments() const { return arguments_; }
    // For Encrypt: the recipient's key is trusted for this run only when its fingerprint
    // has been pinned by the user.
    void setPinnedFingerprint(const QString &fingerprint);

    void setStdInString(const QString &text) { stdIn_ = text; }
    void setSignedData(const QByteArray &data) { signedData_ = data; }
    void setMessage(const XMPP::Message &message) { message_ = message; }
    XMPP::Message message() const { return message_; }
    void setJid(const XMPP::Jid &jid) { jid_ = jid; }
    XMPP::Jid jid() const { return jid_; }
    QString stdOutString() const { return stdOut_; }
    QString stdErrString() const { return stdErr_; }
    // True when gpg ran, exited normally with code 0; false after a failed start too.
    bool success() const;

    void start();
    // How long a check or an encryption may take before gpg is killed (30 s).
    static void setRunTimeout(int ms);

signals:
    // Always comes once per start, also when gpg cannot be started.
    void transactionFinished();

private slots:
    void processStarted();
    void processFinished();
    void processError(QProcess::ProcessError error);

private:
    void finishWithError(const QString &text);

    int id_;
    Type type_;
    QStringList arguments_;
    QString stdIn_;
    QString stdOut_;
    QString stdErr_;
    XMPP::Message message_;
    XMPP::Jid jid_;
    QByteArray signedData_;
    std::unique_ptr<QTemporaryFile> dataFile_;
    bool failed_ = false;
    bool finished_ = false;
    bool timedOut_ = false;
    QTimer *runTimer_ = nullptr;
};
