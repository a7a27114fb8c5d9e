/*
 * Runs the personal-eventing manager against a Prosody server, with alice as the client under test
 * and bob as a scripted peer in another program. Alice's requests are checked as the XML that left
 * her client and through the signals or the peer's report that follow. In the other direction bob
 * publishes, retracts or sends raw messages, and the tests look at what her manager announces. In
 * the main class the server, both logins and the nodes are shared, so item ids and node names keep
 * the tests apart. A second class starts a server without personal eventing.
 */
#include "activity.h"
#include "clientaccount.h"
#include "geolocation.h"
#include "mood.h"
#include "pepmanager.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverinfomanager.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <memory>

using KivoraTest::ProsodyServer;
using KivoraTest::ScriptedPeer;

namespace {

const QString pubsubNS = QStringLiteral("http://jabber.org/protocol/pubsub");
const QString testNS = QStringLiteral("urn:kivora:test");

// What the peer does for these tests: publishes, retracts and subscribes with the
// pubsub plug-in, and reports each event notification it gets.
const char peerScript[] = R"(
xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0060")
xmpp.register_plugin("xep_0080")
xmpp.register_plugin("xep_0107")
xmpp.register_plugin("xep_0108")
EVENT = "{http://jabber.org/protocol/pubsub#event}"

@peer.command("publish")
async def publish(args):
    form = None
    if args.get("options"):
        form = xmpp["xep_0004"].make_form(ftype="submit")
        form.add_field(var="FORM_TYPE", ftype="hidden",
                       value="http://jabber.org/protocol/pubsub#publish-options")
        for var, value in args["options"].items():
            form.add_field(var=var, value=value)
    await xmpp["xep_0060"].publish(xmpp.boundjid.bare, args["node"], id=args.get("id"),
                                   payload=ET.fromstring(args["xml"]), options=form)
    return {}

@peer.command("retract")
async def retract(args):
    await xmpp["xep_0060"].retract(xmpp.boundjid.bare, args["node"], args["id"], notify=True)
    return {}

@peer.command("subscribe")
async def subscribe(args):
    await xmpp["xep_0060"].subscribe(args["jid"], args["node"])
    return {}

# What the peer's own mood, activity and location plug-ins make of a payload.
@peer.command("decode")
def decode(args):
    xml = ET.fromstring(args["xml"])
    if args["kind"] == "mood":
        from slixmpp.plugins.xep_0107 import UserMood
        mood = UserMood(xml=xml)
        return {"value": mood["value"], "text": mood["text"]}
    if args["kind"] == "activity":
        from slixmpp.plugins.xep_0108 import UserActivity
        activity = UserActivity(xml=xml)
        general, specific = activity["value"]
        return {"general": general, "specific": specific, "text": activity["text"]}
    from slixmpp.plugins.xep_0080 import Geoloc
    geoloc = Geoloc(xml=xml)
    return {"lat": float(geoloc["lat"]), "lon": float(geoloc["lon"]), "street": geoloc["street"],
            "building": geoloc["building"], "text": geoloc["text"]}

def message(msg):
    event = msg.xml.find(EVENT + "event")
    if event is None:
        return
    items = event.find(EVENT + "items")
    peer.emit("notified", {
        "from": str(msg["from"]),
        "node": items.get("node"),
        "items": [{"id": item.get("id"),
                   "payload": [ET.tostring(p, encoding="unicode") for p in item]}
                  for item in items.findall(EVENT + "item")]})

xmpp.register_handler(slixmpp.xmlstream.handler.Callback("pubsub events",
    slixmpp.xmlstream.matcher.MatchXPath("{jabber:client}message/" + EVENT + "event"), message))
)";

// Parses with namespace processing switched on, which namespaceURI() and localName() in canonical
// depend on. The element stays usable after the local document is gone, since QDom nodes are
// reference-counted.
QDomElement parseXml(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml, true);
    return doc.documentElement();
}

// One line per element: namespace, name, attributes sorted, text, children; the id of
// the outermost element left out, for comparing requests with what a test expects.
QString canonical(const QDomElement &e, bool outermost = true)
{
    // QDom hands out attributes in no fixed order, hence the list that is sorted before use.
    QStringList attributes;
    const QDomNamedNodeMap map = e.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr a = map.item(i).toAttr();
        // The namespace is already part of the element's own name below, so the declaration would
        // be noise that differs with where it was written.
        if (a.name() == QLatin1String("xmlns") || (outermost && a.name() == QLatin1String("id")))
            continue;
        attributes.append(QStringLiteral("%1=\"%2\"").arg(a.name(), a.value()));
    }
    attributes.sort();
    // An outermost element a in namespace u with id=x and b=1 gives {u}a b="1" in angle brackets;
    // a nested one would show its id too.
    QString out = QStringLiteral("<{%1}%2 %3>").arg(e.namespaceURI(), e.localName(), attributes.join(QLatin1Char(' ')));
    // Blank text between elements is dropped, so indentation does not matter; text with content is
    // taken unchanged, including its outer spaces.
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            out += canonical(n.toElement(), false);
        else if (n.isText() && !n.nodeValue().trimmed().isEmpty())
            out += n.nodeValue();
    }
    return out + QStringLiteral("</>");
}

