#pragma once

#include <QtCore/QList>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace KivoraTest {

class TestCertificateAuthority;

// A private prosody for one test: own configuration, data, certificates and free
// ports on 127.0.0.1, all in a temporary folder that goes away with the object.
// Users are created up front with random passwords.
//
//     ProsodyServer server;
//     QVERIFY(server.start());
//     // connect to server.host():server.directTlsPort() trusting only server.caCertificatePem(),
//     // peer name server.domain(), and log in as server.account("alice")
class ProsodyServer {
public:
    struct Account {
        QString user;
        QString password;
        QString domain;

        bool isValid() const { return !user.isEmpty(); }
        QString jid() const;
    };

    explicit ProsodyServer(const QStringList &users = { "alice", "bob", "carol" });
    ~ProsodyServer();

    // Blocks, spinning the event loop, until prosody accepts connections on every port.
    // After stop() it starts again on the same ports with the same data.
    bool start(QString *error = nullptr);
    // SIGTERM, then SIGKILL when prosody does not finish in time.
    void stop();
    bool isRunning() const;
    qint64 processId() const;

    QString domain() const;
    QString host() const;
    quint16 c2sPort() const;
    quint16 directTlsPort() const;
    QString mucDomain() const;
    QString proxyDomain() const;
    QString uploadDomain() const;
    quint16 httpPort() const;
    // Where the upload service answers over TLS, with the server's certificate from the
    // test CA (its names include host()), once setUploadsOverHttps(true) took effect.
    quint16 httpsPort() const;
    // The upload service hands out https slots instead of plain http ones; takes effect at
    // the next start().
    void setUploadsOverHttps(bool https);
    quint16 proxy65Port() const;

    QString caCertificateFile() const;
    QByteArray caCertificatePem() const;
    TestCertificateAuthority *certificateAuthority();

    Account account(const QString &user) const;
    QList<Account> accounts() const;
    // Works before and while the server runs; false for a bad name or a user that exists.
    bool addUser(const QString &user, const QString &password);

    // Adds a global option to the configuration (a Lua value, written as given).
    // Takes effect at the next start().
    void setConfigOption(const QString &key, const QString &luaValue);
    // Logs from "info" up only: the default logs every stanza, which would be most of the
    // time a benchmark measures. Takes effect at the next start().
    void logInfoOnly();
    // Loads one more prosody module (e.g. "turn_external"); takes effect at the next start().
    void enableModule(const QString &module);
    // Keeps a module (e.g. "pep") from loading; takes effect at the next start().
    void disableModule(const QString &module);
    // Loads one more module on the group-chat service (e.g. "vcard_muc"); takes effect at
    // the next start().
    void enableMucModule(const QString &module);
    // The address the upload service's slots point at in place of the server's own
    // HTTP port (e.g. a test's HTTPS server that takes the PUTs); takes effect at the next
    // start().
    void setUploadExternalUrl(const QString &url);
    // Declares an external component "<name>.<domain>" that connects with the secret to
    // componentPort(); takes effect at the next start().
    void addExternalComponent(const QString &name, const QString &secret);
    quint16 componentPort() const;

    QString directory() const;
    QString dataDirectory() const;
    QString configFile() const;
    QString logFile() const;
    // Prints the end of prosody's log with qWarning.
    void dumpLog(int lines = 80) const;

private:
    Q_DISABLE_COPY(ProsodyServer)
    class Private;
    QScopedPointer<Private> d;
};

} // namespace KivoraTest
