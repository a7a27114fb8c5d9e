/*
 * Runs a real prosody process on the loopback address out of a temporary folder, so that a test
 * can talk to a live XMPP server. The constructor prepares the folder, a certificate authority and
 * the account files. The setters only record settings, which start() turns into a configuration
 * file once ports are held and before it launches the process. Readiness and the end of a shutdown
 * are both read from prosody's log, starting at an offset taken beforehand so that older lines do
 * not count. If another process took a port, start() tries again on new ones.
 */
#include "prosodyserver.h"

#include <optional>

#include "testcertificateauthority.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QPasswordDigestor>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KivoraTest {

namespace {

// Accounts, component addresses and the certificate's names are all built on this domain, while
// connections go to the numeric loopback address.
const char domainName[] = "localhost";
const char loopback[] = "127.0.0.1";
const int startTimeoutMs = 15000;
// A normal shutdown takes a few milliseconds; waiting longer would only slow the tests.
const int stopTimeoutMs = 1000;
// prosody's own default for new accounts
const int scramIterations = 10000;

// waitUntilReady() and terminate() search the log for these exact texts, so they depend on
// prosody's wording.
const char portTakenMarker[] = "Failed to open server port";
const char tlsPortErrorMarker[] = "Error binding encrypted port";
const char shutdownCompleteMarker[] = "Shutdown complete";
// The tabs bound the level column of a log line, so the word "error" inside a message does not
// match.
const char errorLineMarker[] = "\terror\t";

// Lua string literal; paths come from TMPDIR and may hold anything.
QString luaString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // A control character becomes a decimal escape padded to three digits: a line feed turns
        // into \010. Without the padding, a digit that follows it in the text would be read as
        // part of the escape.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\') + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\%1").arg(int(c.unicode()), 3, 10, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// prosody's datamanager escapes every non-alphanumeric byte of host and user names as %xx.
QString prosodyPathEncode(const QString &name)
{
    // Works on UTF-8 bytes, not characters, so a non-ASCII letter gives several escapes. For
    // example "a.b" becomes "a%2eb", since the dot is byte 0x2e.
    QString out;
    for (const char c : name.toUtf8()) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // In "%%1" the first percent sign stays as it is and only %1 is replaced, by two
        // lower-case hex digits.
        out += alnum ? QString(QLatin1Char(c)) : QStringLiteral("%%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Only names that nodeprep leaves as they are, so the account file is the one prosody looks up.
bool isValidUserName(const QString &user)
{
    // Accepts 1 to 64 characters, the first of them a letter or digit: "alice" and "a.b" pass,
    // "Alice" and ".bob" do not. addUser() relies on this before it writes any file.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9._-]{0,63}$"));
    return pattern.match(user).hasMatch();
}

// Gives URL-safe base64 text of the system's random bytes, without padding. The argument counts
// raw bytes, not characters: 18 bytes give 24 characters and 24 bytes give 32.
QString randomToken(int bytes)
{
    QByteArray raw;
    // Each round adds up to four bytes, and qMin cuts the last one to fit. For 18 bytes that is
    // four rounds of four and one of two.
    while (raw.size() < bytes) {
        const quint32 value = QRandomGenerator::system()->generate();
        raw.append(reinterpret_cast<const char *>(&value), qMin<qsizetype>(4, bytes - raw.size()));
    }
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The record prosody's internal_hashed provider keeps: SCRAM-SHA-1 keys, never the password.
QByteArray accountRecord(const QString &password)
{
    // The token's alphabet has no quote or backslash, which is why the salt can go between the
    // quotes of the record below without escaping. The key derivation uses the same text bytes
    // that are stored, not the decoded ones.
    const QByteArray salt = randomToken(24).toLatin1();
    // The 20 is the length of a SHA-1 digest, which SCRAM-SHA-1 expects of the salted password.
    // The iteration count written to the record must be the one used here, or no login would
    // match.
    const QByteArray salted
        = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha1, password.toUtf8(), salt, scramIterations, 20);
    const QByteArray clientKey
        = QMessageAuthenticationCode::hash(QByteArrayLiteral("Client Key"), salted, QCryptographicHash::Sha1);
    // Only the hash of the client key is stored. The client key itself would be enough to log in,
    // so it stays out of the record.
    const QByteArray storedKey = QCryptographicHash::hash(clientKey, QCryptographicHash::Sha1);
    const QByteArray serverKey
        = QMessageAuthenticationCode::hash(QByteArrayLiteral("Server Key"), salted, QCryptographicHash::Sha1);
    return "return {\n"
           "\t[\"iteration_count\"] = "
        + QByteArray::number(scramIterations)
        + ";\n"
          "\t[\"salt\"] = \""
        + salt
        + "\";\n"
          "\t[\"server_key\"] = \""
        + serverKey.toHex()
        + "\";\n"
          "\t[\"stored_key\"] = \""
        + storedKey.toHex()
        + "\";\n"
          "};\n";
}

// A port kept for the server as long as it exists: bound but never listening, so that
// no other socket of the machine is given it, nor can bind it, while a restart has the
// server down. prosody, which binds with address reuse as well, listens beside it.
class PortHold {
public:
    // Copying is ruled out because each object owns one descriptor, and two owners would close it
    // twice.
    PortHold() = default;
    PortHold(const PortHold &) = delete;
    PortHold &operator=(const PortHold &) = delete;
    ~PortHold() { release(); }

    // A fresh port of the kernel's choosing; false with the reason when none is had.
    bool take(QString *error)
    {
        // Letting go of an earlier hold first allows the same object to be used for a further
        // attempt.
        release();
        // Close-on-exec keeps the descriptor out of the prosody process, which would otherwise go
        // on holding the port after release() here.
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        // The port stays zero from the initialisation, which tells bind() to choose a free one.
        // getsockname() then writes the chosen port into the same structure, in network byte
        // order.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::inet_addr(loopback);
        socklen_t length = sizeof(address);
        // The calls run in this order and stop at the first failure. The error text is built
        // before release(), because close() may change errno.
        if (socket_ < 0 || ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0
            || ::bind(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
            || ::getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            *error = QStringLiteral("cannot find a free port: %1").arg(qt_error_string(errno));
            release();
            return false;
        }
        port_ = ntohs(address.sin_port);
        return true;
    }
    quint16 port() const { return port_; }

private:
    // Can be called repeatedly: the descriptor is set to -1 after closing, so it is not closed
    // again, and a port of 0 stands for no hold.
    void release()
    {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        port_ = 0;
    }

    int socket_ = -1;
    quint16 port_ = 0;
};

// Makes a real connection and drops it at once, waiting at most 250 ms. waitUntilReady() calls it
// last, after the cheaper look at the log.
bool portAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QString::fromLatin1(loopback)), port);
    const bool connected = socket.waitForConnected(250);
    socket.abort();
    return connected;
}

} // namespace

