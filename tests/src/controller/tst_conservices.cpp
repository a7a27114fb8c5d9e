/*
 * Tests three independent services without an XMPP server: the file that caches client
 * capabilities, the local content of the HTTP client, and the port offered for bytestreams. The
 * cache tests connect a registry's registered signal to its save(), so each new entry goes to the
 * file at once, and a second registry then reads the file back. Replies of the HTTP client go
 * through run(), which records their signals in order. The port tests go through discover(), which
 * copies what was offered before the sockets close. Only the cache file outlives a single test
 * step, and cleanup() removes it.
 */
#include "testregistry.h"

#include "bytestreamportoffer.h"
#include "capsspec.h"
#include "discoitem.h"
#include "kivaccount.h"
#include "kivcapsregistry.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "networkaccessmanager.h"
#include "sharedfileroute.h"
#include "tcpportdiscoverer.h"
#include "tcpportreserver.h"
#include "tcpportscope.h"
#include "useraccount.h"
#include "xmppfeatures.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

// The identity is the same for all; the given feature is the mark by which tests find the entry
// again, in the registry or in the raw file.
XMPP::DiscoItem discoWith(const QString &feature)
{
    XMPP::DiscoItem item;
    item.setIdentities({ { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("Test") } });
    item.setFeatures(XMPP::Features(QStringList { QStringLiteral("http://jabber.org/protocol/disco#info"), feature }));
    return item;
}

// Node and hash type are fixed, so two specs differ by their version alone.
XMPP::CapsSpec specFor(const QString &version)
{
    return XMPP::CapsSpec(QStringLiteral("https://example.org/client"), int(QCryptographicHash::Sha1), version);
}

// A file that is missing or can't be opened reads as empty.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The capabilities cache file that every profile shares.
class CapsCacheFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString cacheFile() const { return dir.filePath(QStringLiteral("caps.xml")); }

