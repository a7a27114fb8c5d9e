/*
 * Checks the client's discovery of STUN and TURN services against a running XMPP server and a
 * running TURN server. The TURN server starts first, so that its secret, host and port can go into
 * the XMPP server's configuration; both then serve the two tests. One test lets a monitor gather
 * the announced services and tries the relay's username and password in an Allocate exchange over
 * UDP. The other hands a monitor to an ICE agent and looks at its debug lines and at the monitor's
 * lifetime.
 */
#include "abstractstundisco.h"
#include "clientaccount.h"
#include "externalservicediscovery.h"
#include "ice176.h"
#include "prosodyfixture.h"
#include "stundiscomanager.h"
#include "testregistry.h"
#include "turnserver.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QtEndian>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QTest>

#include <memory>

using namespace XMPP;

namespace {

// Just enough of STUN/TURN (RFC 5389, RFC 5766) to try an Allocate with long-term credentials.
namespace stun {
// The type packs method and class together: 0x0003 is the Allocate method, the class bit 0x0100
// makes it a success (0x0103), and 0x0100 with 0x0010 an error (0x0113).
const quint16 allocateRequest = 0x0003;
const quint16 allocateSuccess = 0x0103;
const quint16 allocateError = 0x0113;
const quint16 attrUsername = 0x0006;
const quint16 attrIntegrity = 0x0008;
const quint16 attrErrorCode = 0x0009;
const quint16 attrRealm = 0x0014;
const quint16 attrNonce = 0x0015;
const quint16 attrTransport = 0x0019;
const quint32 cookie = 0x2112A442;

// A default Message, with type 0, stands for "no usable answer": parse returns it for short input
// and exchange when nothing came, so the type comparisons in the test then fail.
struct Message {
    quint16 type = 0;
    QByteArray transaction;
    QList<QPair<quint16, QByteArray>> attributes;

    // Returns the first match. A missing attribute and one with no value both read as an empty
    // array.
    QByteArray attribute(quint16 t) const
    {
        for (const auto &a : attributes)
            if (a.first == t)
                return a.second;
        return {};
    }
};

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v >> 8)).append(char(v & 0xff));
}

// The length field holds the unpadded size, while zeros fill the value up to a multiple of four: a
// 5-byte value takes 4 + 5 + 3 = 12 bytes. Padding goes by the size of the whole buffer, so the
// buffer must be aligned before the call.
void appendAttribute(QByteArray &out, quint16 type, const QByteArray &value)
{
    put16(out, type);
    put16(out, quint16(value.size()));
    out.append(value);
    while (out.size() % 4)
        out.append('\0');
}

// The transaction must be 12 bytes long to make a 20-byte header. bodyLength leaves out the header
// itself.
QByteArray header(quint16 type, int bodyLength, const QByteArray &transaction)
{
    QByteArray h;
    put16(h, type);
    put16(h, quint16(bodyLength));
    h.append(char(cookie >> 24))
        .append(char((cookie >> 16) & 0xff))
        .append(char((cookie >> 8) & 0xff))
        .append(char(cookie & 0xff));
    h.append(transaction);
    return h;
}

// An Allocate for a UDP relay; with a key, USERNAME/REALM/NONCE and MESSAGE-INTEGRITY are added.
QByteArray allocate(const QByteArray &transaction, const QByteArray &username = {}, const QByteArray &realm = {},
    const QByteArray &nonce = {}, const QByteArray &key = {})
{
    QByteArray body;
    // Protocol 17 is UDP, followed by three reserved bytes. The explicit size is needed because a
    // literal passed without one would end at its first zero.
    appendAttribute(body, attrTransport, QByteArray("\x11\0\0\0", 4));
    if (key.isEmpty())
        return header(allocateRequest, body.size(), transaction) + body;
    appendAttribute(body, attrUsername, username);
    appendAttribute(body, attrRealm, realm);
    appendAttribute(body, attrNonce, nonce);
    // The integrity covers the header with a length that already counts the integrity attribute.
    const QByteArray signedPart = header(allocateRequest, body.size() + 24, transaction) + body;
    // The 24 added to the length are 4 bytes of attribute header and the 20 bytes of a SHA-1
    // digest. Nothing may be appended after this attribute, or the signed length would no longer
    // fit.
    const QByteArray mac = QMessageAuthenticationCode::hash(signedPart, key, QCryptographicHash::Sha1);
    QByteArray withMac = signedPart;
    appendAttribute(withMac, attrIntegrity, mac);
    return withMac;
}