// For the user "alice" this gives "alice@localhost".
QString ProsodyServer::Account::jid() const
{
    return user + QLatin1Char('@') + domain;
}

// Holds the state that outlives a single run: ports, accounts and settings stay when the process
// is stopped, which is how a restart finds the same data. Members are destroyed in reverse order,
// so the temporary folder, declared first, goes after the process object whose files lie in it.
class ProsodyServer::Private {
public:
    // PortTaken makes start() try again on other ports, while Failed ends the attempts.
    enum class Readiness { Ready, PortTaken, Failed };

    QTemporaryDir directory { QDir::tempPath() + QStringLiteral("/kivora-prosody-XXXXXX") };
    QScopedPointer<TestCertificateAuthority> authority;
    TestCertificateAuthority::Certificate serverCertificate;
    QScopedPointer<QProcess> process;
    QList<Account> accounts;
    // Kept in the order of the calls. If a key is set twice, writeConfig() applies both in turn
    // and the later value stands.
    QList<QPair<QString, QString>> extraOptions;
    QStringList extraModules;
    QStringList disabledModules;
    QStringList mucModules { QStringLiteral("muc_mam") };
    // Name and secret of each external component.
    QList<QPair<QString, QString>> externalComponents;
    QString uploadExternalUrl;
    // Filled by the constructor, which has no other way to report a failure; start() passes it on
    // and refuses to run.
    QString setupError;
    PortHold heldPorts[6];
    // Zero until pickPorts() has succeeded once. start() uses that to tell a first start from a
    // restart.
    quint16 c2sPort = 0;
    quint16 directTlsPort = 0;
    quint16 httpPort = 0;
    quint16 proxy65Port = 0;
    quint16 componentPort = 0;
    quint16 httpsPort = 0;
    bool uploadsOverHttps = false;
    // Size of the log just before the current run was launched, so that markers of an earlier run
    // are not taken for this one's.
    qint64 runLogOffset = 0;