// Expected XML takes the same route as the real one, so quoting, prefixes and attribute order
// cannot cause a difference.
QString canonical(const QString &xml)
{
    return canonical(parseXml(xml));
}

// "var=value" of each field of a submitted form, in order.
QStringList formFields(const QDomElement &x)
{
    // Fields keep their document order, so a comparison with the result also checks the order. A
    // field with several values gives the first.
    QStringList fields;
    for (QDomElement f = x.firstChildElement(QStringLiteral("field")); !f.isNull();
         f = f.nextSiblingElement(QStringLiteral("field")))
        fields.append(f.attribute(QStringLiteral("var")) + QLatin1Char('=')
            + f.firstChildElement(QStringLiteral("value")).text());
    return fields;
}

// The warnings written while it lives; other messages go on as before.
class WarningLog {
public:
    // Just one object may exist at a time: the handler is a plain function and finds its object
    // through the static pointer, which a second one would overwrite.
    WarningLog()
    {
        // Set before the handler goes in, because a warning may arrive as soon as it is installed.
        current = this;
        previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        // The old handler returns first; the other way round a message could reach handle with a
        // null pointer.
        qInstallMessageHandler(previous);
        current = nullptr;
    }

    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Warnings stop here and are not passed on, so they do not show up in the test output.
        if (type == QtWarningMsg)
            current->lines.append(text);
        else
            current->previous(type, context, text);
    }

    static inline WarningLog *current = nullptr;
    QtMessageHandler previous = nullptr;
};

// Sends one iq as given and waits for its result.
class RawIq : public XMPP::Task {
public:
    RawIq(XMPP::Task *parent, const QString &xml)
        : Task(parent)
    {
        // The parsed element belongs to a document of its own, so it is imported into the client's
        // before sending.
        iq = doc()->importNode(parseXml(xml), true).toElement();
        // The task's id overwrites one in the XML, as take recognises the answer by it.
        iq.setAttribute(QStringLiteral("id"), id());
        // Kept for take: an answer has to come from the address the request went to.
        to = XMPP::Jid(iq.attribute(QStringLiteral("to")));
    }
    void onGo() override { send(iq); }
    bool take(const QDomElement &x) override
    {
        // False leaves the stanza to other tasks; true below marks it as consumed, for an error
        // answer as well.
        if (!isReplyFor(x, to, id()))
            return false;
        if (x.attribute(QStringLiteral("type")) == QLatin1String("result"))
            setSuccess();
        else
            setError(x);
        return true;
    }
    QDomElement iq;
    XMPP::Jid to;
};

// A logged-in client of the server's user with its personal-eventing manager, and
// everything the client sends.
struct PepClient {
    PepClient(const ProsodyServer &server, const QString &user)
        : account(server, server.account(user).password)
        , jid(server.account(user).jid() + QStringLiteral("/desk"))
    {
        // Connected before login, so the log covers the whole session. The clone is a snapshot:
        // QDom elements are references, and a later change to the stanza would otherwise show in
        // the log.
        QObject::connect(&account.client, &XMPP::Client::stanzaElementOutgoing, &account.client,
            [this](QDomElement &e) { sent.append(e.cloneNode(true).toElement()); });
        // Both handlers hold this, so the object must not be moved or copied once it is built.
        QObject::connect(&account.client, &XMPP::Client::xmlIncoming, &account.client,
            [this](const QString &text) { received.append(text); });
    }

    // Logs in and fetches the roster, after which the client learns what the server offers.
    bool login()
    {
        if (!account.login(XMPP::Jid(jid)))
            return false;
        // Made before the roster request, so that no change set off by it is missed.
        featuresLearnt = std::make_unique<QSignalSpy>(
            account.client.serverInfoManager(), &XMPP::ServerInfoManager::featuresChanged);
        QSignalSpy roster(&account.client, &XMPP::Client::rosterRequestFinished);
        account.client.rosterRequest();
        if (!roster.wait(5000))
            return false;
        // Exists from here on; before a successful login the pointer is null and must not be used.
        pep = std::make_unique<PEPManager>(&account.client, account.client.serverInfoManager());
        return true;
    }

    // The answers about the server and about the own account both came.
    bool waitForFeatures()
    {
        // Counts from login on, which has to come first because it creates the spy. Two signals
        // are taken as the two answers, in whichever order they come.
        return KivoraTest::waitUntil([this]() { return featuresLearnt->count() >= 2; });
    }

    // Gives a null element when nothing matches, so a comparison that follows fails on its empty
    // attributes.
    QDomElement sentWithId(const QString &id) const
    {
        for (const QDomElement &e : sent) {
            if (e.attribute(QStringLiteral("id")) == id)
                return e;
        }
        return QDomElement();
    }

    QDomElement receivedWithId(const QString &id) const
    {
        for (const QString &text : received) {
            const QDomElement e = parseXml(text);
            if (e.attribute(QStringLiteral("id")) == id)
                return e;
        }
        return QDomElement();
    }