private slots:
    // Each test starts without a cache file. Removing one that was never written fails without
    // harm, so the result is not looked at.
    void cleanup() { QFile::remove(cacheFile()); }

    void registrationRewritesTheFile()
    {
        KivCapsRegistry registry;
        registry.setFileName(cacheFile());
        // Sender and receiver live in one thread, so save() runs inside addEntry() and the file
        // can be read as soon as that returns.
        connect(&registry, &XMPP::CapsRegistry::registered, &registry, &XMPP::CapsRegistry::save);
        registry.load();
        // Loading from a file that does not exist must not create it.
        QVERIFY(!QFile::exists(cacheFile()));

        registry.addEntry(specFor(QStringLiteral("v1")), discoWith(QStringLiteral("urn:one")));
        QVERIFY(fileContent(cacheFile()).contains("urn:one"));
        registry.addEntry(specFor(QStringLiteral("v2")), discoWith(QStringLiteral("urn:two")));
        // The second save has to write the whole set, not just the entry that caused it.
        const QByteArray written = fileContent(cacheFile());
        QVERIFY(written.contains("urn:one"));
        QVERIFY(written.contains("urn:two"));

        // A new registry knows only what the file holds. It looks for one entry by its key and for
        // the other by its feature, so the content must survive and not merely the names.
        KivCapsRegistry next;
        next.setFileName(cacheFile());
        next.load();
        QVERIFY(next.hasEntry(specFor(QStringLiteral("v2")).flatten()));
        QVERIFY(next.discoFor(specFor(QStringLiteral("v1")).flatten()).features().test(QStringList { "urn:one" }));
    }

    // Two profiles run at once, each with its registry over the same file: neither
    // write loses what the other had written.
    void concurrentProfilesKeepEachOthersEntries()
    {
        KivCapsRegistry first;
        KivCapsRegistry second;
        for (KivCapsRegistry *registry : { &first, &second }) {
            registry->setFileName(cacheFile());
            connect(registry, &XMPP::CapsRegistry::registered, registry, &XMPP::CapsRegistry::save);
            // Both load while there is no file, so neither has the other's entries in memory.
            registry->load();
        }
        first.addEntry(specFor(QStringLiteral("first")), discoWith(QStringLiteral("urn:first")));
        second.addEntry(specFor(QStringLiteral("second")), discoWith(QStringLiteral("urn:second")));
        // The write that matters: this registry has never loaded "second". If save() wrote only
        // its own entries, the file would end up with "first" and "third".
        first.addEntry(specFor(QStringLiteral("third")), discoWith(QStringLiteral("urn:third")));

        KivCapsRegistry later;
        later.setFileName(cacheFile());
        later.load();
        for (const char *version : { "first", "second", "third" })
            QVERIFY2(later.hasEntry(specFor(QLatin1String(version)).flatten()), version);
    }

    void corruptFileIsReplacedByTheNextRegistration()
    {
        {
            // The inner block closes the file, and so flushes it, before the registry reads it.
            QFile file(cacheFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Breaks off inside a tag, as a write that was cut short would leave it.
            file.write("<capabilities><info node=");
        }
        KivCapsRegistry registry;
        registry.setFileName(cacheFile());
        connect(&registry, &XMPP::CapsRegistry::registered, &registry, &XMPP::CapsRegistry::save);
        // The text must match the logged one letter for letter, its spelling included. An expected
        // message that doesn't come fails the test.
        QTest::ignoreMessage(QtWarningMsg, "CapsRegistry: Cannnot parse input");
        registry.load();
        // Expected a second time because saving reads the file again before it replaces it. The
        // broken content must not stop the new entry from being written.
        QTest::ignoreMessage(QtWarningMsg, "CapsRegistry: Cannnot parse input");
        registry.addEntry(specFor(QStringLiteral("v1")), discoWith(QStringLiteral("urn:one")));

        KivCapsRegistry next;
        next.setFileName(cacheFile());
        next.load();
        QVERIFY(next.hasEntry(specFor(QStringLiteral("v1")).flatten()));
    }

    void entriesOlderThanThreeMonthsLeaveTheFile()
    {
        // Counted back from the present, so the entry is always a month past the limit, whenever
        // the test runs.
        const QString stale = QDateTime::currentDateTime().addMonths(-4).toString(Qt::ISODate);
        {
            QFile file(cacheFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("<capabilities><info node=\"https://example.org/client#old\"><atime>%1</atime>"
                                      "<query xmlns=\"http://jabber.org/protocol/disco#info\"><feature "
                                      "var=\"urn:old\"/></query></info></capabilities>")
                           .arg(stale)
                           .toUtf8());
        }
        KivCapsRegistry registry;
        registry.setFileName(cacheFile());
        connect(&registry, &XMPP::CapsRegistry::registered, &registry, &XMPP::CapsRegistry::save);
        registry.load();
        // The old entry is already left out on loading, not only when the file is next written.
        QVERIFY(!registry.hasEntry(QStringLiteral("https://example.org/client#old")));
        registry.addEntry(specFor(QStringLiteral("v1")), discoWith(QStringLiteral("urn:one")));
        // Saving reads the file again, which at that moment still holds the old entry, so it must
        // be dropped there as well.
        QVERIFY(!fileContent(cacheFile()).contains("urn:old"));
    }

    // The registry keeps what it learned; the next registration tries the file again.
    void unwritableFileKeepsTheEntriesInMemory()
    {
        // A plain file takes the place of the folder, so opening a path below it fails for every
        // user. Taking away write permission would not stop root.
        QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        KivCapsRegistry registry;
        registry.setFileName(blocker.fileName() + QStringLiteral("/caps.xml"));
        connect(&registry, &XMPP::CapsRegistry::registered, &registry, &XMPP::CapsRegistry::save);
        registry.load();
        // Set after load(), so the warning has to come from the save that addEntry() sets off.
        QTest::ignoreMessage(QtWarningMsg, "Caps: Unable to open IO device");
        registry.addEntry(specFor(QStringLiteral("v1")), discoWith(QStringLiteral("urn:one")));
        QVERIFY(registry.hasEntry(specFor(QStringLiteral("v1")).flatten()));
        // cleanup() removes only the usual cache file, so this one is removed here.
        QVERIFY(blocker.remove());
    }
};

