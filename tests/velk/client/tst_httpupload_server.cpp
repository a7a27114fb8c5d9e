/*
 * Runs HTTP uploads against two local Prosody servers: one with only its own upload service, the
 * other with a scripted service beside it that can be told to refuse, stall, fail or hand out
 * given URLs. A test makes an UploadAccount, which logs in and records the session's XML, starts
 * an upload through its manager and waits for it in runUpload(). It then checks the upload's
 * result, the slot requests found in the record, and often the stored bytes, fetched back over
 * HTTP. Tests on the second server first call rankServiceLast(), so that the scripted service is
 * tried before the server's own. Settings of the scripted service are put back after each test.
 */
#include "clientaccount.h"
#include "httpfileupload.h"
#include "httpfileuploadmanager.h"
#include "prosodyfixture.h"
#include "scriptedcomponent.h"
#include "serverinfomanager.h"
#include "testregistry.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <memory>
#include <vector>

using namespace XMPP;

namespace {

// Upper bound for a single wait on an upload, a download or an event of the scripted service. It
// is reached only when something has gone wrong.
const int uploadTimeoutMs = 20000;

// The generator is not seeded, so the bytes differ from run to run. A test has to keep the array
// it sent and compare with that.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A logged-in account that records what its session writes and what its console shows.
struct UploadAccount {
    // The lambdas set up in the constructor hold a pointer to this struct, so an UploadAccount
    // must stay where it was made and not be copied or moved.
    ClientAccount account;
    QStringList outgoing;
    QString console;

    UploadAccount(const KivoraTest::ProsodyServer &server, const QString &user)
        : account(server, server.account(user))
    {
        Client *client = &account.client;
        // What the session writes goes into the list only, one entry per signal, so that
        // slotRequests() can parse the entries one by one. The console text gets what comes in and
        // the debug text.
        QObject::connect(client, &Client::xmlOutgoing, client, [this](const QString &t) { outgoing << t; });
        QObject::connect(client, &Client::xmlIncoming, client, [this](const QString &t) { console += t; });
        QObject::connect(client, &Client::debugText, client, [this](const QString &t) { console += t; });
    }

    bool login() { return account.loginWithResource(QStringLiteral("upload")); }

    HttpFileUploadManager *manager() { return account.client.httpFileUploadManager(); }

    // The server's services answer in any order; the server's own upload service is marked
    // as one whose last slot was plain http, so that the scripted one, never asked, is
    // tried first.
    bool rankServiceLast(const QString &service)
    {
        ServerInfoManager *serverInfo = account.client.serverInfoManager();
        // The filters are left empty so that the query covers whatever the server offers. Its end
        // is awaited because the property set below belongs to a service that discovery has found.
        ServiceInfoQuery *query = serverInfo->queryServiceInfo(QString(), QString(), {}, QRegularExpression(), 0);
        QSignalSpy done(query, &ServiceInfoQuery::finished);
        if (!done.wait(10000))
            return false;
        // NewestVersion is stored without SecureGet and SecurePut, which is what makes the service
        // look like one with plain http URLs. The value is then read back, so the caller gets
        // false if it was not kept.
        serverInfo->setServiceProperty(Jid(service), QStringLiteral("httpprops"), int(NewestVersion));
        return serverInfo->serviceProperty(Jid(service), QStringLiteral("httpprops")).isValid();
    }

    // The slot requests sent so far, as elements, each once (the session and its stream
    // both report what is written).
    QList<QDomElement> slotRequests() const
    {
        // Reads the record from the start on each call, so the result is in the order of sending
        // and index 0 is the service that was asked first.
        QList<QDomElement> requests;
        QStringList ids;
        for (const QString &text : outgoing) {
            // A quick test on the text before any parsing. The string is the start of both the
            // older namespace and the one ending in ":0", so requests of either kind pass.
            if (!text.contains(QLatin1String("urn:xmpp:http:upload")))
                continue;
            auto *doc = new QDomDocument;
            // The document is stored with the account, so the elements returned keep the document
            // they were parsed from for as long as the account lives.
            docs.emplace_back(doc);
            // Text that is not a complete XML document, such as the opening tag of a stream, is
            // passed over.
            if (!doc->setContent(text, true))
                continue;
            const QDomElement iq = doc->documentElement();
            const QString id = iq.attribute(QStringLiteral("id"));
            // Two kinds of stanza are dropped: those that name the namespace without a request in
            // it, and those whose id was already taken. An iq reported twice thus counts as one
            // request.
            if (iq.firstChildElement(QStringLiteral("request")).isNull() || ids.contains(id))
                continue;
            ids << id;
            requests << iq;
        }
        return requests;
    }

