/*
 * Checks the demo contact and the kivora-demo program from outside, over real XMPP connections and
 * real processes. The early cases start their own Prosody server with two accounts, put a contact
 * on one and drive it from the other through chat, games and a whiteboard. The later cases start
 * the built program, read its merged output until the demo user is logged in, then use the port,
 * certificate and password it left in its folder. Helpers supply a known Battleship fleet, a tap
 * for game stanzas and process searches through /proc. Waits poll with a time limit, so a missing
 * answer fails the case and does not hang it.
 */
#include "testregistry.h"
#include "testwait.h"

#include "client.h"
#include "demopeer.h"
#include "demowhiteboard.h"
#include "discoinfotask.h"
#include "filetransferapplication.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "jt_discoitems.h"
#include "liveroster.h"
#include "message.h"
#include "passwordscrambler.h"
#include "privacytasks.h"
#include "prosodyserver.h"
#include "scriptedprocess.h"
#include "status.h"
#include "sxemanager.h"
#include "sxesession.h"
#include "task.h"
#include "xvfbserver.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCrypto>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <csignal>

namespace {

// The requests and answers a peer gets over "games:board", in the order they came.
class BoardGameWire : public XMPP::Task {
public:
    // Being a child of the client's root task puts this task among those offered incoming stanzas.
    // It is created once the peer is online and before the first game request, so no answer can
    // pass it by.
    explicit BoardGameWire(XMPP::Task *parent)
        : XMPP::Task(parent)
    {
    }

    // Returning true claims the stanza, so later tasks do not see it and nothing else answers it.
    // Three things are let through: requests in the game namespace, and results or errors whose id
    // starts with "bs-".
    bool take(const QDomElement &stanza) override
    {
        if (stanza.tagName() != QLatin1String("iq"))
            return false;
        const QString type = stanza.attribute(QStringLiteral("type"));
        // The game is recognised by the namespace of the first child alone, so requests of other
        // kinds, such as roster pushes, go on to the tasks that handle them.
        if (type == QLatin1String("set") && stanza.firstChildElement().namespaceURI() != QLatin1String("games:board"))
            return false;
        if (type == QLatin1String("get"))
            return false;
        // A result or error may carry no payload, so its id is the one thing that ties it to a
        // game. Senders in these tests must therefore begin their ids with "bs-", or the answer is
        // not collected here.
        if (type != QLatin1String("set") && !stanza.attribute(QStringLiteral("id")).startsWith(QLatin1String("bs-")))
            return false;
        // The list is a queue: the tests take from the front, so a stanza that arrives early waits
        // its turn.
        got += stanza;
        return true;
    }
    bool takesMessages() const override { return false; }

    QList<QDomElement> got;
};

// Gives lowercase hex of the UTF-8 bytes. Digests are compared as text, so case and encoding must
// match what the other side writes.
QString sha1Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The player's own fleet in the test: rows 0, 2, 4, 6 and 8 hold the long ships from the
// left edge, the two single ones sit in the right corners of rows 0 and 9.
struct TestFleet {
    // A space is row * 10 + column, so 23 is row 2, column 3, and 99 is the last corner. The
    // lengths are 5, 4, 3, 2, 2, 1 and 1, together 18 ship spaces; the end of the played game
    // counts on that sum.
    QList<QList<int>> ships { { 0, 1, 2, 3, 4 }, { 20, 21, 22, 23 }, { 40, 41, 42 }, { 60, 61 }, { 80, 81 }, { 9 },
        { 99 } };
    // One seed for each space, at the index of the space. They are fixed and predictable, so a
    // failing game can be repeated.
    QStringList seeds;
    // Spaces the other side has shot at. It grows with each shoot() and is what decides between a
    // hit and a sunk ship.
    QSet<int> shot;

    TestFleet()
    {
        for (int i = 0; i < 100; ++i)
            seeds += QStringLiteral("kivora-seed-%1").arg(i);
    }

    // A plain search through the ships. The covered and uncovered boards both ask it, which keeps
    // the two in agreement.
    bool holdsShip(int pos) const
    {
        return std::any_of(ships.cbegin(), ships.cend(), [pos](const QList<int> &ship) { return ship.contains(pos); });
    }

    // Gives the word the game's answer carries. With the ship at 60 and 61, a first shot at 60
    // gives "hit" and one at 61 then gives "destroy"; 62 gives "miss".
    QString shoot(int pos)
    {
        // The shot is recorded before the ship is looked at, because the last missing part has to
        // count as shot for the answer to become "destroy".
        shot.insert(pos);
        for (const QList<int> &ship : ships) {
            if (ship.contains(pos))
                return std::all_of(ship.cbegin(), ship.cend(), [this](int part) { return shot.contains(part); })
                    ? QStringLiteral("destroy")
                    : QStringLiteral("hit");
        }
        return QStringLiteral("miss");
    }

    // True once all 18 ship spaces are in the shot set. Misses in the set make no difference.
    bool allSunk() const
    {
        return std::all_of(ships.cbegin(), ships.cend(), [this](const QList<int> &ship) {
            return std::all_of(ship.cbegin(), ship.cend(), [this](int part) { return shot.contains(part); });
        });
    }

    // Builds the board as shown at the start: digests in place of contents. A space's digest
    // covers its seed followed by 1 for a ship or 0 for water, so space 23 is the SHA-1 of
    // "kivora-seed-231". The seed later opens the digest, and a changed content would no longer
    // fit it.
    QString covered(const QString &gameId) const
    {
        QString body = QStringLiteral("<board xmlns='games:board' type='battleship' id='%1'>").arg(gameId);
        for (int pos = 0; pos < 100; ++pos)
            body += QStringLiteral("<cell row='%1' col='%2' hash='%3'/>")
                        .arg(pos / 10)
                        .arg(pos % 10)
                        .arg(sha1Hex(seeds.at(pos) + (holdsShip(pos) ? QLatin1Char('1') : QLatin1Char('0'))));
        // Each ship also gives its length and one digest over the seeds of its parts, joined in
        // the order listed: for 60 and 61 that is "kivora-seed-60kivora-seed-61". The order of
        // parts in the ships list therefore matters.
        for (const QList<int> &ship : ships) {
            QString all;
            for (const int part : ship)
                all += seeds.at(part);
            body += QStringLiteral("<ship length='%1' hash='%2'/>").arg(ship.size()).arg(sha1Hex(all));
        }
        return body + QStringLiteral("</board>");
    }

    // The counterpart for the end of the game: the same 100 spaces, with contents and seeds in the
    // open. It must come from the same object as the covered board, or the digests shown earlier
    // would not match.
    QString uncovered(const QString &gameId) const
    {
        QString body = QStringLiteral("<board xmlns='games:board' type='battleship' id='%1'>").arg(gameId);
        for (int pos = 0; pos < 100; ++pos)
            body += QStringLiteral("<cell row='%1' col='%2' ship='%3' seed='%4'/>")
                        .arg(pos / 10)
                        .arg(pos % 10)
                        .arg(holdsShip(pos) ? QStringLiteral("true") : QStringLiteral("false"), seeds.at(pos));
        return body + QStringLiteral("</board>");
    }
};

// A slixmpp peer on a server this test did not start: the demo's, known from what the
// demo wrote to its folder.
class DemoServerPeer : public KivoraTest::ScriptedProcess {
public:
    DemoServerPeer()
        : ScriptedProcess(QStringLiteral("DemoServerPeer"), QStringLiteral("peer"), nullptr)
    {
    }

    // Hands the login data to the peer script as JSON, together with the script that adds the
    // commands a case needs. The path is built from KIVORA_SOURCE_DIR, which has to be set. The
    // host is fixed to the local machine, where the demo's server listens.
    bool start(const QString &jid, const QString &password, quint16 port, const QString &caFile, const QString &script)
    {
        const QJsonObject settings { { QStringLiteral("jid"), jid }, { QStringLiteral("password"), password },
            { QStringLiteral("host"), QStringLiteral("127.0.0.1") }, { QStringLiteral("port"), int(port) },
            { QStringLiteral("ca"), caFile } };
        return run(qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tests/support/scriptedpeer.py"),
            settings, script, QStringLiteral("the login"), 20000);
    }
};

// The processes below pid, from the children lists of its threads.
QList<pid_t> descendants(pid_t pid)
{
    // Parents come before their own children in the result. A process that has ended has no task
    // folder, which gives an empty list and not an error.
    QList<pid_t> found;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    // The kernel lists children per thread, so reading the main thread alone would miss those
    // started from another one.
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        // The numbers are separated by spaces and the last is followed by one too. The empty piece
        // this leaves turns into 0 and is dropped by the test for a positive number.
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (const pid_t id = pid_t(child.trimmed().toInt()); id > 0)
                found += QList<pid_t> { id } + descendants(id);
        }
    }
    return found;
}