    bool run(const QString &xml)
    {
        auto *task = new RawIq(account.client.rootTask(), xml);
        const bool finished = runClientTask(task);
        const bool ok = finished && task->success();
        if (!ok)
            qWarning("the request failed: %s (%d)", qPrintable(task->statusString()), task->statusCode());
        // Comes after the warning, which still reads the status from the task.
        delete task;
        return ok;
    }

    // Members are destroyed from the bottom up, so the manager goes before the account whose
    // client it points to.
    ClientAccount account;
    QString jid;
    std::unique_ptr<PEPManager> pep;
    std::unique_ptr<QSignalSpy> featuresLearnt;
    QList<QDomElement> sent;
    QStringList received;
};

} // namespace

// The tests run against one server session. Nodes and subscriptions made by an earlier test are
// still there in a later one, which is why several tests wait for a given item id and not just for
// the next event.
class PepManagerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    ProsodyServer server { { "alice", "bob" } };
    std::unique_ptr<PepClient> alice;
    std::unique_ptr<ScriptedPeer> bob;

    QString bobBare() const { return server.account(QStringLiteral("bob")).jid(); }

    PEPManager *pep() const { return alice->pep.get(); }

    // The payload is made in the document of alice's client. An empty id is allowed and stands for
    // an item without one.
    XMPP::PubSubItem note(const QString &id, const QString &text) const
    {
        QDomElement payload = alice->account.client.doc()->createElementNS(testNS, QStringLiteral("note"));
        payload.appendChild(alice->account.client.doc()->createTextNode(text));
        return XMPP::PubSubItem(id, payload);
    }

    // The default opens the node to everyone, so alice can subscribe and fetch without a presence
    // subscription to bob. Options given by a caller replace the default as a whole, including the
    // access model.
    bool bobPublishes(const QString &node, const QString &id, const QString &xml,
        const QJsonObject &options = { { QStringLiteral("pubsub#access_model"), QStringLiteral("open") } })
    {
        return bool(bob->call(QStringLiteral("publish"),
            { { QStringLiteral("node"), node }, { QStringLiteral("id"), id }, { QStringLiteral("xml"), xml },
                { QStringLiteral("options"), options } }));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        alice = std::make_unique<PepClient>(server, QStringLiteral("alice"));
        QVERIFY(alice->login());
        // Publishing sends nothing until the server is known to offer personal eventing, so the
        // tests must not start earlier.
        QVERIFY(KivoraTest::waitUntil([this]() { return alice->account.client.serverInfoManager()->hasPEP(); }));
        bob = std::make_unique<ScriptedPeer>(server);
        QVERIFY(bob->start(bobBare() + QStringLiteral("/peer"), server.account(QStringLiteral("bob")).password,
            QString::fromUtf8(peerScript)));
    }

    void cleanupTestCase()
    {
        // Both connections end before the server, which is a member and stops later.
        bob.reset();
        alice.reset();
    }

    void publishSendsTheOptionsAsked_data()
    {
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("persist");
        QTest::addColumn<QString>("itemId");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("accepted");

        // Stands for a call without an access model; the test turns it into std::nullopt. The enum
        // values are stored as int columns.
        const int none = -1;
        const QString formType = QStringLiteral("FORM_TYPE=http://jabber.org/protocol/pubsub#publish-options");
        QTest::newRow("no options") << none << false << QStringLiteral("current") << QStringList() << true;
        QTest::newRow("no item id") << none << false << QString() << QStringList() << true;
        QTest::newRow("presence") << int(PEPManager::Presence) << false << QStringLiteral("current")
                                  << QStringList { formType, QStringLiteral("pubsub#access_model=presence") } << true;
        // The order counts: form type first, then the access model, then persistence.
        QTest::newRow("presence, persistent") << int(PEPManager::Presence) << true << QStringLiteral("current")
                                              << QStringList { formType, QStringLiteral("pubsub#access_model=presence"),
                                                     QStringLiteral("pubsub#persist_items=true") }
                                              << true;
        QTest::newRow("persistent") << none << true << QStringLiteral("current")
                                    << QStringList { formType, QStringLiteral("pubsub#persist_items=true") } << true;
        QTest::newRow("open") << int(PEPManager::Open) << false << QStringLiteral("current")
                              << QStringList { formType, QStringLiteral("pubsub#access_model=open") } << true;
        // The server refuses the models it does not offer, which shows the error path.
        QTest::newRow("roster") << int(PEPManager::Roster) << false << QStringLiteral("current")
                                << QStringList { formType, QStringLiteral("pubsub#access_model=roster") } << false;
        QTest::newRow("whitelist") << int(PEPManager::Whitelist) << false << QStringLiteral("current")
                                   << QStringList { formType, QStringLiteral("pubsub#access_model=whitelist") } << true;
        QTest::newRow("authorize") << int(PEPManager::Authorize) << false << QStringLiteral("current")
                                   << QStringList { formType, QStringLiteral("pubsub#access_model=authorize") }
                                   << false;
    }

    void publishSendsTheOptionsAsked()
    {
        QFETCH(int, access);
        QFETCH(bool, persist);
        QFETCH(QString, itemId);
        QFETCH(QStringList, options);
        QFETCH(bool, accepted);

        // Each row gets its own node, so the options of one row never meet a node that another row
        // has configured.
        const QString node = QStringLiteral("urn:kivora:test:") + QString::fromLatin1(QTest::currentDataTag());
        const XMPP::PubSubItem item = note(itemId, QStringLiteral("Kivora"));
        QSignalSpy success(pep(), &PEPManager::publish_success);
        QSignalSpy failure(pep(), &PEPManager::publish_error);
        // The refusal is logged as a warning that QTest is told to expect; the row fails if it
        // does not come. The JID is escaped because its dots would match any character, and the
        // reason may run over several lines.
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("^\\[%1\\] PEP Publish failed: '.+' \\(\\d+\\)$")
                                       .arg(QRegularExpression::escape(alice->account.fullJid().full())),
                    QRegularExpression::DotMatchesEverythingOption));
        PEPPublishTask *task = pep()->publish(node, item,
            access < 0 ? std::nullopt : std::optional<PEPManager::Access>(PEPManager::Access(access)), persist);
        QVERIFY(task);

        // Looked up without returning to the event loop, so publish has to send before it returns.
        const QDomElement iq = alice->sentWithId(task->id());
        QCOMPARE(iq.attribute(QStringLiteral("type")), QStringLiteral("set"));
        // Without an address the request goes to the user's own account.
        QVERIFY(!iq.hasAttribute(QStringLiteral("to")));
        const QDomElement pubsub = iq.firstChildElement(QStringLiteral("pubsub"));
        QCOMPARE(pubsub.namespaceURI(), pubsubNS);
        const QString itemAttributes = itemId.isEmpty() ? QString() : QStringLiteral(" id='%1'").arg(itemId);
        // Here publish is the outermost element, so the item id is nested and is compared.
        QCOMPARE(canonical(pubsub.firstChildElement(QStringLiteral("publish"))),
            canonical(QStringLiteral("<publish xmlns='%1' node='%2'><item%3><note xmlns='%4'>Kivora</note></item>"
                                     "</publish>")
                          .arg(pubsubNS, node, itemAttributes, testNS)));

        const QDomElement publishOptions = pubsub.firstChildElement(QStringLiteral("publish-options"));
        if (options.isEmpty()) {
            QVERIFY(publishOptions.isNull());
        } else {
            const QDomElement x = publishOptions.firstChildElement(QStringLiteral("x"));
            QCOMPARE(x.namespaceURI(), QStringLiteral("jabber:x:data"));
            QCOMPARE(x.attribute(QStringLiteral("type")), QStringLiteral("submit"));
            QVERIFY(x.firstChildElement(QStringLiteral("title")).isNull());
            QVERIFY(x.firstChildElement(QStringLiteral("instructions")).isNull());
            QCOMPARE(x.firstChildElement(QStringLiteral("field")).attribute(QStringLiteral("type")),
                QStringLiteral("hidden"));
            QCOMPARE(formFields(x), options);
        }

        // Waits for either signal, so an unexpected outcome ends the wait at once and then fails
        // on the size below.
        QVERIFY(KivoraTest::waitUntil([&]() { return !success.isEmpty() || !failure.isEmpty(); }));
        QSignalSpy &outcome = accepted ? success : failure;
        QCOMPARE(outcome.size(), 1);
        QCOMPARE(outcome.at(0).at(0).toString(), node);
        QCOMPARE(outcome.at(0).at(1).value<XMPP::PubSubItem>().id(), itemId);
        // QDomElement compares by identity: the signal must hand on the very node that was
        // published, not an equal copy.
        QCOMPARE(outcome.at(0).at(1).value<XMPP::PubSubItem>().payload(), item.payload());
    }

    // Values published through the server read the same in another program's own
    // mood, activity and location code.
    void peerReadsPublishedValues_data()
    {
        QTest::addColumn<QString>("node");
        // Picks the payload in the test's switch, where it can be built with alice's document. The
        // expected fields name the same value in the peer's terms.
        QTest::addColumn<int>("sample");
        QTest::addColumn<QJsonObject>("expected");
        const QString mood = QStringLiteral("http://jabber.org/protocol/mood");
        const QString activity = QStringLiteral("http://jabber.org/protocol/activity");
        const QString geoloc = QStringLiteral("http://jabber.org/protocol/geoloc");
        QTest::newRow("mood with text") << mood << 0
                                        << QJsonObject { { "value", "in_awe" }, { "text", "Kivora <rocks> & more" } };
        QTest::newRow("mood undefined") << mood << 1 << QJsonObject { { "value", "undefined" }, { "text", "" } };
        QTest::newRow("cycling while traveling")
            << activity << 2
            << QJsonObject { { "general", "traveling" }, { "specific", "cycling" }, { "text", "to work" } };
        QTest::newRow("other within relaxing")
            << activity << 3 << QJsonObject { { "general", "relaxing" }, { "specific", "other" }, { "text", "" } };
        QTest::newRow("location") << geoloc << 4
                                  << QJsonObject { { "lat", 37.77493 }, { "lon", -122.41941 },
                                         { "street", "Main Road 5" }, { "building", "Tower 2" },
                                         { "text", "By the door" } };
    }

    void peerReadsPublishedValues()
    {
        QFETCH(QString, node);
        QFETCH(int, sample);
        QFETCH(QJsonObject, expected);
        QDomDocument *doc = alice->account.client.doc();
        QDomElement payload;
        QString kind = QStringLiteral("geoloc");
        switch (sample) {
        case 0:
            // 43 is in_awe. The angle brackets and the ampersand test that escaping survives the
            // server and the peer's parser.
            payload = Mood(43, QStringLiteral("Kivora <rocks> & more")).toXml(*doc);
            kind = QStringLiteral("mood");
            break;
        case 1:
            payload = Mood(78, QString()).toXml(*doc);
            kind = QStringLiteral("mood");
            break;
        case 2:
            // The general activity comes first, the specific one second; the peer has to read them
            // as traveling and cycling.
            payload = Activity(10, 17, QStringLiteral("to work")).toXml(*doc);
            kind = QStringLiteral("activity");
            break;
        case 3:
            // SpecificOther has its own constant and must reach the peer under the name other.
            payload = Activity(8, Activity::SpecificOther, QString()).toXml(*doc);
            kind = QStringLiteral("activity");
            break;
        default: {
            GeoLocation location;
            location.setLat(37.77493);
            location.setLon(-122.41941);
            location.setStreet(QStringLiteral("Main Road 5"));
            location.setBuilding(QStringLiteral("Tower 2"));
            location.setText(QStringLiteral("By the door"));
            payload = location.toXml(*doc);
        }
        }
        const QString aliceBare = server.account(QStringLiteral("alice")).jid();
        // Rows share nodes, two for mood and two for activity, so the id tells a late event of one
        // row from those of the next.
        const QString itemId = QStringLiteral("value-%1").arg(sample);
        // A first publish makes the node, open to the peer's subscription.
        QSignalSpy success(pep(), &PEPManager::publish_success);
        QVERIFY(pep()->publish(node, XMPP::PubSubItem(itemId + QStringLiteral("-first"), payload), PEPManager::Open));
        QVERIFY(success.wait());
        QVERIFY(bob->call(
            QStringLiteral("subscribe"), { { QStringLiteral("jid"), aliceBare }, { QStringLiteral("node"), node } }));
        QVERIFY(pep()->publish(node, XMPP::PubSubItem(itemId, payload), PEPManager::Open));
        QVERIFY(success.wait());

        QJsonObject item;
        // An absent id reads as an empty string, so the loop is entered at least once. Events for
        // other items, such as the one ending in -first, are used up and passed over; waitForEvent
        // coming back empty ends the test.
        while (item.value(QStringLiteral("id")).toString() != itemId) {
            const auto notified = bob->waitForEvent(QStringLiteral("notified"));
            QVERIFY(notified);
            const QJsonArray items = notified->value(QStringLiteral("items")).toArray();
            QVERIFY(!items.isEmpty());
            item = items.at(0).toObject();
        }
        const QJsonArray payloads = item.value(QStringLiteral("payload")).toArray();
        QCOMPARE(payloads.size(), 1);
        const auto decoded = bob->call(QStringLiteral("decode"),
            { { QStringLiteral("kind"), kind }, { QStringLiteral("xml"), payloads.at(0).toString() } });
        QVERIFY(decoded);
        const QJsonObject fields = decoded->toObject();
        // Walks the expected keys, so further fields in the peer's answer do not matter.
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            QCOMPARE(fields.value(it.key()).toVariant(), it.value().toVariant());
    }

    void subscribedPeerReceivesTheItem()
    {
        const QString node = QStringLiteral("urn:kivora:test:shared");
        const QString aliceBare = server.account(QStringLiteral("alice")).jid();
        QSignalSpy success(pep(), &PEPManager::publish_success);
        // The first publish creates the node, as there must be something to subscribe to.
        QVERIFY(pep()->publish(node, note(QStringLiteral("first"), QStringLiteral("one")), PEPManager::Open));
        QVERIFY(success.wait());
        QVERIFY(bob->call(
            QStringLiteral("subscribe"), { { QStringLiteral("jid"), aliceBare }, { QStringLiteral("node"), node } }));

        // The result is not awaited: the event that reaches bob shows that the server took it.
        QVERIFY(pep()->publish(node, note(QStringLiteral("second"), QStringLiteral("two")), PEPManager::Open));
        // The server may first send the item that was there when the peer subscribed.
        QJsonObject item;
        // Sender, node and item count are checked for each event on the way, also for the earlier
        // item.
        while (item.value(QStringLiteral("id")).toString() != QLatin1String("second")) {
            const auto notified = bob->waitForEvent(QStringLiteral("notified"));
            QVERIFY(notified);
            QCOMPARE(notified->value(QStringLiteral("from")).toString(), aliceBare);
            QCOMPARE(notified->value(QStringLiteral("node")).toString(), node);
            const QJsonArray items = notified->value(QStringLiteral("items")).toArray();
            QCOMPARE(items.size(), 1);
            item = items.at(0).toObject();
        }
        const QJsonArray payload = item.value(QStringLiteral("payload")).toArray();
        QCOMPARE(payload.size(), 1);
        // ElementTree writes namespace prefixes of its own, so the payload is compared by
        // namespace and local name.
        QCOMPARE(
            canonical(payload.at(0).toString()), canonical(QStringLiteral("<note xmlns='%1'>two</note>").arg(testNS)));
    }

    void peersPublishingAndRetractingReachTheSignals()
    {
        const QString node = QStringLiteral("urn:kivora:test:bobs");
        QSignalSpy published(pep(), &PEPManager::itemPublished);
        QSignalSpy retracted(pep(), &PEPManager::itemRetracted);
        // The node has to exist before alice can subscribe to it.
        QVERIFY(bobPublishes(node, QStringLiteral("a"), QStringLiteral("<note xmlns='%1'>first</note>").arg(testNS)));
        // Sent as a raw request, with her full JID as subscriber, so that events come to this
        // session.
        QVERIFY(alice->run(QStringLiteral("<iq type='set' to='%1'><pubsub xmlns='%2'><subscribe node='%3' jid='%4'/>"
                                          "</pubsub></iq>")
                               .arg(bobBare(), pubsubNS, node, alice->account.fullJid().full())));

        const QString second = QStringLiteral("<note xmlns='%1'>second</note>").arg(testNS);
        QVERIFY(bobPublishes(node, QStringLiteral("b"), second));
        // The server may first send the item that was there when we subscribed.
        QVERIFY(KivoraTest::waitUntil([&]() {
            // One or two signals may have come, depending on whether a was sent too; the last one
            // decides.
            return !published.isEmpty() && published.last().at(2).value<XMPP::PubSubItem>().id() == QLatin1String("b");
        }));
        // The sender is bob's bare JID, as he owns the node, not the full JID of his session.
        for (const QList<QVariant> &signal : std::as_const(published)) {
            QCOMPARE(signal.at(0).value<XMPP::Jid>().full(), bobBare());
            QCOMPARE(signal.at(1).toString(), node);
        }
        QCOMPARE(canonical(published.last().at(2).value<XMPP::PubSubItem>().payload()), canonical(second));
        QVERIFY(retracted.isEmpty());

        // The peer's command asks the server to notify subscribers, which a retraction does not
        // imply by itself.
        QVERIFY(bob->call(QStringLiteral("retract"),
            { { QStringLiteral("node"), node }, { QStringLiteral("id"), QStringLiteral("b") } }));
        QVERIFY(KivoraTest::waitUntil([&]() { return !retracted.isEmpty(); }));
        QCOMPARE(retracted.at(0).at(0).value<XMPP::Jid>().full(), bobBare());
        QCOMPARE(retracted.at(0).at(1).toString(), node);
        QCOMPARE(retracted.at(0).at(2).value<XMPP::PubSubRetraction>().id(), QStringLiteral("b"));
    }

    void notificationsAreAnnouncedInOrder_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("announced");

        // The number in each payload tells apart items and payloads in the recorded lines.
        const QString note = QStringLiteral("<note xmlns='urn:kivora:test'>%1</note>");
        const auto row = [](const char *name, const char *type, const QString &event, const QStringList &announced) {
            QTest::newRow(name) << QString::fromLatin1(type) << event << announced;
        };
        // Sent as x1, r1, x2, r2 and announced as r1, r2, x1, x2: the retractions move to the
        // front, and within each kind the order stays.
        row("retractions before items", "headline",
            QStringLiteral("<items node='n1'><item id='x1'>%1</item><retract id='r1'/><item id='x2'>%2</item>"
                           "<retract id='r2'/></items>")
                .arg(note.arg(1), note.arg(2)),
            { QStringLiteral("retracted n1 r1"), QStringLiteral("retracted n1 r2"), QStringLiteral("published n1 x1 1"),
                QStringLiteral("published n1 x2 2") });
        // One item, two announcements: each payload element counts for itself, under the same id.
        row("two payloads in one item", "headline",
            QStringLiteral("<items node='n2'><item id='p'>%1%2</item></items>").arg(note.arg(1), note.arg(2)),
            { QStringLiteral("published n2 p 1"), QStringLiteral("published n2 p 2") });
        // An item without a payload has nothing to announce.
        row("empty item", "headline", QStringLiteral("<items node='n3'><item id='e'/></items>"), {});
        // The items are well formed and would count in a headline; as part of an error they are
        // ignored.
        row("inside an error", "error",
            QStringLiteral("<items node='n4'><item id='x'>%1</item></items>").arg(note.arg(1)), {});
    }

    void notificationsAreAnnouncedInOrder()
    {
        QFETCH(QString, type);
        QFETCH(QString, event);
        QFETCH(QStringList, announced);

        // The full JID takes the message to this very session.
        const QString to = alice->account.fullJid().full();
        QStringList seen;
        QSet<QString> senders;
        bool endSeen = false;
        // Declared after the values the handlers write to, so it is destroyed first and takes the
        // connections along before those go.
        QObject context;
        connect(pep(), &PEPManager::itemRetracted, &context,
            [&](const XMPP::Jid &jid, const QString &node, const XMPP::PubSubRetraction &r) {
                senders.insert(jid.full());
                seen.append(QStringLiteral("retracted %1 %2").arg(node, r.id()));
            });
        connect(pep(), &PEPManager::itemPublished, &context,
            [&](const XMPP::Jid &jid, const QString &node, const XMPP::PubSubItem &item) {
                senders.insert(jid.full());
                // The marker message sets the flag and stays out of the list, but its sender is
                // recorded above, so the set is filled even in rows that expect no announcement.
                if (node == QLatin1String("end"))
                    endSeen = true;
                else
                    seen.append(QStringLiteral("published %1 %2 %3").arg(node, item.id(), item.payload().text()));
            });

        const QString message = QStringLiteral("<message xmlns='jabber:client' to='%1' type='%2'>"
                                               "<event xmlns='http://jabber.org/protocol/pubsub#event'>%3</event>%4"
                                               "</message>");
        // An error stanza has to carry an error element that names its condition; other types get
        // none here.
        const QString errorChild = type == QLatin1String("error")
            ? QStringLiteral("<error type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                             "</error>")
            : QString();
        QVERIFY(bob->call(
            QStringLiteral("send_raw"), { { QStringLiteral("xml"), message.arg(to, type, event, errorChild) } }));
        // The same route keeps the order: once this one is announced, so is the one before.
        QVERIFY(bob->call(QStringLiteral("send_raw"),
            { { QStringLiteral("xml"),
                message.arg(to, QStringLiteral("headline"),
                    QStringLiteral("<items node='end'><item id='end'>%1</item></items>")
                        .arg(QStringLiteral("<end xmlns='urn:kivora:test'/>")),
                    QString()) } }));
        // This makes silence testable: in rows with an empty list there is no signal of their own
        // to wait for.
        QVERIFY(KivoraTest::waitUntil([&]() { return endSeen; }));
        QCOMPARE(seen, announced);
        // The sender as the message gave it, full JID and all.
        QCOMPARE(senders, QSet<QString> { bob->jid() });
    }

    void getAsksTheBareJidAndAnnouncesTheItem()
    {
        const QString node = QStringLiteral("urn:xmpp:vcard4");
        const QString card = QStringLiteral("<vcard xmlns='urn:ietf:params:xml:ns:vcard-4.0'><fn><text>Bob</text></fn>"
                                            "</vcard>");
        QVERIFY(bobPublishes(node, QStringLiteral("current"), card));

        QSignalSpy published(pep(), &PEPManager::itemPublished);
        // Called with bob's full JID, while the request checked next is addressed to the bare one.
        PEPGetTask *task = pep()->get(XMPP::Jid(bob->jid()), node, QStringLiteral("current"));
        QCOMPARE(canonical(alice->sentWithId(task->id())),
            canonical(QStringLiteral("<iq xmlns='jabber:client' type='get' to='%1'><pubsub xmlns='%2'>"
                                     "<items node='urn:xmpp:vcard4'><item id='current'/></items></pubsub></iq>")
                          .arg(bobBare(), pubsubNS)));
        QVERIFY(published.wait());
        QCOMPARE(published.at(0).at(0).value<XMPP::Jid>().full(), bobBare());
        QCOMPARE(published.at(0).at(1).toString(), node);
        const auto item = published.at(0).at(2).value<XMPP::PubSubItem>();
        QCOMPARE(item.id(), QStringLiteral("current"));
        QCOMPARE(canonical(item.payload()), canonical(card));
    }

    void getOfSeveralItemsAnnouncesTheFirst()
    {
        const QString node = QStringLiteral("urn:kivora:test:history");
        // These options replace the default, so open access is repeated here. Room for ten items
        // makes sure both notes are kept.
        const QJsonObject options { { QStringLiteral("pubsub#access_model"), QStringLiteral("open") },
            { QStringLiteral("pubsub#max_items"), QStringLiteral("10") } };
        QVERIFY(bobPublishes(
            node, QStringLiteral("one"), QStringLiteral("<note xmlns='%1'>1</note>").arg(testNS), options));
        QVERIFY(bobPublishes(
            node, QStringLiteral("two"), QStringLiteral("<note xmlns='%1'>2</note>").arg(testNS), options));

        QSignalSpy published(pep(), &PEPManager::itemPublished);
        // An empty item id asks for the whole node, so the request has an items element without
        // children.
        PEPGetTask *task = pep()->get(XMPP::Jid(bobBare()), node, QString());
        // Copied now, because the reply is looked up after the task has finished.
        const QString id = task->id();
        QCOMPARE(canonical(alice->sentWithId(id)),
            canonical(QStringLiteral("<iq xmlns='jabber:client' type='get' to='%1'><pubsub xmlns='%2'>"
                                     "<items node='%3'/></pubsub></iq>")
                          .arg(bobBare(), pubsubNS, node)));
        // Made after the request, which is early enough: the answer is not read before wait runs
        // the event loop.
        QSignalSpy finished(task, &XMPP::Task::finished);
        QVERIFY(finished.wait());

        // The server chooses the order of the items, so the test takes the first from the reply
        // itself and does not assume it is one or two.
        const QDomElement reply = alice->receivedWithId(id);
        QStringList replied;
        for (QDomElement i = reply.firstChildElement(QStringLiteral("pubsub"))
                                 .firstChildElement(QStringLiteral("items"))
                                 .firstChildElement(QStringLiteral("item"));
             !i.isNull(); i = i.nextSiblingElement(QStringLiteral("item")))
            replied.append(i.attribute(QStringLiteral("id")));
        // A reply with a single item would prove nothing about the choice.
        QCOMPARE(replied.size(), 2);
        QCOMPARE(published.size(), 1);
        QCOMPARE(published.at(0).at(2).value<XMPP::PubSubItem>().id(), replied.first());
    }

    void failedGetIsLoggedAndNotAnnounced()
    {
        const QString node = QStringLiteral("urn:kivora:test:nothing-here");
        QSignalSpy published(pep(), &PEPManager::itemPublished);
        // Collects warnings during the call, so that both their text and their number can be
        // compared.
        WarningLog warnings;
        PEPGetTask *task = pep()->get(XMPP::Jid(bobBare()), node, QStringLiteral("current"));
        bool failed = false;
        QString expected;
        // Status and message are copied while the task is sending its signal, when it surely still
        // exists.
        connect(task, &XMPP::Task::finished, this, [&]() {
            failed = !task->success() && task->statusCode() != 0 && !task->statusString().isEmpty();
            expected = QStringLiteral("PEP Get (jid=%1 node=%2) failed: '%3' (%4)")
                           .arg(bobBare(), node, task->statusString(), QString::number(task->statusCode()));
        });
        // The text is never empty once the handler has run, so it doubles as the sign that the
        // task ended.
        QVERIFY(KivoraTest::waitUntil([&]() { return !expected.isEmpty(); }));
        QVERIFY(failed);
        // Exactly one warning is allowed, so an unrelated one logged meanwhile fails the test too.
        QCOMPARE(warnings.lines, QStringList { expected });
        QVERIFY(published.isEmpty());
    }

    void clearNodePublishesAnEmptyPayload_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("itemId");
        QTest::addColumn<QString>("item");

        // The tag names the empty element, and the node serves as its namespace as well.
        QTest::newRow("mood") << QStringLiteral("mood") << QStringLiteral("http://jabber.org/protocol/mood")
                              << QStringLiteral("current")
                              << QStringLiteral("<item id='current'><mood xmlns='http://jabber.org/protocol/mood'/>"
                                                "</item>");
        QTest::newRow("avatar metadata") << QStringLiteral("metadata") << QStringLiteral("urn:xmpp:avatar:metadata")
                                         << QString()
                                         << QStringLiteral("<item><metadata xmlns='urn:xmpp:avatar:metadata'/></item>");
    }

    void clearNodePublishesAnEmptyPayload()
    {
        QFETCH(QString, tag);
        QFETCH(QString, node);
        QFETCH(QString, itemId);
        QFETCH(QString, item);

        QSignalSpy success(pep(), &PEPManager::publish_success);
        const int before = alice->sent.size();
        pep()->clearNode(tag, node, itemId);
        // Checked before the event loop runs again, so the request must go out within the call,
        // and it must be the only one.
        QCOMPARE(alice->sent.size(), before + 1);
        QCOMPARE(canonical(alice->sent.last()),
            canonical(QStringLiteral("<iq xmlns='jabber:client' type='set'><pubsub xmlns='%1'><publish node='%2'>%3"
                                     "</publish></pubsub></iq>")
                          .arg(pubsubNS, node, item)));
        QVERIFY(success.wait());
        QCOMPARE(success.at(0).at(0).toString(), node);
    }
};

