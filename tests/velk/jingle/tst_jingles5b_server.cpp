/*
 * Runs Jingle file transfers between two logged-in clients through a real prosody server inside a
 * private network namespace, checking which path the bytes take: direct SOCKS5, the server's
 * proxy, a link-local address or the in-band fallback. Each test logs in two S5BAccount objects,
 * lets them learn each other's capabilities, and starts a Transfer, whose signal handlers supply
 * the source file and the receiving buffer. Results are judged from the received bytes, from the
 * stanzas each account recorded and from the keys its SOCKS servers were asked for. Several tests
 * block TCP to the namespace's address to force another path, and a scope guard restores it even
 * when a check fails. The namespace, the server and the temporary directory are shared by all
 * tests.
 */
#include "../client/clientaccount.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "discoitem.h"
#include "filetransferapplication.h"
#include "jingleibb.h"
#include "jinglemanager.h"
#include "jinglepeerrecords.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "netns.h"
#include "prosodyfixture.h"
#include "s5bkey.h"
#include "s5bserver.h"
#include "socksclient.h"
#include "tcpportreserver.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkInterface>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace XMPP;
using namespace XMPP::Jingle;
using namespace KivoraTest;

namespace {

const QString jingleNS = QStringLiteral("urn:xmpp:jingle:1");
// The namespace of the in-band bytestream itself, found on its open element. The Jingle transport
// that negotiates such a stream has a different one, which the fallback test compares by its full
// text.
const QString ibbNS = QStringLiteral("http://jabber.org/protocol/ibb");

// The "s5b" group as the program has it, noting what every server it made was asked for.
class RecordingS5BScope : public S5BServersProducer {
public:
    // What a connecting SOCKS client named as its destination: the stream key in place of a host
    // name, and a port.
    struct Request {
        QString key;
        quint16 port;
    };
    QList<Request> requests;
    // The servers belong to others and may be deleted during a test, so these pointers reset
    // themselves and have to be checked before use.
    QList<QPointer<S5BServer>> servers;

protected:
    // Lets the base class make the server and only adds a listener for its connections. The
    // static_cast relies on the base class creating an S5BServer. The connection ends with the
    // server, but it writes into this object, so the scope has to outlive the servers it made.
    TcpPortServer *createServerObject(QTcpServer *socket) override
    {
        auto *server = static_cast<S5BServer *>(S5BServersProducer::createServerObject(socket));
        servers.append(server);
        QObject::connect(
            server, &S5BServer::incomingConnection, server, [this](SocksClient *client, const QString &key) {
                requests.append({ key, client->requestedPort() });
            });
        return server;
    }
};

// A logged-in velk client with Jingle file transfer over SOCKS5 and in-band streams, its
// listener group, and the stanzas it wrote.
struct S5BAccount {
    // The order matters. The listener group is registered and handed to the client before the
    // managers that may need it exist, stanza recording starts before login so nothing is missed,
    // and login comes last. A failed login only leaves ok false, so each test checks ok before it
    // goes on.
    S5BAccount(const ProsodyServer &server, const QString &user)
        : account(server, server.account(user))
    {
        scope = new RecordingS5BScope;
        reserver.registerScope(QStringLiteral("s5b"), scope);
        account.client.setTcpPortReserver(&reserver);
        jingle = new Manager(&account.client);
        s5b = new S5B::Manager(jingle);
        jingle->registerTransport(s5b);
        jingle->registerTransport(new IBB::Manager(jingle));
        fileTransfer = new FileTransfer::Manager(jingle);
        jingle->registerApplication(fileTransfer);
        keepWrittenStanzas(account.client, jingle, written);
        ok = account.loginWithResource(QStringLiteral("kivora"));
    }