    QString path(const QString &name) const { return directory.filePath(name); }
    QString dataPath() const { return path(QStringLiteral("data")); }
    QString configPath() const { return path(QStringLiteral("prosody.cfg.lua")); }
    QString logPath() const { return path(QStringLiteral("prosody.log")); }
    QString consolePath() const { return path(QStringLiteral("console.log")); }

    static QString component(const char *prefix) { return QString::fromLatin1(prefix) + QLatin1String(domainName); }

    bool writeAccount(const Account &account, QString *error) const;
    bool pickPorts(QString *error);
    bool writeConfig(QString *error) const;
    bool launch(QString *error);
    Readiness waitUntilReady(QString *error);
    void terminate();
    qint64 logSize() const { return QFileInfo(logPath()).size(); }
    QByteArray logSince(qint64 offset) const;
};

// Puts the account where prosody's file storage looks for it, for example
// data/localhost/accounts/alice.dat. The server need not be running, since nothing but the file is
// involved.
bool ProsodyServer::Private::writeAccount(const Account &account, QString *error) const
{
    const QString folder = QStringLiteral("%1/%2/accounts").arg(dataPath(), prosodyPathEncode(account.domain));
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    // QSaveFile writes to a temporary file and renames it on commit(), so a running prosody does
    // not see a half-written account.
    QSaveFile file(QStringLiteral("%1/%2.dat").arg(folder, prosodyPathEncode(account.user)));
    const QByteArray record = accountRecord(account.password);
    if (!file.open(QIODevice::WriteOnly) || file.write(record) != record.size() || !file.commit()) {
        *error = QStringLiteral("cannot write the account of %1: %2").arg(account.user, file.errorString());
        return false;
    }
    return true;
}

// Renews all six holds and only then copies the numbers, so the port members keep their old values
// if one hold fails. The order of the array is fixed by the assignments below. All six are taken
// even when the https and component services are off.
bool ProsodyServer::Private::pickPorts(QString *error)
{
    // All held at once, so no two ports coincide.
    quint16 ports[6];
    for (int i = 0; i < 6; ++i) {
        if (!heldPorts[i].take(error))
            return false;
        ports[i] = heldPorts[i].port();
    }
    c2sPort = ports[0];
    directTlsPort = ports[1];
    httpPort = ports[2];
    proxy65Port = ports[3];
    componentPort = ports[4];
    httpsPort = ports[5];
    return true;
}