// The processes whose environment holds the entry, as "pid command line": what a run
// started, found by the folder it was given, even when it left its parent.
QStringList processesWith(const QByteArray &entry)
{
    QStringList found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        // The environment is a row of entries ended by zero bytes. Comparing whole entries keeps a
        // folder whose name merely begins like the wanted one from matching. Processes that may
        // not be read, and folders in /proc that are no process, are passed over.
        if (!environment.open(QIODevice::ReadOnly) || !environment.readAll().split('\0').contains(entry))
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Arguments are separated by zero bytes as well and become spaces for reading. A process
        // that ended in between, or has no command line, still counts, with its number alone.
        const QByteArray line = command.open(QIODevice::ReadOnly) ? command.readAll().replace('\0', ' ') : QByteArray();
        found += pid + QLatin1Char(' ') + QString::fromLocal8Bit(line.trimmed());
    }
    return found;
}

// kivora-demo started with its folders in temp, and what it wrote there.
struct RunningDemo {
    // Declared before the process, so it is destroyed after it and the folder outlives the program
    // that uses it.
    QTemporaryDir runtime;
    QProcess process;
    // Everything the demo has printed so far, both channels together. It is searched for the login
    // and the port, and shown when a check fails.
    QByteArray output;
    // Stays 0 until start() has read it from the output; 0 also means that no port was found.
    quint16 port = 0;
    QString dataDir;

    // True means that the user is logged in and that port and dataDir are filled. The other
    // methods build on those, so they need a start() that succeeded. False leaves the reason in
    // output, as far as the demo printed one.
    bool start(const QString &tempDir)
    {
        // A runtime folder is expected to belong to the user alone; Qt complains about one with
        // wider permissions.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), tempDir);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kivora.*.info=true"));
        // A machine without a sound server, whatever private one an earlier case of this
        // process pointed it at.
        for (const char *name : { "PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE" })
            environment.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Connected before the start, so the first lines are not missed. The handler writes to
        // this object, which therefore has to stay where it is.
        QObject::connect(&process, &QProcess::readyRead, &process, [this] { output += process.readAll(); });
        process.start(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/kivora-demo"), {});
        if (!process.waitForStarted())
            return false;
        const QByteArray loggedIn = "account sam@localhost is logged in";
        // The end of the process also ends the wait, so a demo that fails at once is reported at
        // once and not after the full minute. The login is checked again below, because this wait
        // succeeds in both cases.
        if (!KivoraTest::waitUntil(
                [&] { return output.contains(loggedIn) || process.state() == QProcess::NotRunning; }, 60000))
            return false;
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("server on 127.0.0.1:(\\d+)")).match(QString::fromUtf8(output));
        // Without a match the captured text is empty and turns into 0, which the final check
        // rejects. An output ending in ":40123" gives 40123.
        port = quint16(match.captured(1).toUInt());
        // Exactly one demo folder is expected. With none, or with several to choose from, dataDir
        // stays empty and the start counts as failed.
        const QStringList homes = QDir(tempDir).entryList({ QStringLiteral("kivora-demo-*") }, QDir::Dirs);
        if (homes.size() == 1)
            dataDir = tempDir + QLatin1Char('/') + homes.first() + QStringLiteral("/data");
        return output.contains(loggedIn) && port != 0 && !dataDir.isEmpty();
    }

    QString caFile() const { return dataDir + QStringLiteral("/certs/demo-ca.pem"); }

    // The demo user's password for this run, from the profile the demo wrote.
    QString password() const
    {
        // The demo user's account is saved with the password as hex digits, and decoding takes the
        // account's JID too. An unreadable file or a missing entry gives an empty string, which
        // the caller has to check for.
        QFile file(dataDir + QStringLiteral("/profiles/demo/accounts.xml"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("<password type=\"QString\">([0-9a-f]+)</password>"))
                  .match(QString::fromUtf8(file.readAll()));
        return match.hasMatch() ? decodePassword(match.captured(1), QStringLiteral("sam@localhost")) : QString();
    }

    // A failed check leaves the test function early, so this is what ends the demo then. It asks
    // first, to let the demo remove its folders, and uses force if that did not end well. After an
    // explicit stop the process is no longer running and nothing happens here.
    ~RunningDemo()
    {
        if (process.state() != QProcess::NotRunning && !stop())
            process.kill();
    }

    // The process has to be running: its id is 0 otherwise, and a signal sent to 0 goes to the
    // whole process group of the test.
    bool stop()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        // A process that the signal itself ended would be reported as crashed. A normal exit with
        // 0 therefore shows that the demo caught the signal and went through its own ending.
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
};

} // namespace

// The demo: the contact that answers, and kivora-demo starting everything and leaving
// nothing behind.
class DemoTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

