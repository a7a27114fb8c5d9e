/*
 * Runs the card store against a real prosody that this test starts, with Alice as the store's
 * account, Bob as another client run from a Python script, and a component domain called crowd
 * whose answers the test writes by hand. Publishing is checked from three sides: the stanza Alice
 * sent, what the store keeps, and what Bob or a new fetch reads back. Fetching is checked by the
 * requests that went out and by the card that memory and file hold afterwards. The session records
 * its outgoing stanzas and the component the requests it receives, so tests note a count before
 * they act and look at what came after it. Server, session, peer and store are shared by all
 * tests, and cards published by one are still there for the next.
 */
#include "testregistry.h"

#include "clientaccount.h"
#include "externalcomponent.h"
#include "pepmanager.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverinfomanager.h"
#include "testdatadir.h"
#include "testwait.h"
#include "vcard.h"
#include "vcardfactory.h"
#include "vcardfactory_p.h"
#include "vcardrequest.h"
#include "vcardsession.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <memory>

using KivoraTest::ExternalComponent;
using KivoraTest::ProsodyServer;
using KivoraTest::ScriptedPeer;

namespace {

// Used to build cards and to check stanzas. The scripted answers further down spell the namespaces
// out, so they do not depend on these constants.
const QString vcard4NS = QStringLiteral("urn:ietf:params:xml:ns:vcard-4.0");
const QString pubsubNS = QStringLiteral("http://jabber.org/protocol/pubsub");

// What the other client does here: sets its vcard-temp card, asks for presence and reads
// personal-eventing items.
const char peerScript[] = R"(
import base64
xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0054")
xmpp.register_plugin("xep_0060")
PUBSUB = "{http://jabber.org/protocol/pubsub}"

@peer.command("set_vcard")
async def set_vcard(args):
    vcard = xmpp["xep_0054"].make_vcard()
    vcard["FN"] = args["fn"]
    vcard["N"]["GIVEN"] = args["given"]
    vcard["N"]["FAMILY"] = args["family"]
    vcard["NICKNAME"] = args["nickname"]
    vcard["EMAIL"]["USERID"] = args["email"]
    vcard["EMAIL"]["INTERNET"] = True
    vcard["TEL"]["NUMBER"] = args["phone"]
    vcard["TEL"]["VOICE"] = True
    vcard["PHOTO"]["TYPE"] = "image/png"
    vcard["PHOTO"]["BINVAL"] = base64.b64decode(args["photo"])
    await xmpp["xep_0054"].publish_vcard(vcard)
    return {}

@peer.command("subscribe")
def subscribe(args):
    xmpp.send_presence(pto=args["jid"], ptype="subscribe")
    return {}

xmpp.add_event_handler("presence_subscribed", lambda p: peer.emit("subscribed", {"from": p["from"].bare}))

@peer.command("get_item")
async def get_item(args):
    result = await xmpp["xep_0060"].get_item(args["jid"], args["node"], args["id"])
    items = result.xml.find(PUBSUB + "pubsub/" + PUBSUB + "items")
    return [ET.tostring(payload, encoding="unicode") for item in items for payload in item]
)";

// A properly encoded image of 4 by 3 pixels, small enough to travel inside a stanza as base64.
QByteArray pngImage()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The card as our writer puts it, for comparing what came back with what went out.
QString cardXml(const XMPP::VCard4 &card)
{
    QDomDocument doc;
    doc.appendChild(card.toXmlElement(doc));
    // An indent of -1 adds no whitespace at all, so two texts are equal only if elements, order
    // and content are.
    return doc.toString(-1);
}

// Takes the properties without the surrounding element. Malformed XML gives a null card, so tests
// check the result before they use it; otherwise a slip in a data row would end up as a comparison
// of two empty cards.
XMPP::VCard4 cardFromXml(const QString &properties)
{
    QDomDocument doc;
    // The true turns on namespace processing, so that the elements carry the vCard namespace and
    // not just a prefix and a name.
    if (!doc.setContent(QStringLiteral("<vcard xmlns='%1'>%2</vcard>").arg(vcard4NS, properties), true))
        return XMPP::VCard4();
    return XMPP::VCard4(doc.documentElement());
}