// Builds the complete configuration from the current settings and replaces the previous file.
// start() calls it before each launch, because the ports are part of the text and settings may
// have changed since the last run.
bool ProsodyServer::Private::writeConfig(QString *error) const
{
    const QString domain = QString::fromLatin1(domainName);
    const QString host = QString::fromLatin1(loopback);
    const auto portList = [](quint16 port) {
        return QStringLiteral("{ %1 }").arg(port);
    };

    // Turns the items a and b into { "a", "b" } and an empty list into { }, with each item escaped
    // by luaString().
    const auto luaList = [](const QStringList &items) {
        QStringList quoted;
        for (const QString &item : items)
            quoted.append(luaString(item));
        return QStringLiteral("{ %1 }").arg(quoted.join(QStringLiteral(", ")));
    };
    QStringList enabledModules { QStringLiteral("roster"), QStringLiteral("saslauth"), QStringLiteral("tls"),
        QStringLiteral("disco"), QStringLiteral("private"), QStringLiteral("vcard4"), QStringLiteral("vcard_legacy"),
        QStringLiteral("version"), QStringLiteral("uptime"), QStringLiteral("time"), QStringLiteral("ping"),
        QStringLiteral("register"), QStringLiteral("blocklist"), QStringLiteral("bookmarks"), QStringLiteral("carbons"),
        QStringLiteral("pep"), QStringLiteral("mam"), QStringLiteral("smacks"), QStringLiteral("csi_simple") };
    // Additions come before removals, so a module that is both enabled and disabled stays off
    // whatever the order of the calls. Disabled names also go into modules_disabled further down.
    enabledModules += extraModules;
    for (const QString &module : disabledModules)
        enabledModules.removeAll(module);

    // The second part of each pair is finished Lua source, so strings in it carry their own
    // quotes. An option for a service that is off gets an empty port list, and waitUntilReady()
    // leaves out the same services under the same conditions.
    QList<QPair<QString, QString>> options {
        { QStringLiteral("run_as_root"), QStringLiteral("true") },
        { QStringLiteral("pidfile"), luaString(path(QStringLiteral("prosody.pid"))) },
        { QStringLiteral("data_path"), luaString(dataPath()) },
        { QStringLiteral("certificates"), luaString(path(QStringLiteral("certs"))) },
        { QStringLiteral("log"),
            QStringLiteral("{ { levels = { min = \"debug\" }, to = \"file\", filename = %1 } }")
                .arg(luaString(logPath())) },
        { QStringLiteral("interfaces"), QStringLiteral("{ %1 }").arg(luaString(host)) },
        { QStringLiteral("local_interfaces"), QStringLiteral("{ %1 }").arg(luaString(host)) },
        { QStringLiteral("use_ipv6"), QStringLiteral("false") },
        // With Nagle's algorithm a small write of the server's can wait for the client's
        // delayed ACK, which a test pays on many of its round trips.
        { QStringLiteral("network_settings"), QStringLiteral("{ nagle = false }") },
        { QStringLiteral("c2s_ports"), portList(c2sPort) },
        { QStringLiteral("c2s_direct_tls_ports"), portList(directTlsPort) },
        { QStringLiteral("legacy_ssl_ports"), QStringLiteral("{ }") },
        { QStringLiteral("http_ports"), portList(httpPort) },
        { QStringLiteral("https_ports"), uploadsOverHttps ? portList(httpsPort) : QStringLiteral("{ }") },
        { QStringLiteral("proxy65_ports"), portList(proxy65Port) },
        { QStringLiteral("component_ports"),
            externalComponents.isEmpty() ? QStringLiteral("{ }") : portList(componentPort) },
        { QStringLiteral("ssl"),
            QStringLiteral("{ certificate = %1; key = %2 }")
                .arg(luaString(serverCertificate.certificateFile), luaString(serverCertificate.keyFile)) },
        { QStringLiteral("authentication"), QStringLiteral("\"internal_hashed\"") },
        { QStringLiteral("c2s_require_encryption"), QStringLiteral("true") },
        { QStringLiteral("allow_registration"), QStringLiteral("true") },
        { QStringLiteral("storage"), QStringLiteral("\"internal\"") },
        { QStringLiteral("archive_expires_after"), QStringLiteral("\"1w\"") },
        { QStringLiteral("modules_enabled"), luaList(enabledModules) },
        { QStringLiteral("modules_disabled"),
            luaList(QStringList { QStringLiteral("s2s"), QStringLiteral("s2s_auth_certs"), QStringLiteral("dialback") }
                + disabledModules) },
    };
    // Added before the test's own options are merged, so that a test can replace this entry too.
    if (uploadsOverHttps) {
        options.append({ QStringLiteral("https_ssl"),
            QStringLiteral("{ certificate = %1; key = %2 }")
                .arg(luaString(serverCertificate.certificateFile), luaString(serverCertificate.keyFile)) });
    }
    // prosody warns about options set twice, so a test's option replaces ours.
    for (const auto &extra : extraOptions) {
        // The replaced entry keeps its place in the list. Setting c2s_require_encryption to false,
        // for instance, changes the existing line and leaves one line for that key.
        auto it = std::find_if(options.begin(), options.end(),
            [&extra](const QPair<QString, QString> &option) { return option.first == extra.first; });
        if (it != options.end())
            it->second = extra.second;
        else
            options.append(extra);
    }

    QString config;
    QTextStream out(&config);
    out << "-- A private server for one test run, on 127.0.0.1 only.\n"
        << "-- run_as_root: CI runs the tests as root, which prosody refuses unless told.\n"
        << "-- s2s is off: nothing may leave this machine.\n";
    // Global options have to come before the first VirtualHost or Component line, because prosody
    // counts everything after such a line as part of that host.
    for (const auto &option : options)
        out << option.first << " = " << option.second << "\n";
    out << "\nVirtualHost " << luaString(domain) << "\n"
        << "\nComponent " << luaString(component("conference.")) << " \"muc\"\n"
        << "    modules_enabled = " << luaList(mucModules) << "\n"
        << "    restrict_room_creation = false\n"
        << "\nComponent " << luaString(component("proxy.")) << " \"proxy65\"\n"
        << "    proxy65_address = " << luaString(host) << "\n"
        << "\nComponent " << luaString(component("upload.")) << " \"http_file_share\"\n"
        << "    http_host = " << luaString(host) << "\n"
        << "    http_external_url = "
        << luaString(!uploadExternalUrl.isEmpty() ? uploadExternalUrl
                   : uploadsOverHttps             ? QStringLiteral("https://%1:%2/").arg(host).arg(httpsPort)
                                                  : QStringLiteral("http://%1:%2/").arg(host).arg(httpPort))
        << "\n";
    // A component named "bridge" is declared as bridge.localhost, with its secret in its own
    // section.
    for (const auto &component : externalComponents) {
        out << "\nComponent " << luaString(component.first + QLatin1Char('.') + domain) << "\n"
            << "    component_secret = " << luaString(component.second) << "\n";
    }
    // QTextStream buffers its output, so the string is complete only after the flush.
    out.flush();

    QSaveFile file(configPath());
    const QByteArray bytes = config.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(configPath(), file.errorString());
        return false;
    }
    return true;
}