    // Mutable because slotRequests() is const and still has to store what it parses. It grows with
    // each call and is released with the account.
    mutable std::vector<std::unique_ptr<QDomDocument>> docs;
};

// Waits for an upload that has just been created. The spy is made after upload() has returned, so
// this relies on finished() coming later, from the event loop. A timeout and a signal sent more
// than once during the wait both give false; whether the upload worked is a separate question for
// success().
bool runUpload(HttpFileUpload *upload)
{
    QSignalSpy finished(upload, &HttpFileUpload::finished);
    return finished.wait(uploadTimeoutMs) && finished.count() == 1;
}

// Gives the body on success, nothing on a timeout, and a text with the reason on a network error.
// A comparison with the expected bytes then shows that reason in its message.
QByteArray fetchBytes(QNetworkAccessManager &http, const QString &url)
{
    std::unique_ptr<QNetworkReply> reply(http.get(QNetworkRequest(QUrl(url))));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    // wait() only notices signals sent while it runs, so a reply that is already finished must not
    // be waited for: it would use up the whole timeout and look like a failure.
    if (!reply->isFinished() && !done.wait(uploadTimeoutMs))
        return QByteArray();
    if (reply->error() != QNetworkReply::NoError)
        return QByteArrayLiteral("(failed: ") + reply->errorString().toUtf8() + ')';
    return reply->readAll();
}

// HTTP header names ignore case, so "authorization" is found under "Authorization" too. The first
// match wins, and a missing header gives an empty string.
QString headerValue(const HttpHeaders &headers, const QString &name)
{
    for (const HttpHeader &header : headers) {
        if (header.name.compare(name, Qt::CaseInsensitive) == 0)
            return header.value;
    }
    return QString();
}

} // namespace

// The two servers, the scripted service and the network access manager are shared by the tests.
// The accounts are not: a test logs in afresh, so what a session has learned about services does
// not reach the next test.
class HttpUploadServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    // The server's own upload service only, limited to 1 MiB.
    KivoraTest::ProsodyFixture prosody;
    // The server's upload service and, found first, a scripted one beside it.
    KivoraTest::ProsodyFixture shared;
    // Null until initTestCase() has both servers running; cleanup() checks for that.
    std::unique_ptr<KivoraTest::ScriptedComponent> files;
    QNetworkAccessManager http;

    // Sends the full set of settings each time, with defaults for those not given. Settings from
    // an earlier call therefore do not add up: asking for "refuse" alone also clears a "getUrl"
    // set before, and an empty object resets the service.
    bool configureFiles(const QJsonObject &settings)
    {
        QJsonObject all { { QStringLiteral("maxFileSize"), QJsonValue::Null },
            { QStringLiteral("headers"), QJsonArray() }, { QStringLiteral("getUrl"), QJsonValue::Null },
            { QStringLiteral("putUrl"), QJsonValue::Null }, { QStringLiteral("failAfter"), QJsonValue::Null },
            { QStringLiteral("stallAfter"), QJsonValue::Null }, { QStringLiteral("refuse"), QJsonValue::Null },
            { QStringLiteral("legacy"), QJsonValue::Null } };
        // insert() replaces the default under the same key, so a given setting wins over it.
        for (auto it = settings.begin(); it != settings.end(); ++it)
            all.insert(it.key(), it.value());
        return files->call(QStringLiteral("configure"), all).has_value();
    }