// An account as the store sees it: a logged-in client of the private prosody with its
// personal-eventing manager, which grants every subscription request and keeps what it
// sends.
class ClientSession : public QObject, public VCardSession {
public:
    ClientSession(const ProsodyServer &server, const QString &user)
        : account(server, server.account(user).password)
        , own(server.account(user).jid())
    {
        // A QDomElement is only a handle to a shared node. The deep clone keeps the stanza as it
        // was at this moment, whatever happens to the original later.
        QObject::connect(&account.client, &XMPP::Client::stanzaElementOutgoing, this,
            [this](QDomElement &e) { sent.append(e.cloneNode(true).toElement()); });
        // Grants requests to subscribe and ignores the other types, so Bob gets access without a
        // step in the test.
        QObject::connect(&account.client, &XMPP::Client::subscription, this,
            [this](const XMPP::Jid &jid, const QString &type, const QString &) {
                if (type == QLatin1String("subscribe"))
                    account.client.sendSubscription(jid, QStringLiteral("subscribed"));
            });
    }

    // The order matters: stream, roster, presence, then the eventing manager. The result is false
    // as soon as one of the steps fails or takes too long.
    bool login()
    {
        if (!account.login(own.withResource(QStringLiteral("desk"))))
            return false;
        // The spy has to exist before the request is made, or a quick answer could be missed.
        QSignalSpy roster(&account.client, &XMPP::Client::rosterRequestFinished);
        account.client.rosterRequest();
        if (!roster.wait(5000))
            return false;
        // Available, so that subscription requests reach it.
        account.client.setPresence(XMPP::Status(XMPP::Status::Online));
        // Until this point pepManager gives null, so the session is of use to the store only after
        // login has returned true.
        pep = std::make_unique<PEPManager>(&account.client, account.client.serverInfoManager());
        // Support for personal eventing is learned from the server after login. Without this wait
        // a test could ask for the vCard 4 node before the client knows that the server offers it.
        return KivoraTest::waitUntil([this] { return account.client.serverInfoManager()->hasPEP(); });
    }

    // The interface asks for a changeable client from a const method, hence the cast. The account
    // itself is a plain member and not const.
    XMPP::Client *client() const override { return const_cast<XMPP::Client *>(&account.client); }
    PEPManager *pepManager() const override { return pep.get(); }
    bool isConnected() const override { return account.stream->isActive(); }
    const XMPP::Jid &jid() const override { return own; }
    QObject *sessionObject() override { return this; }

    // Gives a null element if no such stanza went out. Its attributes and children are empty, so
    // the comparisons in the tests fail without further checks.
    QDomElement sentWithId(const QString &id) const
    {
        for (const QDomElement &e : sent) {
            if (e.attribute(QStringLiteral("id")) == id)
                return e;
        }
        return QDomElement();
    }
    // The requests sent since the mark, as "<to> <first child's name>".
    QStringList requestsSince(int mark) const
    {
        // Only iq stanzas of type get are listed; presence and the sets that publish something are
        // passed over. The mark is the size of the list taken earlier, so the stanza at that index
        // is the first new one.
        QStringList requests;
        for (int i = mark; i < sent.size(); ++i) {
            const QDomElement &e = sent.at(i);
            if (e.tagName() == QLatin1String("iq") && e.attribute(QStringLiteral("type")) == QLatin1String("get"))
                requests.append(e.attribute(QStringLiteral("to")) + QLatin1Char(' ') + e.firstChildElement().tagName());
        }
        return requests;
    }

    // Declared before the manager and therefore destroyed after it, as the manager was given a
    // pointer to this account's client.
    ClientAccount account;
    XMPP::Jid own;
    std::unique_ptr<PEPManager> pep;
    QList<QDomElement> sent;
};

} // namespace