// Starts prosody on the configuration written before and waits only until the process exists.
// Whether the server works is for waitUntilReady() to find out. On failure no process object is
// left behind.
bool ProsodyServer::Private::launch(QString *error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("prosody"));
    if (program.isEmpty()) {
        *error = QStringLiteral("prosody is not installed (scripts/setup-deps.sh installs it)");
        return false;
    }
    // Must be read before the process starts, or early lines of the new run could fall before the
    // offset and be missed.
    runLogOffset = logSize();
    process.reset(new QProcess);
    process->setProgram(program);
    // -F keeps prosody in the foreground, so the QProcess stands for the server itself. Its state,
    // exit code and signals would mean nothing if prosody detached.
    process->setArguments({ QStringLiteral("-F"), QStringLiteral("--config"), configPath() });
    process->setWorkingDirectory(directory.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value inherited from the test's environment must not compete with the configuration file
    // named on the command line.
    environment.remove(QStringLiteral("PROSODY_CONFIG"));
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Error output is merged into this file as well. It is appended to across restarts, and
    // dumpLog() prints its end.
    process->setStandardOutputFile(consolePath(), QIODevice::Append);
    // A crashed test must not leave a server behind.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The kernel sends the death signal set above when the thread that started the child ends, not
    // only the whole test. The thread that calls start() therefore has to outlive the server.
    process->start();
    if (!process->waitForStarted(5000)) {
        *error = QStringLiteral("cannot start prosody: %1").arg(process->errorString());
        process.reset();
        return false;
    }
    return true;
}