// Local content of the program's HTTP client.
class NetworkAccessManagerTest : public QObject {
    Q_OBJECT

    struct Outcome {
        // Signals in the order they came, errors with their number: ContentNotFoundError appears
        // as "error 203".
        QStringList signalOrder;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
        QByteArray body;
    };

    // Connects to a reply that get() has already returned, so it sees only signals emitted from
    // the event loop. After 5 seconds without an end the outcome keeps NoError, but its order
    // lacks "finished". The reply is not deleted here.
    static Outcome run(QNetworkReply *reply)
    {
        Outcome outcome;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
            [&outcome] { outcome.signalOrder.append(QStringLiteral("metaDataChanged")); });
        QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [&outcome](QNetworkReply::NetworkError code) {
            outcome.signalOrder.append(QStringLiteral("error %1").arg(int(code)));
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [&outcome, reply] {
            outcome.signalOrder.append(QStringLiteral("finished"));
            // Read inside the handler, so the body is what the reply offers at the moment it
            // reports its end.
            outcome.body = reply->readAll();
        });
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!done.wait(5000))
            return outcome;
        // Anything emitted late would show up after this turn of the loop.
        QCoreApplication::processEvents();
        outcome.error = reply->error();
        outcome.errorText = reply->errorString();
        return outcome;
    }

    // Makes a handler that notes each call in the caller's list, then answers with the text. The
    // list is held by pointer and has to live as long as the handler can be called.
    static NetworkAccessManager::PathHandler answering(const QByteArray &text, QStringList *asked)
    {
        return [text, asked](const QNetworkRequest &) -> QNetworkReply * {
            asked->append(QString::fromLatin1(text));
            // An empty text stands for a handler that has nothing to serve. The call has been
            // noted by then, so a test can tell "asked, but nothing" from "not asked".
            if (text.isEmpty())
                return nullptr;
            return new ByteArrayReply(QNetworkRequest(), text, QStringLiteral("text/plain"));
        };
    }

