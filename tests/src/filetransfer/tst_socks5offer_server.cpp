/*
 * Sends a generated file from a real transfer window to a scripted Jingle client through a test
 * server, and checks both ends. The fixture is started once, while the peer is started on first
 * use and then kept for later rows. Each row logs in a fresh account, plants the peer's
 * capabilities, tells the peer which kind of candidate to use and only then clicks the offer. The
 * peer's report proves the bytes; the stanzas kept for the account are parsed afterwards to prove
 * which candidates were announced, and when.
 */
#include "capsmanager.h"
#include "capsregistry.h"
#include "capsspec.h"
#include "client.h"
#include "discoitem.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "multifiletransferdlg.h"
#include "multifiletransferitem.h"
#include "multifiletransfermodel.h"
#include "prosodyserver.h"
#include "s5bserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "tcpportreserver.h"
#include "testenvironment.h"
#include "testregistry.h"
#include "testwait.h"
#include "translationmanager.h"
#include "windowregistry.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QHostAddress>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

const QString socks5NS = QStringLiteral("urn:xmpp:jingle:transports:s5b:1");

// Stands in for the program's window maker and remembers each outgoing window it makes. The list
// holds QPointers, so a window that is deleted elsewhere turns null and cleanup() does not delete
// it twice.
class OutgoingWindows : public WindowRegistry::Maker {
public:
    QWidget *createFileTransferWindow(KivAccount *account, const XMPP::Jid &peer, const QStringList &paths) override
    {
        auto *window = new MultiFileTransferDlg(account, nullptr);
        window->initOutgoing(peer, paths);
        window->show();
        outgoing.append(window);
        return window;
    }
    QWidget *createIncomingFileTransferWindow(KivAccount *, IncomingTransfer *) override { return nullptr; }

    QList<QPointer<MultiFileTransferDlg>> outgoing;
};

// Returns null both when the dialog has no box of that name and when the box lacks the button.
QPushButton *offerButton(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

// The state of the window's one row, once it is done or failed.
int settledRowState(QWidget *dialog)
{
    // -1 stands for "not settled yet": no dialog, no list, a row count other than one, or a row
    // still under way. A caller can therefore poll for a value of at least 0.
    auto *view = dialog ? dialog->findChild<QAbstractItemView *>(QStringLiteral("listView")) : nullptr;
    if (!view || view->model()->rowCount() != 1)
        return -1;
    const int state = view->model()->index(0, 0).data(MultiFileTransferModel::StateRole).toInt();
    return state == int(MultiFileTransferItem::Done) || state == int(MultiFileTransferItem::Failed) ? state : -1;
}

// A SOCKS5 transport element the account sent: its "dstaddr" and its candidates' attributes.
struct SentSocks5Transport {
    QString dstaddr;
    QList<QMap<QString, QString>> candidates;
};

// The SOCKS5 transports of the Jingle requests the account sent with that action.
QList<SentSocks5Transport> sentSocks5Transports(const KivAccount *account, const QString &action)
{
    QList<SentSocks5Transport> found;
    for (const QString &text : KivoraTest::ringTexts(account, false)) {
        QDomDocument doc;
        // The second argument turns on namespace processing. Without it namespaceURI() would be
        // empty and the filter below would drop every transport.
        if (!doc.setContent(text, true))
            continue;
        // A stanza without a jingle child gives a null element, whose action reads as empty, so it
        // is skipped like one with another action.
        const QDomElement jingle = doc.documentElement().firstChildElement(QStringLiteral("jingle"));
        if (jingle.attribute(QStringLiteral("action")) != action)
            continue;
        for (QDomElement content = jingle.firstChildElement(QStringLiteral("content")); !content.isNull();
             content = content.nextSiblingElement(QStringLiteral("content"))) {
            const QDomElement transport = content.firstChildElement(QStringLiteral("transport"));
            if (transport.namespaceURI() != socks5NS)
                continue;
            // A transport without candidates is recorded too; the transport-info check at the end
            // depends on seeing those.
            SentSocks5Transport sent { transport.attribute(QStringLiteral("dstaddr")), {} };
            for (QDomElement c = transport.firstChildElement(QStringLiteral("candidate")); !c.isNull();
                 c = c.nextSiblingElement(QStringLiteral("candidate"))) {
                QMap<QString, QString> attributes;
                const QDomNamedNodeMap map = c.attributes();
                for (int i = 0; i < map.count(); ++i)
                    attributes.insert(map.item(i).nodeName(), map.item(i).nodeValue());
                // An attribute the candidate lacks later reads as an empty string from the map, so
                // a comparison with it fails instead of crashing.
                sent.candidates.append(attributes);
            }
            found.append(sent);
        }
    }
    return found;
}

} // namespace