    // The sessions, and the servers their candidates hold, go before the listener group.
    ~S5BAccount()
    {
        // Deleting the manager first takes the sessions with it, while the client they belong to
        // is still alive.
        delete jingle;
        // Objects released with deleteLater() would otherwise wait for an event loop that may not
        // run before the members are destroyed. Flushing these events here removes them while the
        // reserver still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What the other announces, with sha-256 as its only hash function.
    void learnCapsOf(const S5BAccount &other)
    {
        learnCapsWithSha256Only(account.client, other.account.client, other.account.fullJid());
    }

    // Without an action, as sentS5BTransports() calls it, the elements of every action are
    // returned.
    QList<QDomElement> sentJingle(const QString &action = QString()) const { return jingleElementsOf(written, action); }

    // The SOCKS5 transport elements this side sent, in order.
    QList<QDomElement> sentS5BTransports() const
    {
        // Looks at the first content of each Jingle element, which is enough because a Transfer
        // adds just one. An element without a transport gives a null element with an empty
        // namespace and is skipped, as is an in-band transport after the fallback.
        QList<QDomElement> found;
        for (const QDomElement &j : sentJingle()) {
            const QDomElement t
                = j.firstChildElement(QStringLiteral("content")).firstChildElement(QStringLiteral("transport"));
            if (t.namespaceURI() == S5B::transportNS)
                found.append(t);
        }
        return found;
    }

    // Flattens the candidates of all transport elements into one list. Nothing is merged, so a
    // candidate announced twice appears twice, which the proxy test uses to show that it was
    // offered once.
    QList<QDomElement> sentCandidates() const
    {
        QList<QDomElement> found;
        for (const QDomElement &t : sentS5BTransports()) {
            for (QDomElement c = t.firstChildElement(QStringLiteral("candidate")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("candidate")))
                found.append(c);
        }
        return found;
    }

    // Searches all written stanzas and not only the Jingle ones, because the in-band stream is
    // opened by an iq of its own. True means that this side tried to open such a stream, not that
    // it succeeded.
    bool sentIbbOpen() const
    {
        for (const QDomElement &e : written) {
            if (e.firstChildElement(QStringLiteral("open")).namespaceURI() == ibbNS)
                return true;
        }
        return false;
    }

    // Declared first and therefore destroyed last, after the client that was given a pointer to
    // it.
    TcpPortReserver reserver;
    RecordingS5BScope *scope = nullptr;
    ClientAccount account;
    Manager *jingle = nullptr;
    S5B::Manager *s5b = nullptr;
    FileTransfer::Manager *fileTransfer = nullptr;
    QList<QDomElement> written;
    bool ok = false;
};

// One iq "set" written by hand, as a peer that gets the transport wrong would send it.
class RawIq : public Task {
public:
    // Keeps the address and the payload until the task is started; nothing is sent from here.
    RawIq(Task *parent, const Jid &to, const QString &payload)
        : Task(parent)
        , m_to(to)
        , m_payload(payload)
    {
    }

    // The whole answer, result or error, so that a test can look at the error's children. It stays
    // null until take() has matched a reply.
    QDomElement reply;

protected:
    // The payload is parsed in a document of its own and then deeply imported into the client's,
    // since a node can only be inserted into the document that owns it. The iq carries the task's
    // id, by which take() recognises the answer.
    void onGo() override
    {
        QDomDocument parsed;
        parsed.setContent(m_payload, true);
        QDomDocument *doc = client()->doc();
        QDomElement iq = doc->createElementNS(QStringLiteral("jabber:client"), QStringLiteral("iq"));
        iq.setAttribute(QStringLiteral("type"), QStringLiteral("set"));
        iq.setAttribute(QStringLiteral("to"), m_to.full());
        iq.setAttribute(QStringLiteral("id"), id());
        iq.appendChild(doc->importNode(parsed.documentElement(), true));
        send(iq);
    }

    // Returning false leaves a foreign stanza to the other tasks. The reply is stored before the
    // task is marked as done, so whoever reacts to finished() finds it filled in. Any answer other
    // than a result counts as an error.
    bool take(const QDomElement &x) override
    {
        if (!isReplyFor(x, m_to, id()))
            return false;
        reply = x;
        if (x.attribute(QStringLiteral("type")) == QLatin1String("result"))
            setSuccess();
        else
            setError(x);
        return true;
    }

private:
    Jid m_to;
    QString m_payload;
};

// An application that no longer exists counts as finished, because its session may delete it once
// the transfer is over.
bool finished(const QPointer<FileTransfer::Application> &app)
{
    return !app || app->state() == State::Finished;
}

// One file from alice to bob; bob accepts at once unless told to hold the offer.
struct Transfer {
    // Connects both ends before the session is initiated, then offers the file. The handlers keep
    // a pointer to this object, so a Transfer must stay where it was constructed and must outlive
    // the exchange it started.
    Transfer(S5BAccount &alice, S5BAccount &bob, const QString &path, bool accept = true)
    {
        QObject::connect(bob.jingle, &Manager::incomingSession, bob.jingle, [this, accept](Session *s) {
            incoming = s;
            received = qobject_cast<FileTransfer::Application *>(s->contentList().first());
            // The sink is opened only when the application asks for a device, and is positioned at
            // the offset it names. Connected before accept(), so the request cannot come too
            // early.
            QObject::connect(received, &FileTransfer::Application::deviceRequested, received,
                [this](quint64 offset, std::optional<quint64>) {
                    sink.open(QIODevice::WriteOnly);
                    sink.seek(qint64(offset));
                    received->setDevice(&sink);
                });
            if (accept)
                s->accept();
        });
        // The session is created here but nothing is sent yet; the file and its handler have to be
        // in place before initiate().
        session = alice.jingle->newSession(bob.account.fullJid());
        offered = qobject_cast<FileTransfer::Application *>(session->newContent(FileTransfer::NS, session->role()));
        offered->setFile(QFileInfo(path), QString(), Thumbnail());
        source.setFileName(path);
        // The sender's side mirrors the receiver's: the file is opened when asked for and read
        // from the requested offset.
        QObject::connect(offered, &FileTransfer::Application::deviceRequested, offered,
            [this](quint64 offset, std::optional<quint64>) {
                source.open(QIODevice::ReadOnly);
                source.seek(qint64(offset));
                offered->setDevice(&source, false);
            });
        session->addContent(offered);
        session->initiate();
    }