private slots:
    void localGetWithoutHandlerIsNotFound()
    {
        NetworkAccessManager manager;
        QSignalSpy managerFinished(&manager, &QNetworkAccessManager::finished);
        // localUrl() adds the token, so the missing handler is the only reason left for the
        // refusal.
        QNetworkReply *reply = manager.get(QNetworkRequest(manager.localUrl(QStringLiteral("/nothing/here"))));
        const Outcome outcome = run(reply);
        QCOMPARE(outcome.signalOrder, QStringList({ "metaDataChanged", "error 203", "finished" }));
        QCOMPARE(outcome.error, QNetworkReply::ContentNotFoundError);
        QCOMPARE(outcome.errorText, QStringLiteral("Not found"));
        // The manager must report a reply it made itself just as it does one from the network:
        // once, and with the same pointer.
        QCOMPARE(managerFinished.count(), 1);
        QCOMPARE(managerFinished.first().first().value<QNetworkReply *>(), reply);
        delete reply;
    }

    void mostSpecificPrefixAnswers_data()
    {
        QTest::addColumn<bool>("specificFirst");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("answer");
        // Two paths in two orders of registration make four rows. "/a/b/c" fits both prefixes and
        // must go to the longer; "/a/x" fits only "/a/".
        for (bool specificFirst : { false, true }) {
            const char *order = specificFirst ? "b then a" : "a then b";
            QTest::addRow("/a/b/c, %s", order) << specificFirst << "/a/b/c" << QByteArray("ab");
            QTest::addRow("/a/x, %s", order) << specificFirst << "/a/x" << QByteArray("a");
        }
    }

    void mostSpecificPrefixAnswers()
    {
        QFETCH(bool, specificFirst);
        QFETCH(QString, path);
        QFETCH(QByteArray, answer);
        NetworkAccessManager manager;
        QStringList asked;
        if (specificFirst)
            manager.registerPathHandler(QStringLiteral("/a/b/"), answering("ab", &asked));
        manager.registerPathHandler(QStringLiteral("/a/"), answering("a", &asked));
        if (!specificFirst)
            manager.registerPathHandler(QStringLiteral("/a/b/"), answering("ab", &asked));
        QNetworkReply *reply = manager.get(QNetworkRequest(manager.localUrl(path)));
        const Outcome outcome = run(reply);
        QCOMPARE(outcome.body, answer);
        QCOMPARE(outcome.error, QNetworkReply::NoError);
        // One name in the list shows that the other handler was not even asked, whichever was
        // registered first.
        QCOMPARE(asked, QStringList { QString::fromLatin1(answer) });
        // The handler creates its reply without a parent. The manager adopts it, so it is freed
        // with the manager and not deleted here.
        QCOMPARE(reply->parent(), &manager);
    }

    void handlerWithNothingEndsTheSearch()
    {
        NetworkAccessManager manager;
        QStringList asked;
        manager.registerPathHandler(QStringLiteral("/a/"), answering("a", &asked));
        manager.registerPathHandler(QStringLiteral("/a/b/"), answering(QByteArray(), &asked));
        QNetworkReply *reply = manager.get(QNetworkRequest(manager.localUrl(QStringLiteral("/a/b/c"))));
        // The longer prefix is asked and has nothing, and the search must not fall back to "/a/",
        // which would have answered.
        QVERIFY(qobject_cast<NAMNotFoundReply *>(reply));
        const Outcome outcome = run(reply);
        QCOMPARE(outcome.signalOrder, QStringList({ "error 203", "finished" }));
        // A single entry, the one noted by the handler that had nothing.
        QCOMPARE(asked, QStringList { QString() });
    }

    // Local URLs can come from remote content; without this session's token, or on
    // another port, nothing local is served, and the host never goes to the network.
    void localContentNeedsTheSessionToken_data()
    {
        // Some URLs hold %1 where the token goes, because it is known only once the test has made
        // its manager.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("error");
        QTest::addRow("no token") << "http://kiv/a/file"
                                  << "GET" << int(QNetworkReply::ContentNotFoundError);
        // As long as a real token, 32 characters, so it is refused for its value and not its
        // length.
        QTest::addRow("wrong token") << "http://kiv/a/file?token=0123456789abcdef0123456789abcdef"
                                     << "GET" << int(QNetworkReply::ContentNotFoundError);
        QTest::addRow("empty token") << "http://kiv/a/file?token="
                                     << "GET" << int(QNetworkReply::ContentNotFoundError);
        // The token is right here, which leaves the port as the only reason to refuse.
        QTest::addRow("other port") << "http://kiv:8080/a/file?token=%1"
                                    << "GET" << int(QNetworkReply::ContentNotFoundError);
        // Path and token are right in this row and the next, so the method decides, with an error
        // of its own. The next also writes the host in capitals, which must still count as local.
        QTest::addRow("post") << "http://kiv/a/file?token=%1"
                              << "POST" << int(QNetworkReply::ContentOperationNotPermittedError);
        QTest::addRow("head") << "http://KIV/a/file?token=%1"
                              << "HEAD" << int(QNetworkReply::ContentOperationNotPermittedError);
    }

    void localContentNeedsTheSessionToken()
    {
        QFETCH(QString, url);
        QFETCH(QString, method);
        QFETCH(int, error);
        NetworkAccessManager manager;
        QStringList asked;
        manager.registerPathHandler(QStringLiteral("/a/"), answering("secret", &asked));
        // arg() is called only where there is a place to fill, as it logs a warning otherwise.
        QNetworkRequest request(QUrl(url.contains(QLatin1String("%1")) ? url.arg(manager.sessionToken()) : url));
        QNetworkReply *reply = method == QLatin1String("GET") ? manager.get(request)
            : method == QLatin1String("HEAD")                 ? manager.head(request)
                                                              : manager.post(request, QByteArray("x"));
        // The class shows that the program made the reply itself; one from the network would be of
        // another type.
        QVERIFY(qobject_cast<ByteArrayReply *>(reply));
        const Outcome outcome = run(reply);
        QCOMPARE(int(outcome.error), error);
        QVERIFY(outcome.body.isEmpty());
        // The refusal comes before the handlers, so none of them sees a request without the right
        // to it.
        QVERIFY(asked.isEmpty());
        delete reply;
    }

    void sessionsHaveTheirOwnTokens()
    {
        NetworkAccessManager one;
        NetworkAccessManager two;
        QCOMPARE(one.sessionToken().size(), 32);
        QVERIFY(one.sessionToken() != two.sessionToken());
        // The token travels in the query of each local URL, under the name that tokenQueryItem()
        // gives.
        QCOMPARE(QUrlQuery(one.localUrl(QStringLiteral("/x"))).queryItemValue(NetworkAccessManager::tokenQueryItem()),
            one.sessionToken());
    }

    // Only an active, enabled account serves files (the active case needs a server).
    void sharedFilePathsOfInactiveOrMalformedFindNothing_data()
    {
        QTest::addColumn<QString>("path");
        // This path is well formed and names the account created below, so only the account's
        // state can rule it out. The next three keep the account and spoil the path; the last
        // names an account that does not exist.
        QTest::addRow("inactive") << "/kiv/account/off/sharedfile/src";
        QTest::addRow("empty source") << "/kiv/account/off/sharedfile/";
        QTest::addRow("other word") << "/kiv/account/off/files/src";
        QTest::addRow("too short") << "/kiv/account/off";
        QTest::addRow("unknown") << "/kiv/account/nobody/sharedfile/src";
    }

    void sharedFilePathsOfInactiveOrMalformedFindNothing()
    {
        QFETCH(QString, path);
        KivCon controller;
        KivContactList list(&controller);
        UserAccount settings;
        settings.id = QStringLiteral("off");
        settings.name = settings.id;
        settings.jid = QStringLiteral("off@example.org");
        // Enabled but never logged in, so it is the missing connection that makes the account
        // inactive.
        settings.enabled = true;
        QVERIFY(list.createAccount(settings));
        const SharedFileRoute::Target target = SharedFileRoute::resolve(path, &list);
        QVERIFY(!target.account);
        // Null and not merely empty, so a path without a source does not come back as an empty id.
        QVERIFY(target.sourceId.isNull());
    }
};