// Judges the run by its log and by the state of the process, again and again while the event loop
// runs. For Failed it fills in *error; for PortTaken it leaves the message to start().
ProsodyServer::Private::Readiness ProsodyServer::Private::waitUntilReady(QString *error)
{
    // prosody names every service it has bound, or "no ports" when the bind failed.
    QList<QPair<const char *, quint16>> services { { "http", httpPort }, { "c2s", c2sPort },
        { "c2s_direct_tls", directTlsPort }, { "proxy65", proxy65Port } };
    if (!externalComponents.isEmpty())
        services.append({ "component", componentPort });
    if (uploadsOverHttps)
        services.append({ "https", httpsPort });
    QList<QByteArray> activated;
    for (const auto &service : services) {
        activated += QByteArray("Activated service '") + service.first + "' on [" + loopback
            + "]:" + QByteArray::number(service.second);
    }

    std::optional<Readiness> outcome;
    const bool settled = QTest::qWaitFor(
        [&]() {
            // The run's whole log is read afresh each time, so a line caught half written is
            // complete in a later round. A taken port is tested before the exit of the process, so
            // a prosody that logs the conflict and then quits still leads to a retry.
            const QByteArray log = logSince(runLogOffset);
            // Another process may grab a port between our choice and prosody's bind.
            if (log.contains(portTakenMarker)) {
                outcome = Readiness::PortTaken;
            } else if (log.contains(tlsPortErrorMarker)) {
                *error = QStringLiteral("prosody cannot use its certificate");
                outcome = Readiness::Failed;
            } else if (process->state() == QProcess::NotRunning) {
                *error = QStringLiteral("prosody exited at start with code %1").arg(process->exitCode());
                outcome = Readiness::Failed;
            } else if (std::all_of(activated.cbegin(), activated.cend(),
                           [&log](const QByteArray &line) { return log.contains(line); })
                && portAccepts(c2sPort) && portAccepts(directTlsPort)) {
                // Reached when every expected service is in the log and both client ports also
                // accept a connection; the other services are judged by the log alone.
                outcome = Readiness::Ready;
            }
            return outcome.has_value();
        },
        startTimeoutMs);
    if (!settled) {
        *error = QStringLiteral("prosody did not accept connections within %1 ms").arg(startTimeoutMs);
        return Readiness::Failed;
    }
    // The wait succeeds only when the function above has set an outcome, so there is a value here.
    return *outcome;
}

// Ends the process and forgets it, so that isRunning() is false and processId() is 0 afterwards.
// Without a process it does nothing, so stop() may be called repeatedly. Ports, settings and data
// are left alone.
void ProsodyServer::Private::terminate()
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        // Read before the signal is sent, so that an error logged earlier in the run is not taken
        // for one of the shutdown.
        const qint64 stopLogOffset = logSize();
        process->terminate();
        // With clients still connected prosody idles about a second after its shutdown is
        // complete, and an error during shutdown leaves it running for good. Either way,
        // once its log says so, a short grace for the last writes is enough.
        QDeadlineTimer deadline(stopTimeoutMs);
        // Stays invalid until the log shows the end of the shutdown or an error, and so serves as
        // the flag for that as well.
        QElapsedTimer sinceShutdownEnded;
        while (process->state() != QProcess::NotRunning && !deadline.hasExpired()) {
            // Each round waits up to 20 ms. Once the marker is seen, the timer passes 50 ms after
            // about three more rounds, and the process is killed if it still runs.
            if (process->waitForFinished(20))
                break;
            if (!sinceShutdownEnded.isValid()) {
                const QByteArray log = logSince(stopLogOffset);
                if (log.contains(shutdownCompleteMarker) || log.contains(errorLineMarker))
                    sinceShutdownEnded.start();
            } else if (sinceShutdownEnded.elapsed() > 50) {
                break;
            }
        }
        if (process->state() != QProcess::NotRunning) {
            if (!sinceShutdownEnded.isValid())
                qWarning("ProsodyServer: prosody did not finish its shutdown within %d ms; killing it", stopTimeoutMs);
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

// Gives an empty array when the log cannot be opened, as before prosody has created it. logSize()
// is 0 for a missing file, so a first run is read from the beginning.
QByteArray ProsodyServer::Private::logSince(qint64 offset) const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.readAll();
}

