/*
 * Exercises external service discovery and the STUN monitor built on it against a scripted
 * session, with no real network server. Stanzas are fed in through the fixture's stream, and what
 * the client sends in return is collected in a list that the tests read or clear. The tests go
 * from parsing single service elements, through pushes and requests that change the cache, to a
 * monitor that turns cached records into announced services. Each test that needs a session makes
 * its own, so no cache content carries over. Where the server's support matters, its features must
 * be learned before services are requested.
 */
#include "abstractstundisco.h"
#include "client.h"
#include "externalservice.h"
#include "externalservicediscovery.h"
#include "serverinfomanager.h"
#include "sessionstream.h"
#include "stundiscomanager.h"
#include "testregistry.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

// Lets the shared pointer travel in a QVariant, which is how QSignalSpy stores signal arguments
// and how the tests read them back.
Q_DECLARE_METATYPE(XMPP::AbstractStunDisco::Service::Ptr)

namespace {

// The document is static so that it outlives the returned element. Every call replaces its
// content, so use an element before asking for the next one.
QDomElement serviceElement(const QString &xml)
{
    static QDomDocument doc;
    doc.setContent(xml, true);
    return doc.documentElement();
}

// Builds a service push as the server would send it. The sender defaults to the account's own
// server; another one can be given to test that it is turned away.
QString push(const QString &services, const QString &from = QStringLiteral("example.com"))
{
    // Both values are passed in one arg() call, so a percent sign followed by a digit inside the
    // services text is not taken for a placeholder.
    return QStringLiteral("<iq type='set' id='p1' from='%1' to='juliet@example.com/balcony'>"
                          "<services xmlns='urn:xmpp:extdisco:2'>%2</services></iq>")
        .arg(from, services);
}

// Gives a UTC time relative to now in ISO form, ending in Z. Expiry tests use it so that their
// data does not go out of date.
QString inMinutes(int minutes)
{
    return QDateTime::currentDateTimeUtc().addSecs(minutes * 60).toString(Qt::ISODate);
}

// Lets the session learn the server's features, with or without external services.
void learnServerFeatures(SessionFixture &f, bool extdisco)
{
    // Dropped first, so that the loop sees just the queries caused by initialize().
    f.stream.written.clear();
    f.client.serverInfoManager()->initialize();
    for (const QDomElement &iq : std::as_const(f.stream.written)) {
        // Other stanzas may be written as well; only disco#info queries addressed to the server
        // itself get an answer here.
        if (iq.attribute(QStringLiteral("to")) != QLatin1String("example.com")
            || iq.firstChildElement(QStringLiteral("query")).namespaceURI()
                != QLatin1String("http://jabber.org/protocol/disco#info"))
            continue;
        // The reply reuses the id of the query, since that is how the waiting request recognises
        // it. Without extdisco the feature list is empty, but the query still succeeds.
        f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='example.com'>"
                                        "<query xmlns='http://jabber.org/protocol/disco#info'>"
                                        "<identity category='server' type='im'/>%2</query></iq>")
                             .arg(iq.attribute(QStringLiteral("id")),
                                 extdisco ? QStringLiteral("<feature var='urn:xmpp:extdisco:2'/>") : QString()));
    }
    // Leaves an empty record, so that a test can take whatever is written next as its own doing.
    f.stream.written.clear();
}

} // namespace

class ExternalServicesTest : public QObject {
    Q_OBJECT
private slots:
    // Registered by name as well, before any spy is attached to a signal with this argument type.
    void initTestCase() { qRegisterMetaType<AbstractStunDisco::Service::Ptr>(); }

    // The rows hold the attributes, whether the element is read as part of a push, whether parsing
    // should succeed, and the expected restricted flag. The flag is compared for accepted elements
    // only, so its value in rejected rows has no effect.
    void parsesServiceElements_data()
    {
        QTest::addColumn<QString>("attrs");
        QTest::addColumn<bool>("push");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("restricted");
        QTest::newRow("plain") << "host='h' port='3478' type='stun'" << false << true << false;
        QTest::newRow("no port") << "host='h' type='stun'" << false << false << false;
        // A port has 16 bits, so 70000 is beyond the highest possible value, 65535.
        QTest::newRow("port too big") << "host='h' port='70000' type='stun'" << false << false << false;
        // There is no restricted attribute here; the presence of a username and password alone
        // must set the flag.
        QTest::newRow("creds make it restricted")
            << "host='h' port='1' type='turn' username='u' password='p'" << false << true << true;
        QTest::newRow("restricted garbage")
            << "host='h' port='1' type='turn' restricted='yes'" << false << false << false;
        QTest::newRow("expired") << "host='h' port='1' type='turn' expires='2001-01-01T00:00:00Z'" << false << false
                                 << false;
        // The first 19 characters are the date and time without the final Z, for example
        // 2030-01-01T12:00:00. The row then appends .123+00:00, and the parser must accept that
        // longer form.
        QTest::newRow("fraction and zone ignored")
            << QStringLiteral("host='h' port='1' type='turn' expires='%1.123+00:00'").arg(inMinutes(60).left(19))
            << false << true << false;
        // The action is invalid for a push, so the whole element is refused even though its other
        // attributes are valid.
        QTest::newRow("unknown push action") << "host='h' port='1' type='turn' action='zap'" << true << false << false;
    }