    // The two ends are treated differently. A vanished offered counts as done, but received must
    // still exist: it is null until the session reaches bob, and finished() alone would take that
    // for the end. Returns false when the time runs out. Callers check offered themselves before
    // using it.
    bool waitForEnd(int ms)
    {
        return KivoraTest::waitUntil([this]() { return finished(offered) && received && finished(received); }, ms);
    }

    QPointer<Session> session;
    QPointer<Session> incoming;
    QPointer<FileTransfer::Application> offered;
    QPointer<FileTransfer::Application> received;
    // The file and the buffer are lent to the applications as devices, so they live here, as long
    // as the transfer itself.
    QFile source;
    QBuffer sink;
};

} // namespace

// The Jingle SOCKS5 transport between two velk clients through prosody, in a network
// namespace of the test's own: direct candidates are never on loopback, so they need a
// real interface (a dummy one here). No independent Jingle SOCKS5 peer is packaged, so
// both ends are ours.
class S5BTransportNetnsTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    // Started once in initTestCase() and used by every test. The accounts are logged in anew each
    // time, so recorded stanzas and listener groups never carry over from one test to the next.
    ProsodyFixture server;
    QTemporaryDir dir;

    // Writes pseudo-random content and also hands it back for comparison. The size seeds the
    // generator, so a given size produces the same bytes in every run. Whole 32-bit words are
    // filled, so the size should be a multiple of 4: with 10, only 8 bytes would be set. Returns
    // an empty path when the file cannot be written in full.
    QString makeFile(const QString &name, int size, QByteArray *bytes)
    {
        bytes->resize(size);
        QRandomGenerator generator { quint32(size) };
        generator.fillRange(reinterpret_cast<quint32 *>(bytes->data()), bytes->size() / 4);
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size())
            return QString();
        return path;
    }