namespace {

class ListenerScope : public XMPP::TcpPortScope {
protected:
    // Wraps each socket in a plain port server with no protocol behind it, which is enough to read
    // its host and ports.
    XMPP::TcpPortServer *createServerObject(QTcpServer *socket) override { return new XMPP::TcpPortServer(socket); }
};

} // namespace

// The bytestream port behind an external address.
class BytestreamPortOfferTest : public QObject {
    Q_OBJECT

    struct Listener {
        // The first two are what the other side is told, the last is the port the socket is really
        // bound to.
        QString publishHost;
        quint16 publishPort;
        quint16 localPort;
    };
    // Read while the reserver, which owns the sockets, still lives.
    struct Run {
        QStringList warnings;
        QList<Listener> servers;
    };

    // Plays one round of the offer: the scope announces a discoverer, the offer adds its server to
    // it, and the result is copied into plain values. An empty address or a port of 0 stands for
    // an option that is not set.
    static Run discover(const QString &external, quint16 port)
    {
        XMPP::TcpPortReserver reserver;
        auto *scope = new ListenerScope;
        reserver.registerScope(QStringLiteral("s5b"), scope);
        BytestreamPortOffer offer;
        offer.setExternalAddress(external);
        offer.setListenPort(port);
        Run run;
        offer.setWarning([&run](const QString &text) { run.warnings.append(text); });
        // Must be connected before disco() is called, since the announcement comes during that
        // call and would otherwise reach nobody.
        QObject::connect(
            &reserver, &XMPP::TcpPortReserver::newDiscoverer, &offer, &BytestreamPortOffer::handleDiscoverer);
        // The reserver announces the new discoverer itself.
        std::unique_ptr<XMPP::TcpPortDiscoverer> discoverer(scope->disco());
        // Leaves only servers of the assisted kind, so other listeners don't enter the count.
        discoverer->restrictTypes(XMPP::TcpPortServer::Assisted);
        for (const XMPP::TcpPortServerPtr &server : discoverer->takeServers())
            run.servers.append({ server->publishHost(), server->publishPort(), server->localPort() });
        return run;
    }