    void parsesServiceElements()
    {
        QFETCH(QString, attrs);
        QFETCH(bool, push);
        QFETCH(bool, ok);
        QFETCH(bool, restricted);
        ExternalService s;
        QCOMPARE(s.parse(serviceElement(QStringLiteral("<service xmlns='urn:xmpp:extdisco:2' %1/>").arg(attrs)), false,
                     push),
            ok);
        if (ok)
            QCOMPARE(s.restricted, restricted);
    }

    // Parsing succeeds, but the record counts as expired from the start. It can thus sit in the
    // cache without being mistaken for a usable one.
    void restrictedWithoutCredentialsIsExpiredAtOnce()
    {
        ExternalService s;
        QVERIFY(s.parse(
            serviceElement(QStringLiteral("<service host='h' port='1' type='turn' restricted='1'/>")), false, false));
        QVERIFY(s.expires.hasExpired());
        QVERIFY(s.needsCredentials(1));
    }

    // Follows one record through being added, modified and deleted by pushes. Each list gets one
    // number per signal, the count of services it carried, so the length of the list tells how
    // often the signal fired.
    void pushesChangeTheCache()
    {
        SessionFixture f;
        ExternalServiceDiscovery *esd = f.client.externalServiceDiscovery();
        QList<int> added, modified, deleted;
        connect(esd, &ExternalServiceDiscovery::serviceAdded, this,
            [&](const ExternalServiceList &l) { added << l.size(); });
        connect(esd, &ExternalServiceDiscovery::serviceModified, this,
            [&](ExternalServiceList &l) { modified << l.size(); });
        connect(
            esd, &ExternalServiceDiscovery::serviceDeleted, this, [&](ExternalServiceList &l) { deleted << l.size(); });

        // One push with three entries: a is added, b is dropped for its bad action without
        // spoiling the others, and x asks to delete something that isn't cached. Expected are one
        // added signal, one cached record and no deleted signal.
        f.stream.receive(push(QStringLiteral("<service host='a' port='1' type='stun'/>"
                                             "<service host='b' port='2' type='stun' action='bogus'/>"
                                             "<service host='x' port='3' type='stun' action='delete'/>")));
        QCOMPARE(added.count(), 1);
        QCOMPARE(esd->cachedServices().size(), 1);
        QCOMPARE(deleted.count(), 0);

        // Host, port and type match the cached record, so this must replace its data and not
        // create a second one. The added count stays at 1 and the new name shows up in the cache.
        f.stream.receive(push(QStringLiteral("<service host='a' port='1' type='stun' name='again'/>")));
        QCOMPARE(added.count(), 1);
        QCOMPARE(modified.count(), 1);
        QCOMPARE(esd->cachedServices().first()->name, QStringLiteral("again"));

        f.stream.receive(push(QStringLiteral("<service host='a' port='1' type='stun' action='delete'/>")));
        QCOMPARE(deleted.count(), 1);
        QVERIFY(esd->cachedServices().isEmpty());
    }

    // The sender is not the account's server, so the cache must stay empty. Otherwise anybody able
    // to send an iq could plant a relay.
    void pushFromAnotherEntityIsNotTaken()
    {
        SessionFixture f;
        f.stream.written.clear();
        f.stream.receive(push(
            QStringLiteral("<service host='evil' port='1' type='turn'/>"), QStringLiteral("mallory@example.org/x")));
        QVERIFY(f.client.externalServiceDiscovery()->cachedServices().isEmpty());
        // The session refuses the unknown request instead.
        QCOMPARE(f.stream.takeWritten().attribute(QStringLiteral("type")), QStringLiteral("error"));
    }

    void serverWithoutTheFeatureIsNotAsked()
    {
        SessionFixture f;
        learnServerFeatures(f, false);
        bool called = false;
        // The callback sets the flag only for an empty list, so this checks both that it was
        // called and what it got. It must happen before services() returns, as no event loop runs
        // in between.
        f.client.externalServiceDiscovery()->services(
            nullptr, [&](const ExternalServiceList &l) { called = l.isEmpty(); });
        QVERIFY(called);
        QVERIFY(f.stream.written.isEmpty());
    }