private slots:
    // The namespace is entered before the server starts, because a socket belongs to the namespace
    // it was created in. Where no namespace can be had, skipping here skips every test of the
    // class.
    void initTestCase()
    {
        QString why;
        if (!NetNamespace::enter(&why))
            QSKIP(qPrintable(QStringLiteral("no network namespace: %1").arg(why)));
        QVERIFY(dir.isValid());
        // start() reports problems as text, so an empty string means that the server is up, and a
        // failure shows its reason in the test output.
        QCOMPARE(server.start(), QString());
    }

    // The plain case with nothing blocked: the file must arrive over a direct connection. The rest
    // of the test reads the recorded stanzas to check what each side announced and when.
    void fileGoesOverDirectSocks5()
    {
        S5BAccount alice(*server, QStringLiteral("alice"));
        S5BAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);

        QByteArray bytes;
        const QString path = makeFile(QStringLiteral("kivora-direct.bin"), 3 * 1024 * 1024, &bytes);
        QVERIFY(!path.isEmpty());
        Transfer transfer(alice, bob, path);
        QVERIFY(transfer.waitForEnd(30000));
        // waitForEnd() also succeeds when offered has been deleted, so both pointers are checked
        // before they are used.
        QVERIFY(transfer.received && transfer.offered);
        QCOMPARE(transfer.received->lastReason().condition(), Reason::Success);
        QCOMPARE(transfer.offered->lastReason().condition(), Reason::Success);
        // The receiver's own hash check has to succeed as well; the byte comparison that follows
        // would not notice if it had been skipped.
        QCOMPARE(transfer.received->verification(), FileTransfer::Application::Verification::Verified);
        QVERIFY(transfer.sink.data() == bytes);
        // Preferred over the in-band transport, which never opened.
        QVERIFY(!alice.sentIbbOpen() && !bob.sentIbbOpen());

        // The offer: a long random sid, the block size, and direct candidates on the dummy link.
        const QList<QDomElement> initiates = alice.sentJingle(QStringLiteral("session-initiate"));
        // Guards the first() below, which must not be called on an empty list.
        QVERIFY(!initiates.isEmpty());
        const QDomElement offer = initiates.first()
                                      .firstChildElement(QStringLiteral("content"))
                                      .firstChildElement(QStringLiteral("transport"));
        QCOMPARE(offer.namespaceURI(), S5B::transportNS);
        const QString sid = offer.attribute(QStringLiteral("sid"));
        QVERIFY2(QRegularExpression(QStringLiteral("^s5b_[0-9a-f]{32}$")).match(sid).hasMatch(), qPrintable(sid));
        QCOMPARE(offer.attribute(QStringLiteral("block-size")), QStringLiteral("8192"));
        // Candidates for other addresses may be present and are passed over. The flag makes sure
        // that at least one was for the namespace's address, since the loop would otherwise pass
        // without checking anything.
        bool direct = false;
        for (QDomElement c = offer.firstChildElement(QStringLiteral("candidate")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("candidate"))) {
            if (c.attribute(QStringLiteral("host")) != NetNamespace::address)
                continue;
            direct = true;
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{4}$")).match(c.attribute("cid")).hasMatch());
            // 126 * 65536 = 8257536, the priority of a direct candidate with nothing in its lower
            // 16 bits.
            QCOMPARE(c.attribute(QStringLiteral("priority")), QStringLiteral("8257536"));
            QVERIFY(!c.hasAttribute(QStringLiteral("type")));
            QVERIFY(c.attribute(QStringLiteral("port")).toUInt() > 0);
        }
        QVERIFY(direct);
        // The answer carries the responder's own candidates, and neither side sends one later.
        const QList<QDomElement> accepts = bob.sentJingle(QStringLiteral("session-accept"));
        QVERIFY(!accepts.isEmpty());
        bool answered = false;
        const QDomElement answer = accepts.first()
                                       .firstChildElement(QStringLiteral("content"))
                                       .firstChildElement(QStringLiteral("transport"));
        for (QDomElement c = answer.firstChildElement(QStringLiteral("candidate")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("candidate")))
            answered |= c.attribute(QStringLiteral("host")) == NetNamespace::address;
        QVERIFY(answered);
        // Candidates belong in the offer and in the answer. A transport-info may report on them
        // but must not bring new ones, whichever side sends it.
        for (const S5BAccount *side : { &alice, &bob }) {
            for (const QDomElement &j : side->sentJingle(QStringLiteral("transport-info"))) {
                const QDomElement t
                    = j.firstChildElement(QStringLiteral("content")).firstChildElement(QStringLiteral("transport"));
                QVERIFY(t.firstChildElement(QStringLiteral("candidate")).isNull());
            }
        }
        // Only the first element of each side names the block size.
        for (const S5BAccount *side : { &alice, &bob }) {
            const QList<QDomElement> sent = side->sentS5BTransports();
            // Each side must have sent a second element, or the loop below would have nothing to
            // examine.
            QVERIFY(sent.size() > 1);
            QVERIFY(sent.first().hasAttribute(QStringLiteral("block-size")));
            for (int i = 1; i < sent.size(); ++i)
                QVERIFY(!sent.at(i).hasAttribute(QStringLiteral("block-size")));
        }

        // The dialling side asked the other's server for the 40-hex stream key, port 0.
        const QString key = S5B::makeDstAddr(sid, alice.account.fullJid(), bob.account.fullJid());
        // The key is computed with the initiator's JID before the responder's, whichever side
        // dials. Swapping the two gives another key. Forty hex digits are the 160 bits of a SHA-1
        // hash.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(key).hasMatch());
        // Either side may be the one that was dialled, so the requests of both are examined. Each
        // request must name the key, and there must be at least one.
        bool asked = false;
        for (const S5BAccount *side : { &alice, &bob }) {
            for (const RecordingS5BScope::Request &r : std::as_const(side->scope->requests)) {
                QCOMPARE(r.key, key);
                QCOMPARE(r.port, quint16(0));
                asked = true;
            }
        }
        QVERIFY(asked);
    }

    // Connects to alice's listener by hand with two kinds of wrong key. One is known to the server
    // but belongs to another stream, so the transport has to refuse it; the other is unknown to
    // the server itself.
    void wrongKeyIsRefused()
    {
        S5BAccount alice(*server, QStringLiteral("alice"));
        S5BAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);

        QByteArray bytes;
        const QString path = makeFile(QStringLiteral("kivora-held.bin"), 64 * 1024, &bytes);
        // Bob holds the offer: alice's candidates wait for a connection meanwhile.
        Transfer transfer(alice, bob, path, false);
        // Once the session has reached bob, alice's offer and its candidates have been sent, so
        // their ports can be read from her recorded stanzas.
        QVERIFY(KivoraTest::waitUntil([&]() { return transfer.incoming; }, 10000));
        // If several candidates match, the last one is used; any of them would do, since the other
        // key is added to every server below.
        QDomElement candidate;
        for (const QDomElement &c : alice.sentCandidates()) {
            if (c.attribute(QStringLiteral("host")) == NetNamespace::address)
                candidate = c;
        }
        QVERIFY(!candidate.isNull());
        const quint16 port = quint16(candidate.attribute(QStringLiteral("port")).toUInt());

        // A key another stream on the same server waits for reaches the transport, which
        // refuses it; the server answers reply 4.
        const QString otherKey = S5B::makeDstAddr(
            QStringLiteral("s5b_other"), alice.account.fullJid(), Jid(QStringLiteral("carol@localhost/kivora")));
        // The key is given to all of alice's live servers, because the candidate does not tell
        // which of them listens on its port.
        for (const QPointer<S5BServer> &s : std::as_const(alice.scope->servers)) {
            if (s)
                s->addKey(otherKey);
        }
        // Registered before the connection is made. It is what shows that the transport did the
        // refusing: the client sees the same error in both cases, but only the transport writes
        // this message.
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression(
                QStringLiteral("^Reject incoming socks5 connection with key %1 \\(key mismatch\\)$").arg(otherKey)));
        SocksClient wrong;
        // Both spies exist before connectToHost(), so an early signal cannot be missed. The client
        // must report the error and must never report a connection.
        QSignalSpy refused(&wrong, &SocksClient::error);
        QSignalSpy opened(&wrong, &SocksClient::connected);
        wrong.connectToHost(NetNamespace::address, port, otherKey, 0);
        QVERIFY(refused.wait(10000));
        QCOMPARE(refused.first().first().toInt(), int(ByteStream::StreamHostNotFound));
        QCOMPARE(opened.size(), 0);

        // A key nobody waits for never gets that far.
        SocksClient unknown;
        QSignalSpy unknownRefused(&unknown, &SocksClient::error);
        unknown.connectToHost(NetNamespace::address, port, QString(40, QLatin1Char('0')), 0);
        QVERIFY(unknownRefused.wait(10000));
        QCOMPARE(unknownRefused.first().first().toInt(), int(ByteStream::StreamHostNotFound));

        // Bob never accepted the offer, so the session would still be pending; it is ended here
        // explicitly.
        transfer.session->terminate(Reason::Cancel);
    }

    // Covers two rules at once. A proxy that is both configured and listed by the server may be
    // offered only once, and a configured proxy that never answers must not be offered at all.
    void userProxiesAreOfferedOnceAndOnlyWhenTheyAnswer()
    {
        S5BAccount alice(*server, QStringLiteral("alice"));
        S5BAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);
        // Alice's proxy is the one the server lists; bob's answers nobody.
        alice.s5b->setServerProxy(Jid(server->proxyDomain()));
        // A name below the server's own domain that is meant to have no service behind it, so
        // bob's request for its address yields none.
        const Jid nowhere(QStringLiteral("nowhere.") + server->domain());
        bob.s5b->setServerProxy(nowhere);
        // With no direct path, neither side stops gathering early.
        for (S5B::Manager *m : { alice.s5b, bob.s5b })
            m->setNegotiationTimeoutMs(1500);
        // Blocking the direct path comes before the guard, so the guard exists only if the block
        // succeeded. A failing check returns from the function, and the guard then still lifts the
        // block for the tests that follow.
        QString why;
        QVERIFY2(NetNamespace::dropTcpToAddress(&why), qPrintable(why));
        const auto restore = qScopeGuard([]() { NetNamespace::restoreTcpToAddress(); });

        QByteArray bytes;
        const QString path = makeFile(QStringLiteral("kivora-proxies.bin"), 256 * 1024, &bytes);
        Transfer transfer(alice, bob, path);
        QVERIFY(transfer.waitForEnd(40000));
        QCOMPARE(transfer.received->lastReason().condition(), Reason::Success);

        // Collects the proxy candidates from everything one side sent, duplicates included, so the
        // size checks below catch a second announcement.
        const auto proxiesOf = [](const S5BAccount &side) {
            QList<QDomElement> found;
            for (const QDomElement &c : side.sentCandidates()) {
                if (c.attribute(QStringLiteral("type")) == QLatin1String("proxy"))
                    found.append(c);
            }
            return found;
        };
        const QList<QDomElement> aliceProxies = proxiesOf(alice);
        // Alice knows this proxy from two sources, her own setting and the server's list, and
        // still announces it once.
        QCOMPARE(aliceProxies.size(), 1);
        QCOMPARE(aliceProxies.first().attribute(QStringLiteral("jid")), server->proxyDomain());
        // 655360 is 10 * 65536, far below the 8257536 of a direct candidate, so a proxy comes
        // after the direct ones.
        QCOMPARE(aliceProxies.first().attribute(QStringLiteral("priority")), QStringLiteral("655360"));
        const QList<QDomElement> bobProxies = proxiesOf(bob);
        // The single proxy left is the one the server lists; the one bob configured himself has
        // dropped out.
        QCOMPARE(bobProxies.size(), 1);
        QCOMPARE(bobProxies.first().attribute(QStringLiteral("jid")), server->proxyDomain());
        // Announced with the address the proxy gave and the key for reaching it.
        QCOMPARE(bobProxies.first().attribute(QStringLiteral("port")), QString::number(server->proxy65Port()));
        // The key sits on the transport element and not on the candidate, so the search goes
        // element by element and looks at the parent of the proxy candidate.
        bool keyed = false;
        for (const QDomElement &t : bob.sentS5BTransports()) {
            for (QDomElement c = t.firstChildElement(QStringLiteral("candidate")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("candidate"))) {
                if (c.attribute(QStringLiteral("type")) == QLatin1String("proxy"))
                    keyed = QRegularExpression(QStringLiteral("^[0-9a-f]{40}$"))
                                .match(t.attribute(QStringLiteral("dstaddr")))
                                .hasMatch();
            }
        }
        QVERIFY(keyed);
    }

    // The condition is the name of the element expected inside the error. Empty text stands for an
    // error without a text element, which reads as an empty string.
    void refusedTransportElementsGetTheirErrors_data()
    {
        QTest::addColumn<QString>("inner");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("text");
        QTest::newRow("candidate without priority") << "<candidate cid='0001' host='10.77.0.1' port='1080'/>"
                                                    << "bad-request" << QString();
        QTest::newRow("unknown candidate-used") << "<candidate-used cid='beef'/>"
                                                << "item-not-found"
                                                << "failed to find incoming candidate-used candidate beef";
    }

    // What the session answers for the transport when the peer's element is refused.
    void refusedTransportElementsGetTheirErrors()
    {
        // Bob's side is played by hand. The offer is held so that his session sends nothing of its
        // own in between, and the faulty element is then sent from his connection, so it reaches
        // alice from the right peer.
        QFETCH(QString, inner);
        S5BAccount alice(*server, QStringLiteral("alice"));
        S5BAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);

        QByteArray bytes;
        const QString path = makeFile(QStringLiteral("kivora-refused.bin"), 64 * 1024, &bytes);
        Transfer transfer(alice, bob, path, false);
        QVERIFY(KivoraTest::waitUntil([&]() { return transfer.incoming; }, 10000));
        // The content name and the transport's sid are copied from the real offer. With both
        // correct, the inner element is the only reason left for alice to refuse the request.
        const QDomElement content
            = alice.sentJingle(QStringLiteral("session-initiate")).first().firstChildElement(QStringLiteral("content"));
        const QString sid = content.firstChildElement(QStringLiteral("transport")).attribute(QStringLiteral("sid"));

        // The five values are filled in with a single arg() call, so text inserted for one marker
        // cannot be mistaken for another marker.
        auto *iq = new RawIq(bob.account.client.rootTask(), alice.account.fullJid(),
            QStringLiteral("<jingle xmlns='urn:xmpp:jingle:1' action='transport-info' sid='%1'>"
                           "<content creator='initiator' name='%2'><transport xmlns='%3' sid='%4'>%5</transport>"
                           "</content></jingle>")
                .arg(transfer.session->sid(), content.attribute(QStringLiteral("name")), S5B::transportNS, sid, inner));
        // Set up before the task starts, so that even a prompt answer is noticed.
        QSignalSpy done(iq, &Task::finished);
        iq->go(true);
        QVERIFY(done.wait(10000));
        const QDomElement error = iq->reply.firstChildElement(QStringLiteral("error"));
        // The reply must be an error of type "cancel", the same type the transport reports in the
        // unit test for elements like these.
        QCOMPARE(iq->reply.attribute(QStringLiteral("type")), QStringLiteral("error"));
        QCOMPARE(error.attribute(QStringLiteral("type")), QStringLiteral("cancel"));
        QFETCH(QString, condition);
        QVERIFY2(!error.firstChildElement(condition).isNull(), qPrintable(condition));
        QTEST(error.firstChildElement(QStringLiteral("text")).text(), "text");
        transfer.session->terminate(Reason::Cancel);
    }

    // With the direct path blocked the file has to pass through prosody's proxy. The recorded
    // stanzas must then show that a proxy was activated, and that it was a candidate of the side
    // that activated it.
    void fileGoesOverTheProxyWhenTheDirectPathIsDropped()
    {
        S5BAccount alice(*server, QStringLiteral("alice"));
        S5BAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);
        // prosody's proxy listens on loopback, like the whole test server.
        for (S5B::Manager *m : { alice.s5b, bob.s5b }) {
            // Dialling loopback is refused by default, and the proxy is reachable nowhere else.
            // The fallback test leaves this setting out and so ends up in band.
            m->setLoopbackAllowed(true);
            // A short limit, so that the blocked direct candidates do not use up the time allowed
            // for the transfer.
            m->setNegotiationTimeoutMs(1500);
        }
        // prosody's proxy may hold the last bytes back until it sees the sender's end. The
        // sender ends its writing half after the last byte, so the file is through long
        // before the sender's wait for the receiver's word would end and close the stream.
        alice.fileTransfer->setFinalizeTimeout(120000);
        QString why;
        QVERIFY2(NetNamespace::dropTcpToAddress(&why), qPrintable(why));
        const auto restore = qScopeGuard([]() { NetNamespace::restoreTcpToAddress(); });

        QByteArray bytes;
        const QString path = makeFile(QStringLiteral("kivora-proxied.bin"), 1024 * 1024, &bytes);
        Transfer transfer(alice, bob, path);
        // The 30 seconds are well below the 120 second finalize timeout set above. A transfer that
        // ended only because that timeout ran out would therefore fail here.
        QVERIFY(transfer.waitForEnd(30000));
        QVERIFY(transfer.received && transfer.offered);
        QCOMPARE(transfer.received->lastReason().condition(), Reason::Success);
        QVERIFY(transfer.sink.data() == bytes);
        QVERIFY(!alice.sentIbbOpen() && !bob.sentIbbOpen());

        // One side activated its own proxy candidate and said so.
        QString activatedCid;
        // The activation names nothing but a cid, so the sender is remembered along with it, and
        // the cid is looked up among that side's candidates only.
        const S5BAccount *activator = nullptr;
        for (const S5BAccount *side : { &alice, &bob }) {
            for (const QDomElement &t : side->sentS5BTransports()) {
                const QDomElement a = t.firstChildElement(QStringLiteral("activated"));
                if (!a.isNull()) {
                    activatedCid = a.attribute(QStringLiteral("cid"));
                    activator = side;
                }
            }
        }
        QVERIFY(activator);
        QDomElement proxy;
        for (const QDomElement &c : activator->sentCandidates()) {
            if (c.attribute(QStringLiteral("cid")) == activatedCid)
                proxy = c;
        }
        // Nothing found would mean that the activated cid was not one of the activator's own
        // candidates.
        QVERIFY(!proxy.isNull());
        QCOMPARE(proxy.attribute(QStringLiteral("type")), QStringLiteral("proxy"));
        QCOMPARE(proxy.attribute(QStringLiteral("jid")), server->proxyDomain());
        QCOMPARE(proxy.attribute(QStringLiteral("priority")), QStringLiteral("655360"));
    }

    // Neither SOCKS5 path works here, so the session has to change its transport and still deliver
    // the file.
    void fileGoesInBandWhenSocks5Fails()
    {
        S5BAccount alice(*server, QStringLiteral("alice"));
        S5BAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);
        // The direct path is gone and the proxy, on loopback, is not dialled.
        for (S5B::Manager *m : { alice.s5b, bob.s5b })
            m->setNegotiationTimeoutMs(1500);
        // From here on TCP to the namespace's address is dropped, which takes away the direct
        // path; the guard two lines below lifts the block again on every way out.
        QString why;
        QVERIFY2(NetNamespace::dropTcpToAddress(&why), qPrintable(why));
        const auto restore = qScopeGuard([]() { NetNamespace::restoreTcpToAddress(); });

        QByteArray bytes;
        const QString path = makeFile(QStringLiteral("kivora-fallback.bin"), 256 * 1024, &bytes);
        Transfer transfer(alice, bob, path);
        QVERIFY(transfer.waitForEnd(40000));
        QVERIFY(transfer.received && transfer.offered);
        QCOMPARE(transfer.received->lastReason().condition(), Reason::Success);
        QVERIFY(transfer.sink.data() == bytes);
        // Alice sends the file, and it is she who must open the in-band stream, having replaced
        // the transport first.
        QVERIFY(alice.sentIbbOpen());
        // The in-band stream replaced the SOCKS5 transport within the same session.
        const QList<QDomElement> replaces = alice.sentJingle(QStringLiteral("transport-replace"));
        QVERIFY(!replaces.isEmpty());
        // This is the namespace of the Jingle transport for in-band streams, not ibbNS, which
        // belongs to the stream's own open element.
        QCOMPARE(replaces.first()
                     .firstChildElement(QStringLiteral("content"))
                     .firstChildElement(QStringLiteral("transport"))
                     .namespaceURI(),
            QStringLiteral("urn:xmpp:jingle:transports:ibb:1"));

        // The SOCKS5 transport went first and ended with both sides' candidate errors.
        bool sawSocks5 = false;
        // One candidate-error among all of alice's elements is enough, as it comes only after her
        // earlier ones. The same search is made for bob, because the transport fails only once
        // both sides have reported.
        for (const QDomElement &t : alice.sentS5BTransports())
            sawSocks5 |= !t.firstChildElement(QStringLiteral("candidate-error")).isNull();
        QVERIFY(sawSocks5);
        bool bobErred = false;
        for (const QDomElement &t : bob.sentS5BTransports())
            bobErred |= !t.firstChildElement(QStringLiteral("candidate-error")).isNull();
        QVERIFY(bobErred);
        // Its reason, "both sides reported candidate error", is the unit test's to check.
    }

    // Last: the links it adds stay for the rest of the run.
    void linkLocalHostIsTriedOnEveryInterface()
    {
        // Gives the namespace a pair of links with IPv6 link-local addresses and blocks the
        // ordinary address, so the transfer can succeed only if a dialler finds the right
        // interface for an address that does not name it.
        QString why;
        QVERIFY2(NetNamespace::addLinkLocalPair(&why), qPrintable(why));
        // Link-local addresses may take a moment to become usable after a link comes up. Each
        // matching address adds one to the count, so the wait ends when there are as many
        // addresses as interfaces in the pair. The accounts log in only after that, when the
        // addresses can be found.
        QVERIFY(QTest::qWaitFor(
            []() {
                int ready = 0;
                for (const QString &name : NetNamespace::linkLocalPair) {
                    for (const QNetworkAddressEntry &e : QNetworkInterface::interfaceFromName(name).addressEntries())
                        ready += e.ip().protocol() == QAbstractSocket::IPv6Protocol && e.ip().isLinkLocal();
                }
                return ready == NetNamespace::linkLocalPair.size();
            },
            5000));

        S5BAccount alice(*server, QStringLiteral("alice"));
        S5BAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);
        // Twice the limit of the other tests, because a link-local host may have to be tried on
        // several interfaces before one answers.
        for (S5B::Manager *m : { alice.s5b, bob.s5b })
            m->setNegotiationTimeoutMs(3000);
        // Only the link-local hosts answer.
        QVERIFY2(NetNamespace::dropTcpToAddress(&why), qPrintable(why));
        const auto restore = qScopeGuard([]() { NetNamespace::restoreTcpToAddress(); });

        QByteArray bytes;
        const QString path = makeFile(QStringLiteral("kivora-linklocal.bin"), 512 * 1024, &bytes);
        Transfer transfer(alice, bob, path);
        QVERIFY(transfer.waitForEnd(30000));
        QVERIFY(transfer.received && transfer.offered);
        QCOMPARE(transfer.received->lastReason().condition(), Reason::Success);
        QVERIFY(transfer.sink.data() == bytes);
        QVERIFY(!alice.sentIbbOpen() && !bob.sentIbbOpen());

        // Link-local hosts go out without their scope, which means nothing to the peer; the
        // peer reached one of them all the same.
        bool usedLinkLocal = false;
        // Checks both directions. The candidate-used a side sends names a cid of the other side's,
        // so it has to be looked up among the other's candidates.
        for (const auto &[user, other] : { std::pair { &alice, &bob }, std::pair { &bob, &alice } }) {
            for (const QDomElement &t : user->sentS5BTransports()) {
                const QString cid
                    = t.firstChildElement(QStringLiteral("candidate-used")).attribute(QStringLiteral("cid"));
                for (const QDomElement &c : other->sentCandidates()) {
                    const QString host = c.attribute(QStringLiteral("host"));
                    // A scope such as the one in fe80::1%eth0 names an interface on the sender's
                    // machine, so every link-local host is checked for the percent sign, whether
                    // or not it was the one used.
                    if (host.startsWith(QLatin1String("fe80:")))
                        QVERIFY(!host.contains(QLatin1Char('%')));
                    // Elements without a candidate-used give an empty cid, which must not count as
                    // a match. For the rest, the cid has to belong to a candidate whose host is
                    // link-local.
                    usedLinkLocal |= !cid.isEmpty() && c.attribute(QStringLiteral("cid")) == cid
                        && host.startsWith(QLatin1String("fe80:"));
                }
            }
        }
        QVERIFY(usedLinkLocal);
    }
};

KIVORA_TEST(S5BTransportNetnsTest)
#include "tst_jingles5b_server.moc"