    // Port 0 lets the system choose. The probe closes on return, which leaves the port free for
    // the offer to bind; 0 means that none could be had.
    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
    }

private slots:
    void optionValuesOutsideThePortRangeMeanNone_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("port");
        // The rows sit on both edges of 1 to 65535. A bare cast to quint16 would turn -1 into the
        // valid port 65535, where 0, for no port, is wanted.
        QTest::addRow("zero") << 0 << 0;
        QTest::addRow("negative") << -1 << 0;
        QTest::addRow("too big") << 65536 << 0;
        QTest::addRow("lowest") << 1 << 1;
        QTest::addRow("default") << 8010 << 8010;
        QTest::addRow("highest") << 65535 << 65535;
    }

    void optionValuesOutsideThePortRangeMeanNone()
    {
        QFETCH(int, value);
        QFETCH(int, port);
        QCOMPARE(int(BytestreamPortOffer::portFromOption(value)), port);
    }

    void configuredPortIsPublishedUnderTheExternalAddress()
    {
        const quint16 port = freePort();
        // With 0 the test would turn into the case without a port.
        QVERIFY(port);
        // The address is from a block reserved for documentation, so no interface of the machine
        // has it and it can only come from the option.
        const Run run = discover(QStringLiteral("203.0.113.7"), port);
        QVERIFY(run.warnings.isEmpty());
        QCOMPARE(run.servers.size(), 1);
        QCOMPARE(run.servers.first().publishHost, QStringLiteral("203.0.113.7"));
        QCOMPARE(run.servers.first().publishPort, port);
        QCOMPARE(run.servers.first().localPort, port);
    }

    void busyConfiguredPortIsWarnedAboutByNumber()
    {
        // Holds the port until the test ends, so the offer can't bind it.
        QTcpServer busy;
        QVERIFY(busy.listen(QHostAddress::Any, 0));
        const Run run = discover(QStringLiteral("203.0.113.7"), busy.serverPort());
        QVERIFY(run.servers.isEmpty());
        QCOMPARE(run.warnings.size(), 1);
        // Only the first line is fixed, up to the line break; the advice that may follow is free
        // to change.
        QVERIFY2(run.warnings.first().startsWith(
                     QStringLiteral("Unable to bind to port %1 for Data Transfer.\n").arg(busy.serverPort())),
            qPrintable(run.warnings.first()));
    }

    void nothingIsOfferedWithoutAddressOrPort_data()
    {
        QTest::addColumn<QString>("external");
        // A flag and not a number, because a free port is found only when the test runs.
        QTest::addColumn<bool>("withPort");
        QTest::addRow("no port") << "203.0.113.7" << false;
        QTest::addRow("no address") << QString() << true;
    }

    void nothingIsOfferedWithoutAddressOrPort()
    {
        QFETCH(QString, external);
        QFETCH(bool, withPort);
        const Run run = discover(external, withPort ? freePort() : 0);
        // An option left unset is no error, so the user is not warned, unlike for a port that is
        // taken.
        QVERIFY(run.warnings.isEmpty());
        QVERIFY(run.servers.isEmpty());
    }
};

// Each class is registered by itself. The moc output included last covers all three.
KIVORA_TEST(CapsCacheFileTest)
KIVORA_TEST(NetworkAccessManagerTest)
KIVORA_TEST(BytestreamPortOfferTest)
#include "tst_conservices.moc"