// The store fetching and publishing cards through a real server: prosody for the user's
// own account and another client (slixmpp), and a scripted remote domain for the
// answers prosody never gives.
class VCardStoreServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Stands before the component, the session and the peer, so it is destroyed after them and
    // they never outlive their server.
    ProsodyServer server { { "alice", "bob" } };
    std::unique_ptr<ExternalComponent> crowd;
    std::unique_ptr<ClientSession> alice;
    std::unique_ptr<ScriptedPeer> bob;

    // The last of the members, so the first to be destroyed, while the server and the account are
    // still there.
    VCardFactory cards;
    VCardFactory *store() { return &cards; }
    XMPP::Jid bobJid() const { return XMPP::Jid(server.account(QStringLiteral("bob")).jid()); }

    // Waits for the store to announce a card of the JID.
    static bool waitForCard(QSignalSpy &changed, const XMPP::Jid &jid)
    {
        // Goes through everything the spy holds, so a signal that arrived before the call counts
        // too. A test that wants only later signals has to create its spy later.
        return KivoraTest::waitUntil([&] {
            for (const QList<QVariant> &signal : std::as_const(changed)) {
                if (signal.at(0).value<XMPP::Jid>().compare(jid))
                    return true;
            }
            return false;
        });
    }

    // The next request the remote domain received after the mark.
    const ExternalComponent::Iq *crowdRequest(int index)
    {
        // The index counts all requests since the component connected. A test notes the size first
        // and adds its step: with 7 requests seen, its own are 7, 8 and so on. The result is null
        // if nothing comes in time, and it points into the component's list, so it should be used
        // before the next request is awaited.
        if (!KivoraTest::waitUntil([&] { return crowd->iqs().size() > index; }))
            return nullptr;
        return &crowd->iqs().at(index);
    }

    void crowdAnswers(const ExternalComponent::Iq &iq, const QString &answer)
    {
        // An answer is written as type, colon, payload: "error:<error .../>" becomes an iq of type
        // error around that element. Only the first colon splits, as the namespaces in the payload
        // contain more of them.
        const int colon = int(answer.indexOf(QLatin1Char(':')));
        // Sender and receiver are the request's, swapped, and the id is kept; this is how the
        // client matches the answer to its request. All five texts go into one arg call, so a
        // percent sign in the payload is not taken for a place to fill.
        crowd->send(QStringLiteral("<iq type='%1' id='%2' from='%3' to='%4'>%5</iq>")
                        .arg(answer.left(colon), iq.id, iq.to, iq.from, answer.mid(colon + 1))
                        .toUtf8());
    }