// Splits a datagram into its parts without checking the cookie or the integrity.
Message parse(const QByteArray &data)
{
    Message m;
    if (data.size() < 20)
        return m;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    m.type = qFromBigEndian<quint16>(p);
    const int length = qFromBigEndian<quint16>(p + 2);
    m.transaction = data.mid(8, 12);
    int pos = 20;
    // Stops at the end of the declared body or of the datagram, whichever comes first. A value
    // that claims more bytes than are left is cut short by mid().
    while (pos + 4 <= 20 + length && pos + 4 <= data.size()) {
        const quint16 t = qFromBigEndian<quint16>(p + pos);
        const int len = qFromBigEndian<quint16>(p + pos + 2);
        m.attributes.append({ t, data.mid(pos + 4, len) });
        // The next attribute starts on a multiple of four: a length of 5 moves pos by 4 + 8 = 12.
        pos += 4 + ((len + 3) & ~3);
    }
    return m;
}

// UDP may lose packets, so the same bytes go out up to five times. They keep their transaction id,
// so a late answer to an earlier attempt still counts. A silent server costs about two seconds and
// gives a default Message.
Message exchange(QUdpSocket &socket, quint16 port, const QByteArray &request)
{
    const QByteArray transaction = request.mid(8, 12);
    for (int attempt = 0; attempt < 5; ++attempt) {
        socket.writeDatagram(request, QHostAddress::LocalHost, port);
        while (socket.waitForReadyRead(400)) {
            while (socket.hasPendingDatagrams()) {
                QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(datagram.data(), datagram.size());
                const Message m = parse(datagram);
                // Answers to an earlier exchange on the same socket can still arrive here; the id
                // sorts them out.
                if (m.transaction == transaction)
                    return m;
            }
        }
    }
    return {};
}

QByteArray newTransaction()
{
    QByteArray t(12, '\0');
    for (char &c : t)
        c = char(QRandomGenerator::global()->bounded(256));
    return t;
}

} // namespace stun

} // namespace