    // A cached record with two minutes left doesn't prevent a new request, and when that request
    // fails the callers must still be given the record. Losing it would turn a passing server
    // error into having no services.
    void failedRequestKeepsTheCache()
    {
        SessionFixture f;
        learnServerFeatures(f, true);
        ExternalServiceDiscovery *esd = f.client.externalServiceDiscovery();
        f.stream.receive(
            push(QStringLiteral("<service host='a' port='1' type='turn' expires='%1'/>").arg(inMinutes(2))));
        f.stream.written.clear();

        int calls = 0;
        ExternalServiceList first, second;
        // Two calls in a row share one request.
        esd->services(nullptr,
            [&](const ExternalServiceList &l) {
                first = l;
                ++calls;
            },
            5, { QStringLiteral("stun"), QStringLiteral("turn") });
        // The two calls want different types and overlap in turn. The cached turn record fits
        // both, which is why each caller ends up with one service.
        esd->services(nullptr,
            [&](const ExternalServiceList &l) {
                second = l;
                ++calls;
            },
            5, { QStringLiteral("turn"), QStringLiteral("turns") });
        QCOMPARE(f.stream.written.size(), 1);
        const QDomElement iq = f.stream.takeWritten();
        QCOMPARE(iq.attribute(QStringLiteral("to")), QStringLiteral("example.com"));
        // The shared request names no type, since a single type would not cover what both callers
        // asked for.
        QVERIFY(!iq.firstChildElement(QStringLiteral("services")).hasAttribute(QStringLiteral("type")));

        f.stream.receive(QStringLiteral("<iq type='error' id='%1' from='example.com'><error type='cancel'>"
                                        "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                                        "</error></iq>")
                             .arg(iq.attribute(QStringLiteral("id"))));
        // One error reply ends both waiting calls, and the cached record survives it.
        QCOMPARE(calls, 2);
        QCOMPARE(esd->cachedServices().size(), 1);
        QCOMPARE(first.size(), 1);
        QCOMPARE(second.size(), 1);
    }

    // Starts from a restricted record without credentials and has them fetched separately. The
    // answer must fill in the cached record, so later readers of the cache find the password too.
    void credentialsAnswerUpdatesCachedRecord()
    {
        SessionFixture f;
        ExternalServiceDiscovery *esd = f.client.externalServiceDiscovery();
        f.stream.receive(push(QStringLiteral("<service host='t' port='3478' type='turn' restricted='true'/>")));
        f.stream.written.clear();
        ExternalServiceList answer;
        bool called = false;
        // Asks for one cached service and one that isn't known. Both appear in the request, but
        // the server answers for the first alone, so the result holds one entry.
        esd->credentials(nullptr,
            [&](const ExternalServiceList &l) {
                answer = l;
                called = true;
            },
            { { QStringLiteral("t"), QStringLiteral("turn"), 3478 },
                { QStringLiteral("unknown"), QStringLiteral("turn"), 0 } });
        const QDomElement iq = f.stream.takeWritten();
        QCOMPARE(iq.firstChildElement().tagName(), QStringLiteral("credentials"));
        QCOMPARE(iq.firstChildElement().elementsByTagName(QStringLiteral("service")).size(), 2);
        f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='example.com'>"
                                        "<credentials xmlns='urn:xmpp:extdisco:2'>"
                                        "<service host='t' port='3478' type='turn' username='u' password='pw'/>"
                                        "</credentials></iq>")
                             .arg(iq.attribute(QStringLiteral("id"))));
        QVERIFY(called);
        QCOMPARE(answer.size(), 1);
        // Compares the entries themselves and not their fields: the caller is handed the same
        // record that is in the cache, not a second one.
        QCOMPARE(answer.first(), esd->cachedServices().first());
        QCOMPARE(esd->cachedServices().first()->password, QStringLiteral("pw"));
    }

    // Pushed credentials must not appear in the XML that the client reports through xmlIncoming.
    // The list is first checked for content, because an empty one would pass the password check
    // without proving anything.
    void passwordsAreHiddenFromTheConsole()
    {
        SessionFixture f;
        QStringList shown;
        connect(&f.client, &Client::xmlIncoming, this, [&](const QString &t) { shown << t; });
        f.stream.receive(
            push(QStringLiteral("<service host='t' port='1' type='turn' username='u' password='s3cret'/>")));
        QVERIFY(!shown.isEmpty());
        // The pieces are joined before searching, so a password split over two signals would be
        // found as well.
        QVERIFY(!shown.join(QString()).contains(QLatin1String("s3cret")));
        // Here the value is in double quotes and contains an apostrophe. A redaction that took the
        // apostrophe for the closing quote would leave the rest of the password visible.
        QVERIFY(!ExternalServiceDiscovery::redactedXml(
            QStringLiteral("<services xmlns=\"urn:xmpp:extdisco:2\"><service password=\"a'b\"/></services>"))
                     .contains(QLatin1String("a'b")));
    }

    // Two records share an address, but one has its type in capitals. Just the lower-case one may
    // be announced, and the monitor must finish regardless and then go away by itself.
    void monitorAnnouncesLiteralStunThenFinishes()
    {
        SessionFixture f;
        learnServerFeatures(f, true);
        f.stream.receive(push(QStringLiteral("<service host='127.0.0.1' port='3478' type='stun'/>"
                                             "<service host='127.0.0.1' port='1' type='STUN'/>")));
        // Guarded, because the monitor deletes itself after finishing. The guard turns null then,
        // and the last check waits for that.
        QPointer<AbstractStunDisco> monitor = f.client.stunDiscoManager()->createMonitor();
        QSignalSpy added(monitor.data(), &AbstractStunDisco::serviceAdded);
        QSignalSpy finished(monitor.data(), &AbstractStunDisco::discoFinished);
        // Runs the event loop until the monitor finishes. The spies are attached after its
        // creation, so this relies on it not announcing anything before the loop runs.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(added.count(), 1);
        const auto s = added.first().first().value<AbstractStunDisco::Service::Ptr>();
        QCOMPARE(s->typeText(), QStringLiteral("stun"));
        // The host is already a numeric address, so it must come back unchanged as the first
        // entry. value(0) gives a null address if the list is empty, which fails the comparison
        // cleanly.
        QCOMPARE(s->addresses.value(0), QHostAddress(QHostAddress::LocalHost));
        QTRY_VERIFY(!monitor);
    }

    void monitorFetchesCredentialsAndAlwaysFinishes_data()
    {
        QTest::addColumn<bool>("answerCreds");
        QTest::newRow("credentials given") << true;
        QTest::newRow("credentials refused") << false;
    }

    // Plays the server for a restricted service: first the list is requested, then the
    // credentials, and either answer to the latter must finish the monitor. Only when credentials
    // were given is a service announced.
    void monitorFetchesCredentialsAndAlwaysFinishes()
    {
        QFETCH(bool, answerCreds);
        SessionFixture f;
        learnServerFeatures(f, true);
        f.stream.receive(push(
            QStringLiteral("<service host='127.0.0.1' port='3478' type='turns' transport='tcp' restricted='1'/>")));
        f.stream.written.clear();
        AbstractStunDisco *monitor = f.client.stunDiscoManager()->createMonitor();
        QSignalSpy added(monitor, &AbstractStunDisco::serviceAdded);
        QSignalSpy finished(monitor, &AbstractStunDisco::discoFinished);
        // A restricted record without credentials counts as expired: the list is asked for again.
        QTRY_VERIFY(!f.stream.written.isEmpty());
        const QDomElement list = f.stream.takeWritten();
        QCOMPARE(list.firstChildElement().tagName(), QStringLiteral("services"));
        // The new list still comes without credentials, so it can't settle the matter. The monitor
        // has to go on to a credentials request, which must be written while this reply is being
        // handled.
        f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='example.com'>"
                                        "<services xmlns='urn:xmpp:extdisco:2'><service host='127.0.0.1' "
                                        "port='3478' type='turns' transport='tcp' restricted='1'/></services></iq>")
                             .arg(list.attribute(QStringLiteral("id"))));
        QVERIFY(!f.stream.written.isEmpty());
        const QDomElement iq = f.stream.takeWritten();
        QCOMPARE(iq.firstChildElement().tagName(), QStringLiteral("credentials"));
        // The successful answer leaves out the transport. The announced service must nevertheless
        // not be udp, as checked below.
        if (answerCreds)
            f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='example.com'>"
                                            "<credentials xmlns='urn:xmpp:extdisco:2'>"
                                            "<service host='127.0.0.1' port='3478' type='turns' username='u' "
                                            "password='pw' expires='%2'/></credentials></iq>")
                                 .arg(iq.attribute(QStringLiteral("id")), inMinutes(30)));
        else
            f.stream.receive(QStringLiteral("<iq type='error' id='%1' from='example.com'><error type='cancel'>"
                                            "<not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                                            "</error></iq>")
                                 .arg(iq.attribute(QStringLiteral("id"))));
        // Checked without waiting: finishing has to follow directly from the reply, for a refusal
        // as well as for a success.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(added.count(), answerCreds ? 1 : 0);
        if (answerCreds) {
            const auto s = added.first().first().value<AbstractStunDisco::Service::Ptr>();
            QCOMPARE(s->typeText(), QStringLiteral("turns"));
            QVERIFY(!s->udp);
            QCOMPARE(s->password, QStringLiteral("pw"));
        }
        // The event loop has not run since the monitor finished, so the test removes it here
        // instead of waiting for it to go by itself.
        delete monitor;
    }
};

KIVORA_TEST(ExternalServicesTest)
#include "tst_externalservices.moc"
