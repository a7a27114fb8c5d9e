#include "testregistry.h"
#include "testwait.h"

#include "accountsfile.h"
#include "clientaccount.h"
#include "eventqueue.h"
#include "faultyrelay.h"
#include "jt_clientversion.h"
#include "kivevent.h"
#include "optionstree.h"
#include "passwordscrambler.h"
#include "privatesecretservice.h"
#include "programinfo.h"
#include "prosodyserver.h"
#include "useraccount.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

const QString bodyPrefix = QStringLiteral("durable ");

int numberOf(const QString &body)
{
    if (!body.startsWith(bodyPrefix))
        return -1;
    bool ok = false;
    const int n = body.mid(bodyPrefix.size()).toInt(&ok);
    return ok ? n : -1;
}

// How many history rows the profile's database holds of each numbered message.
QMap<int, int> historyRows(const QString &databaseFile)
{
    QMap<int, int> rows;
    if (!QFile::exists(databaseFile))
        return rows;
    const QString connection = QStringLiteral("durable-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databaseFile);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT `m_text` FROM `events`;"))) {
                while (query.next()) {
                    const int n = numberOf(query.value(0).toString());
                    if (n >= 0)
                        ++rows[n];
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

// The numbered messages in the profile's event queues, file and journal; how many times
// each is queued in *counts.
QSet<int> queuedMessages(const QString &profile, QMap<int, int> *counts = nullptr)
{
    QSet<int> found;
    const QDir dir(profile);
    for (const QString &name : dir.entryList({ QStringLiteral("events-*.xml") }, QDir::Files)) {
        EventQueue queue(nullptr);
        QObject::connect(&queue, &EventQueue::eventFromXml, [&found, counts](const KivEvent::Ptr &event) {
            if (const auto *message = qobject_cast<const MessageEvent *>(event.data())) {
                const int n = numberOf(message->message().body());
                if (n >= 0)
                    found.insert(n);
                if (n >= 0 && counts)
                    ++(*counts)[n];
            }
        });
        queue.fromFile(dir.filePath(name));
    }
    return found;
}

// The count of received stanzas that the profile's resumption file keeps; -1 without one.
qint64 keptCount(const QString &profile)
{
    const QStringList files = QDir(profile).entryList({ QStringLiteral("resumption-*.json") }, QDir::Files);
    if (files.size() != 1)
        return -1;
    QFile file(QDir(profile).filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("handled")).toInteger(-1);
}

bool setKeptCount(const QString &profile, qint64 count)
{
    const QStringList files = QDir(profile).entryList({ QStringLiteral("resumption-*.json") }, QDir::Files);
    if (files.size() != 1)
        return false;
    QFile file(QDir(profile).filePath(files.first()));
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    o.insert(QLatin1String("handled"), count);
    file.resize(0);
    return file.write(QJsonDocument(o).toJson()) > 0;
}

} // namespace

// The real program receives fifty chat messages a second from a peer on a private prosody
// and is killed (SIGKILL) at a random moment after each of twenty starts; a last start
// stores the backlog and is killed as well. A message the server counted as delivered
// never comes again, so each of them must be in the history or the event queue at the
// end; not delivered are those the server bounced back to the peer and those it still
// keeps for the program.
class DurableMessagesServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qcaInit;
    std::unique_ptr<KivoraTest::PrivateSecretService> secrets;

    struct Program {
        QProcess process;
        QByteArray log;
    };

    // A data folder whose default profile has alice's account, logging in at start with
    // the resource given.
    static bool makeProfile(
        const KivoraTest::ProsodyServer &server, const QString &data, const QString &resource, quint16 port = 0)
    {
        const QString profile = data + QStringLiteral("/profiles/default");
        if (!QDir().mkpath(profile) || !QDir().mkpath(data + QStringLiteral("/certs"))
            || !QFile::copy(server.caCertificateFile(), data + QStringLiteral("/certs/test-ca.pem")))
            return false;
        const KivoraTest::ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        UserAccount account;
        account.name = QStringLiteral("alice");
        account.jid = alice.jid();
        account.useHost = true;
        account.host = server.host();
        account.port = port != 0 ? port : server.c2sPort();
        account.ssl = UserAccount::SslYes;
        account.enabled = true;
        account.autoLogin = true;
        account.automaticResource = false;
        account.resource = resource;
        OptionsTree tree;
        account.toOptions(&tree, QStringLiteral("accounts.a0"));
        tree.setOption(QStringLiteral("accounts.a0.password"), encodePassword(alice.password, alice.jid()));
        return AccountsFile::save(&tree, profile + QStringLiteral("/accounts.xml"));
    }

    static QProcessEnvironment programEnvironment(const QString &data)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVDATADIR"), data);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kivora.*.info=true"));
        return env;
    }

    // Starts the program on the data folder; null when it did not log in.
    static std::unique_ptr<Program> startProgram(const QString &data, const QString &jid)
    {
        auto program = std::make_unique<Program>();
        program->process.setProcessEnvironment(programEnvironment(data));
        program->process.setProcessChannelMode(QProcess::MergedChannels);
        Program *p = program.get();
        QObject::connect(&p->process, &QProcess::readyRead, [p] { p->log += p->process.readAll(); });
        p->process.start(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/kivora"), {});
        const QByteArray loggedIn = "account " + jid.toUtf8() + " is logged in";
        const bool in = KivoraTest::waitUntil(
            [p, &loggedIn] { return p->log.contains(loggedIn) || p->process.state() == QProcess::NotRunning; }, 30000);
        if (!in || !p->log.contains(loggedIn)) {
            qWarning("%s", p->log.constData());
            return nullptr;
        }
        return program;
    }

    static void killProgram(Program *program)
    {
        program->process.kill();
        program->process.waitForFinished(10000);
    }

private slots:
    void initTestCase()
    {
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        // The account keeps its password in the keychain: the program gets a private one.
        secrets = std::make_unique<KivoraTest::PrivateSecretService>();
        QVERIFY2(secrets->start(), qPrintable(secrets->errorString()));
    }

    void cleanupTestCase() { secrets.reset(); }

    // The program quits as a user has it quit (here through a second start with --quit):
    // the account logs out and closes its stream, and the server ends the session rather
    // than keep it waiting for a resumption that never comes.
    void quitClosesTheStream()
    {
        KivoraTest::ProsodyServer server({ QStringLiteral("alice"), QStringLiteral("bob") });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QTemporaryDir base;
        const QString data = base.path() + QStringLiteral("/data");
        const KivoraTest::ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        QVERIFY(makeProfile(server, data, QStringLiteral("desk")));
        const std::unique_ptr<Program> program = startProgram(data, alice.jid());
        QVERIFY(program);
        const qint64 logStart = QFileInfo(server.logFile()).size();
        QProcess quit;
        quit.setProcessEnvironment(programEnvironment(data));
        quit.start(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/kivora"), { QStringLiteral("--quit") });
        QVERIFY(quit.waitForFinished(20000));
        QVERIFY(KivoraTest::waitUntil([&] { return program->process.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(program->process.exitStatus(), QProcess::NormalExit);
        QFile log(server.logFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.seek(logStart));
        const QByteArray after = log.readAll();
        QVERIFY2(!after.contains("unexpected eof") && !after.contains("hibernation"), after.right(3000).constData());
    }

    // The program stored a message and was killed before the count that covers it reached
    // its resumption file: the next start resumes with the smaller count, the server sends
    // the message again, and the program knows it has it and acknowledges it, storing it
    // no second time.
    void aMessageStoredBeforeItsCountWasKeptIsNotStoredAgain()
    {
        KivoraTest::ProsodyServer server({ QStringLiteral("alice"), QStringLiteral("bob") });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(server.host(), server.c2sPort()));
        QTemporaryDir base;
        const QString data = base.path() + QStringLiteral("/data");
        const QString profile = data + QStringLiteral("/profiles/default");
        const QString database = profile + QStringLiteral("/history/history.db");
        const KivoraTest::ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        QVERIFY(makeProfile(server, data, QStringLiteral("desk"), relay.port()));
        ClientAccount peer(server, server.account(QStringLiteral("bob")).password);
        QVERIFY(peer.login(XMPP::Jid(QStringLiteral("bob"), server.domain(), QStringLiteral("sender"))));
        peer.client.setPresence(XMPP::Status(XMPP::Status::Online));

        qint64 before = -1;
        {
            const std::unique_ptr<Program> program = startProgram(data, alice.jid());
            QVERIFY(program);
            QVERIFY(KivoraTest::waitUntil([&] { return keptCount(profile) >= 0; }, 10000));
            // The acknowledgement of what comes now never reaches the server. None that did
            // counts more than the file did when it was sent.
            relay.freeze(KivoraTest::FaultyRelay::ToServer);
            before = keptCount(profile);
            // To the session itself: its first presence may still be on its way.
            XMPP::Message m { XMPP::Jid(alice.jid()).withResource(QStringLiteral("desk")) };
            m.setType(XMPP::Message::Chat);
            m.setId(QStringLiteral("m0"));
            m.setBody(bodyPrefix + QStringLiteral("0"));
            peer.client.sendMessage(m);
            QVERIFY(KivoraTest::waitUntil(
                [&] { return historyRows(database).value(0) == 1 && keptCount(profile) > before; }, 10000));
            killProgram(program.get());
        }
        // As if the kill had come between the history row and the file.
        const qint64 covering = keptCount(profile);
        QVERIFY(setKeptCount(profile, before));
        relay.cut();

        const std::unique_ptr<Program> program = startProgram(data, alice.jid());
        QVERIFY(program);
        const QByteArray known = "a message received again is in the history already";
        QVERIFY(KivoraTest::waitUntil(
            [&] { return program->log.contains(known) || historyRows(database).value(0) > 1; }, 10000));
        // Acknowledged: the count covers it again.
        QVERIFY(KivoraTest::waitUntil([&] { return keptCount(profile) >= covering; }, 10000));
        killProgram(program.get());
        QCOMPARE(historyRows(database).value(0), 1);
        QMap<int, int> queued;
        queuedMessages(profile, &queued);
        QCOMPARE(queued.value(0), 1);
    }

    void deliveredMessagesSurviveKills()
    {
        KivoraTest::ProsodyServer server({ QStringLiteral("alice"), QStringLiteral("bob") });
        // The backlog of a session that never lived long enough to store it grows with
        // every start; the server must not drop the oldest of it meanwhile.
        server.setConfigOption(QStringLiteral("smacks_max_queue_size"), QStringLiteral("100000"));
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));

        QTemporaryDir base;
        const QString data = base.path() + QStringLiteral("/data");
        const QString profile = data + QStringLiteral("/profiles/default");
        const KivoraTest::ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        const QString resource = QStringLiteral("desk");
        QVERIFY(makeProfile(server, data, resource));
        // Every other start the first message opens the chat window, which then takes the
        // rest: they are in the history only. Otherwise every message waits in the event
        // queue as well.
        const auto setChatOpens = [&profile](bool opens) {
            OptionsTree options;
            options.setOption(QStringLiteral("options.ui.chat.auto-popup"), opens);
            options.setOption(QStringLiteral("options.ui.chat.alert-for-already-open-chats"), false);
            return options.saveOptions(profile + QStringLiteral("/options.xml"), QStringLiteral("options"),
                ProgramInfo::optionsNamespace(), ProgramInfo::programVersion());
        };

        // The account is online elsewhere too, on a phone that takes no messages to the
        // bare address: a session the server ends with messages queued for it bounces
        // them then, instead of keeping them offline.
        ClientAccount phone(server, alice.password);
        QVERIFY(phone.login(XMPP::Jid(QStringLiteral("alice"), server.domain(), QStringLiteral("phone"))));
        phone.client.setPresence(XMPP::Status(XMPP::Status::Online, QString(), -1));

        ClientAccount peer(server, server.account(QStringLiteral("bob")).password);
        QVERIFY(peer.login(XMPP::Jid(QStringLiteral("bob"), server.domain(), QStringLiteral("sender"))));
        peer.client.setPresence(XMPP::Status(XMPP::Status::Online));
        QSet<int> bounced;
        connect(&peer.client, &XMPP::Client::messageReceived, this, [&bounced](const XMPP::Message &m) {
            if (m.type() == XMPP::Message::Error && m.id().startsWith(QLatin1Char('m')))
                bounced.insert(m.id().mid(1).toInt());
        });
        // Only what left the peer can be looked for; a peer that lost its connection ends
        // the test, as it cannot tell what the server got.
        QSet<int> notSent;
        connect(peer.stream, &XMPP::ClientStream::stanzasNotSent, this, [&notSent](const QList<XMPP::Stanza> &s) {
            for (const XMPP::Stanza &stanza : s)
                if (stanza.id().startsWith(QLatin1Char('m')))
                    notSent.insert(stanza.id().mid(1).toInt());
        });
        int sent = 0;
        int peerLostAt = -1;
        const auto peerLost = [&] {
            if (peerLostAt < 0)
                peerLostAt = sent;
        };
        connect(peer.stream, &XMPP::Stream::error, this, peerLost);
        connect(peer.stream, &XMPP::Stream::connectionClosed, this, peerLost);
        const auto peerFailure = [&] {
            return QStringLiteral("the peer lost its connection at message %1").arg(peerLostAt);
        };
        QTimer sender;
        sender.setInterval(20);
        connect(&sender, &QTimer::timeout, this, [&] {
            if (peerLostAt >= 0)
                return;
            XMPP::Message m { XMPP::Jid(alice.jid()) };
            m.setType(XMPP::Message::Chat);
            m.setId(QStringLiteral("m%1").arg(sent));
            m.setBody(bodyPrefix + QString::number(sent));
            peer.client.sendMessage(m);
            ++sent;
        });
        sender.start();

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("kill moments from seed %u", seed);
        QRandomGenerator random(seed);
        QElapsedTimer clock;
        clock.start();
        for (int round = 0; round < 20; ++round) {
            QVERIFY(setChatOpens(round % 2 == 0));
            const std::unique_ptr<Program> program = startProgram(data, alice.jid());
            QVERIFY2(program, qPrintable(QStringLiteral("start %1").arg(round + 1)));
            // Somewhere within the next 1 to 30 messages.
            const int until = sent + 1 + int(random.bounded(30));
            QVERIFY(KivoraTest::waitUntil([&] { return sent >= until || peerLostAt >= 0; }, 10000));
            killProgram(program.get());
            QVERIFY2(peerLostAt < 0, qPrintable(peerFailure()));
        }
        sender.stop();

        // A last start is left to store the backlog before it is killed too; what it has
        // not stored by then is looked for below.
        const QString database = profile + QStringLiteral("/history/history.db");
        const auto unstored = [&](const QMap<int, int> &rows, const QSet<int> &queued, const QSet<int> &skipped) {
            QList<int> numbers;
            for (int n = 0; n < sent; ++n) {
                if (!notSent.contains(n) && !skipped.contains(n) && !rows.contains(n) && !queued.contains(n))
                    numbers.append(n);
            }
            return numbers;
        };
        bool caughtUp = false;
        {
            QVERIFY(setChatOpens(true));
            const std::unique_ptr<Program> program = startProgram(data, alice.jid());
            QVERIFY(program);
            QElapsedTimer sinceCheck;
            sinceCheck.start();
            // Reading the files costs: not on every pass of the event loop.
            caughtUp = KivoraTest::waitUntil(
                [&] {
                    if (!caughtUp && sinceCheck.elapsed() >= 100) {
                        sinceCheck.restart();
                        caughtUp = unstored(historyRows(database), queuedMessages(profile), {}).isEmpty();
                    }
                    return caughtUp;
                },
                60000);
            killProgram(program.get());
        }

        // What the server still keeps for the program goes to a client that takes the
        // program's place: held back, none of it was counted as delivered. A question to
        // the server after the login comes back behind the whole backlog.
        // The phone leaves first: with it online, the server would bounce what the
        // session it replaces still holds rather than keep it for the successor.
        QSignalSpy phoneClosed(phone.stream, &XMPP::Stream::delayedCloseFinished);
        phone.client.close();
        QVERIFY(phoneClosed.count() > 0 || phoneClosed.wait(10000));
        ClientAccount successor(server, alice.password);
        QSet<int> stillWithServer;
        connect(&successor.client, &XMPP::Client::messageReceived, this, [&stillWithServer](const XMPP::Message &m) {
            const int n = numberOf(m.body());
            if (n >= 0)
                stillWithServer.insert(n);
        });
        QVERIFY(successor.login(XMPP::Jid(QStringLiteral("alice"), server.domain(), resource)));
        successor.client.setPresence(XMPP::Status(XMPP::Status::Online));
        auto *question = new XMPP::JT_ClientVersion(successor.client.rootTask());
        question->get(XMPP::Jid(server.domain()));
        QVERIFY(runClientTask(question, 20000));
        delete question;

        const QMap<int, int> rows = historyRows(database);
        const QList<int> lost = unstored(rows, queuedMessages(profile), stillWithServer);
        QStringList lostText;
        for (const int n : lost)
            lostText.append(QString::number(n));
        int twice = 0;
        for (const int count : rows)
            twice += count > 1 ? 1 : 0;
        qInfo("%d messages in %lld ms: %lld not sent, %lld bounced, %lld still with the server, %d in the history "
              "twice%s",
            sent, clock.elapsed(), qint64(notSent.size()), qint64(bounced.size()), qint64(stillWithServer.size()),
            twice, caughtUp ? "" : "; the last start did not store everything");
        QVERIFY2(peerLostAt < 0, qPrintable(peerFailure()));
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("lost: ") + lostText.join(QLatin1Char(' '))));
        QStringList twiceText;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            if (it.value() > 1)
                twiceText.append(QString::number(it.key()));
        }
        QVERIFY2(twiceText.isEmpty(), qPrintable(QStringLiteral("stored twice: ") + twiceText.join(QLatin1Char(' '))));
        QStringList bouncedText;
        for (const int n : std::as_const(bounced))
            bouncedText.append(QString::number(n));
        QVERIFY2(bounced.isEmpty(), qPrintable(QStringLiteral("bounced: ") + bouncedText.join(QLatin1Char(' '))));
        // Stored, the messages were acknowledged too: a program that never acknowledged
        // anything would lose nothing either, and would leave all of them with the server.
        // Killed on a busy machine, it leaves more of the last burst unacknowledged (12 % seen).
        QVERIFY2(stillWithServer.size() < sent / 2,
            qPrintable(QStringLiteral("%1 of %2 still with the server").arg(stillWithServer.size()).arg(sent)));
    }
};

KIVORA_TEST(DurableMessagesServerTest)
#include "tst_durablemessages_server.moc"