private slots:
    // Goes through the contact's answers one after the other on a single connection. The received
    // messages are kept in one list and the first four are checked by position, so a message more
    // or less early on fails the later checks too.
    void contactAnswersAndConfirmsReceipt()
    {
        KivoraTest::ProsodyServer server({ QStringLiteral("echo"), QStringLiteral("visitor") });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const auto echoAccount = server.account(QStringLiteral("echo"));
        const auto visitorAccount = server.account(QStringLiteral("visitor"));

        DemoPeer echo(server.host(), server.c2sPort(), server.caCertificatePem());
        // Answering and whiteboards are turned on for this peer alone; the visitor stays a plain
        // client, so the two do not answer each other's answers.
        echo.setAnswering(true);
        echo.takeWhiteboards();
        DemoPeer visitor(server.host(), server.c2sPort(), server.caCertificatePem());
        echo.login(XMPP::Jid(echoAccount.jid()), echoAccount.password);
        visitor.login(XMPP::Jid(visitorAccount.jid()), visitorAccount.password);
        QVERIFY(KivoraTest::waitUntil([&] { return echo.isOnline() && visitor.isOnline(); }, 20000));

        // Asking is enough: the contact grants and asks back, which the visitor grants too.
        visitor.subscribeTo(XMPP::Jid(echoAccount.jid()));
        // Each side's roster is told of the change by the server on its own, so one side being
        // complete does not mean the other is.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                return visitor.subscribedBothWays(XMPP::Jid(echoAccount.jid()))
                    && echo.subscribedBothWays(XMPP::Jid(visitorAccount.jid()));
            },
            10000));

        QList<XMPP::Message> received;
        connect(visitor.client(), &XMPP::Client::messageReceived, this,
            [&](const XMPP::Message &message) { received += message; });
        XMPP::Message hello(XMPP::Jid(echoAccount.jid()));
        hello.setType(XMPP::Message::Chat);
        hello.setId(QStringLiteral("m1"));
        // The angle brackets and the ampersand have to be escaped on the wire and restored on both
        // ways. The answer is compared character by character below.
        hello.setBody(QStringLiteral("hello <there> & you"));
        hello.setMessageReceipt(XMPP::ReceiptRequest);
        visitor.client()->sendMessage(hello);
        // One message asks for two things back: first the receipt, which names "m1", then the
        // answer with the text.
        QVERIFY(KivoraTest::waitUntil([&] { return received.size() >= 2; }, 10000));
        QCOMPARE(received.at(0).messageReceipt(), XMPP::ReceiptReceived);
        QCOMPARE(received.at(0).messageReceiptId(), QStringLiteral("m1"));
        QCOMPARE(received.at(1).body(), QStringLiteral("You said: hello <there> & you"));
        QCOMPARE(received.at(1).type(), int(XMPP::Message::Chat));

        // Messages that are no chat (a headline, an empty one) get no answer.
        XMPP::Message headline(XMPP::Jid(echoAccount.jid()));
        headline.setType(XMPP::Message::Headline);
        headline.setBody(QStringLiteral("news"));
        visitor.client()->sendMessage(headline);
        // A missing answer cannot be waited for. This second message serves as a mark: messages
        // between two sessions keep their order, so an answer to the headline would stand in the
        // list before the answer to "last".
        XMPP::Message probe(XMPP::Jid(echoAccount.jid()));
        probe.setType(XMPP::Message::Chat);
        probe.setBody(QStringLiteral("last"));
        visitor.client()->sendMessage(probe);
        QVERIFY(KivoraTest::waitUntil([&] { return received.size() >= 3; }, 10000));
        QCOMPARE(received.at(2).body(), QStringLiteral("You said: last"));

        // A normal message, as the message window sends it, is answered as one.
        XMPP::Message letter(XMPP::Jid(echoAccount.jid()));
        letter.setType(XMPP::Message::Normal);
        letter.setSubject(QStringLiteral("Kivora notes"));
        letter.setBody(QStringLiteral("a letter"));
        visitor.client()->sendMessage(letter);
        // The type must be kept and the subject taken up with "Re: " in front, so that the answer
        // reads as a reply in a message window.
        QVERIFY(KivoraTest::waitUntil([&] { return received.size() >= 4; }, 10000));
        QCOMPARE(received.at(3).type(), int(XMPP::Message::Normal));
        QCOMPARE(received.at(3).body(), QStringLiteral("You said: a letter"));
        QCOMPARE(received.at(3).subject(), QStringLiteral("Re: Kivora notes"));

        // A whiteboard invitation, as the program sends one, is accepted for its session.
        const QString sxeNs = QStringLiteral("http://jabber.org/protocol/sxe");
        // The invitation is built by hand: an sxe element with the session's name, holding
        // negotiation, invitation and the one feature the session needs, which is SVG.
        QDomDocument doc;
        QDomElement sxe = doc.createElementNS(sxeNs, QStringLiteral("sxe"));
        sxe.setAttribute(QStringLiteral("session"), QStringLiteral("kivora-board-1"));
        sxe.setAttribute(QStringLiteral("id"), QStringLiteral("i1"));
        QDomElement negotiation = doc.createElementNS(sxeNs, QStringLiteral("negotiation"));
        QDomElement invitation = doc.createElementNS(sxeNs, QStringLiteral("invitation"));
        QDomElement feature = doc.createElementNS(sxeNs, QStringLiteral("feature"));
        feature.appendChild(doc.createTextNode(QStringLiteral("http://www.w3.org/2000/svg")));
        invitation.appendChild(feature);
        negotiation.appendChild(invitation);
        sxe.appendChild(negotiation);
        XMPP::Message board(XMPP::Jid(echoAccount.jid()));
        board.setSxe(sxe);
        visitor.client()->sendMessage(board);
        // Searches the whole list, because the acceptance and the chat text about the whiteboard
        // may come in either order. It is called anew for each look, and its result is compared at
        // once, since a new message can move the list.
        const auto accepted = [&] {
            return std::find_if(received.cbegin(), received.cend(), [](const XMPP::Message &message) {
                return message.sxe().attribute(QStringLiteral("session")) == QLatin1String("kivora-board-1")
                    && !message.sxe()
                            .firstChildElement(QStringLiteral("negotiation"))
                            .firstChildElement(QStringLiteral("accept-invitation"))
                            .isNull();
            });
        };
        QVERIFY(KivoraTest::waitUntil([&] { return accepted() != received.cend(); }, 10000));
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // No text sent earlier in this case has the word in it, so an echoed "You said"
                // cannot satisfy this.
                return std::any_of(received.cbegin(), received.cend(),
                    [](const XMPP::Message &message) { return message.body().contains(QLatin1String("whiteboard")); });
            },
            10000));
        // It says so in its features, which decide whether the program invites at all.
        std::optional<QStringList> echoFeatures;
        auto *disco = new XMPP::DiscoInfoTask(visitor.client()->rootTask());
        // The answer has to come from the contact itself and not from something remembered about
        // it.
        disco->setAllowCache(false);
        // A failed request stores an empty list, which still ends the wait; the checks below then
        // fail with the list in their message. No value at all means that no answer has come yet.
        connect(disco, &XMPP::Task::finished, this,
            [&, disco] { echoFeatures = disco->success() ? disco->item().features().list() : QStringList(); });
        // Features belong to a session, so the full JID is asked. A bare JID would be answered by
        // the server for the account.
        disco->get(echo.client()->jid());
        disco->go(true);
        QVERIFY(KivoraTest::waitUntil([&] { return echoFeatures.has_value(); }, 10000));
        QVERIFY2(echoFeatures->contains(sxeNs), qPrintable(echoFeatures->join(QLatin1Char(' '))));
        // And that this session plays Battleship, which the program prefers to invite.
        QVERIFY2(
            echoFeatures->contains(QStringLiteral("games:board")), qPrintable(echoFeatures->join(QLatin1Char(' '))));
    }

    // The contact plays noughts and crosses in the words of the game plug-in: the visitor
    // starts and moves first, the contact blocks and wins when it can; the plug-in's own
    // chatter gets no "You said".
    void contactPlaysNoughtsAndCrosses_data()
    {
        // Spaces are numbered row by row, 0 to 2 on top and 6 to 8 at the bottom, with 4 in the
        // centre. Both lists of a row must be equally long, as each visitor move is paired with
        // the contact move at the same index.
        QTest::addColumn<QList<int>>("visitorMoves");
        QTest::addColumn<QList<int>>("contactMoves");
        // The centre first, then the visitor's threat on the top row is blocked.
        QTest::newRow("blocks") << QList<int> { 0, 1 } << QList<int> { 4, 2 };
        // The contact blocks the top row at 0, which opens it a diagonal it then completes.
        QTest::newRow("wins") << QList<int> { 1, 2, 3 } << QList<int> { 4, 0, 8 };
    }

    // Each of the contact's texts is taken off the list as it is checked. The list is empty before
    // every move, so a wait cannot be met by an older text, and an unexpected extra text fails the
    // next comparison.
    void contactPlaysNoughtsAndCrosses()
    {
        QFETCH(QList<int>, visitorMoves);
        QFETCH(QList<int>, contactMoves);
        KivoraTest::ProsodyServer server({ QStringLiteral("echo"), QStringLiteral("player") });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const auto echoAccount = server.account(QStringLiteral("echo"));
        const auto playerAccount = server.account(QStringLiteral("player"));
        DemoPeer echo(server.host(), server.c2sPort(), server.caCertificatePem());
        echo.setAnswering(true);
        DemoPeer player(server.host(), server.c2sPort(), server.caCertificatePem());
        echo.login(XMPP::Jid(echoAccount.jid()), echoAccount.password);
        player.login(XMPP::Jid(playerAccount.jid()), playerAccount.password);
        QVERIFY(KivoraTest::waitUntil([&] { return echo.isOnline() && player.isOnline(); }, 20000));

        QStringList heard;
        // Messages without a body are left out, so receipts and similar signals do not count as
        // something said.
        connect(player.client(), &XMPP::Client::messageReceived, this, [&](const XMPP::Message &message) {
            if (!message.body().isEmpty())
                heard += message.body();
        });
        auto say = [&](const QString &text) {
            XMPP::Message message(XMPP::Jid(echoAccount.jid()));
            message.setType(XMPP::Message::Chat);
            message.setBody(text);
            player.client()->sendMessage(message);
        };
        say(QStringLiteral("noughtsandcrosses start"));
        QVERIFY(KivoraTest::waitUntil([&] { return !heard.isEmpty(); }, 10000));
        QCOMPARE(heard.takeFirst(), QStringLiteral("noughtsandcrosses starting"));
        // This settles who begins and gets no text back. If the contact echoed it, the echo would
        // be first in the list when the answer to the first move is compared.
        say(QStringLiteral("starting noughts and crosses, I go first :)"));
        for (int i = 0; i < visitorMoves.size(); ++i) {
            say(QStringLiteral("noughtsandcrosses move %1").arg(visitorMoves.at(i)));
            QVERIFY(KivoraTest::waitUntil([&] { return !heard.isEmpty(); }, 10000));
            // In the row "wins" the visitor takes 1 and 2, the contact holds 4 and blocks at 0,
            // the visitor plays 3, and the contact ends the diagonal 0, 4, 8.
            QCOMPARE(heard.takeFirst(), QStringLiteral("noughtsandcrosses move %1").arg(contactMoves.at(i)));
        }
        // A space taken already is no move.
        say(QStringLiteral("noughtsandcrosses move %1").arg(contactMoves.first()));
        // Both the repeated move before this and these closing words must stay without an answer.
        // The plain text after them marks the point up to which silence is checked.
        say(QStringLiteral("You won. Good game."));
        say(QStringLiteral("after the game"));
        QVERIFY(KivoraTest::waitUntil([&] { return !heard.isEmpty(); }, 10000));
        // The whole list is compared, not its first entry, so any answer to the two messages
        // before would show up here.
        QCOMPARE(heard, QStringList { QStringLiteral("You said: after the game") });
    }

    // Battleship in the words of the game plug-in, played to its end: the contact takes
    // the invitation, shows a covered fleet, answers every shot with a seed that matches
    // what it showed, shoots in its turn and never at a space twice, and at the end
    // uncovers a fleet that agrees with every answer. A shot out of turn ends its game.
    void contactPlaysBattleship_data()
    {
        // playerFirst goes into the invitation and decides who shoots first; shootsTwice cuts the
        // game short after the first shot to try a forbidden one.
        QTest::addColumn<bool>("playerFirst");
        QTest::addColumn<bool>("shootsTwice");
        QTest::newRow("the player moves first") << true << false;
        QTest::newRow("the contact moves first") << false << false;
        QTest::newRow("a space shot twice") << true << true;
    }

    // Plays by hand what the plug-in would send. The order is fixed: invitation, the contact's
    // covered board, the player's covered board, shots in turn, then both boards uncovered. Every
    // request needs its answer before the next step, and each side answers the other's requests by
    // their id.
    void contactPlaysBattleship()
    {
        QFETCH(bool, playerFirst);
        QFETCH(bool, shootsTwice);
        KivoraTest::ProsodyServer server({ QStringLiteral("echo"), QStringLiteral("player") });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const auto echoAccount = server.account(QStringLiteral("echo"));
        const auto playerAccount = server.account(QStringLiteral("player"));
        DemoPeer echo(server.host(), server.c2sPort(), server.caCertificatePem());
        echo.setAnswering(true);
        DemoPeer player(server.host(), server.c2sPort(), server.caCertificatePem());
        echo.login(XMPP::Jid(echoAccount.jid()), echoAccount.password);
        player.login(XMPP::Jid(playerAccount.jid()), playerAccount.password);
        QVERIFY(KivoraTest::waitUntil([&] { return echo.isOnline() && player.isOnline(); }, 20000));
        auto *wire = new BoardGameWire(player.client()->rootTask());
        const QString to = echo.client()->jid().full();
        const QString gameId = QStringLiteral("battleship_kivora1");
        int sent = 0;
        // Returns the id, so the caller can match the answer to this request. The ids run "bs-1",
        // "bs-2" and so on; the prefix is what BoardGameWire looks for. All three values are
        // filled in by one call, so percent signs in a payload are left as they are.
        auto request = [&](const QString &payload) {
            const QString id = QStringLiteral("bs-%1").arg(++sent);
            player.client()->send(QStringLiteral("<iq type='set' to='%1' id='%2'>%3</iq>").arg(to, id, payload));
            return id;
        };
        // The id must be that of the request being answered. Without a payload this is a bare
        // acknowledgement.
        auto answer = [&](const QDomElement &iq, const QString &payload = QString()) {
            player.client()->send(QStringLiteral("<iq type='result' to='%1' id='%2'>%3</iq>")
                                      .arg(to, iq.attribute(QStringLiteral("id")), payload));
        };
        // Gives false after ten seconds of silence and leaves the check to the caller, since a
        // failed QVERIFY inside the lambda would leave the lambda and not the test.
        auto next = [&](QDomElement *stanza) {
            if (!KivoraTest::waitUntil([&] { return !wire->got.isEmpty(); }, 10000))
                return false;
            *stanza = wire->got.takeFirst();
            return true;
        };
        QDomElement stanza;

        // The invitation is accepted, and the contact's covered fleet follows.
        const QString invitation
            = request(QStringLiteral("<create xmlns='games:board' type='battleship' id='%1' first='%2'/>")
                          .arg(gameId, playerFirst ? QStringLiteral("true") : QStringLiteral("false")));
        QVERIFY(next(&stanza));
        QCOMPARE(stanza.attribute(QStringLiteral("type")), QStringLiteral("result"));
        QCOMPARE(stanza.attribute(QStringLiteral("id")), invitation);
        QVERIFY(next(&stanza));
        const QDomElement board = stanza.firstChildElement(QStringLiteral("board"));
        QCOMPARE(board.attribute(QStringLiteral("id")), gameId);
        // One place for each space, empty at first. A hash is put at row * 10 + column, so row 3,
        // column 7 fills place 37, and an empty place left over means that a space was not shown.
        QStringList digests(100, QString());
        for (QDomElement cell = board.firstChildElement(QStringLiteral("cell")); !cell.isNull();
             cell = cell.nextSiblingElement(QStringLiteral("cell")))
            digests[cell.attribute(QStringLiteral("row")).toInt() * 10 + cell.attribute(QStringLiteral("col")).toInt()]
                = cell.attribute(QStringLiteral("hash"));
        QVERIFY(!digests.contains(QString()));
        QList<int> lengths;
        for (QDomElement ship = board.firstChildElement(QStringLiteral("ship")); !ship.isNull();
             ship = ship.nextSiblingElement(QStringLiteral("ship")))
            lengths += ship.attribute(QStringLiteral("length")).toInt();
        // The order of the ships is the contact's choice, so the lengths are sorted before they
        // are compared with the same set the player's fleet has.
        std::sort(lengths.begin(), lengths.end());
        QCOMPARE(lengths, (QList<int> { 1, 1, 2, 2, 3, 4, 5 }));
        // The stanza still holds the contact's board request here. It has to be answered before
        // the next call to next() overwrites it.
        answer(stanza);
        TestFleet fleet;
        const QString shown = request(fleet.covered(gameId));
        QVERIFY(next(&stanza));
        QCOMPARE(stanza.attribute(QStringLiteral("type")), QStringLiteral("result"));
        QCOMPARE(stanza.attribute(QStringLiteral("id")), shown);

        // Turn by turn: the player shoots the spaces in order, the contact where it likes.
        QHash<int, QString> answers;
        QSet<int> contactShots;
        bool playersTurn = playerFirst;
        int aim = 0;
        // The game ends in one of two ways: the contact has sunk the player's fleet, which ends
        // this condition, or the player has hit all 18 ship spaces, which breaks out below. The
        // limit of 100 shots keeps a contact with a wrong fleet from running the aim off the
        // board.
        while (!fleet.allSunk() && answers.size() < 100) {
            if (!playersTurn) {
                QVERIFY(next(&stanza));
                QCOMPARE(stanza.attribute(QStringLiteral("type")), QStringLiteral("set"));
                const QDomElement shot
                    = stanza.firstChildElement(QStringLiteral("turn")).firstChildElement(QStringLiteral("shot"));
                const int pos = shot.attribute(QStringLiteral("row")).toInt() * 10
                    + shot.attribute(QStringLiteral("col")).toInt();
                // The set keeps each space the contact has aimed at in this game, hits and misses
                // alike, so a second shot at any of them is caught.
                QVERIFY2(!contactShots.contains(pos), qPrintable(QString::number(pos)));
                contactShots.insert(pos);
                const QString result = fleet.shoot(pos);
                // The seed goes with the result, so the contact can check the answer against the
                // digest it was shown at the start.
                answer(stanza,
                    QStringLiteral(
                        "<turn xmlns='games:board' type='battleship' id='%1'><shot result='%2' seed='%3'/></turn>")
                        .arg(gameId, result, fleet.seeds.at(pos)));
                // Whoever hits shoots again; a miss passes the turn. If the contact hits space 0
                // and then misses at 5, the loop comes through here twice before the player
                // shoots.
                playersTurn = result == QLatin1String("miss");
                continue;
            }
            // The aim counts up from 0, so 37 becomes row 3, column 7. Going in order keeps the
            // player from repeating a space by accident.
            const QString shotId = request(
                QStringLiteral("<turn xmlns='games:board' type='battleship' id='%1'><shot row='%2' col='%3'/></turn>")
                    .arg(gameId)
                    .arg(aim / 10)
                    .arg(aim % 10));
            QVERIFY(next(&stanza));
            QCOMPARE(stanza.attribute(QStringLiteral("id")), shotId);
            QCOMPARE(stanza.attribute(QStringLiteral("type")), QStringLiteral("result"));
            const QDomElement shot
                = stanza.firstChildElement(QStringLiteral("turn")).firstChildElement(QStringLiteral("shot"));
            const QString result = shot.attribute(QStringLiteral("result"));
            const bool miss = result == QLatin1String("miss");
            // An unknown word must fail here. Further down it would pass for a hit, as only "miss"
            // is told apart.
            QVERIFY2(miss || result == QLatin1String("hit") || result == QLatin1String("destroy"), qPrintable(result));
            // The seed opens exactly the digest shown for the space.
            QCOMPARE(sha1Hex(shot.attribute(QStringLiteral("seed")) + (miss ? QLatin1Char('0') : QLatin1Char('1'))),
                digests.at(aim));
            // Kept for the end, when the uncovered fleet is held against each of these answers.
            answers.insert(aim, result);
            if (shootsTwice) {
                // The same space again, the player's turn or not: refused, and the game is over.
                const QString again = request(QStringLiteral(
                    "<turn xmlns='games:board' type='battleship' id='%1'><shot row='%2' col='%3'/></turn>")
                                                  .arg(gameId)
                                                  .arg(aim / 10)
                                                  .arg(aim % 10));
                // The contact may be in its turn already: its shot goes unanswered.
                do
                    QVERIFY(next(&stanza));
                while (stanza.attribute(QStringLiteral("type")) == QLatin1String("set"));
                QCOMPARE(stanza.attribute(QStringLiteral("id")), again);
                QCOMPARE(stanza.attribute(QStringLiteral("type")), QStringLiteral("error"));
                // A space not shot at before, so the repetition is no reason to refuse it. The
                // error shows that the refused shot has ended the game.
                const QString after = request(
                    QStringLiteral("<turn xmlns='games:board' type='battleship' id='%1'><shot row='9' col='9'/></turn>")
                        .arg(gameId));
                QVERIFY(next(&stanza));
                QCOMPARE(stanza.attribute(QStringLiteral("id")), after);
                QCOMPARE(stanza.attribute(QStringLiteral("type")), QStringLiteral("error"));
                return;
            }
            ++aim;
            playersTurn = !miss;
            // The last ship space hit makes its ship sunk, so counting is needed for this result
            // alone. The 18 is 5 + 4 + 3 + 2 + 2 + 1 + 1, checked for the contact's fleet above.
            // Iterating the hash gives its values, the results.
            if (result == QLatin1String("destroy")
                && std::count_if(
                       answers.cbegin(), answers.cend(), [](const QString &r) { return r != QLatin1String("miss"); })
                    == 18)
                break;
        }

        // The end: the player's fleet uncovered, then the contact's, which agrees with
        // every digest and every answer.
        const QString uncovered = request(fleet.uncovered(gameId));
        QVERIFY(next(&stanza));
        QCOMPARE(stanza.attribute(QStringLiteral("id")), uncovered);
        QCOMPARE(stanza.attribute(QStringLiteral("type")), QStringLiteral("result"));
        // The contact's own board comes as a request after it has accepted the player's, so it is
        // a second stanza and is answered at the end of the case.
        QVERIFY(next(&stanza));
        const QDomElement open = stanza.firstChildElement(QStringLiteral("board"));
        QCOMPARE(open.attribute(QStringLiteral("id")), gameId);
        QSet<int> opened;
        for (QDomElement cell = open.firstChildElement(QStringLiteral("cell")); !cell.isNull();
             cell = cell.nextSiblingElement(QStringLiteral("cell"))) {
            const int pos
                = cell.attribute(QStringLiteral("row")).toInt() * 10 + cell.attribute(QStringLiteral("col")).toInt();
            const bool ship = cell.attribute(QStringLiteral("ship")) == QLatin1String("true");
            // Every space is checked, shot at or not. The digest was given before the first shot,
            // so a ship moved during the game would fail here.
            QCOMPARE(sha1Hex(cell.attribute(QStringLiteral("seed")) + (ship ? QLatin1Char('1') : QLatin1Char('0'))),
                digests.at(pos));
            // Ties the words of the game to the board: a "hit" or "destroy" needs a ship on the
            // space, a "miss" needs water.
            if (answers.contains(pos))
                QCOMPARE(ship, answers.value(pos) != QLatin1String("miss"));
            opened.insert(pos);
        }
        // The set counts different spaces, so a space given twice cannot stand in for one left
        // out.
        QCOMPARE(opened.size(), 100);
        answer(stanza);
    }

    // A whiteboard with the contact, from the program's own shared-editing manager: the
    // contact accepts, says so, and answers a stroke with its mirror image in its colour.
    void contactMirrorsAStrokeOnTheWhiteboard()
    {
        KivoraTest::ProsodyServer server({ QStringLiteral("echo"), QStringLiteral("painter") });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const auto echoAccount = server.account(QStringLiteral("echo"));
        const auto painterAccount = server.account(QStringLiteral("painter"));
        DemoPeer echo(server.host(), server.c2sPort(), server.caCertificatePem());
        echo.setAnswering(true);
        echo.takeFiles();
        echo.takeWhiteboards();
        DemoPeer painter(server.host(), server.c2sPort(), server.caCertificatePem());
        echo.login(XMPP::Jid(echoAccount.jid()), echoAccount.password);
        painter.login(XMPP::Jid(painterAccount.jid()), painterAccount.password);
        QVERIFY(KivoraTest::waitUntil([&] { return echo.isOnline() && painter.isOnline(); }, 20000));
        painter.subscribeTo(XMPP::Jid(echoAccount.jid()));
        // The painter receives the contact's presence once it is subscribed, so this is settled
        // before the manager is asked what the contact supports.
        QVERIFY(KivoraTest::waitUntil([&] { return painter.subscribedBothWays(XMPP::Jid(echoAccount.jid())); }, 10000));
        QStringList heard;
        connect(painter.client(), &XMPP::Client::messageReceived, this, [&](const XMPP::Message &message) {
            if (!message.body().isEmpty())
                heard += message.body();
        });

        const QString svg = QStringLiteral("http://www.w3.org/2000/svg");
        SxeManager boards(painter.client(), nullptr);
        const XMPP::Jid echoJid = echo.client()->jid();
        // Asked again and again, because the first answers may be no while the contact's features
        // are still on their way.
        QVERIFY2(KivoraTest::waitUntil([&] { return boards.peerSupports(echoJid, { svg }); }, 10000),
            "the contact does not say that it draws");
        // Turns null by itself if the manager deletes the session, so a stale pointer is not used.
        QPointer<SxeSession> session;
        // Connected before the session is started, so the signal cannot come too early.
        connect(&boards, &SxeManager::sessionNegotiated, this, [&](SxeSession *negotiated) { session = negotiated; });
        QDomDocument empty;
        // Namespaces are switched on while parsing, so the root is a true SVG element and not one
        // with a mere xmlns attribute.
        empty.setContent(
            QStringLiteral("<svg xmlns='%1' width='400' height='300' viewBox='0 0 400 300'/>").arg(svg), true);
        boards.startSession(echoJid, painter.client()->jid(), false, empty, { svg });
        QVERIFY(KivoraTest::waitUntil([&] { return !session.isNull(); }, 10000));
        QVERIFY(KivoraTest::waitUntil([&] { return heard.contains(DemoPeer::whiteboardAnswer()); }, 10000));

        // A copied QDomDocument refers to the same tree, so the new element is created in the
        // session's own document and can be inserted there.
        QDomDocument own = session->document();
        QDomElement stroke = own.createElementNS(svg, QStringLiteral("path"));
        // Four points with x at 40, 80, 120 and 170. Mirroring at 176 turns x into 352 - x, which
        // gives 312, 272, 232 and 182, while y stays. The answer is written with spaces in place
        // of commas, so it differs from this text in form too.
        const QString d = QStringLiteral("M40,40 Q80,30 120,90 L170,60");
        stroke.setAttribute(QStringLiteral("id"), QStringLiteral("kivora-stroke-1"));
        stroke.setAttribute(QStringLiteral("d"), d);
        stroke.setAttribute(QStringLiteral("stroke"), QStringLiteral("#000000"));
        stroke.setAttribute(QStringLiteral("fill"), QStringLiteral("none"));
        const QDomElement root = own.documentElement();
        session->insertNodeAfter(stroke, root, root.lastChild());
        session->flush();
        // Finds the first path that is not the painter's own, told apart by its id, and gives a
        // null element while there is none. The document is read afresh on each call because the
        // answer changes it from outside.
        const auto mirror = [&] {
            for (QDomElement e = session->document().documentElement().firstChildElement(QStringLiteral("path"));
                 !e.isNull(); e = e.nextSiblingElement(QStringLiteral("path"))) {
                if (e.attribute(QStringLiteral("id")) != QLatin1String("kivora-stroke-1"))
                    return e;
            }
            return QDomElement();
        };
        QVERIFY2(KivoraTest::waitUntil([&] { return !mirror().isNull(); }, 10000), "no answer came to the stroke");
        // Mirrored at x = 176, just right of the stroke, which stays as drawn.
        QCOMPARE(mirror().attribute(QStringLiteral("d")), QStringLiteral("M 312 40 Q 272 30 232 90 L 182 60"));
        QCOMPARE(mirror().attribute(QStringLiteral("stroke")), DemoWhiteboard::strokeColour());
        QCOMPARE(mirror().attribute(QStringLiteral("fill")), QStringLiteral("none"));
        // The painter's stroke was inserted first and is the first path, so this looks at the
        // original and shows that the contact added to it and did not alter it.
        QCOMPARE(session->document()
                     .documentElement()
                     .firstChildElement(QStringLiteral("path"))
                     .attribute(QStringLiteral("d")),
            d);
    }

    void demoStartsKivoraAndRemovesEverythingOnStop_data()
    {
        QTest::addColumn<bool>("bareDisplay");
        QTest::addColumn<int>("stopSignal");
        QTest::addColumn<bool>("runtimeFolderGiven");
        // Without a runtime folder, Qt's stand-in for it is in temp.
        QTest::newRow("terminated, no display, no runtime folder") << false << int(SIGTERM) << false;
        // No session bus: whatever asks for one there would start it through dbus-launch,
        // for as long as the display lives.
        QTest::newRow("Ctrl+C on a bare X display") << true << int(SIGINT) << true;
    }

    // The folder handed over as TMPDIR serves two purposes: it must be empty again afterwards, and
    // its name in the environment marks every process of the run that inherited it.
    void demoStartsKivoraAndRemovesEverythingOnStop()
    {
        QFETCH(bool, bareDisplay);
        QFETCH(int, stopSignal);
        QFETCH(bool, runtimeFolderGiven);
        // kivora-demo and everything it starts put their folders here.
        QTemporaryDir temp;
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess demo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp.path());
        if (runtimeFolderGiven)
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        else
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kivora.*.info=true"));
        KivoraTest::XvfbServer xvfb;
        // The offscreen platform set above is replaced here, as this row needs a program that
        // really connects to an X server.
        if (bareDisplay) {
            const QString display = xvfb.start();
            QVERIFY2(!display.isEmpty(), "Xvfb is missing or did not start (scripts/setup-deps.sh installs it)");
            environment.insert(QStringLiteral("DISPLAY"), display);
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        }
        demo.setProcessEnvironment(environment);
        demo.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        connect(&demo, &QProcess::readyRead, this, [&] { output += demo.readAll(); });
        demo.start(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/kivora-demo"), {});
        QVERIFY(demo.waitForStarted());

        const QByteArray loggedIn = "account sam@localhost is logged in";
        QVERIFY2(KivoraTest::waitUntil(
                     [&] { return output.contains(loggedIn) || demo.state() == QProcess::NotRunning; }, 60000),
            output.constData());
        // The wait also ends when the demo does, so the login needs a check of its own.
        QVERIFY2(output.contains(loggedIn), output.constData());
        const QRegularExpressionMatch port
            = QRegularExpression(QStringLiteral("server on 127.0.0.1:(\\d+)")).match(QString::fromUtf8(output));
        QVERIFY2(port.hasMatch(), output.constData());
        // Shows that the demo does put files here. Without this, the later check for an empty
        // folder would also pass for a demo that ignores TMPDIR.
        QVERIFY(!QDir(temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        // The folder is unique to this run and is named in the demo's environment, not in that of
        // the test, so the search does not find the test itself.
        const QByteArray marker = "TMPDIR=" + QFile::encodeName(temp.path());
        // As with the folder, this shows that the search finds something while the demo runs,
        // which gives the empty result at the end its meaning.
        QVERIFY(!processesWith(marker).isEmpty());

        ::kill(pid_t(demo.processId()), stopSignal);
        QVERIFY(demo.waitForFinished(20000));
        // The demo has to end by its own decision for either signal; being ended by the signal
        // would be reported as a crash.
        QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(demo.exitCode(), 0);

        // The port was read while the demo ran. A refused connection shows that the server is
        // gone, not just the program that started it.
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port.captured(1).toUInt()));
        QVERIFY2(!probe.waitForConnected(1000), "prosody still listens");
        // Collects the names for the failure message. The top level is enough, since a file left
        // deeper down leaves its folder here.
        QStringList left;
        QDirIterator it(temp.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        while (it.hasNext())
            left += it.next();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
        // Nothing the run started lives on, whoever its parent is now; the display still does.
        QStringList running;
        const bool allEnded = KivoraTest::waitUntil(
            [&] {
                running = processesWith(marker);
                return running.isEmpty();
            },
            10000);
        QVERIFY2(allEnded, qPrintable(running.join(QStringLiteral("; "))));
    }

    // What a newcomer tries, done by a second session of the demo user: the room is
    // there, kivora in it by its bookmark, and its host greets and answers; the contact
    // takes a file and names its size and digest; it answers OMEMO encrypted and takes a
    // Battleship invitation.
    void demoRoomFilesAndOmemoAnswer()
    {
        // Declared before the demo, so on an early return the demo is stopped first and its folder
        // removed afterwards.
        QTemporaryDir temp;
        RunningDemo demo;
        QVERIFY2(demo.start(temp.path()), demo.output.constData());
        const QString password = demo.password();
        QVERIFY(!password.isEmpty());
        // The plug-ins built with the program are on in the demo profile, their buttons on
        // the chat tool bar, and exactly the files built approved there.
        QFile options(demo.dataDir + QStringLiteral("/profiles/demo/options.xml"));
        QVERIFY(options.open(QIODevice::ReadOnly));
        const QByteArray optionsXml = options.readAll();
        QFile approvalsFile(demo.dataDir + QStringLiteral("/profiles/demo/plugin-approvals.json"));
        QVERIFY(approvalsFile.open(QIODevice::ReadOnly));
        // A broken file gives an empty object, and the comparisons below then fail plugin by
        // plugin.
        const QJsonObject approvals = QJsonDocument::fromJson(approvalsFile.readAll()).object();
        const QString pluginDir = QStringLiteral(KIVORA_DELIVERED_PLUGIN_DIR);
        const QList<QPair<QString, QString>> delivered { { QStringLiteral("omemo"), QStringLiteral("tessel") },
            { QStringLiteral("gstmedia"), QStringLiteral("gstmedia") },
            { QStringLiteral("noughtsandcrosses"), QStringLiteral("trigrid") },
            { QStringLiteral("gridfleet"), QStringLiteral("gridfleet") } };
        // Calls send a test tone, whatever microphone the machine has.
        QVERIFY(optionsXml.contains("test:tone-880"));
        for (const auto &[shortName, library] : delivered) {
            // Library names differ from the plug-ins' short names: "omemo" is in libtessel.so. The
            // path is resolved through links, because the approval is compared with the real path,
            // and is empty if the file does not exist.
            const QString file
                = QFileInfo(pluginDir + QStringLiteral("/lib") + library + QStringLiteral(".so")).canonicalFilePath();
            QVERIFY2(!file.isEmpty(), qPrintable(library));
            // The attributes may come in any order, so the pattern asks for the type and the value
            // true and lets other attributes stand around them.
            const QRegularExpression autoLoad(QStringLiteral("<%1 [^>]*type=\"bool\"[^>]*>true</%1>").arg(shortName));
            QVERIFY2(QString::fromUtf8(optionsXml).contains(autoLoad), qPrintable(shortName));
            QVERIFY2(optionsXml.contains(QByteArray("<item>" + shortName.toLatin1() + "-plugin</item>")),
                qPrintable(shortName));
            // A plug-in without an approval gives an empty object, whose empty path cannot equal
            // the file's.
            const QJsonObject approval = approvals.value(shortName).toObject();
            QCOMPARE(approval.value(QStringLiteral("path")).toString(), file);
            QFile built(file);
            QVERIFY(built.open(QIODevice::ReadOnly));
            // The digest is computed from the file as it is on disk now, so an approval written
            // for other contents does not pass.
            QCOMPARE(approval.value(QStringLiteral("sha256")).toString().toLatin1(),
                QCryptographicHash::hash(built.readAll(), QCryptographicHash::Sha256).toHex());
        }
        QFile ca(demo.caFile());
        QVERIFY(ca.open(QIODevice::ReadOnly));

        DemoPeer visitor(QStringLiteral("127.0.0.1"), demo.port, ca.readAll());
        visitor.takeFiles();
        QList<XMPP::Message> received;
        connect(visitor.client(), &XMPP::Client::messageReceived, this,
            [&](const XMPP::Message &message) { received += message; });
        // Nicknames of everyone seen present in a room, taken from the resource of the room JID.
        // Names are added and not removed, so this says who has been there.
        QStringList occupants;
        connect(visitor.client(), &XMPP::Client::groupChatPresence, this,
            [&](const XMPP::Jid &jid, const XMPP::Status &status) {
                if (status.isAvailable())
                    occupants += jid.resource();
            });
        XMPP::Jid echoSession;
        std::optional<int> echoPriority;
        std::optional<int> omemoPriority;
        std::optional<int> callPriority;
        // Connected before the login, because the contact's presences come right after it. The
        // contact has three sessions: "omemo", "call" and the one for chat and files, which is
        // whatever is neither of the other two.
        connect(visitor.client(), &XMPP::Client::resourceAvailable, this,
            [&](const XMPP::Jid &jid, const XMPP::Resource &resource) {
                if (jid.node() != QLatin1String("echo"))
                    return;
                if (resource.name() == QLatin1String("omemo")) {
                    omemoPriority = resource.status().priority();
                } else if (resource.name() == QLatin1String("call")) {
                    callPriority = resource.status().priority();
                } else {
                    echoSession = jid.withResource(resource.name());
                    echoPriority = resource.status().priority();
                }
            });
        // The same account as the running program but another resource, so both sessions are
        // online side by side.
        visitor.login(XMPP::Jid(QStringLiteral("sam@localhost/visitor")), password);
        QVERIFY(KivoraTest::waitUntil([&] { return visitor.isOnline(); }, 20000));

        // Kivora, with its plug-ins loaded at start-up, asks for OMEMO device lists.
        QStringList kivoraFeatures;
        auto *disco = new XMPP::DiscoInfoTask(visitor.client()->rootTask());
        disco->setAllowCache(false);
        // A failed request stores a single "-", so the list is no longer empty and the wait ends;
        // the check for the feature then fails and shows it.
        connect(disco, &XMPP::Task::finished, this, [&, disco] {
            kivoraFeatures = disco->success() ? disco->item().features().list() : QStringList { QStringLiteral("-") };
        });
        disco->get(XMPP::Jid(QStringLiteral("sam@localhost/demo")));
        disco->go(true);
        QVERIFY(KivoraTest::waitUntil([&] { return !kivoraFeatures.isEmpty(); }, 20000));
        QVERIFY2(kivoraFeatures.contains(QStringLiteral("eu.siacs.conversations.axolotl.devicelist+notify")),
            qPrintable(kivoraFeatures.join(QLatin1Char(' '))));
        // The media plug-in is there to make calls.
        QVERIFY2(kivoraFeatures.contains(QStringLiteral("urn:xmpp:jingle:apps:rtp:audio")),
            qPrintable(kivoraFeatures.join(QLatin1Char(' '))));

        // The contact has a name on the user's roster.
        const auto echoItem = visitor.client()->roster().find(XMPP::Jid(QStringLiteral("echo@localhost")), false);
        QVERIFY(echoItem != visitor.client()->roster().end());
        QCOMPARE(echoItem->name(), QStringLiteral("Echo"));

        // The server keeps privacy lists, and lists the room in its directory.
        std::optional<bool> privacyAnswered;
        auto *privacy = new GetPrivacyListsTask(visitor.client()->rootTask());
        connect(privacy, &XMPP::Task::finished, this, [&, privacy] { privacyAnswered = privacy->success(); });
        privacy->go(true);
        QStringList rooms;
        // Kept apart from the list, because an empty list is a valid answer and must not look like
        // one still to come.
        bool roomsListed = false;
        auto *directory = new XMPP::JT_DiscoItems(visitor.client()->rootTask());
        connect(directory, &XMPP::Task::finished, this, [&, directory] {
            for (const XMPP::DiscoItem &item : directory->items())
                rooms += item.jid().full();
            roomsListed = true;
        });
        directory->get(XMPP::Jid(QStringLiteral("conference.localhost")));
        directory->go(true);
        // Both requests are under way at once and may be answered in either order. The privacy
        // result is read after this, when it surely has a value.
        QVERIFY(KivoraTest::waitUntil([&] { return privacyAnswered && roomsListed; }, 20000));
        QVERIFY(*privacyAnswered);
        QVERIFY2(
            rooms.contains(QStringLiteral("lounge@conference.localhost")), qPrintable(rooms.join(QLatin1Char(' '))));

        // Searches all messages so far for a part of the text, since the room and the contact
        // write independently of each other. Each text looked for has to be one that nothing else
        // in this visit says.
        auto findBody = [&](const QString &text) {
            return std::any_of(received.cbegin(), received.cend(),
                [&](const XMPP::Message &message) { return message.body().contains(text); });
        };

        // (The room.) Kivora joined by itself under the nick the bookmark gave it.
        QVERIFY(visitor.client()->groupChatJoin(
            QStringLiteral("conference.localhost"), QStringLiteral("lounge"), QStringLiteral("visitor")));
        QVERIFY2(
            KivoraTest::waitUntil([&] { return findBody(QStringLiteral("Welcome to the lounge, visitor!")); }, 20000),
            demo.output.constData());
        QVERIFY2(KivoraTest::waitUntil([&] { return occupants.contains(QStringLiteral("Sam")); }, 20000),
            qPrintable(occupants.join(QLatin1Char(' '))));
        // Needs no wait: a room tells a newcomer who is already there before it passes on
        // messages, and the greeting has come by now.
        QVERIFY(occupants.contains(QStringLiteral("Robin")));
        XMPP::Message said(XMPP::Jid(QStringLiteral("lounge@conference.localhost")));
        said.setType(XMPP::Message::Groupchat);
        said.setBody(QStringLiteral("hello room"));
        visitor.client()->sendMessage(said);
        // The answer repeats the text in curly quotes and counts its words, so it shows that the
        // host read this very message.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return findBody(QStringLiteral("visitor, you said \u201chello room\u201d: 2 words.")); }, 20000));

        // (Files.) The answer names what arrived, checked against what was sent.
        QVERIFY(KivoraTest::waitUntil([&] { return echoPriority && omemoPriority && callPriority; }, 20000));
        // A client sends files to the contact's best resource: the session that takes them.
        QVERIFY(*echoPriority > *omemoPriority);
        QVERIFY(*echoPriority > *callPriority);
        // Named so that a user picks it for a game.
        QCOMPARE(echoSession.resource(), QStringLiteral("chat"));
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("kivora-notes.txt"));
        // Every line has its own number, so a block lost, repeated or out of place changes the
        // digest. The 20000 lines of 20 fixed characters plus 88890 digits make 488890 bytes, more
        // than fits in one small chunk.
        QByteArray bytes;
        for (int i = 0; i < 20000; ++i)
            bytes += QByteArray::number(i) + " Kivora example.org\n";
        QFile source(path);
        QVERIFY(source.open(QIODevice::WriteOnly) && source.write(bytes) == bytes.size());
        // Closed so that the contents are on disk before the file is offered and the handler below
        // can open it again for reading.
        source.close();
        auto *jingle = visitor.client()->jingleManager();
        QVERIFY(jingle);
        XMPP::Jingle::Session *session = jingle->newSession(echoSession);
        auto *offered = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(
            session->newContent(XMPP::Jingle::FileTransfer::NS, session->role()));
        // The cast gives null if the session has no file transfer to offer, and the calls below
        // need a real object.
        QVERIFY(offered);
        offered->setFile(QFileInfo(path), QString(), XMPP::Thumbnail());
        // The file is opened when the transfer asks for it, not before. Reading starts at the
        // offset asked for. The file object belongs to this function and has to outlive the
        // transfer.
        connect(offered, &XMPP::Jingle::FileTransfer::Application::deviceRequested, offered,
            [&](quint64 offset, std::optional<quint64>) {
                source.open(QIODevice::ReadOnly);
                source.seek(qint64(offset));
                offered->setDevice(&source, false);
            });
        // The content has to be in the session before it is initiated, as the first request
        // describes what is offered.
        session->addContent(offered);
        session->initiate();
        // Built from the name, size and digest of what was sent, so the contact's answer fits if
        // it received exactly these bytes.
        const QString fileAnswer = DemoPeer::fileAnswer(QStringLiteral("kivora-notes.txt"), quint64(bytes.size()),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        QVERIFY2(KivoraTest::waitUntil([&] { return findBody(fileAnswer); }, 30000), qPrintable(fileAnswer));
        // The terminal stays quiet: the contact's side of the transfer, which runs the
        // program's own library, writes no debug lines there, and no line names a source
        // place a release build does not know.
        static const QRegularExpression debugLine(
            QStringLiteral("^\\[\\d{8} [\\d:]+\\] (?![ICWF]:)"), QRegularExpression::MultilineOption);
        // The pattern looks at each line for a stamp in brackets that is not followed by "I:",
        // "C:", "W:" or "F:". A stamped line going on with "W:" passes, one going on with "D:"
        // fails.
        QVERIFY2(!QString::fromUtf8(demo.output).contains(debugLine), demo.output.constData());
        QVERIFY2(!demo.output.contains("unknown:0") && !demo.output.contains("velk."), demo.output.constData());
        // Nor does the room's greeting sound ask a sound server that is not there.
        const QStringList soundLines
            = QString::fromUtf8(demo.output).split(QLatin1Char('\n')).filter(QStringLiteral("PulseAudio"));
        QVERIFY2(soundLines.isEmpty(), qPrintable(soundLines.join(QLatin1Char('\n'))));

        // (OMEMO.) An independent device of the demo user writes encrypted; the answer
        // comes back encrypted for it.
        DemoServerPeer omemo;
        QVERIFY(omemo.start(QStringLiteral("sam@localhost/omemo-visitor"), password, demo.port, demo.caFile(),
            qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tests/src/plugins/omemooccupant.py")));
        // Written to the bare JID, and to the contact's other session, which its device
        // reads through carbons.
        const QStringList targets { QStringLiteral("echo@localhost"), echoSession.full() };
        for (const QString &to : targets) {
            // The text names its target, so the answer to the first message cannot be taken for
            // the answer to the second.
            const QString text = QStringLiteral("a secret for ") + to;
            QVERIFY(omemo.call(QStringLiteral("send"),
                { { QStringLiteral("to"), to },
                    { QStringLiteral("for"), QJsonArray { QStringLiteral("echo@localhost") } },
                    { QStringLiteral("text"), text } },
                20000));
            std::optional<QJsonObject> answer;
            // Other messages may be decrypted in between, so they are passed over until the right
            // text comes. Twenty seconds without any leaves the answer empty, and the check after
            // the loop fails.
            while ((answer = omemo.waitForEvent(QStringLiteral("decrypted"), 20000))) {
                if (answer->value(QStringLiteral("text")).toString() == QStringLiteral("You said: ") + text)
                    break;
            }
            QVERIFY2(answer, demo.output.constData());
            // The same session answers in both rounds, even when the message was addressed to the
            // other one.
            QVERIFY(answer->value(QStringLiteral("from")).toString() == QLatin1String("echo@localhost/omemo"));
        }
        // Noughts and crosses in the encrypted chat: the contact's game reads the moves the
        // device decrypted and answers encrypted, with no "You said" for the game's words.
        const QList<QPair<QString, QString>> game { { QStringLiteral("noughtsandcrosses start"),
                                                        QStringLiteral("noughtsandcrosses starting") },
            { QStringLiteral("noughtsandcrosses move 0"), QStringLiteral("noughtsandcrosses move 4") } };
        // Taking the corner 0 is answered with the centre 4, as in the first row of the plain-chat
        // case.
        for (const auto &[move, expected] : game) {
            QVERIFY(omemo.call(QStringLiteral("send"),
                { { QStringLiteral("to"), QStringLiteral("echo@localhost") },
                    { QStringLiteral("for"), QJsonArray { QStringLiteral("echo@localhost") } },
                    { QStringLiteral("text"), move } },
                20000));
            std::optional<QJsonObject> answer;
            while ((answer = omemo.waitForEvent(QStringLiteral("decrypted"), 20000))) {
                const QString text = answer->value(QStringLiteral("text")).toString();
                // Checked for every text that comes in, not just the last, so an echo before the
                // right answer is caught as well.
                QVERIFY2(!text.startsWith(QLatin1String("You said")), qPrintable(text));
                if (text == expected)
                    break;
            }
            QVERIFY2(answer, demo.output.constData());
            QCOMPARE(answer->value(QStringLiteral("from")).toString(), QStringLiteral("echo@localhost/omemo"));
        }

        omemo.stop();

        // (Battleship.) The invitation to the contact's session is accepted, its covered
        // fleet comes, and the first shot is answered with a seed that opens its digest.
        auto *wire = new BoardGameWire(visitor.client()->rootTask());
        // Gives a null element when nothing came in time. Its attributes read as empty, so the
        // comparison of the id that follows fails.
        const auto nextGameStanza = [&] {
            const bool came = KivoraTest::waitUntil([&] { return !wire->got.isEmpty(); }, 20000);
            return came ? wire->got.takeFirst() : QDomElement();
        };
        const QString gameId = QStringLiteral("battleship_demo1");
        // The invitation lets the visitor begin, which allows a shot right after the boards have
        // been exchanged.
        visitor.client()->send(QStringLiteral("<iq type='set' to='%1' id='bs-create'><create xmlns='games:board' "
                                              "type='battleship' id='%2' first='true'/></iq>")
                                   .arg(echoSession.full(), gameId));
        QDomElement stanza = nextGameStanza();
        QCOMPARE(stanza.attribute(QStringLiteral("id")), QStringLiteral("bs-create"));
        QCOMPARE(stanza.attribute(QStringLiteral("type")), QStringLiteral("result"));
        stanza = nextGameStanza();
        // The first space of the covered board. Its hash is kept, since the one shot of this short
        // game goes to the same space.
        const QDomElement corner
            = stanza.firstChildElement(QStringLiteral("board")).firstChildElement(QStringLiteral("cell"));
        // Makes sure that the first cell listed really is row 0, column 0; otherwise the digest
        // compared below would belong to another space.
        QCOMPARE(
            corner.attribute(QStringLiteral("row")) + corner.attribute(QStringLiteral("col")), QStringLiteral("00"));
        // The board came as a request and is acknowledged by its id before the visitor shows its
        // own.
        visitor.client()->send(QStringLiteral("<iq type='result' to='%1' id='%2'/>")
                                   .arg(echoSession.full(), stanza.attribute(QStringLiteral("id"))));
        visitor.client()->send(QStringLiteral("<iq type='set' to='%1' id='bs-board'>%2</iq>")
                                   .arg(echoSession.full(), TestFleet().covered(gameId)));
        stanza = nextGameStanza();
        QCOMPARE(stanza.attribute(QStringLiteral("id")), QStringLiteral("bs-board"));
        QCOMPARE(stanza.attribute(QStringLiteral("type")), QStringLiteral("result"));
        visitor.client()->send(QStringLiteral("<iq type='set' to='%1' id='bs-shot'><turn xmlns='games:board' "
                                              "type='battleship' id='%2'><shot row='0' col='0'/></turn></iq>")
                                   .arg(echoSession.full(), gameId));
        stanza = nextGameStanza();
        QCOMPARE(stanza.attribute(QStringLiteral("id")), QStringLiteral("bs-shot"));
        const QDomElement shot
            = stanza.firstChildElement(QStringLiteral("turn")).firstChildElement(QStringLiteral("shot"));
        // The contents decide which digit is appended to the seed before hashing: 0 for water, 1
        // for either kind of hit.
        const bool miss = shot.attribute(QStringLiteral("result")) == QLatin1String("miss");
        QCOMPARE(sha1Hex(shot.attribute(QStringLiteral("seed")) + (miss ? QLatin1Char('0') : QLatin1Char('1'))),
            corner.attribute(QStringLiteral("hash")));

        // (Calls.) The contact's phone says that it takes calls, answers with its tone and
        // hears the caller's; hung up, it answers the next call too.
        DemoServerPeer caller;
        QVERIFY(caller.start(QStringLiteral("sam@localhost/call-visitor"), password, demo.port, demo.caFile(),
            qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tests/src/accounts/callpeer.py")));
        const std::optional<QJsonValue> features = caller.call(
            QStringLiteral("features"), { { QStringLiteral("jid"), QStringLiteral("echo@localhost/call") } }, 20000);
        QVERIFY(features);
        const QJsonArray phoneFeatures = features->toObject().value(QStringLiteral("features")).toArray();
        QVERIFY2(phoneFeatures.contains(QStringLiteral("urn:xmpp:jingle:apps:rtp:audio")),
            QJsonDocument(features->toObject()).toJson().constData());
        // The second round shows that hanging up leaves the phone ready. Each round therefore ends
        // with a hangup before the next call.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(caller.call(QStringLiteral("call"),
                { { QStringLiteral("to"), QStringLiteral("echo@localhost/call") }, { QStringLiteral("tone"), 880 } },
                20000));
            bool heardTone = false;
            // Readings at other frequencies, such as the first moments of a call, are passed over
            // until 440 is reported. The caller sends 880, so its own tone coming back would not
            // count.
            while (!heardTone) {
                const std::optional<QJsonObject> heard = caller.waitForEvent(QStringLiteral("heard"), 20000);
                QVERIFY2(heard, demo.output.constData());
                heardTone = heard->value(QStringLiteral("frequency")).toInt() == 440;
            }
            QVERIFY(caller.call(QStringLiteral("hangup"), {}, 20000));
        }
        caller.stop();
        visitor.logout();
        // The room's host and the contact's device end with the demo.
        const QList<pid_t> started = descendants(pid_t(demo.process.processId()));
        // An empty list would make the check after the stop pass without having looked at
        // anything.
        QVERIFY(started.size() >= 3);
        QVERIFY2(demo.stop(), demo.output.constData());
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // Signal 0 is not delivered; the call just tells whether the process exists. The
                // wait gives those whose parent has gone a moment to end.
                return std::none_of(started.cbegin(), started.cend(), [](pid_t pid) { return ::kill(pid, 0) == 0; });
            },
            10000));
    }
};

// The class with Q_OBJECT is defined in this source and in no header, so the generated moc code is
// included at the very end, where the class is complete.
KIVORA_TEST(DemoTest)
#include "tst_demo.moc"
