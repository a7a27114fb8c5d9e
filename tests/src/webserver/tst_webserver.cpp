/*
 * Runs WebServer on the loopback address and checks it from the client's side, through curl
 * processes and raw sockets. Each test builds its own server, and most install handlers that
 * record what reached them, then compare that with what the client received. Handlers return true
 * once they have taken a request and false to pass it on; a taken response may be ended later.
 * Server and raw sockets share the test's thread, so waits have to run the event loop for either
 * side to make progress.
 */
#include "curlclient.h"
#include "testregistry.h"
#include "testwait.h"
#include "webserver.h"

#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryFile>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>
#include <vector>

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;
using qhttp::server::QHttpServer;

using KivoraTest::runCurl;
using Transfer = KivoraTest::CurlTransfer;

class WebServerTest : public QObject {
    Q_OBJECT

    QStringList authorised(const WebServer &server, const QStringList &arguments)
    {
        // Option and value are separate list entries because no shell splits them. The header
        // comes first, so the caller's arguments may end in one URL or several.
        return QStringList { QStringLiteral("-H"),
            QString::fromLatin1(WebServer::accessHeaderName() + ": " + server.accessToken()) }
        + arguments;
    }

    // Joined as text, so dots and percent escapes in the path stay as the caller wrote them. The
    // path brings its own leading slash.
    QString urlOf(const WebServer &server, const QString &path) { return server.serverUrl().toString() + path; }

    Transfer getOne(const WebServer &server, const QString &path, const QStringList &more = {})
    {
        // Extra options go before the URL. value(0) below gives a default Transfer when curl
        // reported none, so the caller's comparison fails instead of an out-of-range access.
        const QList<Transfer> transfers = runCurl(authorised(server, more + QStringList { urlOf(server, path) }));
        return transfers.value(0);
    }