private slots:
    void initTestCase()
    {
        // Written into the configuration before the server starts. The tests on the limit use
        // exactly this number and one more.
        prosody->setConfigOption(QStringLiteral("http_file_share_size_limit"), QStringLiteral("1048576"));
        QCOMPARE(prosody.start(), QString());

        const QString secret = QStringLiteral("kivora-files-secret");
        // The server has to know the component and its secret before it starts; the component then
        // connects to the running server with the same two values.
        shared->addExternalComponent(QStringLiteral("files"), secret);
        QCOMPARE(shared.start(), QString());
        files = std::make_unique<KivoraTest::ScriptedComponent>(*shared);
        QVERIFY(files->start(QStringLiteral("files"), secret, QStringLiteral(UPLOAD_SERVICE_SCRIPT)));
    }

    void cleanup()
    {
        if (!files)
            return;
        QVERIFY(configureFiles({}));
        // What a test's service saw stays with that test.
        for (const auto &event : files->pendingEvents())
            files->waitForEvent(event.name, 0);
    }

    // Follows an upload from a file on disk through discovery, slot and PUT, and then looks at the
    // request, the slot, the console and the stored copy.
    void uploadsAFileToTheServersService()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kivora-note.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello");
        // Closed so that the five bytes are on disk before the upload opens the file by its path.
        file.close();

        UploadAccount alice(*prosody, QStringLiteral("alice"));
        QVERIFY(alice.login());
        // Set on the client here, whereas other tests set it on the upload manager. Either way the
        // upload has the means to send the bytes itself.
        alice.account.client.setNetworkAccessManager(&http);
        // Logging in does not look for services by itself; the first upload does, and the status
        // is checked again after it.
        QCOMPARE(alice.manager()->discoveryStatus(), int(HttpFileUploadManager::DiscoUnknown));

        // The name given here differs from the one on disk, so the check of the request's filename
        // shows which of the two is sent. The connections can follow the call because the first
        // state change comes later, as the list of states below confirms.
        HttpFileUpload *upload = alice.manager()->upload(path, QStringLiteral("a.txt"), QStringLiteral("text/plain"));
        QList<int> states;
        qlonglong mostSent = -1;
        connect(upload, &HttpFileUpload::stateChanged, this, [&]() { states << upload->state(); });
        connect(upload, &HttpFileUpload::progress, this,
            [&](qlonglong sent, qlonglong) { mostSent = qMax(mostSent, sent); });
        QVERIFY(runUpload(upload));
        QVERIFY2(upload->success(), qPrintable(upload->statusString()));
        QCOMPARE(
            states, QList<int>({ HttpFileUpload::GettingSlot, HttpFileUpload::HttpRequest, HttpFileUpload::Success }));
        QCOMPARE(mostSent, qlonglong(5));
        QCOMPARE(alice.manager()->discoveryStatus(), int(HttpFileUploadManager::DiscoFound));

        const QList<QDomElement> requests = alice.slotRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().attribute(QStringLiteral("to")), prosody->uploadDomain());
        const QDomElement request = requests.first().firstChildElement();
        QCOMPARE(request.tagName(), QStringLiteral("request"));
        QCOMPARE(request.namespaceURI(), QStringLiteral("urn:xmpp:http:upload:0"));
        QCOMPARE(request.attribute(QStringLiteral("filename")), QStringLiteral("a.txt"));
        QCOMPARE(request.attribute(QStringLiteral("size")), QStringLiteral("5"));
        QCOMPARE(request.attribute(QStringLiteral("content-type")), QStringLiteral("text/plain"));
        // Exactly filename, size and content-type. The document was parsed with namespace
        // processing, so xmlns is not counted.
        QCOMPARE(request.attributes().size(), 3);

        // prosody takes the PUT only with the slot's Authorization, and the console never shows it.
        const HttpSlot slot = upload->getHttpSlot();
        const QString authorization = headerValue(slot.putHeaders, QStringLiteral("Authorization"));
        QVERIFY(!authorization.isEmpty());
        QCOMPARE(slot.sizeLimit, quint64(1048576));
        // Makes sure that the console did record the slot. Without this the next check would also
        // pass on an empty console.
        QVERIFY(alice.console.contains(QLatin1String("urn:xmpp:http:upload:0")));
        // Only the last word of the header is looked for, so "Bearer abc" is searched as "abc".
        // The credential itself must be absent even where it stands without its scheme.
        QVERIFY(!alice.console.contains(authorization.section(QLatin1Char(' '), -1)));
        QCOMPARE(fetchBytes(http, slot.getUrl), QByteArrayLiteral("hello"));
        delete upload;
    }

    // prosody writes max-file-size without a type; a file over it finds no service, and
    // that does not keep a later, smaller file from the service.
    void sizeLimitChoosesPerFile()
    {
        UploadAccount alice(*prosody, QStringLiteral("alice"));
        QVERIFY(alice.login());
        alice.manager()->setNetworkAccessManager(&http);

        // One byte more than the limit set in initTestCase().
        const QByteArray tooBig = randomBytes(1048577);
        QBuffer big;
        big.setData(tooBig);
        QVERIFY(big.open(QIODevice::ReadOnly));
        std::unique_ptr<HttpFileUpload> refused(alice.manager()->upload(
            &big, quint64(tooBig.size()), QStringLiteral("big.bin"), QStringLiteral("application/octet-stream")));
        QVERIFY(runUpload(refused.get()));
        QVERIFY(!refused->success());
        QCOMPARE(refused->statusCode(), int(HttpFileUpload::NoUploadService));
        QCOMPARE(refused->statusString(), QStringLiteral("No suitable http upload services were found"));
        // The limit is known from discovery, so the file is turned down before a slot is asked
        // for.
        QCOMPARE(alice.slotRequests().size(), 0);

        // Exactly the limit, which is still allowed. It is the same session as before, so a
        // refusal that had been remembered against the service would show here.
        const QByteArray fits = tooBig.left(1048576);
        QBuffer exact;
        exact.setData(fits);
        QVERIFY(exact.open(QIODevice::ReadOnly));
        std::unique_ptr<HttpFileUpload> taken(alice.manager()->upload(
            &exact, quint64(fits.size()), QStringLiteral("exact.bin"), QStringLiteral("application/octet-stream")));
        QVERIFY(runUpload(taken.get()));
        QVERIFY2(taken->success(), qPrintable(taken->statusString()));
        QCOMPARE(alice.slotRequests().size(), 1);
        QVERIFY(fetchBytes(http, taken->getHttpSlot().getUrl) == fits);
    }

    // Neither the client nor its manager is given a network access manager, so the upload ends in
    // success as soon as it has a slot and the caller has to send the bytes. The HttpRequest state
    // is missing from the list for that reason.
    void withoutNetworkAccessTheSlotIsTheResult()
    {
        UploadAccount alice(*prosody, QStringLiteral("bob"));
        QVERIFY(alice.login());
        QBuffer source;
        source.setData("hello");
        QVERIFY(source.open(QIODevice::ReadOnly));
        std::unique_ptr<HttpFileUpload> upload(alice.manager()->upload(&source, 5, QStringLiteral("b.txt")));
        QList<int> states;
        connect(upload.get(), &HttpFileUpload::stateChanged, this, [&]() { states << upload->state(); });
        QVERIFY(runUpload(upload.get()));
        QVERIFY(upload->success());
        QCOMPARE(states, QList<int>({ HttpFileUpload::GettingSlot, HttpFileUpload::Success }));
        const HttpSlot slot = upload->getHttpSlot();
        QVERIFY(slot.getUrl.startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(prosody->httpPort())));
        QVERIFY(slot.putUrl.startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(prosody->httpPort())));
        QVERIFY(!headerValue(slot.putHeaders, QStringLiteral("Authorization")).isEmpty());
        // No content type was passed to upload(), so the attribute must be left out of the
        // request.
        QVERIFY(!alice.slotRequests().first().firstChildElement().hasAttribute(QStringLiteral("content-type")));
        // The bytes are still the caller's to send, so the device has to be at its start.
        QCOMPARE(source.pos(), qint64(0));

        // A second start is ignored.
        upload->start();
        // Still the two states from the first run, so the extra start() neither asked for another
        // slot nor changed the result.
        QCOMPARE(states.size(), 2);
    }

    void unreadableSourceFailsBeforeAnyRequest_data()
    {
        QTest::addColumn<bool>("missingFile");
        QTest::newRow("file that cannot be opened") << true;
        // The buffer holds the 4 bytes of "four" while 5 are announced.
        QTest::newRow("device shorter than the size given") << false;
    }

    void unreadableSourceFailsBeforeAnyRequest()
    {
        QFETCH(bool, missingFile);
        UploadAccount alice(*prosody, QStringLiteral("carol"));
        QVERIFY(alice.login());
        alice.manager()->setNetworkAccessManager(&http);
        QTemporaryDir dir;
        QBuffer shortSource;
        shortSource.setData("four");
        QVERIFY(shortSource.open(QIODevice::ReadOnly));
        // The path lies in a fresh temporary folder where nothing was created, so opening it has
        // to fail. Both cases must end in the same status.
        std::unique_ptr<HttpFileUpload> upload(missingFile
                ? alice.manager()->upload(dir.filePath(QStringLiteral("gone.txt")), QStringLiteral("gone.txt"))
                : alice.manager()->upload(&shortSource, 5, QStringLiteral("short.txt")));
        QVERIFY(runUpload(upload.get()));
        QVERIFY(!upload->success());
        QCOMPARE(upload->statusCode(), int(HttpFileUpload::SourceFailed));
        QVERIFY(!upload->statusString().isEmpty());
        QVERIFY(upload->getHttpSlot().getUrl.isEmpty());
        // A bad source must not cost the server a slot, so it has to be found before the first
        // request goes out.
        QCOMPARE(alice.slotRequests().size(), 0);
    }

    void slotHeadersAreFiltered_data()
    {
        // "offered" is what the service puts into the slot, as name and value pairs. "kept" is
        // what must remain, written flat as name, value, name, value.
        QTest::addColumn<QJsonArray>("offered");
        QTest::addColumn<QStringList>("kept");
        // A value the XML console must not show.
        QTest::addColumn<QString>("secret");
        const auto pair = [](const char *name, const char *value) {
            return QJsonArray { QString::fromLatin1(name), QString::fromLatin1(value) };
        };
        QTest::newRow("authorization in lower case") << QJsonArray { pair("authorization", "Bearer x") }
                                                     << QStringList { "authorization", "Bearer x" } << "Bearer x";
        QTest::newRow("unknown header") << QJsonArray { pair("X-Foo", "1") } << QStringList() << QString();
        QTest::newRow("empty Expires") << QJsonArray { pair("Expires", "") } << QStringList() << QString();
        // The header is kept, but its line break is taken out: "a\nb" becomes "ab". A line break
        // in a value could otherwise start a header of its own in the PUT.
        QTest::newRow("line feed in a value")
            << QJsonArray { pair("Cookie", "a\nb") } << QStringList { "Cookie", "ab" } << QString();
        // Only the first of the three headers survives: one is unknown, one is empty. The name
        // stays in lower case, as the service wrote it.
        QTest::newRow("all at once") << QJsonArray { pair("authorization", "Bearer x"), pair("X-Foo", "1"),
            pair("Expires", "") } << QStringList { "authorization", "Bearer x" }
                                     << QString();
        // Two headers with something to hide. The column holds the cookie's part, and the token is
        // looked for separately in the test.
        QTest::newRow("credentials") << QJsonArray { pair("Authorization", "Bearer kivora-token-1"),
            pair("Cookie", "kivora=session-2") }
                                     << QStringList { "Authorization", "Bearer kivora-token-1", "Cookie",
                                            "kivora=session-2" }
                                     << "session-2";
    }

    void slotHeadersAreFiltered()
    {
        QFETCH(QJsonArray, offered);
        QFETCH(QStringList, kept);
        QFETCH(QString, secret);
        // Set before the upload starts, since the service uses its settings when it answers the
        // request for a slot.
        QVERIFY(configureFiles({ { QStringLiteral("headers"), offered } }));

        UploadAccount alice(*shared, QStringLiteral("alice"));
        QVERIFY(alice.login());
        QVERIFY(alice.rankServiceLast(shared->uploadDomain()));
        alice.manager()->setNetworkAccessManager(&http);
        QBuffer source;
        source.setData("hello");
        QVERIFY(source.open(QIODevice::ReadOnly));
        std::unique_ptr<HttpFileUpload> upload(
            alice.manager()->upload(&source, 5, QStringLiteral("a.txt"), QStringLiteral("text/plain")));
        QVERIFY(runUpload(upload.get()));
        QVERIFY2(upload->success(), qPrintable(upload->statusString()));
        // Confirms that the scripted service was asked first. If the server's own had been, the
        // checks on the headers would say nothing.
        QCOMPARE(alice.slotRequests().first().attribute(QStringLiteral("to")), files->jid());

        const HttpHeaders headers = upload->getHttpSlot().putHeaders;
        QStringList got;
        for (const HttpHeader &header : headers)
            got << header.name << header.value;
        // Compared as a flat list, so the order of the headers counts as well as their names and
        // values.
        QCOMPARE(got, kept);

        const auto put = files->waitForEvent(QStringLiteral("put"));
        QVERIFY(put);
        QCOMPARE(put->value(QStringLiteral("size")).toInt(), 5);
        // Names are put in lower case so that the checks do not depend on how the network library
        // writes them. If a name came twice, the last value would stay.
        QMap<QString, QString> sent;
        for (const QJsonValue &header : put->value(QStringLiteral("headers")).toArray())
            sent.insert(header.toArray().at(0).toString().toLower(), header.toArray().at(1).toString());
        // The slot is one thing and the wire another: a header that was filtered out must not
        // reach the service in the PUT either.
        QVERIFY(!sent.contains(QStringLiteral("x-foo")));
        QVERIFY(!sent.contains(QStringLiteral("expires")));
        // This one comes from the upload() call and not from the slot.
        QCOMPARE(sent.value(QStringLiteral("content-type")), QStringLiteral("text/plain"));
        // Steps through name and value two at a time, as the list is flat.
        for (int i = 0; i < kept.size(); i += 2)
            QCOMPARE(sent.value(kept.at(i).toLower()), kept.at(i + 1));
        QVERIFY(alice.console.contains(QLatin1String("urn:xmpp:http:upload:0")));
        // A row without a secret has to skip this, because any text contains the empty string and
        // the check would fail.
        if (!secret.isEmpty()) {
            QVERIFY(!alice.console.contains(secret));
            QVERIFY(!alice.console.contains(QLatin1String("kivora-token-1")));
        }
        QCOMPARE(fetchBytes(http, upload->getHttpSlot().getUrl), QByteArrayLiteral("hello"));
    }

    void namespaceAndSizeLimitOfAService_data()
    {
        // The first two columns go to the service as they are, and null stands for its default.
        // "taken" says whether the scripted service gets the upload or the server's own does.
        QTest::addColumn<QJsonValue>("legacy");
        QTest::addColumn<QJsonValue>("maxFileSize");
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<bool>("legacyRequest");
        QTest::addColumn<bool>("taken");
        const QJsonValue none = QJsonValue::Null;
        // A service that announces both namespaces is asked in the newer one.
        QTest::newRow("both namespaces") << QJsonValue("both") << none << 5 << false << true;
        QTest::newRow("legacy only") << QJsonValue("only") << none << 5 << true << true;
        QTest::newRow("at the limit") << none << QJsonValue("1048576") << 1048576 << false << true;
        QTest::newRow("over the limit") << none << QJsonValue("1048576") << 1048577 << false << false;
        // 1001 bytes against a limit of 1000, so the service is passed over. The test returns
        // before it looks at the namespace, so the fourth column has no effect in this row.
        QTest::newRow("legacy over its limit") << QJsonValue("only") << QJsonValue("1000") << 1001 << true << false;
        // A limit that cannot be read as a number counts as no limit, so a file of 1048577 bytes
        // is still accepted.
        QTest::newRow("limit not a number") << none << QJsonValue("lots") << 1048577 << false << true;
    }

    // Without a network access manager the slot is the result: no bytes need to go out.
    void namespaceAndSizeLimitOfAService()
    {
        QFETCH(QJsonValue, legacy);
        QFETCH(QJsonValue, maxFileSize);
        QFETCH(int, fileSize);
        QFETCH(bool, legacyRequest);
        QFETCH(bool, taken);
        QVERIFY(
            configureFiles({ { QStringLiteral("legacy"), legacy }, { QStringLiteral("maxFileSize"), maxFileSize } }));

        UploadAccount alice(*shared, QStringLiteral("carol"));
        QVERIFY(alice.login());
        QVERIFY(alice.rankServiceLast(shared->uploadDomain()));
        QBuffer source;
        source.setData(QByteArray(fileSize, 'k'));
        QVERIFY(source.open(QIODevice::ReadOnly));
        std::unique_ptr<HttpFileUpload> upload(
            alice.manager()->upload(&source, quint64(fileSize), QStringLiteral("g.txt"), QStringLiteral("text/plain")));
        QVERIFY(runUpload(upload.get()));
        QVERIFY2(upload->success(), qPrintable(upload->statusString()));
        // With the file over the limit the scripted service is not asked at all, so even the first
        // request goes elsewhere. That is what the branch below tests.
        const QDomElement first = alice.slotRequests().first();
        if (!taken) {
            // The server's own service, with its limit of 10 MiB, takes it instead.
            QCOMPARE(first.attribute(QStringLiteral("to")), shared->uploadDomain());
            return;
        }
        QCOMPARE(first.attribute(QStringLiteral("to")), files->jid());
        const QDomElement request = first.firstChildElement(QStringLiteral("request"));
        // From here the same request is checked twice: as the service read it, and as the session
        // wrote it.
        const auto asked = files->waitForEvent(QStringLiteral("request"));
        QVERIFY(asked);
        QCOMPARE(asked->value(QStringLiteral("legacy")).toBool(), legacyRequest);
        QCOMPARE(asked->value(QStringLiteral("filename")).toString(), QStringLiteral("g.txt"));
        QCOMPARE(asked->value(QStringLiteral("size")).toString(), QString::number(fileSize));
        QCOMPARE(asked->value(QStringLiteral("content-type")).toString(), QStringLiteral("text/plain"));
        QCOMPARE(request.namespaceURI(),
            legacyRequest ? QStringLiteral("urn:xmpp:http:upload") : QStringLiteral("urn:xmpp:http:upload:0"));
        QVERIFY(upload->getHttpSlot().putUrl.startsWith(QStringLiteral("http://127.0.0.1:")));
        QVERIFY(!upload->getHttpSlot().getUrl.isEmpty());
    }

    void slotsMustBeHttpsOrLoopback_data()
    {
        // The same URL is used for GET and PUT. No network access manager is set in this test, so
        // the addresses are never contacted.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("plainHttpAllowed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://files.example.org/slot/a.txt" << false << true;
        QTest::newRow("http elsewhere") << "http://files.example.org/slot/a.txt" << false << false;
        QTest::newRow("http elsewhere, allowed for tests") << "http://files.example.org/slot/a.txt" << true << true;
        // The same scheme as the refused row above; the loopback host makes the difference.
        QTest::newRow("http on loopback") << "http://127.0.0.1:1/slot/a.txt" << false << true;
        // Allowing plain http opens that one scheme and no other, so a file URL is refused even
        // with the setting on.
        QTest::newRow("local file") << "file:///tmp/a.txt" << true << false;
    }

    void slotsMustBeHttpsOrLoopback()
    {
        QFETCH(QString, url);
        QFETCH(bool, plainHttpAllowed);
        QFETCH(bool, accepted);
        QVERIFY(configureFiles({ { QStringLiteral("getUrl"), url }, { QStringLiteral("putUrl"), url } }));

        UploadAccount alice(*shared, QStringLiteral("bob"));
        QVERIFY(alice.login());
        QVERIFY(alice.rankServiceLast(shared->uploadDomain()));
        // Belongs to this account's manager, so it ends with the test and does not loosen the rule
        // for others.
        alice.manager()->setPlainHttpAllowed(plainHttpAllowed);
        QBuffer source;
        source.setData("hello");
        QVERIFY(source.open(QIODevice::ReadOnly));
        std::unique_ptr<HttpFileUpload> upload(alice.manager()->upload(&source, 5, QStringLiteral("a.txt")));
        QVERIFY(runUpload(upload.get()));
        // A refused slot leaves the server's own service.
        QVERIFY2(upload->success(), qPrintable(upload->statusString()));
        const QList<QDomElement> requests = alice.slotRequests();
        QCOMPARE(requests.first().attribute(QStringLiteral("to")), files->jid());
        // What the session has noted about the scripted service after this upload.
        const int props = alice.account.client.serverInfoManager()
                              ->serviceProperty(Jid(files->jid()), QStringLiteral("httpprops"))
                              .toInt();
        // Only the Failure bit is looked at, since the value holds other flags too. A slot with a
        // refused URL counts against the service just as an error answer does.
        QCOMPARE(bool(props & Failure), !accepted);
        if (accepted) {
            // One request is enough when the URL is accepted, and the slot carries it unchanged.
            QCOMPARE(requests.size(), 1);
            QCOMPARE(upload->getHttpSlot().putUrl, url);
        } else {
            // The second request goes to the server's own service, whose URL is on the loopback
            // address and therefore passes without the setting.
            QCOMPARE(requests.size(), 2);
            QCOMPARE(requests.at(1).attribute(QStringLiteral("to")), shared->uploadDomain());
            QVERIFY(upload->getHttpSlot().putUrl.startsWith(
                QStringLiteral("http://127.0.0.1:%1/").arg(shared->httpPort())));
        }
    }

    void refusingServiceLeavesTheNext()
    {
        // The service answers the slot request with an error carrying this text, so no PUT is ever
        // made to it.
        QVERIFY(configureFiles({ { QStringLiteral("refuse"), QStringLiteral("Kivora quota reached") } }));
        UploadAccount alice(*shared, QStringLiteral("bob"));
        QVERIFY(alice.login());
        QVERIFY(alice.rankServiceLast(shared->uploadDomain()));
        alice.manager()->setNetworkAccessManager(&http);
        QBuffer source;
        source.setData("hello");
        QVERIFY(source.open(QIODevice::ReadOnly));
        std::unique_ptr<HttpFileUpload> upload(alice.manager()->upload(&source, 5, QStringLiteral("e.txt")));
        QVERIFY(runUpload(upload.get()));
        QVERIFY2(upload->success(), qPrintable(upload->statusString()));
        // One request to the scripted service, which refused, and one to the server's own.
        QCOMPARE(alice.slotRequests().size(), 2);
        const int props = alice.account.client.serverInfoManager()
                              ->serviceProperty(Jid(files->jid()), QStringLiteral("httpprops"))
                              .toInt();
        // Compared as a whole: Failure is added beside the other flags and does not replace them.
        // Both secure flags are expected although the refusal brought no URLs.
        QCOMPARE(props, int(Failure | SecureGet | SecurePut | NewestVersion));
        QCOMPARE(fetchBytes(http, upload->getHttpSlot().getUrl), QByteArrayLiteral("hello"));

        // The next upload of the session asks the working service first.
        QVERIFY(source.seek(0));
        std::unique_ptr<HttpFileUpload> next(alice.manager()->upload(&source, 5, QStringLiteral("f.txt")));
        QVERIFY(runUpload(next.get()));
        QVERIFY2(next->success(), qPrintable(next->statusString()));
        const QList<QDomElement> requests = alice.slotRequests();
        // Two requests from the first upload and one from this. The scripted service is now behind
        // the server's own, although that one was marked as plain http: a failure weighs more.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(2).attribute(QStringLiteral("to")), shared->uploadDomain());
    }

    // An upload deleted halfway through its PUT takes the PUT with it: the toolkit no
    // longer reads a source that may go with the upload's owner.
    void deletedUploadStopsItsPut()
    {
        // The service stops reading after 64 KiB and reports "stalled", which gives the test a
        // fixed moment in the middle of the PUT.
        QVERIFY(configureFiles({ { QStringLiteral("stallAfter"), 65536 } }));
        UploadAccount alice(*shared, QStringLiteral("alice"));
        QVERIFY(alice.login());
        QVERIFY(alice.rankServiceLast(shared->uploadDomain()));
        alice.manager()->setNetworkAccessManager(&http);

        // Far more than the loopback's buffers hold.
        const QByteArray bytes = randomBytes(48 * 1024 * 1024);
        QBuffer source;
        source.setData(bytes);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // A raw pointer, because the test deletes the upload itself while it is still running;
        // finished() is never waited for.
        auto *upload = alice.manager()->upload(
            &source, quint64(bytes.size()), QStringLiteral("d.bin"), QStringLiteral("application/octet-stream"));
        QVERIFY(files->waitForEvent(QStringLiteral("stalled"), uploadTimeoutMs));
        // The source and its bytes are still alive here, so the test can watch what happens to the
        // PUT without reading freed memory should it go on.
        delete upload;
        // Lets the service read on, so that it takes what is still in the buffers and then sees
        // the connection close.
        QVERIFY(files->call(QStringLiteral("resume")).has_value());
        const auto closed = files->waitForEvent(QStringLiteral("closed"), uploadTimeoutMs);
        QVERIFY(closed);
        // With the PUT aborted, the service gets what was already under way and no more. Had it
        // gone on, the count would have reached the full 50331648 bytes.
        QVERIFY2(closed->value(QStringLiteral("read")).toInteger() < bytes.size(),
            qPrintable(QString::number(closed->value(QStringLiteral("read")).toInteger())));
    }

    // The next service gets every byte again, not what the failed PUT left.
    void failedPutStartsOverOnTheNextService()
    {
        // The service breaks the PUT off after 1000 bytes, well short of the 200000 sent below.
        QVERIFY(configureFiles({ { QStringLiteral("failAfter"), 1000 } }));
        UploadAccount alice(*shared, QStringLiteral("carol"));
        QVERIFY(alice.login());
        QVERIFY(alice.rankServiceLast(shared->uploadDomain()));
        alice.manager()->setNetworkAccessManager(&http);

        const QByteArray bytes = randomBytes(200000);
        QBuffer source;
        source.setData(bytes);
        QVERIFY(source.open(QIODevice::ReadOnly));
        std::unique_ptr<HttpFileUpload> upload(alice.manager()->upload(
            &source, quint64(bytes.size()), QStringLiteral("c.bin"), QStringLiteral("application/octet-stream")));
        QVERIFY(runUpload(upload.get()));
        QVERIFY2(upload->success(), qPrintable(upload->statusString()));
        // Shows that the first service failed during the PUT. A refused slot would lead to the
        // same two requests without having touched the source.
        QVERIFY(files->waitForEvent(QStringLiteral("cut")));
        const QList<QDomElement> requests = alice.slotRequests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(1).attribute(QStringLiteral("to")), shared->uploadDomain());
        // Compares the whole content: if the source had not been taken back to its start, the
        // stored file would lack the bytes that the first PUT had read.
        QVERIFY(fetchBytes(http, upload->getHttpSlot().getUrl) == bytes);
    }
};

// As the class with Q_OBJECT is defined here and not in a header, its moc output has to be
// compiled into this source file, after the class.
KIVORA_TEST(HttpUploadServerTest)
#include "tst_httpupload_server.moc"
