#pragma once

#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <memory>

class QTemporaryFile;
class QTimer;

namespace SigilboxNamespace {

// Reads GnuPG's install folder from the Windows registry; there is no registry here.
bool readInstallDirectory(void *rootKey, const char *subKey, QString &out);

// The external GnuPG program, found once per process, started with a fixed environment.
class GpgProcess : public QProcess {
public:
    explicit GpgProcess(QObject *parent = nullptr);

    void start(const QStringList &arguments, QIODevice::OpenMode mode = QIODevice::ReadWrite);
    // A normal exit with code 0 of a run that started and ended within its waits.
    bool success() const;
    // The version report; false when the program is missing or cannot start.
    bool info(QString &message);
    QString gpgAgentConfigPath() const;
    bool reloadGpgAgentConfig();

    static QString programPath();
    // An empty path makes the next construction search again.
    static void setProgramPath(const QString &path);
    static QString findProgram();
    // How long a run may take, and each wait of the synchronous ones; tests shorten it.
    static int waitTimeout();
    static void setWaitTimeout(int ms);
};

// One run of gpg of a given kind: arguments, standard input, collected output.
class GpgTransaction : public GpgProcess {
    Q_OBJECT

public:
    enum Type { Sign = 0, Verify = 1, Encrypt = 2, Decrypt = 3, ListAllKeys = 4 };

    GpgTransaction(int type, const QString &keyId, QObject *parent = nullptr);
    ~GpgTransaction() override;

    int id() const { return id_; }
    int type() const { return type_; }
    QStringList arguments() const { return arguments_; }
    void setArguments(const QStringList &arguments) { arguments_ = arguments; }
    void setStdInString(const QString &text) { stdIn_ = text; }
    void setVerifyData(const QByteArray &data) { verifyData_ = data; }
    QString stdOutString() const { return stdOut_; }
    QString stdErrString() const { return stdErr_; }
    QString temporaryFileName() const;
    // Asynchronous: transactionFinished() follows the last run, also one that failed to start;
    // a gpg that has not answered within waitTimeout() is killed and the run fails.
    void start();
    bool executeNow();
    bool success() const;

    static QStringList listingArguments(bool secret);
    // Every public key with its user ids, subkeys and fingerprints, in one run.
    static QStringList publicKeysListingArguments();

signals:
    void transactionFinished();

public slots:
    void processStarted();
    void processFinished();

private:
    void onError(QProcess::ProcessError error);
    void onTimeout();

    int id_;
    int type_;
    quint16 runCount_ = 0;
    bool failed_ = false;
    bool finishedEmitted_ = false;
    QStringList arguments_;
    QString stdIn_;
    QString stdOut_;
    QString stdErr_;
    QByteArray verifyData_;
    std::unique_ptr<QTemporaryFile> verifyFile_;
    QTimer *runTimer_ = nullptr;
};

} // namespace SigilboxNamespace