    QByteArray requestHead(const WebServer &server, const QByteArray &path)
    {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.tcpServer()->serverPort())
            + "\r\nKivAuth: " + server.accessToken() + "\r\n\r\n";
    }

    // Raw connections to the server, one after another, as fast as it takes them in.
    static std::vector<std::unique_ptr<QTcpSocket>> openConnections(const WebServer &server, int count)
    {
        // QTcpSocket can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket *socket = sockets.back().get();
            socket->connectToHost(QHostAddress::LocalHost, server.tcpServer()->serverPort());
            // Connected or already turned away.
            if (!KivoraTest::waitUntil([socket] {
                    // connectToHost leaves UnconnectedState at once, so meeting that state here
                    // means the attempt is over, not that it has yet to begin. Waiting for each
                    // socket before opening the next makes the index follow the order of arrival.
                    return socket->state() == QAbstractSocket::ConnectedState
                        || socket->state() == QAbstractSocket::UnconnectedState;
                }))
                qWarning("connection %d never got an answer", i);
        }
        // The caller owns the sockets; destroying the vector closes whatever is still open.
        return sockets;
    }

    static int stillOpen(const std::vector<std::unique_ptr<QTcpSocket>> &sockets)
    {
        // This is the client's view: a connection the server has closed counts as open until the
        // event loop has handled the close. Callers therefore poll this and do not read it once.
        return int(std::count_if(sockets.cbegin(), sockets.cend(),
            [](const auto &socket) { return socket->state() == QAbstractSocket::ConnectedState; }));
    }

    // Routes that say which of them answered and with what path.
    void addRoutes(WebServer &server, QStringList *declined)
    {
        // Without a trailing slash the prefix also takes longer names such as /kiv/accounts.
        server.route(QStringLiteral("/kiv/account"), [](QHttpRequest *, QHttpResponse *response) {
            response->end("account");
            return true;
        });
        server.route(QStringLiteral("/kiv/themes/"), [](QHttpRequest *request, QHttpResponse *response) {
            response->end("themes:" + request->url().path().toUtf8());
            return true;
        });
        // Overlaps the next route and declines: the next one must still be asked.
        server.route(QStringLiteral("/kiv/"), [declined](QHttpRequest *request, QHttpResponse *) {
            // The record lets a test tell whether this route was asked before another one
            // answered. A path taken by either of the two routes registered above never gets here.
            declined->append(request->url().path());
            return false;
        });
        server.route(QStringLiteral("/kiv/icon/"), [](QHttpRequest *request, QHttpResponse *response) {
            response->addHeader("Content-Type", "text/plain");
            response->end("icon:" + request->url().path().toUtf8());
            return true;
        });
        // Asked when no route took the request. Declining here as well leaves nobody to answer,
        // and the client gets a 404 with an empty body.
        server.setDefaultHandler([](QHttpRequest *request, QHttpResponse *response) {
            if (request->url().path().startsWith(QLatin1String("/none")))
                return false;
            response->end("default:" + request->url().path().toUtf8());
            return true;
        });
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class, including those that use raw
        // sockets only.
        if (!QFile::exists(KivoraTest::curlProgram()))
            QSKIP("curl is missing (scripts/setup-deps.sh installs it)");
    }

    void namesTheLoopbackAddressAndItsPort()
    {
        WebServer server(nullptr);
        QVERIFY(server.isListening());
        QVERIFY(server.listenError().isEmpty());
        const QUrl url = server.serverUrl();
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(url.port() > 0);
        QCOMPARE(url.port(), int(server.tcpServer()->serverPort()));
        QCOMPARE(server.accessToken().size(), 64);
        // The second server is a temporary that lives until the end of this statement. Two servers
        // must not share a secret.
        QVERIFY(server.accessToken() != WebServer(nullptr).accessToken());
    }

    void reportsAFailedListen()
    {
        // Port 0 lets the system choose a free port. Holding it here makes the server's own listen
        // on the same port fail.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        // Has to precede the constructor, which already tries to listen. QtTest also fails the
        // test if the announced warning never appears.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Local web server failed to listen: .+")));
        WebServer server(nullptr, taken.serverPort());
        QVERIFY(!server.isListening());
        QVERIFY(!server.listenError().isEmpty());
        QVERIFY(server.serverUrl().isEmpty());
    }

    void routesByPrefix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("declinedFirst");

        QTest::newRow("equal to a prefix") << "/kiv/account" << 200 << QByteArray("account") << false;
        QTest::newRow("longer than a prefix") << "/kiv/accounts" << 200 << QByteArray("account") << false;
        // The query names a route, but only the path /kiv/x is matched: the /kiv/ route declines
        // it and the default handler answers.
        QTest::newRow("query not matched") << "/kiv/x?to=/kiv/account" << 200 << QByteArray("default:/kiv/x") << true;
        // %65 is the letter e and %20 a space, so the path becomes /kiv/themes/x y and matches the
        // themes route before /kiv/ is asked.
        QTest::newRow("decoded before matching")
            << "/kiv/th%65mes/x%20y" << 200 << QByteArray("themes:/kiv/themes/x y") << false;
        QTest::newRow("later route after a decline") << "/kiv/icon/a" << 200 << QByteArray("icon:/kiv/icon/a") << true;
        // The capitals match no route, so the request goes straight to the default handler and the
        // declining route records nothing.
        QTest::newRow("case-sensitive") << "/KIV/icon/x" << 200 << QByteArray("default:/KIV/icon/x") << false;
        QTest::newRow("default declines") << "/none" << 404 << QByteArray() << false;
        // Both the themes route and, with the dots resolved, the account route would have answered
        // 200. The 404 shows that the path is refused as it stands and not tidied up first.
        QTest::newRow("step up") << "/kiv/themes/../account" << 404 << QByteArray() << false;
        // %2e and %2E both decode to a dot, so the check has to hold for the decoded path.
        QTest::newRow("encoded step up") << "/kiv/themes/%2e%2E/account" << 404 << QByteArray() << false;
        QTest::newRow("encoded slash step up") << "/kiv/themes/..%2Faccount" << 404 << QByteArray() << false;
    }

    void routesByPrefix()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, declinedFirst);

        WebServer server(nullptr);
        QStringList declined;
        addRoutes(server, &declined);
        const Transfer transfer = getOne(server, path);
        QCOMPARE(transfer.status, status);
        QCOMPARE(transfer.body, body);
        // Compares only whether the /kiv/ route was asked at all, which shows the order in which
        // routes were tried.
        QCOMPARE(!declined.isEmpty(), declinedFirst);
    }

    void postToAnUnhandledPathFindsNothing()
    {
        WebServer server(nullptr);
        QStringList declined;
        addRoutes(server, &declined);
        // --data-binary turns the request into a POST. The path starts with /none, so the default
        // handler declines it, and no route matches.
        const Transfer transfer = getOne(
            server, QStringLiteral("/none/form"), { QStringLiteral("--data-binary"), QStringLiteral("name=Kivora") });
        QCOMPARE(transfer.status, 404);
        QCOMPARE(transfer.body, QByteArray());
    }

    void refusesRequestsWithoutTheSecretOrForAnotherHost_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("status");

        // {token} is the server's secret, {other} one of the same length that differs at its end.
        QTest::newRow("secret, own host") << "kivauth: {token}" << QString() << 200;
        QTest::newRow("no secret") << QString() << QString() << 403;
        // The semicolon is curl's way to send a header with an empty value; with a colon and
        // nothing after it, curl would leave the header out.
        QTest::newRow("empty secret") << "KivAuth;" << QString() << 403;
        QTest::newRow("wrong secret") << "KivAuth: {other}" << QString() << 403;
        QTest::newRow("secret cut short") << "KivAuth: x" << QString() << 403;
        QTest::newRow("secret, named host") << "KivAuth: {token}"
                                            << "localhost:{port}" << 403;
        QTest::newRow("secret, no port") << "KivAuth: {token}"
                                         << "127.0.0.1" << 403;
        QTest::newRow("secret, other site") << "KivAuth: {token}"
                                            << "example.org" << 403;
    }

    void refusesRequestsWithoutTheSecretOrForAnotherHost()
    {
        QFETCH(QString, header);
        QFETCH(QString, host);
        QFETCH(int, status);

        WebServer server(nullptr);
        int served = 0;
        server.setDefaultHandler([&served](QHttpRequest *, QHttpResponse *response) {
            ++served;
            response->end("page");
            return true;
        });
        const QString token = QString::fromLatin1(server.accessToken());
        // Swaps the last character only: a token ending in 0 gets a 1, one ending in anything else
        // gets a 0. The result keeps the length and always differs.
        const QString other
            = token.chopped(1) + (token.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0'));
        QStringList arguments;
        if (!header.isEmpty())
            arguments << QStringLiteral("-H")
                      << header.replace(QLatin1String("{token}"), token).replace(QLatin1String("{other}"), other);
        if (!host.isEmpty())
            arguments << QStringLiteral("-H")
                      << QStringLiteral("Host: ")
                    + host.replace(QLatin1String("{port}"), QString::number(server.tcpServer()->serverPort()));
        // Does not go through authorised(), because the row itself decides whether a secret is
        // sent and which.
        const QList<Transfer> transfers = runCurl(arguments << urlOf(server, QStringLiteral("/kiv/page")));
        QCOMPARE(transfers.size(), 1);
        QCOMPARE(transfers.first().status, status);
        QCOMPARE(transfers.first().body, status == 200 ? QByteArray("page") : QByteArray());
        // A refused request must not reach the handler at all, beyond the client getting no page.
        QCOMPARE(served, status == 200 ? 1 : 0);
    }

    void keepsTheConnectionForTheNextRequest()
    {
        WebServer server(nullptr);
        QStringList declined;
        addRoutes(server, &declined);
        // Both URLs go to one curl process, which can then reuse its connection: the first
        // transfer opens one, the second must open none.
        const QList<Transfer> transfers = runCurl(authorised(
            server, { urlOf(server, QStringLiteral("/kiv/account")), urlOf(server, QStringLiteral("/kiv/icon/b")) }));
        QCOMPARE(transfers.size(), 2);
        QCOMPARE(transfers.at(0).body, QByteArray("account"));
        QCOMPARE(transfers.at(0).newConnections, 1);
        QCOMPARE(transfers.at(1).body, QByteArray("icon:/kiv/icon/b"));
        QCOMPARE(transfers.at(1).newConnections, 0);
    }

    void endsAResponseLater()
    {
        WebServer server(nullptr);
        QPointer<QHttpResponse> waiting;
        // Returning true without ending the response keeps the request open; the test holds the
        // response and ends it from outside the handler.
        server.setDefaultHandler([&waiting](QHttpRequest *, QHttpResponse *response) {
            waiting = response;
            return true;
        });
        // Started without blocking on its result, since the test has to act while curl is still
        // waiting for its answer.
        QProcess curl;
        QSignalSpy finished(&curl, &QProcess::finished);
        curl.start(KivoraTest::curlProgram(),
            authorised(server,
                { QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"),
                    urlOf(server, QStringLiteral("/later")) }));
        QTRY_VERIFY_WITH_TIMEOUT(waiting, 10000);
        // The handler has run and curl has not exited, so the server did not answer on its own
        // when the handler returned.
        QVERIFY(finished.isEmpty());
        waiting->setStatusCode(201);
        waiting->end("at last");
        QVERIFY(finished.wait(10000));
        QCOMPARE(curl.readAllStandardOutput(), QByteArray("at last"));
    }

    // Answers go out in request order even when a later one is ready first.
    void answersRequestsSentTogetherInOrder()
    {
        WebServer server(nullptr);
        QPointer<QHttpResponse> slow;
        server.setDefaultHandler([&slow](QHttpRequest *request, QHttpResponse *response) {
            if (request->url().path() == QLatin1String("/slow"))
                slow = response;
            else
                response->end("fast");
            return true;
        });
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.tcpServer()->serverPort());
        QVERIFY(client.waitForConnected(5000));
        // Both requests use the same headers, so only the request lines differ.
        const QByteArray head = "Host: 127.0.0.1:" + QByteArray::number(server.tcpServer()->serverPort())
            + "\r\nKivAuth: " + server.accessToken() + "\r\n\r\n";
        // One write carries both requests, so the second is sent without waiting for the first
        // answer.
        client.write("GET /slow HTTP/1.1\r\n" + head + "GET /fast HTTP/1.1\r\n" + head);
        QTRY_VERIFY_WITH_TIMEOUT(slow, 5000);
        QByteArray received;
        slow->end("slow");
        // The macro evaluates this again on each try, so += gathers an answer that arrives in
        // pieces.
        QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).endsWith("fast"), 5000);
        QVERIFY(received.startsWith("HTTP/1.1 200 OK\r\n"));
        // The blank line ending the headers is part of the search, so each position is where a
        // body starts. The count below shows that there are two full answers and not one.
        QVERIFY(received.indexOf("\r\n\r\nslow") < received.indexOf("\r\n\r\nfast"));
        QCOMPARE(received.count("HTTP/1.1 200"), 2);
    }

    void survivesAClientThatLeavesBeforeTheAnswer()
    {
        WebServer server(nullptr);
        // QPointer turns null when its object is deleted, which lets the test see both that the
        // objects outlive the connection and that they are freed later.
        QPointer<QHttpRequest> request;
        QPointer<QHttpResponse> waiting;
        server.setDefaultHandler([&](QHttpRequest *r, QHttpResponse *response) {
            request = r;
            waiting = response;
            return true;
        });
        // On the heap, so that the client can be destroyed in the middle of the test.
        auto *client = new QTcpSocket;
        client->connectToHost(QHostAddress::LocalHost, server.tcpServer()->serverPort());
        QVERIFY(client->waitForConnected(5000));
        client->write(
            "GET /gone?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.tcpServer()->serverPort())
            + "\r\nKivAuth: " + server.accessToken() + "\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(waiting, 5000);
        // abort() drops the connection at once, without the orderly shutdown of a normal close.
        client->abort();
        delete client;
        // The server sees the close and drops the connection; the answer stays usable.
        QTRY_VERIFY_WITH_TIMEOUT(server.findChildren<QTcpSocket *>().isEmpty(), 5000);
        QVERIFY(request);
        QCOMPARE(request->url().path(), QStringLiteral("/gone"));
        waiting->addHeader("Content-Type", "text/plain");
        waiting->end("nobody listens");
        QVERIFY(waiting->isEnded());
        // Ending the response is what releases both objects. The deletion may come a little later
        // through the event loop, hence the retries.
        QTRY_VERIFY(!waiting);
        QTRY_VERIFY(!request);
        // And the server still serves.
        server.setDefaultHandler([](QHttpRequest *, QHttpResponse *response) {
            response->end("still here");
            return true;
        });
        QCOMPARE(getOne(server, QStringLiteral("/again")).body, QByteArray("still here"));
    }

    // Another local user opens connection after connection: the server holds no more than
    // its cap, each newcomer taking the place of an idle one, and still serves a request
    // with the secret.
    void holdsNoMoreConnectionsThanItsCap()
    {
        WebServer server(nullptr);
        QCOMPARE(server.maxConnections(), QHttpServer::defaultMaxConnections);
        // Far below the 300 connections that follow, so most of them have to push out an earlier
        // one.
        server.setMaxConnections(16);
        server.setDefaultHandler([](QHttpRequest *, QHttpResponse *response) {
            response->end("served");
            return true;
        });
        const auto sockets = openConnections(server, 300);
        // 284 of the 300 must be closed. The limit is generous because each close has to reach its
        // client socket through the event loop.
        QVERIFY(KivoraTest::waitUntil([&] { return stillOpen(sockets) == 16; }, 20000));
        QCOMPARE(server.connectionCount(), 16);
        // The last ones in are the ones held.
        for (size_t i = sockets.size() - 16; i < sockets.size(); ++i)
            QCOMPARE(sockets.at(i)->state(), QAbstractSocket::ConnectedState);
        // Sockets pushed out must be deleted as well as closed, or they would pile up as children
        // of the server.
        QCOMPARE(server.findChildren<QTcpSocket *>().size(), 16);

        // The request's connection takes one more place, and leaves with the request.
        const Transfer transfer = getOne(server, QStringLiteral("/page"));
        QCOMPARE(transfer.status, 200);
        QCOMPARE(transfer.body, QByteArray("served"));
        // curl's connection pushes out one idle socket, 16 to 15, and is gone once curl exits.
        // That leaves 15 on both sides.
        QVERIFY(KivoraTest::waitUntil([&] { return stillOpen(sockets) == 15 && server.connectionCount() == 15; }));
    }

    // Connections that owe answers are not given up for newcomers: those are closed, and
    // the waiting answers still go out.
    void refusesNewcomersWhileEveryConnectionIsOwedAnAnswer()
    {
        WebServer server(nullptr);
        server.setMaxConnections(3);
        QList<QPointer<QHttpResponse>> waiting;
        server.setDefaultHandler([&waiting](QHttpRequest *, QHttpResponse *response) {
            waiting.append(response);
            return true;
        });
        const auto busy = openConnections(server, 3);
        for (const auto &socket : busy) {
            // openConnections also accepts a socket that was turned away, so make sure this one is
            // connected before writing.
            QVERIFY(socket->waitForConnected(5000));
            socket->write(requestHead(server, "/later"));
        }
        // A connection owes an answer only once its request has reached the handler. Opening the
        // newcomers sooner could let them replace a connection that still counts as idle.
        QTRY_COMPARE_WITH_TIMEOUT(waiting.size(), 3, 5000);
        const auto late = openConnections(server, 5);
        // The five newcomers are closed, and none of the three busy connections is given up for
        // them.
        QVERIFY(KivoraTest::waitUntil([&] { return stillOpen(late) == 0 && stillOpen(busy) == 3; }, 5000));
        QCOMPARE(server.connectionCount(), 3);
        for (const QPointer<QHttpResponse> &response : std::as_const(waiting))
            response->end("at last");
        for (const auto &socket : busy) {
            QByteArray received;
            // Each socket gathers its own bytes until the body is complete, so an answer arriving
            // in several reads still passes.
            QVERIFY(KivoraTest::waitUntil([&] { return (received += socket->readAll()).endsWith("at last"); }, 5000));
            QVERIFY(received.startsWith("HTTP/1.1 200 OK\r\n"));
        }
    }

    // Silent connections, one that never finishes its request and one done with its answer
    // are all closed after the idle time; one whose answer is still being made stays.
    void closesIdleConnections()
    {
        WebServer server(nullptr);
        QPointer<QHttpResponse> slow;
        server.setDefaultHandler([&slow](QHttpRequest *request, QHttpResponse *response) {
            if (request->url().path() == QLatin1String("/slow"))
                slow = response;
            else
                response->end("quick");
            return true;
        });
        QCOMPARE(server.idleTimeout(), QHttpServer::defaultIdleTimeout);
        // Seven connections in all: four that send nothing, and three with the roles named below.
        const auto silent = openConnections(server, 4);
        const auto clients = openConnections(server, 3);
        QTcpSocket &partial = *clients.at(0);
        QTcpSocket &answered = *clients.at(1);
        QTcpSocket &waiting = *clients.at(2);
        for (const auto &socket : clients)
            QVERIFY(socket->waitForConnected(5000));
        // The request line takes 20 bytes, so 30 bytes end inside the Host header at "Host: 127."
        // and the request never completes.
        partial.write(requestHead(server, "/page").left(30));
        answered.write(requestHead(server, "/quick"));
        waiting.write(requestHead(server, "/slow"));
        // The slow request must be in the handler's hands before the idle time is shortened, or
        // its connection could be closed as one without a pending answer.
        QTRY_VERIFY_WITH_TIMEOUT(slow, 5000);
        QByteArray quick;
        QVERIFY(KivoraTest::waitUntil([&] { return (quick += answered.readAll()).endsWith("quick"); }, 5000));
        // Shorter for the connections held as well.
        server.setIdleTimeout(100);
        QCOMPARE(server.idleTimeout(), 100);

        // Four silent, one partial and one answered connection go; only the one awaiting its
        // answer remains.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return stillOpen(silent) == 0 && stillOpen(clients) == 1 && server.connectionCount() == 1; }, 5000));
        QCOMPARE(waiting.state(), QAbstractSocket::ConnectedState);
        // Waits well past the idle time of 100, to show that the pending answer keeps its
        // connection open and does not merely delay the close.
        KivoraTest::expectNothingFor(250);
        QCOMPARE(waiting.state(), QAbstractSocket::ConnectedState);
        slow->end("slow");
        QByteArray late;
        QVERIFY(KivoraTest::waitUntil([&] { return (late += waiting.readAll()).endsWith("slow"); }, 5000));
        // Its idle time starts once the answer is out.
        QVERIFY(KivoraTest::waitUntil([&] { return waiting.state() != QAbstractSocket::ConnectedState; }, 5000));
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(server.findChildren<QTcpSocket *>().isEmpty(), 5000);
        // The short idle time is still set, and a new request is served all the same.
        QCOMPARE(getOne(server, QStringLiteral("/after")).body, QByteArray("quick"));
    }

    void refusesOversizeRequests_data()
    {
        QTest::addColumn<int>("headerBytes");
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<int>("status");

        // The filler is only part of the headers, so these two rows bracket the limit between 60
        // and 70 KiB and do not pin it down.
        QTest::newRow("headers just within") << 60 * 1024 << 0 << 200;
        QTest::newRow("headers too large") << 70 * 1024 << 0 << 431;
        // One byte under and one byte over 1 MiB, 1048575 and 1048577; a body of exactly 1048576
        // bytes is not tried.
        QTest::newRow("body just within") << 0 << 1024 * 1024 - 1 << 200;
        QTest::newRow("body too large") << 0 << 1024 * 1024 + 1 << 413;
    }

    void refusesOversizeRequests()
    {
        QFETCH(int, headerBytes);
        QFETCH(int, bodyBytes);
        QFETCH(int, status);

        WebServer server(nullptr);
        // -1 means that the handler never ran. Zero would not do, as the row with large accepted
        // headers has an empty body.
        qsizetype bodySeen = -1;
        server.setDefaultHandler([&bodySeen](QHttpRequest *request, QHttpResponse *response) {
            bodySeen = request->body().size();
            response->end("ok");
            return true;
        });
        QStringList arguments;
        if (headerBytes > 0)
            arguments << QStringLiteral("-H")
                      << QStringLiteral("X-Kivora-Filler: ") + QString(headerBytes, QLatin1Char('k'));
        // Declared outside the if, because the file is removed when this object goes and curl
        // reads it only later.
        QTemporaryFile body;
        if (bodyBytes > 0) {
            QVERIFY(body.open());
            body.write(QByteArray(bodyBytes, 'b'));
            // Pushes buffered bytes out to the file; curl is another process and sees only what
            // has been written there.
            body.flush();
            // The @ makes curl read the body from the file, which keeps a megabyte off the command
            // line.
            arguments << QStringLiteral("--data-binary") << QStringLiteral("@") + body.fileName();
        }
        const Transfer transfer = getOne(server, QStringLiteral("/upload"), arguments);
        QCOMPARE(transfer.status, status);
        // An accepted body arrives whole, and a refused request never reaches the handler.
        QCOMPARE(bodySeen, status == 200 ? qsizetype(bodyBytes) : qsizetype(-1));
    }
};

KIVORA_TEST(WebServerTest)

#include "tst_webserver.moc"