// Does all the work that needs no running server. Each step needs the one before, so the first
// failure is kept in setupError and ends the constructor.
ProsodyServer::ProsodyServer(const QStringList &users)
    : d(new Private)
{
    if (!d->directory.isValid()) {
        d->setupError = QStringLiteral("cannot create a temporary folder: %1").arg(d->directory.errorString());
        return;
    }
    if (!QDir().mkpath(d->dataPath()) || !QDir().mkpath(d->path(QStringLiteral("certs")))) {
        d->setupError = QStringLiteral("cannot create folders in %1").arg(d->directory.path());
        return;
    }
    d->authority.reset(new TestCertificateAuthority(d->path(QStringLiteral("ca"))));
    if (!d->authority->isValid()) {
        d->setupError = d->authority->errorString();
        return;
    }
    // A name that is not allowed, or that appears twice in the list, makes addUser() fail, and
    // then start() fails as well.
    for (const QString &user : users) {
        if (!addUser(user, randomToken(18))) {
            d->setupError = QStringLiteral("cannot create the user \"%1\"").arg(user);
            return;
        }
    }
}

ProsodyServer::~ProsodyServer()
{
    stop();
}

// Leaves a running server as it is, so changed settings count only after a stop(). Otherwise it
// makes up to three attempts, each with its own configuration file, process and wait.
bool ProsodyServer::start(QString *error)
{
    QString message;
    // From here on error points to a string, so the steps below can write to it without a test for
    // null.
    if (!error)
        error = &message;
    if (isRunning())
        return true;
    if (!d->setupError.isEmpty()) {
        *error = d->setupError;
        qWarning("ProsodyServer: %s", qPrintable(*error));
        return false;
    }
    // Issued at the first start and used again afterwards, so a restarted server shows its clients
    // the same certificate. The numeric address is among its names because the upload URLs use it.
    if (d->serverCertificate.isNull()) {
        d->serverCertificate
            = d->authority->issue(domain(), { domain(), mucDomain(), proxyDomain(), uploadDomain() }, { host() });
        if (d->serverCertificate.isNull()) {
            *error = QStringLiteral("cannot issue the server certificate: %1").arg(d->authority->errorString());
            qWarning("ProsodyServer: %s", qPrintable(*error));
            return false;
        }
    }

    // Has to be noted before the loop, as pickPorts() changes the port it looks at.
    const bool restart = d->c2sPort != 0;
    const int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // A restart keeps its ports so clients can come back to the same address.
        if ((d->c2sPort == 0 || attempt > 0) && !d->pickPorts(error))
            break;
        if (!d->writeConfig(error) || !d->launch(error))
            break;
        const Private::Readiness readiness = d->waitUntilReady(error);
        if (readiness == Private::Readiness::Ready)
            return true;
        // The process must be gone before the next attempt, which writes a new configuration and
        // launches another one.
        d->terminate();
        if (readiness == Private::Readiness::Failed)
            break;
        *error = QStringLiteral("ports taken by another process");
        // Clients that kept the old address no longer find the server.
        if (attempt == 0 && restart)
            qWarning("ProsodyServer: a port of the server was taken while it was down; it restarts on new ports");
    }
    qWarning("ProsodyServer: %s", qPrintable(*error));
    dumpLog();
    return false;
}

void ProsodyServer::stop()
{
    d->terminate();
}

bool ProsodyServer::isRunning() const
{
    return d->process && d->process->state() != QProcess::NotRunning;
}

qint64 ProsodyServer::processId() const
{
    return d->process ? d->process->processId() : 0;
}

QString ProsodyServer::domain() const
{
    return QString::fromLatin1(domainName);
}

QString ProsodyServer::host() const
{
    return QString::fromLatin1(loopback);
}

quint16 ProsodyServer::c2sPort() const
{
    return d->c2sPort;
}

quint16 ProsodyServer::directTlsPort() const
{
    return d->directTlsPort;
}

QString ProsodyServer::mucDomain() const
{
    return Private::component("conference.");
}

QString ProsodyServer::proxyDomain() const
{
    return Private::component("proxy.");
}

QString ProsodyServer::uploadDomain() const
{
    return Private::component("upload.");
}

quint16 ProsodyServer::httpPort() const
{
    return d->httpPort;
}

quint16 ProsodyServer::httpsPort() const
{
    return d->httpsPort;
}

void ProsodyServer::setUploadsOverHttps(bool https)
{
    d->uploadsOverHttps = https;
}

quint16 ProsodyServer::proxy65Port() const
{
    return d->proxy65Port;
}