KIVORA_TEST(PepManagerTest)

// A server whose accounts have no personal eventing.
class PepWithoutServerSupportTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Its own server, since modules are switched off before the start and for the server as a
    // whole.
    ProsodyServer server { { "alice" } };

private slots:
    void initTestCase()
    {
        // And the modules that need it, which would not load without it.
        for (const char *module : { "pep", "bookmarks", "vcard4", "vcard_legacy" })
            server.disableModule(QString::fromLatin1(module));
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    void publishingSendsNothing()
    {
        PepClient alice(server, QStringLiteral("alice"));
        QVERIFY(alice.login());
        // hasPEP is also false as long as nothing is known, so the check below means something
        // just after both answers are in.
        QVERIFY(alice.waitForFeatures());
        QVERIFY(!alice.account.client.serverInfoManager()->hasPEP());

        QSignalSpy success(alice.pep.get(), &PEPManager::publish_success);
        QSignalSpy failure(alice.pep.get(), &PEPManager::publish_error);
        const int before = alice.sent.size();
        QDomElement payload = alice.account.client.doc()->createElementNS(
            QStringLiteral("http://jabber.org/protocol/mood"), QStringLiteral("mood"));
        QVERIFY(!alice.pep->publish(QStringLiteral("http://jabber.org/protocol/mood"),
            XMPP::PubSubItem(QStringLiteral("current"), payload), PEPManager::Presence, true));
        // clearNode follows the same rule; the count below covers both calls.
        alice.pep->clearNode(
            QStringLiteral("mood"), QStringLiteral("http://jabber.org/protocol/mood"), QStringLiteral("current"));
        QCOMPARE(alice.sent.size(), before);
        // Neither signal comes, so code that waits for one of them after such a call would wait
        // forever.
        QVERIFY(success.isEmpty());
        QVERIFY(failure.isEmpty());
    }
};

KIVORA_TEST(PepWithoutServerSupportTest)

#include "tst_pepmanager_server.moc"