private slots:
    void initTestCase()
    {
        ProgramInfo::setActiveProfileName(QStringLiteral("cards"));
        // Added before the start, so that the server already knows the component when it connects
        // below.
        server.addExternalComponent(QStringLiteral("crowd"), QStringLiteral("crowd-secret"));
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        crowd = std::make_unique<ExternalComponent>(server, QStringLiteral("crowd"), QStringLiteral("crowd-secret"));
        QVERIFY2(crowd->open(&error), qPrintable(error));
        alice = std::make_unique<ClientSession>(server, QStringLiteral("alice"));
        // Must succeed before the other tests run, as they use the session's manager and its
        // connection.
        QVERIFY(alice->login());
        bob = std::make_unique<ScriptedPeer>(server);
        // Bob logs in with a resource of his own. The script runs inside that client and offers
        // the commands that the tests call by name.
        QVERIFY(bob->start(bobJid().full() + QStringLiteral("/peer"), server.account(QStringLiteral("bob")).password,
            QString::fromUtf8(peerScript)));
        // A fetch waits for the loader's tick, so a short interval keeps the many fetches below
        // quick.
        VCardFactoryTestAccess::loader(store())->setInterval(20);
    }

    void cleanupTestCase()
    {
        // Peer, session and component leave while the server is still running; the server itself
        // goes with the test object.
        bob.reset();
        alice.reset();
        crowd.reset();
    }

    // Through vcard-temp the own card goes without an address (or to the one given) and
    // is stored once the server took it.
    void theOwnCardIsPublishedThroughVCardTemp_data()
    {
        QTest::addColumn<bool>("addressed");
        QTest::newRow("no address") << false;
        QTest::newRow("to the own JID") << true;
    }

    void theOwnCardIsPublishedThroughVCardTemp()
    {
        QFETCH(bool, addressed);
        const XMPP::Jid own = alice->own;
        XMPP::VCard4 card;
        // The row's name is part of the card, so the second row cannot pass on the file that the
        // first one left.
        const QString name = QStringLiteral("Alice %1").arg(QString::fromLatin1(QTest::currentDataTag()));
        card.setFullName({ { {}, name } });
        card.addNickName({ QStringLiteral("ally") });
        QSignalSpy changed(store(), &VCardFactory::vcardChanged);

        // A null JID stands for no address at all; the stanza then lacks the "to" attribute, which
        // is what the first row checks.
        XMPP::Task *task
            = store()->publishVCard(alice.get(), card, addressed ? own : XMPP::Jid(), VCardFactory::ForceVCardTemp);
        QVERIFY(task);
        // The request has already gone out when publishVCard returns, so it can be looked up by
        // the task's id without waiting.
        const QDomElement iq = alice->sentWithId(task->id());
        QCOMPARE(iq.attribute(QStringLiteral("type")), QStringLiteral("set"));
        QCOMPARE(iq.hasAttribute(QStringLiteral("to")), addressed);
        QCOMPARE(iq.firstChildElement(QStringLiteral("vCard")).namespaceURI(), QStringLiteral("vcard-temp"));
        QCOMPARE(iq.firstChildElement(QStringLiteral("vCard")).firstChildElement(QStringLiteral("FN")).text(), name);

        // The card is stored only when the server has accepted it, hence the wait. Checking the
        // cache straight after the call would be too early.
        QVERIFY(waitForCard(changed, own));
        QCOMPARE(changed.size(), 1);
        // The flags given for publishing come back in the signal.
        QCOMPARE(changed.at(0).at(1).value<VCardFactory::Flags>(), VCardFactory::Flags(VCardFactory::ForceVCardTemp));
        QVERIFY(QFile::exists(store()->cacheFileName(own)));
        // From the file this time, which shows that the card was written and not merely held in
        // memory.
        VCardFactoryTestAccess::forgetMemory(store());
        QCOMPARE(XMPP::preferredOf(store()->cachedVCard(own).fullName()).value, name);
    }

    // Without the flag the card is item "current" of the own vCard 4 node, which a
    // subscribed contact reads back field for field; nothing is stored on this path.
    void theOwnCardIsPublishedOnTheVCard4Node()
    {
        // Bob asks and Alice's session grants it by itself. The event has to arrive before he
        // reads the node, as he is to read it as a subscribed contact.
        QVERIFY(bob->call(QStringLiteral("subscribe"), { { QStringLiteral("jid"), alice->own.bare() } }));
        QVERIFY(bob->waitForEvent(QStringLiteral("subscribed")));

        const XMPP::VCard4 card = cardFromXml(QStringLiteral(
            "<fn><text>Alice Example</text></fn><nickname><text>ally</text></nickname>"
            "<email><parameters><type><text>work</text></type></parameters><text>alice@example.org</text></email>"
            "<tel><uri>tel:+1-555-0100</uri></tel><note><text>Kivora</text></note>"));
        // An empty card here would mean that the XML above did not parse, and the comparison at
        // the end would prove nothing.
        QVERIFY(!card.isEmpty());
        QSignalSpy changed(store(), &VCardFactory::vcardChanged);
        // Success on this path is reported by the eventing manager. The store's own signal must
        // stay silent, as checked at the end.
        QSignalSpy published(alice->pep.get(), &PEPManager::publish_success);

        XMPP::Task *task = store()->publishVCard(alice.get(), card, XMPP::Jid(), {});
        QVERIFY(task);
        const QDomElement pubsub = alice->sentWithId(task->id()).firstChildElement(QStringLiteral("pubsub"));
        QCOMPARE(pubsub.namespaceURI(), pubsubNS);
        // The request does not ask for any settings of the node, so access to it stays as the
        // server has it.
        QVERIFY(pubsub.firstChildElement(QStringLiteral("publish-options")).isNull());
        const QDomElement publish = pubsub.firstChildElement(QStringLiteral("publish"));
        QCOMPARE(publish.attribute(QStringLiteral("node")), QStringLiteral("urn:xmpp:vcard4"));
        QCOMPARE(publish.firstChildElement(QStringLiteral("item")).attribute(QStringLiteral("id")),
            QStringLiteral("current"));
        QVERIFY(published.wait());

        // Bob's script returns the payloads of the item as a list of XML texts. One entry means
        // that the item held a single card.
        const auto items = bob->call(QStringLiteral("get_item"),
            { { QStringLiteral("jid"), alice->own.bare() },
                { QStringLiteral("node"), QStringLiteral("urn:xmpp:vcard4") },
                { QStringLiteral("id"), QStringLiteral("current") } });
        QVERIFY(items);
        QCOMPARE(items->toArray().size(), 1);
        QDomDocument doc;
        QVERIFY(doc.setContent(items->toArray().at(0).toString(), true));
        // Both sides pass through the same writer, so differences in prefixes or spacing between
        // the clients do not matter, only the properties do.
        QCOMPARE(cardXml(XMPP::VCard4(doc.documentElement())), cardXml(card));
        QVERIFY(changed.isEmpty());
    }

    // Every kind of property comes back from the node as it went out.
    void aCardComesBackFromTheVCard4NodeAsPublished_data()
    {
        QTest::addColumn<QString>("properties");
        // The second name has a language and the structured name an empty suffix, so parameters
        // and empty parts have to survive as well.
        QTest::newRow("names") << QStringLiteral(
            "<fn><text>Ann Lee</text></fn><fn><parameters><language><language-tag>de</language-tag></language>"
            "</parameters><text>Ann Li</text></fn><n><surname>Lee</surname><given>Ann</given><additional>B</additional>"
            "<prefix>Dr.</prefix><suffix/></n><nickname><text>annie</text><text>al</text></nickname>");
        // One value is a real date and the other free text; both forms are allowed for such a
        // property and have to stay what they were.
        QTest::newRow("dates") << QStringLiteral(
            "<bday><date>1985-04-12</date></bday><anniversary><text>spring</text></anniversary>");
        QTest::newRow("addresses") << QStringLiteral(
            "<adr><parameters><type><text>work</text></type><pref><integer>1</integer></pref></parameters>"
            "<pobox/><ext/><street>1 Main St</street><locality>Springfield</locality><region/><code>12345</code>"
            "<country>Kivoria</country></adr>");
        // Each property occurs twice, once with parameters and once without. The number is given
        // as a URI in one case and as plain text in the other.
        QTest::newRow("phones and mail") << QStringLiteral(
            "<tel><parameters><type><text>cell</text></type></parameters><uri>tel:+1-555-0100</uri></tel>"
            "<tel><text>555 0101</text></tel><email><parameters><pref><integer>2</integer></pref></parameters>"
            "<text>ann@example.org</text></email><email><text>ann@example.net</text></email>");
        // The image lies inside the card as a data URI, whereas the next row only links to one.
        QTest::newRow("photo as data") << QStringLiteral("<photo><uri>data:image/png;base64,%1</uri></photo>")
                                              .arg(QString::fromLatin1(pngImage().toBase64()));
        QTest::newRow("photo as link") << QStringLiteral(
            "<photo><uri>https://example.org/ann.png</uri></photo><url><uri>https://example.org/</uri>"
            "</url><impp><uri>xmpp:ann@example.org</uri></impp>");
        QTest::newRow("work") << QStringLiteral(
            "<org><text>Kivora</text><text>Cards</text></org><title><text>Keeper</text></title>"
            "<role><text>Maintainer</text></role><note><text>Keeps the cards.</text></note>"
            "<categories><text>friends</text><text>work</text></categories>");
        QTest::newRow("place and time") << QStringLiteral(
            "<tz><text>Europe/Berlin</text></tz><geo><uri>geo:52.52,13.40</uri></geo>"
            "<lang><parameters><pref><integer>1</integer></pref></parameters><language-tag>en</language-tag></lang>");
    }

    void aCardComesBackFromTheVCard4NodeAsPublished()
    {
        QFETCH(QString, properties);
        const XMPP::VCard4 card = cardFromXml(properties);
        QVERIFY(!card.isEmpty());
        QSignalSpy published(alice->pep.get(), &PEPManager::publish_success);
        QVERIFY(store()->publishVCard(alice.get(), card, XMPP::Jid(), {}));
        // Each row writes to the same item. Reading before the server has confirmed the write
        // could bring back the card of the row before.
        QVERIFY(published.wait());

        // Taken after publishing, so that only the stanzas of the fetch are counted.
        const int mark = int(alice->sent.size());
        VCardRequest *request = store()->requestVCard(alice.get(), alice->own);
        // Not too late, although the request exists already: it waits for the loader's next tick,
        // which needs the event loop.
        QSignalSpy finished(request, &VCardRequest::finished);
        QVERIFY(finished.wait());
        QVERIFY(request->succeeded());
        // Exactly one query. The node had the card, so vcard-temp must not be asked as well.
        QCOMPARE(alice->requestsSince(mark), QStringList { alice->own.bare() + QStringLiteral(" pubsub") });
        QCOMPARE(cardXml(request->resultVCard()), cardXml(card));
        // Unlike publishing on the node, fetching from it stores the card.
        QCOMPARE(cardXml(store()->cachedVCard(alice->own)), cardXml(card));
    }

    // Another client's vcard-temp card, converted by the server into the vCard 4 node,
    // converts back to what that client set. The server keeps the photo apart from the
    // node (as an avatar), so the photo comes through vcard-temp.
    void anotherClientsVCardTempCardReadsBackFromTheNode()
    {
        const QByteArray png = pngImage();
        QVERIFY(bob->call(QStringLiteral("set_vcard"),
            { { QStringLiteral("fn"), QStringLiteral("Bob Builder") },
                { QStringLiteral("given"), QStringLiteral("Bob") },
                { QStringLiteral("family"), QStringLiteral("Builder") },
                { QStringLiteral("nickname"), QStringLiteral("bobby") },
                { QStringLiteral("email"), QStringLiteral("bob@example.org") },
                { QStringLiteral("phone"), QStringLiteral("+1-555-0199") },
                { QStringLiteral("photo"), QString::fromLatin1(png.toBase64()) } }));

        int mark = int(alice->sent.size());
        VCardRequest *request = store()->requestVCard(alice.get(), bobJid());
        QSignalSpy finished(request, &VCardRequest::finished);
        QVERIFY(finished.wait());
        QVERIFY(request->succeeded());
        // The node alone answered this request; the photo is not looked for at this point.
        QCOMPARE(alice->requestsSince(mark), QStringList { bobJid().bare() + QStringLiteral(" pubsub") });
        // Converted back to the old format, since that is the form in which Bob's client set the
        // fields.
        const XMPP::VCard converted = request->resultVCard().toVCard();
        QCOMPARE(converted.fullName(), QStringLiteral("Bob Builder"));
        QCOMPARE(converted.givenName(), QStringLiteral("Bob"));
        QCOMPARE(converted.familyName(), QStringLiteral("Builder"));
        QCOMPARE(converted.nickName(), QStringLiteral("bobby"));
        QCOMPARE(converted.emails().value(0).userId, QStringLiteral("bob@example.org"));
        QCOMPARE(converted.phones().value(0).number, QStringLiteral("+1-555-0199"));

        mark = int(alice->sent.size());
        // Asks again although the card has just been cached: requestVCard fetches and does not
        // answer from the cache. The flag makes it skip the node.
        request = store()->requestVCard(alice.get(), bobJid(), VCardFactory::ForceVCardTemp);
        QSignalSpy finishedAgain(request, &VCardRequest::finished);
        QVERIFY(finishedAgain.wait());
        // Same address as before, other child element, and still a single query.
        QCOMPARE(alice->requestsSince(mark), QStringList { bobJid().bare() + QStringLiteral(" vCard") });
        const XMPP::VCard4::UriOrDataProperties photos = store()->cachedVCard(bobJid()).photo();
        // The fetched card has replaced the one from the node, so the photo is now in the cache,
        // with its type and the very bytes that Bob sent.
        QCOMPARE(photos.size(), 1);
        QCOMPARE(photos.at(0).value.mediaType, QStringLiteral("image/png"));
        QCOMPARE(photos.at(0).value.data, png);
        QCOMPARE(request->resultVCard().toVCard().photo(), png);
    }

    // How a fetch ends, step by step, as a remote domain answers it: the vCard 4 node
    // first, vcard-temp when the node has no card.
    void aFetchFollowsTheAnswers_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<int>("flags");
        // One entry per expected request: the child element it must have, a space, then the answer
        // for crowdAnswers. "pubsub error:<error .../>" expects a node query and refuses it. The
        // number of entries is also the number of requests allowed.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("succeeded");

        const QString notFound = QStringLiteral(
            "error:<error type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>");
        const QString item = QStringLiteral(
            "result:<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='urn:xmpp:vcard4'>"
            "<item id='current'><vcard xmlns='urn:ietf:params:xml:ns:vcard-4.0'><fn><text>%1</text></fn></vcard>"
            "</item></items></pubsub>");
        // The node exists but holds nothing. This is a successful answer, yet it has to lead on to
        // vcard-temp just as item-not-found does.
        const QString noItems = QStringLiteral(
            "result:<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='urn:xmpp:vcard4'/></pubsub>");
        const QString tempCard = QStringLiteral("result:<vCard xmlns='vcard-temp'><FN>%1</FN></vCard>");
        const QString member = QStringLiteral("member@crowd.localhost");
        // "stored": the name of the stored card, "-" for a null card, empty for nothing stored.
        QTest::newRow("card on the node")
            << member << 0 << QStringList { QStringLiteral("pubsub ") + item.arg("Node Card") }
            << QStringLiteral("Node Card") << true;
        QTest::newRow("no node, vcard-temp card") << member << 0
                                                  << QStringList { QStringLiteral("pubsub ") + notFound,
                                                         QStringLiteral("vCard ") + tempCard.arg("Temp Card") }
                                                  << QStringLiteral("Temp Card") << true;
        QTest::newRow("empty node, vcard-temp card")
            << member << 0
            << QStringList { QStringLiteral("pubsub ") + noItems, QStringLiteral("vCard ") + tempCard.arg("Temp Card") }
            << QStringLiteral("Temp Card") << true;
        // Both places say clearly that there is no card. That is a result and not a failure, so
        // the request succeeds and the old card is deleted.
        QTest::newRow("no card anywhere")
            << member << 0 << QStringList { QStringLiteral("pubsub ") + notFound, QStringLiteral("vCard ") + notFound }
            << QStringLiteral("-") << true;
        // A refusal does not tell whether there is a card. The fetch ends there without trying
        // vcard-temp, and the old card is kept.
        QTest::newRow("node forbidden") << member << 0
                                        << QStringList { QStringLiteral(
                                               "pubsub error:<error type='auth'><forbidden "
                                               "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>") }
                                        << QString() << false;
        // Only item-not-found counts as having no card. Any doubt about vcard-temp, such as an
        // unavailable service, fails the request and keeps the old card.
        QTest::newRow("vcard-temp unavailable")
            << member << 0
            << QStringList { QStringLiteral("pubsub ") + notFound,
                   QStringLiteral("vCard error:<error type='cancel'><service-unavailable "
                                  "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>") }
            << QString() << false;
        QTest::newRow("forced vcard-temp") << member << int(VCardFactory::ForceVCardTemp)
                                           << QStringList { QStringLiteral("vCard ") + tempCard.arg("Temp Card") }
                                           << QStringLiteral("Temp Card") << true;
        // The Room flag alone leads straight to vcard-temp, without ForceVCardTemp and without a
        // query to the node.
        QTest::newRow("room") << QStringLiteral("room@crowd.localhost") << int(VCardFactory::Room)
                              << QStringList { QStringLiteral("vCard ") + tempCard.arg("Room Card") }
                              << QStringLiteral("Room Card") << true;
        // An occupant is also asked through vcard-temp only, and at the full JID, as the nick is
        // the resource.
        QTest::newRow("occupant") << QStringLiteral("room@crowd.localhost/Ann") << int(VCardFactory::Occupant)
                                  << QStringList { QStringLiteral("vCard ") + tempCard.arg("Ann") }
                                  << QStringLiteral("Ann") << true;
    }

    void aFetchFollowsTheAnswers()
    {
        QFETCH(QString, jid);
        QFETCH(int, flags);
        QFETCH(QStringList, answers);
        QFETCH(QString, stored);
        QFETCH(bool, succeeded);
        const XMPP::Jid target(jid);
        const bool occupant = flags & VCardFactory::Occupant;
        // An older card, to see whether it is replaced, deleted or kept.
        store()->storeVCard(target, cardFromXml(QStringLiteral("<fn><text>Old</text></fn>")),
            VCardFactory::Flags(flags) | VCardFactory::Silent);
        // Occupant cards have no file. The empty name then stands for a file that does not exist,
        // so the same checks serve both cases.
        const QString file = occupant ? QString() : store()->cacheFileName(target);
        QCOMPARE(QFile::exists(file), !occupant);

        QSignalSpy changed(store(), &VCardFactory::vcardChanged);
        // Requests of earlier rows are still in the component's list, so this row's own start at
        // this index.
        const int first = int(crowd->iqs().size());
        VCardRequest *request = store()->requestVCard(alice.get(), target, VCardFactory::Flags(flags));
        QSignalSpy finished(request, &VCardRequest::finished);
        for (int i = 0; i < answers.size(); ++i) {
            const ExternalComponent::Iq *iq = crowdRequest(first + i);
            QVERIFY(iq);
            // Cut at the first space only, since the payload has spaces of its own. "vCard
            // result:<vCard ...>" gives "vCard" and the rest.
            const int space = int(answers.at(i).indexOf(QLatin1Char(' ')));
            QCOMPARE(iq->child, answers.at(i).left(space));
            QCOMPARE(iq->type, QStringLiteral("get"));
            QCOMPARE(iq->to, iq->child == QLatin1String("pubsub") ? target.bare() : target.full());
            // The next request is sent only after this answer, so the steps have to be played one
            // after the other.
            crowdAnswers(*iq, answers.at(i).mid(space + 1));
        }
        QVERIFY(finished.wait());
        // No request beyond the listed ones, so a fetch that went on after a final answer would be
        // noticed here.
        QCOMPARE(crowd->iqs().size(), first + answers.size());
        QCOMPARE(request->succeeded(), succeeded);
        // An error text is there exactly when the request failed.
        QCOMPARE(request->errorText().isEmpty(), succeeded);

        const XMPP::VCard4 cached = store()->cachedVCard(target, VCardFactory::Flags(flags));
        // Nothing stored: no signal, and the old card is still there in memory and, except for an
        // occupant, on disk.
        if (stored.isEmpty()) {
            QVERIFY(changed.isEmpty());
            QCOMPARE(XMPP::preferredOf(cached.fullName()).value, QStringLiteral("Old"));
            QCOMPARE(QFile::exists(file), !occupant);
            return;
        }
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<XMPP::Jid>().full(), target.full());
        // A null card was stored in place of the old one: the change is announced and the file is
        // gone.
        if (stored == QLatin1String("-")) {
            QVERIFY(cached.isNull());
            QVERIFY(!QFile::exists(file));
            return;
        }
        QCOMPARE(XMPP::preferredOf(cached.fullName()).value, stored);
        QCOMPARE(QFile::exists(file), !occupant);
    }

    // A photo announced while the card is on its way is fetched by itself: the card on
    // its way comes from the vCard 4 node, which keeps no photo.
    void aPhotoAnnouncedDuringAFetchIsFetchedByItself()
    {
        // A JID that the rows above do not use, so no card of it is cached and the announced hash
        // has nothing to match.
        const XMPP::Jid painter(QStringLiteral("painter@crowd.localhost"));
        const QByteArray png = pngImage();
        const int first = int(crowd->iqs().size());
        VCardRequest *request = store()->requestVCard(alice.get(), painter);
        QSignalSpy finished(request, &VCardRequest::finished);
        // Waiting for this request makes sure that the fetch has begun. Before that the photo
        // check would merely find the request still in the queue and join it.
        const ExternalComponent::Iq *node = crowdRequest(first);
        QVERIFY(node);
        QCOMPARE(node->child, QStringLiteral("pubsub"));
        // The painter's presence names the new photo before the node answers.
        store()->checkPhotoHash(alice.get(), painter, {}, QCryptographicHash::hash(png, QCryptographicHash::Sha1));
        crowdAnswers(*node,
            QStringLiteral("result:<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='urn:xmpp:vcard4'>"
                           "<item id='current'><vcard xmlns='urn:ietf:params:xml:ns:vcard-4.0'><fn><text>Painter"
                           "</text></fn></vcard></item></items></pubsub>"));
        QVERIFY(finished.wait());
        // The first fetch is complete and has stored its card, without a photo.
        QVERIFY(XMPP::preferredPhotoData(store()->cachedVCard(painter).photo()).isEmpty());

        // The second request shows that the check was not swallowed by the fetch already under way
        // for the same JID.
        const ExternalComponent::Iq *temp = crowdRequest(first + 1);
        QVERIFY2(temp, "the announced photo was not asked for");
        QCOMPARE(temp->child, QStringLiteral("vCard"));
        // Created only now, so the signal for the first card is not counted and the wait below can
        // end only with the second.
        QSignalSpy changed(store(), &VCardFactory::vcardChanged);
        crowdAnswers(*temp,
            QStringLiteral("result:<vCard xmlns='vcard-temp'><FN>Painter</FN><PHOTO><TYPE>image/png</TYPE>"
                           "<BINVAL>%1</BINVAL></PHOTO></vCard>")
                .arg(QString::fromLatin1(png.toBase64())));
        QVERIFY(waitForCard(changed, painter));
        // The card with the photo has replaced the one from the node, and the bytes are those
        // whose hash was announced.
        QCOMPARE(XMPP::preferredPhotoData(store()->cachedVCard(painter).photo()), png);
    }
};

KIVORA_TEST(VCardStoreServerTest)

#include "tst_vcardfactory_server.moc"