quint16 ProsodyServer::componentPort() const
{
    return d->componentPort;
}

void ProsodyServer::addExternalComponent(const QString &name, const QString &secret)
{
    d->externalComponents.append({ name, secret });
}

// The authority is missing if the constructor failed before creating it; the result is then empty.
QString ProsodyServer::caCertificateFile() const
{
    return d->authority ? d->authority->certificateFile() : QString();
}

QByteArray ProsodyServer::caCertificatePem() const
{
    return d->authority ? d->authority->certificatePem() : QByteArray();
}

// The server keeps ownership, and the pointer is null if the temporary folder could not be
// prepared.
TestCertificateAuthority *ProsodyServer::certificateAuthority()
{
    return d->authority.data();
}

// An unknown name gives an empty Account, whose isValid() is false. addUser() uses this to detect
// duplicates.
ProsodyServer::Account ProsodyServer::account(const QString &user) const
{
    for (const Account &account : d->accounts) {
        if (account.user == user)
            return account;
    }
    return Account();
}

QList<ProsodyServer::Account> ProsodyServer::accounts() const
{
    return d->accounts;
}

// The account joins the list only after its file is written, so accounts() holds no user that
// failed to reach the disk.
bool ProsodyServer::addUser(const QString &user, const QString &password)
{
    if (!d->directory.isValid() || !isValidUserName(user) || account(user).isValid())
        return false;
    const Account account { user, password, domain() };
    QString error;
    if (!d->writeAccount(account, &error)) {
        qWarning("ProsodyServer: %s", qPrintable(error));
        return false;
    }
    d->accounts.append(account);
    return true;
}

void ProsodyServer::logInfoOnly()
{
    // Replaces the default log option but keeps the same file. Readiness and shutdown are read
    // from that file, so a log option that writes elsewhere would make start() time out.
    setConfigOption(QStringLiteral("log"),
        QStringLiteral("{ { levels = { min = \"info\" }, to = \"file\", filename = \"%1\" } }").arg(logFile()));
}

void ProsodyServer::setConfigOption(const QString &key, const QString &luaValue)
{
    // The key must be a plain Lua name and the value a single line, as each option fills one line
    // of the file. The value is not quoted here: a string has to be passed as "\"text\"", a number
    // as 30.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(key).hasMatch() || luaValue.contains(QLatin1Char('\n'))) {
        qWarning("ProsodyServer: ignoring the option \"%s\"", qPrintable(key));
        return;
    }
    d->extraOptions.append({ key, luaValue });
}

void ProsodyServer::setUploadExternalUrl(const QString &url)
{
    d->uploadExternalUrl = url;
}

// Only recorded here, without looking for duplicates; writeConfig() merges it with the default
// modules at the next start.
void ProsodyServer::enableModule(const QString &module)
{
    d->extraModules.append(module);
}

void ProsodyServer::enableMucModule(const QString &module)
{
    d->mucModules.append(module);
}

void ProsodyServer::disableModule(const QString &module)
{
    d->disabledModules.append(module);
}

QString ProsodyServer::directory() const
{
    return d->directory.path();
}

QString ProsodyServer::dataDirectory() const
{
    return d->dataPath();
}

QString ProsodyServer::configFile() const
{
    return d->configPath();
}

QString ProsodyServer::logFile() const
{
    return d->logPath();
}

// Prints the console output first, where errors from before the log was opened may be, and then
// the log. The line limit counts for each of the two, and a file that cannot be opened is skipped.
void ProsodyServer::dumpLog(int lines) const
{
    for (const QString &path : { d->consolePath(), d->logPath() }) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> all = file.readAll().split('\n');
        // With 100 pieces and a limit of 80 the output begins at index 20; with 10 pieces qMax
        // keeps it at 0.
        const qsizetype first = qMax<qsizetype>(0, all.size() - lines);
        qWarning("---- %s (last %d lines) ----", qPrintable(path), lines);
        for (qsizetype i = first; i < all.size(); ++i) {
            if (!all.at(i).isEmpty())
                qWarning("%s", all.at(i).constData());
        }
    }
}

} // namespace KivoraTest