// Members are built in order and destroyed in reverse, so QCA is up before the two servers are
// created and until they are gone.
class ExternalServicesServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    KivoraTest::TurnServer turn;
    KivoraTest::ProsodyFixture server;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<AbstractStunDisco::Service::Ptr>();
        QString error;
        QVERIFY2(turn.start(&error), qPrintable(error));
        server->enableModule(QStringLiteral("turn_external"));
        // Strings carry their own double quotes, as Prosody's configuration needs, while the port
        // goes in as a bare number.
        server->setConfigOption(QStringLiteral("turn_external_secret"), QStringLiteral("\"%1\"").arg(turn.secret()));
        server->setConfigOption(QStringLiteral("turn_external_host"), QStringLiteral("\"%1\"").arg(turn.host()));
        server->setConfigOption(QStringLiteral("turn_external_port"), QString::number(turn.port()));
        QCOMPARE(server.start(), QString());
    }

    void announcedTurnCredentialsAreAcceptedByTheTurnServer()
    {
        ClientAccount alice(*server, server->account(QStringLiteral("alice")));
        QVERIFY(alice.loginWithResource(QStringLiteral("a")));
        // The server's features are learnt after the roster arrives.
        alice.client.rosterRequest();
        QTRY_VERIFY_WITH_TIMEOUT(alice.client.externalServiceDiscovery()->isSupported(), 5000);
        QString console;
        // Connected before the monitor exists, so that the reply carrying the password is part of
        // what is searched later.
        connect(&alice.client, &Client::xmlIncoming, this, [&](const QString &t) { console += t; });
        connect(&alice.client, &Client::debugText, this, [&](const QString &t) { console += t; });

        QPointer<AbstractStunDisco> monitor = alice.client.stunDiscoManager()->createMonitor();
        QList<AbstractStunDisco::Service::Ptr> services;
        bool finished = false;
        connect(monitor.data(), &AbstractStunDisco::serviceAdded, this,
            [&](const AbstractStunDisco::Service::Ptr &s) { services << s; });
        connect(monitor.data(), &AbstractStunDisco::discoFinished, this, [&]() { finished = true; });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);

        AbstractStunDisco::Service::Ptr relay;
        bool sawStun = false;
        // Whatever lacks the Relay flag counts as STUN. With several relays the last one would be
        // used.
        for (const auto &s : std::as_const(services)) {
            if (s->flags & AbstractStunDisco::Service::Relay)
                relay = s;
            else
                sawStun = true;
        }
        QVERIFY(sawStun);
        QVERIFY(relay);
        QCOMPARE(relay->port, turn.port());
        QCOMPARE(relay->addresses.value(0), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(!relay->username.isEmpty());
        QVERIFY(!relay->password.isEmpty());
        // The announced password never shows in the XML console.
        QVERIFY(!console.isEmpty());
        // The check for a non-empty console comes first, since a search through nothing would pass
        // as well.
        QVERIFY(!console.contains(relay->password));

        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
        // The first request carries no credentials; its refusal supplies the realm and nonce that
        // the signed request must repeat.
        const stun::Message challenge = stun::exchange(socket, turn.port(), stun::allocate(stun::newTransaction()));
        QCOMPARE(challenge.type, stun::allocateError);
        // After two reserved bytes come the class and the number: 4 * 100 + 1 = 401.
        QCOMPARE(challenge.attribute(stun::attrErrorCode).mid(2, 2), QByteArray("\x04\x01", 2)); // 401
        const QByteArray realm = challenge.attribute(stun::attrRealm);
        const QByteArray nonce = challenge.attribute(stun::attrNonce);
        QCOMPARE(QString::fromUtf8(realm), turn.realm());

        const QByteArray user = relay->username.toUtf8();
        // The long-term key is MD5 over username:realm:password, so it can be computed only once
        // the challenge has named the realm.
        const QByteArray key = QCryptographicHash::hash(
            QByteArray(user + ':' + realm + ':' + relay->password.toUtf8()), QCryptographicHash::Md5);
        const stun::Message answer
            = stun::exchange(socket, turn.port(), stun::allocate(stun::newTransaction(), user, realm, nonce, key));
        // The log has to be dumped before the comparison, because a failing QCOMPARE leaves the
        // test at once.
        if (answer.type != stun::allocateSuccess)
            turn.dumpLog();
        QCOMPARE(answer.type, stun::allocateSuccess);

        // A wrong password is refused: the success above is owed to the announced credentials.
        const QByteArray badKey
            = QCryptographicHash::hash(QByteArray(user + ':' + realm + ":wrong"), QCryptographicHash::Md5);
        // The new transaction id keeps a late copy of the success from being taken for this
        // answer.
        const stun::Message refused
            = stun::exchange(socket, turn.port(), stun::allocate(stun::newTransaction(), user, realm, nonce, badKey));
        QCOMPARE(refused.type, stun::allocateError);
    }

    // An ICE agent takes the monitor over: it logs what the server announces, only while
    // debugging, and the monitor goes with the agent.
    void iceAgentLogsTheAnnouncedServicesAndOwnsTheMonitor()
    {
        ClientAccount alice(*server, server->account(QStringLiteral("alice")));
        QVERIFY(alice.loginWithResource(QStringLiteral("ice")));
        alice.client.rosterRequest();
        QTRY_VERIFY_WITH_TIMEOUT(alice.client.externalServiceDiscovery()->isSupported(), 5000);

        QStringList quietLines;
        {
            // This agent stays at its default debug level. The inner scope destroys it before the
            // second agent is created.
            Ice176 quiet;
            connect(&quiet, &Ice176::debugLine, this, [&](const QString &line) { quietLines << line; });
            AbstractStunDisco *monitor = alice.client.stunDiscoManager()->createMonitor();
            bool finished = false;
            connect(monitor, &AbstractStunDisco::discoFinished, this, [&]() { finished = true; });
            quiet.setStunDiscoverer(monitor);
            // Without waiting for the end, missing lines could just mean that nothing had been
            // found yet.
            QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        }
        QVERIFY2(quietLines.filter(QStringLiteral("found ")).isEmpty(), qPrintable(quietLines.join('\n')));

        auto agent = std::make_unique<Ice176>();
        // Set before the monitor is handed over, so that services found from then on are logged.
        agent->setDebugLevel(1);
        QStringList lines;
        connect(agent.get(), &Ice176::debugLine, this, [&](const QString &line) { lines << line; });
        QPointer<AbstractStunDisco> monitor = alice.client.stunDiscoManager()->createMonitor();
        bool finished = false;
        connect(monitor.data(), &AbstractStunDisco::discoFinished, this, [&]() { finished = true; });
        agent->setStunDiscoverer(monitor.data());
        // Ownership passes through the QObject parent, so the caller must not delete the monitor
        // afterwards.
        QCOMPARE(monitor->parent(), agent.get());
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        const QString turnLine = QStringLiteral("found TURN: %1:%2 udp insecure").arg(turn.host()).arg(turn.port());
        QVERIFY2(lines.contains(turnLine), qPrintable(lines.join('\n')));
        QVERIFY2(!lines.filter(QStringLiteral("found STUN: ")).isEmpty(), qPrintable(lines.join('\n')));
        // The child monitor is destroyed along with the agent, and the QPointer clears itself,
        // which makes the deletion visible.
        agent.reset();
        QVERIFY(monitor.isNull());
    }
};

KIVORA_TEST(ExternalServicesServerTest)
#include "tst_externalservices_server.moc"