// A file offered from the transfer window over the SOCKS5 transport, as a desktop client
// other than Kivora takes it: a slixmpp peer reads the offer, dials one of its candidates
// itself and checks the bytes against the offer's hash.
class Socks5OfferServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    OutgoingWindows windows;
    QTemporaryDir sendDir;
    std::unique_ptr<KivoraTest::ScriptedPeer> jinglePeer;
    // The listeners the program opens for direct candidates, made as its services make them.
    XMPP::TcpPortReserver portReserver;

    KivoraTest::ScriptedPeer *startJinglePeer()
    {
        // One peer serves all rows. It is stored only after a successful start, so after a failure
        // the next row tries again with a fresh user.
        if (jinglePeer)
            return jinglePeer.get();
        const KivoraTest::ProsodyServer::Account account
            = fixture.server()->account(fixture.freshUser(QStringLiteral("slixs5")));
        auto peer = std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server());
        if (!peer->start(
                account.jid() + QStringLiteral("/peer"), account.password, QString::fromUtf8(JINGLE_FILE_PEER_SCRIPT)))
            return nullptr;
        jinglePeer = std::move(peer);
        return jinglePeer.get();
    }

    // What the peer's client takes, as its presence would tell: files over SOCKS5 first,
    // in-band streams as the fallback.
    static void learnPeerCaps(KivAccount *account, const XMPP::Jid &peer)
    {
        XMPP::DiscoItem item;
        item.setNode(QStringLiteral("https://desktop.example.org"));
        item.setIdentities({ { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("Peer") } });
        item.setFeatures(XMPP::Features(
            QStringList { QStringLiteral("urn:xmpp:jingle:1"), QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5"),
                socks5NS, QStringLiteral("urn:xmpp:jingle:transports:ibb:1"), QStringLiteral("urn:xmpp:hashes:2"),
                QStringLiteral("urn:xmpp:hash-function-text-names:sha-256") }));
        // The spec carries a hash computed over the item, so identities and features must be
        // complete before this line.
        const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
        // The features are registered under the spec before the peer's JID is tied to it, so they
        // are already known when the account looks them up.
        XMPP::CapsRegistry::instance()->addEntry(spec, item);
        account->client()->capsManager()->updateCaps(peer, spec);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sendDir.isValid());
        TranslationManager::instance();
        // An empty string means the fixture started; otherwise the comparison prints the reason.
        QCOMPARE(fixture.start(), QString());
        // Registered once, because the reserver lives as long as the test object; init() only
        // lends its address to the environment for each case.
        portReserver.registerScope(QStringLiteral("s5b"), new XMPP::S5BServersProducer);
        // Nothing in this test puts the peer into the roster, and its answers must still reach the
        // account.
        KivOptions::instance()->setOption(QStringLiteral("options.messages.ignore-non-roster-contacts"), false);
    }
    void init()
    {
        fixture.newContactList();
        fixture.environment()->windows.setMaker(&windows);
        fixture.environment()->portReserver = &portReserver;
    }
    void cleanup()
    {
        // Windows go before the fixture ends the case, since they were built on an account of that
        // case. Deleting a null pointer does nothing, so windows already gone need no check.
        for (const QPointer<MultiFileTransferDlg> &window : std::as_const(windows.outgoing))
            delete window.data();
        windows.outgoing.clear();
        fixture.environment()->portReserver = nullptr;
        fixture.endCase();
    }
    // The peer was built on the fixture's server, so it is destroyed while the fixture still
    // exists.
    void cleanupTestCase() { jinglePeer.reset(); }

    void aFileOfferedOverSocks5ArrivesAtAnotherClient_data()
    {
        // The value goes to the peer as its instruction and must come back as "used" in its
        // report. It also names the file and seeds its bytes.
        QTest::addColumn<QString>("use");
        QTest::newRow("the receiver dials a direct candidate") << "direct";
        QTest::newRow("the receiver takes the sender's proxy") << "proxy";
    }

    // The session-initiate already carries every candidate of the sender, its own proxy's
    // among them, and no candidate follows in a transport-info; the receiver connects to
    // the one it chose and gets the file whole.
    void aFileOfferedOverSocks5ArrivesAtAnotherClient()
    {
        QFETCH(QString, use);
        KivoraTest::ScriptedPeer *peer = startJinglePeer();
        QVERIFY(peer);
        UserAccount record = fixture.record(fixture.freshUser(QStringLiteral("so")));
        // The proxy is set on the record before login, so the account has it from the start.
        record.bytestreamsProxy = XMPP::Jid(fixture.server()->proxyDomain());
        KivAccount *alice = fixture.loggedIn(record);
        QVERIFY(alice);
        learnPeerCaps(alice, XMPP::Jid(peer->jid()));
        QByteArray bytes(300000, Qt::Uninitialized);
        // The seed is the length of the word, 6 for "direct" and 5 for "proxy", so the rows differ
        // but each repeats the same bytes on every run.
        QRandomGenerator generator(use.size());
        for (char &c : bytes)
            c = char(generator.bounded(256));
        const QString name = QStringLiteral("kivora-socks5-%1.bin").arg(use);
        const QString path = sendDir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closing writes out what is still buffered, so the dialog finds all 300000 bytes at the
        // path.
        file.close();
        // The peer must know what to expect before the offer goes out, or the session-initiate
        // could reach it first.
        QVERIFY(peer->call(QStringLiteral("expect"),
            { { QStringLiteral("reason"), QStringLiteral("success") }, { QStringLiteral("socks5"), use } }));

        auto *dialog = new MultiFileTransferDlg(alice, nullptr);
        // Listed before the first check that can return early, so cleanup() deletes the dialog on
        // failure as well.
        windows.outgoing.append(dialog);
        dialog->initOutgoing(XMPP::Jid(peer->jid()), { path });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseClick(offerButton(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
        // Waits up to a minute for the peer's own account of the transfer: problems, candidate
        // used, size and hash.
        const std::optional<QJsonObject> received = peer->waitForEvent(QStringLiteral("received"), 60000);
        QVERIFY(received);
        QStringList problems;
        for (const QJsonValue &problem : received->value(QStringLiteral("problems")).toArray())
            problems.append(problem.toString());
        // Checked before the values, so that a failure shows the peer's own words rather than a
        // bare mismatch.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QCOMPARE(received->value(QStringLiteral("used")).toString(), use);
        QCOMPARE(received->value(QStringLiteral("size")).toInt(), bytes.size());
        QCOMPARE(received->value(QStringLiteral("sha256")).toString().toLatin1(),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        // The peer's report can arrive before the sender's row has settled, hence a second wait.
        // Done and Failed both end it, so a failed transfer shows in the comparison below without
        // using up the 20 seconds.
        QVERIFY2(KivoraTest::waitUntil([dialog] { return settledRowState(dialog) >= 0; }, 20000),
            qPrintable(QString::number(settledRowState(dialog))));
        QCOMPARE(settledRowState(dialog), int(MultiFileTransferItem::Done));
        // The picture is named after the row, so the second row does not overwrite the first.
        dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransferdlg-socks5-%1.png").arg(use));

        // In what the program sent: one offer with the direct and the proxy candidates, the
        // proxy's with the address it gave; afterwards only the outcome.
        const QList<SentSocks5Transport> offers = sentSocks5Transports(alice, QStringLiteral("session-initiate"));
        // Exactly one offer must be there before first() is used below.
        QCOMPARE(offers.size(), 1);
        bool direct = false;
        bool proxy = false;
        for (const QMap<QString, QString> &c : offers.first().candidates) {
            if (c.value(QStringLiteral("type")) == QLatin1String("proxy")) {
                proxy = true;
                QCOMPARE(c.value(QStringLiteral("jid")), fixture.server()->proxyDomain());
                QCOMPARE(c.value(QStringLiteral("port")), QString::number(fixture.server()->proxy65Port()));
            } else {
                // One candidate with a host other than loopback is enough. A loopback candidate
                // does not fail the test, but it does not count as direct either.
                direct |= !QHostAddress(c.value(QStringLiteral("host"))).isLoopback();
            }
        }
        QVERIFY(proxy);
        QVERIFY(direct);
        // Forty lowercase hex digits are the length of a SHA-1 digest, which the SOCKS5 bytestream
        // standard uses as the destination address.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(offers.first().dstaddr).hasMatch());
        const QList<SentSocks5Transport> infos = sentSocks5Transports(alice, QStringLiteral("transport-info"));
        // Without this check an empty list would let the loop below pass with nothing examined.
        QVERIFY(!infos.isEmpty());
        for (const SentSocks5Transport &info : infos)
            QVERIFY(info.candidates.isEmpty());
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so its generated .moc has to be included at
// the end.
KIVORA_TEST(Socks5OfferServerTest)
#include "tst_socks5offer_server.moc"
