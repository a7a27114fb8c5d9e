/*
 * Checks how the local server answers: fixed addresses for theme files, avatars, icons and
 * scripts, and addresses that belong to a registered session. The setup installs themes and a
 * gzipped icon before starting one ChatViewServer, which the test functions share until the
 * cleanup. Most checks send a request with curl and look at status, headers and body; session
 * handlers also record what they received. The last test loads a real page in the web engine
 * beside a second, foreign server, to see which requests carry the session value and the token.
 * Session ids count on from test to test, so the order of the functions matters.
 */
#include "chatviewtestsupport.h"
#include "iconset.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "testdatadir.h"
#include "testregistry.h"

#include "programdirs.h"
#include "testwait.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineWidgets/QWebEngineView>

#include <memory>
#include <zlib.h>

using ChatViewTest::HttpReply;

namespace {

// Packs the data in a single deflate call, which Z_FINISH allows because the output buffer is
// sized by deflateBound for the whole input.
QByteArray gzipped(const QByteArray &data)
{
    z_stream stream {};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own format, which "Content-Encoding: gzip" calls for.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // The buffer was an upper bound, so it is cut to the bytes really written.
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// What one handler of the session table saw of a request.
struct SeenRequest {
    // The id of the handler that was called, which need not be the one named in the request's path
    // or header.
    QString session;
    QString basePath;
    // The path as the handler sees it, with the session's prefix already taken off if the path
    // chose the session.
    QString path;
    QByteArray kivId;
    QByteArray kivAuth;
    QByteArray referer;
    bool hasReferer = false;
};

} // namespace

// The local server's fixed routes and the session routing, asked with curl.
class ChatViewRoutesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        Iconset extra;
        extra.setName(QStringLiteral("Kivora test icons"));
        // An icon whose data is already gzipped, kept under the plain SVG type:
        // compressedIconsSayTheirEncoding() asks for it by this name.
        KivIcon packed;
        packed.setName(QStringLiteral("test/packed"));
        QVERIFY(packed.loadFromData(QStringLiteral("image/svg+xml"),
            gzipped("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                    "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>"),
            false, true));
        extra.setIcon(packed.name(), packed);
        extra.addToFactory();

        ChatViewTest::installTestThemes();
        // A link out of the theme folders must not carry requests outside them.
        ChatViewTest::writeDataFile(QStringLiteral("outside/secret.txt"), "Kivora secret");
        // Through this link "good/escape/secret.txt" names a file that exists, so a 404 for it
        // means a refusal and not a missing file.
        QFile::link(testDataDir() + QStringLiteral("/outside"),
            testDataDir() + QStringLiteral("/themes/chatview/testkind/good/escape"));
        server = std::make_unique<ChatViewTest::ChatViewServer>();
    }

    // The engine's storage lies in the program's cache folder, not in one of its own
    // choosing; the default profile keeps its cache in memory only.
    void engineFoldersAreThePrograms()
    {
        QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
        const QString base = ProgramInfo::baseDir(ProgramInfo::CacheDir) + QStringLiteral("/webengine");
        QCOMPARE(profile->persistentStoragePath(), base + QStringLiteral("/presistent_storage"));
        // An off-the-record profile writes no disk cache, which is why its cache path is empty.
        QVERIFY(profile->isOffTheRecord());
        QVERIFY(profile->cachePath().isEmpty());
    }

    void cleanupTestCase()
    {
        // Ends the server and its controller now, so that the next line can check that no
        // ChatViewCon outlives them.
        server.reset();
        QVERIFY(!ChatViewCon::instance());
    }

    void fixedRoutesAnswer_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        // "-" for no content type at all.
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bodyStart");

        const QByteArray js = "application/javascript;charset=utf-8";
        const QByteArray css = "text/css;charset=utf-8";
        // The adapter's raw string starts with a line break right after its opening bracket, hence
        // the "\n" before the first word.
        QTest::newRow("script") << "/kiv/themes/chatview/testkind/adapter.js" << QByteArray("GET") << 200 << js
                                << QByteArray("\nwindow.initKivTheme");
        QTest::newRow("style") << "/kiv/themes/chatview/testkind/good/style.css" << QByteArray("GET") << 200 << css
                               << QByteArray("p {");
        // The suffix is matched by case: "UPPER.JS" is served, but without the script type that
        // "adapter.js" gets.
        QTest::newRow("upper-case suffix") << "/kiv/themes/chatview/testkind/good/UPPER.JS" << QByteArray("GET") << 200
                                           << QByteArray("-") << QByteArray("document");
        // "%65" is "e", so the path is decoded before the file is looked up.
        QTest::newRow("escaped path") << "/kiv/th%65mes/chatview/testkind/adapter.js" << QByteArray("GET") << 200 << js
                                      << QByteArray("\nwindow");
        // Theme files answer a POST like a GET, unlike the web channel script and the site icon
        // below, which give 404.
        QTest::newRow("any method") << "/kiv/themes/chatview/testkind/good/style.css" << QByteArray("POST") << 200
                                    << css << QByteArray("p {");
        QTest::newRow("missing theme file") << "/kiv/themes/chatview/testkind/good/none.js" << QByteArray("GET") << 404
                                            << QByteArray("-") << QByteArray();
        // Two steps up from themes/chatview lead to the data folder, where outside/secret.txt was
        // written by the setup. The file is there, so only a check of the path can give the 404.
        QTest::newRow("climbing out") << "/kiv/themes/chatview/../../outside/secret.txt" << QByteArray("GET") << 404
                                      << QByteArray("-") << QByteArray();
        // "%2e%2e" decodes to "..": the path has to be checked after decoding, or this form would
        // pass.
        QTest::newRow("escaped climbing") << "/kiv/themes/chatview/%2e%2e/%2e%2e/outside/secret.txt"
                                          << QByteArray("GET") << 404 << QByteArray("-") << QByteArray();
        QTest::newRow("link out of the folder") << "/kiv/themes/chatview/testkind/good/escape/secret.txt"
                                                << QByteArray("GET") << 404 << QByteArray("-") << QByteArray();
        QTest::newRow("default avatar") << "/kiv/avatar/default.png" << QByteArray("GET") << 200
                                        << QByteArray("image/png") << QByteArray("\x89PNG");
        QTest::newRow("unknown avatar") << "/kiv/avatar/00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff" << QByteArray("GET")
                                        << 404 << QByteArray("-") << QByteArray();
        QTest::newRow("icon") << "/kiv/icon/kiv/logo_16" << QByteArray("GET") << 200 << QByteArray("image/png")
                              << QByteArray("\x89PNG");
        QTest::newRow("icon, other case")
            << "/KIV/icon/kiv/logo_16" << QByteArray("GET") << 404 << QByteArray("-") << QByteArray();
        QTest::newRow("unknown icon") << "/kiv/icon/kiv/none" << QByteArray("GET") << 404 << QByteArray("-")
                                      << QByteArray();
        QTest::newRow("web channel") << "/kiv/static/qwebchannel.js" << QByteArray("GET") << 200 << js << QByteArray();
        QTest::newRow("web channel, POST")
            << "/kiv/static/qwebchannel.js" << QByteArray("POST") << 404 << QByteArray("-") << QByteArray();
        // The bytes are a PNG in spite of the name, and no content type is sent with them.
        QTest::newRow("site icon") << "/favicon.ico" << QByteArray("GET") << 200 << QByteArray("-")
                                   << QByteArray("\x89PNG");
        QTest::newRow("site icon, POST") << "/favicon.ico" << QByteArray("POST") << 404 << QByteArray("-")
                                         << QByteArray();
    }

    void fixedRoutesAnswer()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bodyStart);
        const HttpReply reply = server->request(path, {}, method);
        QCOMPARE(reply.status, status);
        // The headers were stored with lower-case names, so the lookups use lower case too. On
        // failure the unexpected type is printed.
        if (contentType == "-")
            QVERIFY2(!reply.headers.contains("content-type"), reply.headers.value("content-type").constData());
        else
            QCOMPARE(reply.headers.value("content-type"), contentType);
        // A refusal has to be empty: neither an error text nor part of a file may come with it.
        if (status == 404)
            QCOMPARE(reply.body, QByteArray());
        else
            QVERIFY2(reply.body.startsWith(bodyStart), reply.body.left(40).constData());
    }

    void compressedIconsSayTheirEncoding()
    {
        const HttpReply packed = server->request(QStringLiteral("/kiv/icon/test/packed"));
        QCOMPARE(packed.status, 200);
        QCOMPARE(packed.headers.value("content-encoding"), QByteArray("gzip"));
        QCOMPARE(packed.headers.value("content-type"), QByteArray("image/svg+xml"));
        // curl is not asked to unpack, so the body here is still compressed and the length must
        // count the packed bytes.
        QCOMPARE(packed.headers.value("content-length"), QByteArray::number(packed.body.size()));
        // 1f 8b are the first two bytes of gzip data.
        QVERIFY(packed.body.startsWith("\x1f\x8b"));
        const HttpReply plain = server->request(QStringLiteral("/kiv/icon/kiv/logo_16"));
        QVERIFY(!plain.headers.contains("content-encoding"));
    }

    void sessionsGetIdsAndTheirRequests()
    {
        ChatViewCon *con = ChatViewCon::instance();
        QList<SeenRequest> seen;
        QStringList ids;
        // Seventeen sessions are the fewest that give both "t10" and "t100", where one id is the
        // start of another.
        for (int i = 0; i < 17; ++i) {
            // The id is known only once registration returns, yet the handler needs it. Both share
            // this string, which is empty while registering and filled by the assignment.
            auto id = std::make_shared<QString>();
            *id = con->registerSessionHandler(
                [&seen, id](qhttp::server::QHttpRequest *req, qhttp::server::QHttpResponse *res) {
                    seen.append({ *id, req->property("basePath").toString(), req->url().path(), {}, {}, {}, false });
                    res->setStatusCode(200);
                    res->end(id->toUtf8());
                    return true;
                });
            ids.append(*id);
        }
        // The ids are a counter times 16 in hex: 1 gives t10, 2 gives t20, 15 gives tf0 and 16
        // gives t100. Starting at t0 requires that no earlier test has registered a session.
        QCOMPARE(ids.mid(0, 3), QStringList({ QStringLiteral("t0"), QStringLiteral("t10"), QStringLiteral("t20") }));
        QCOMPARE(ids.at(15), QStringLiteral("tf0"));
        QCOMPARE(ids.at(16), QStringLiteral("t100"));

        // "/t100/a.png" also begins with "/t10", so a plain prefix match could pick the wrong
        // session. The handler gets the rest of the path, and the removed part as basePath.
        HttpReply reply = server->request(QStringLiteral("/t100/a.png"));
        QCOMPARE(reply.body, QByteArray("t100"));
        QCOMPARE(seen.last().basePath, QStringLiteral("/t100"));
        QCOMPARE(seen.last().path, QStringLiteral("/a.png"));

        reply = server->request(QStringLiteral("/t10/a.png"));
        QCOMPARE(reply.body, QByteArray("t10"));
        QCOMPARE(seen.last().path, QStringLiteral("/a.png"));

        // The bare id without a slash still reaches the session, with nothing left as the path.
        reply = server->request(QStringLiteral("/t10"));
        QCOMPARE(reply.body, QByteArray("t10"));
        QCOMPARE(seen.last().path, QString());

        // An id must end at a slash or at the end of the path: "t10x" does not count as "t10".
        QCOMPARE(server->request(QStringLiteral("/t10x")).status, 404);
        QCOMPARE(server->request(QStringLiteral("/")).status, 404);

        // The header names the session, whatever the path says.
        reply = server->request(QStringLiteral("/t100/b.png"), { QStringLiteral("KivId: t10") });
        QCOMPARE(reply.body, QByteArray("t10"));
        // When the header chooses the session the path is left whole, even though it starts with
        // another session's id.
        QCOMPARE(seen.last().path, QStringLiteral("/t100/b.png"));
        // A header naming no session falls back to the path.
        reply = server->request(QStringLiteral("/t20/c.png"), { QStringLiteral("KivId: t999") });
        QCOMPARE(reply.body, QByteArray("t20"));

        // The result is the number of handlers removed, so a second call for the same id gives 0
        // and does no harm. The loop below relies on that, as t10 is still in the list.
        QCOMPARE(con->unregisterSessionHandler(QStringLiteral("t10")), 1);
        QCOMPARE(con->unregisterSessionHandler(QStringLiteral("t10")), 0);
        QCOMPARE(server->request(QStringLiteral("/t10/a.png")).status, 404);
        // The handlers write to the local list "seen", so they have to go before this function
        // returns.
        for (const QString &id : std::as_const(ids))
            con->unregisterSessionHandler(id);
        // Ids are never given twice.
        QCOMPARE(con->registerSessionHandler({}), QStringLiteral("t110"));
    }

    // Our page holds a picture of its own, a picture from the other server and a frame from it.
    // The frame in turn asks our server for leak.png and then moves to "/result?load" or
    // "/result?error", which the other server notes in frameResult. Our handler records the
    // requests that get through to it.
    void onlyTheServerLearnsSessionAndToken()
    {
        // Another local server: a picture from elsewhere, which the page must not load, and
        // a frame from elsewhere that tries to reach our server and tells the result by the
        // address it goes to next.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost));
        QByteArray pictureRequest;
        QString frameResult;
        const quint16 ourPort = quint16(server->server()->serverUrl().port());
        auto id = std::make_shared<QString>();
        connect(&other, &QTcpServer::newConnection, this, [&]() {
            QTcpSocket *socket = other.nextPendingConnection();
            // Data may arrive in pieces, so every connection collects its own until the blank line
            // that ends the request headers.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [&, buffer, socket]() {
                *buffer += socket->readAll();
                if (!buffer->contains("\r\n\r\n"))
                    return;
                // The second word of "GET /frame.html HTTP/1.1" is the target.
                const QByteArray target = buffer->split(' ').value(1);
                QByteArray body;
                if (target == "/frame.html") {
                    // The id is read when the frame is asked for, which is after the session has
                    // been registered further down; at the time of connecting it is still empty.
                    body = QStringLiteral("<html><body><img src=\"http://127.0.0.1:%1/%2/leak.png\" "
                                          "onload=\"location='/result?load'\" onerror=\"location='/result?error'\">"
                                          "</body></html>")
                               .arg(ourPort)
                               .arg(*id)
                               .toUtf8();
                } else if (target.startsWith("/result?")) {
                    // "/result?" has eight characters, so "/result?error" leaves "error".
                    frameResult = QString::fromLatin1(target.mid(8));
                } else if (target == "/other.png") {
                    pictureRequest = *buffer;
                }
                // A target without a body gets a 404, which is enough for the result address: the
                // request itself is the message.
                socket->write((body.isEmpty() ? QByteArray("HTTP/1.1 404 Not Found\r\n")
                                              : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"))
                    + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });

        QList<SeenRequest> seen;
        // A single arg() fills both places marked %1 with the port.
        const QString page
            = QStringLiteral("<html><body><img src=\"sub.png\"><img src=\"http://127.0.0.1:%1/other.png\">"
                             "<iframe src=\"http://127.0.0.1:%1/frame.html\"></iframe></body></html>")
                  .arg(other.serverPort());
        // A real picture, so that sub.png is a valid image for the page.
        QImage picture(2, 2, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QByteArray png;
        QBuffer pngBuffer(&png);
        pngBuffer.open(QIODevice::WriteOnly);
        picture.save(&pngBuffer, "PNG");
        *id = ChatViewCon::instance()->registerSessionHandler(
            [&seen, id, page, png](qhttp::server::QHttpRequest *req, qhttp::server::QHttpResponse *res) {
                const auto &headers = req->headers();
                seen.append({ *id, req->property("basePath").toString(), req->url().path(), headers.value("kivid"),
                    headers.value("kivauth"), headers.value("referer"), headers.contains("referer") });
                res->setStatusCode(200);
                if (req->url().path() == QLatin1String("/page.html")) {
                    res->addHeader("Content-Type", "text/html;charset=utf-8");
                    res->end(page.toUtf8());
                } else {
                    res->addHeader("Content-Type", "image/png");
                    res->end(png);
                }
                return true;
            });

        QWebEngineView view;
        view.resize(300, 200);
        view.show();
        // Watched from before the load starts, so that its end cannot be missed.
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        QUrl url = server->server()->serverUrl();
        url.setPath(QLatin1Char('/') + *id + QStringLiteral("/page.html"));
        // The whole rest of the query is the session value, "&" and all.
        url.setQuery(QStringLiteral("kivId=%1&x=1").arg(*id));
        view.load(url);
        QVERIFY(loaded.wait(20000));
        // loadFinished alone is not enough: the frame's picture must first fail and the frame then
        // move on. Two requests to our handler are expected, the page and sub.png.
        QVERIFY(KivoraTest::waitUntil([&]() { return seen.size() >= 2 && !frameResult.isEmpty(); }, 10000));
        // A chat page loads no picture from elsewhere: the request filter keeps it from
        // leaving, so it carries nothing of ours either. The frame answers after two round
        // trips, well after the picture would have been asked for.
        QVERIFY2(pictureRequest.isEmpty(), pictureRequest.constData());

        // The frame from elsewhere got no token added, so the server refused it.
        QCOMPARE(frameResult, QStringLiteral("error"));
        // The query "kivId=t120&x=1" would give the value "t120&x=1". That names no session, so
        // routing falls back to the path, and the handler sees "/page.html" without the prefix.
        const QByteArray expectedId = (*id + QStringLiteral("&x=1")).toUtf8();
        QStringList paths;
        for (const SeenRequest &request : std::as_const(seen)) {
            paths.append(request.path);
            // The picture must carry the same session value and token as the page, although only
            // the page's address had the query. An empty referer keeps that address out of the
            // requests.
            QCOMPARE(request.kivId, expectedId);
            QCOMPARE(request.kivAuth, server->server()->accessToken());
            QCOMPARE(request.referer, QByteArray());
        }
        QVERIFY(paths.contains(QStringLiteral("/page.html")));
        QVERIFY(paths.contains(QStringLiteral("/sub.png")));
        // The refusal has to come before the handler: leak.png has this session's id in its path,
        // yet the handler must not have been called for it.
        QVERIFY(!paths.contains(QStringLiteral("/leak.png")));

        const QByteArray lower = pictureRequest.toLower();
        QVERIFY2(!lower.contains("\r\nkivid:"), pictureRequest.constData());
        QVERIFY2(!lower.contains("\r\nkivauth:"), pictureRequest.constData());
        QVERIFY2(!lower.contains(server->server()->accessToken()), pictureRequest.constData());
        QVERIFY2(!lower.contains("\r\nreferer: http"), pictureRequest.constData());
        // The handler refers to the local list "seen" and must not stay registered once that is
        // gone.
        ChatViewCon::instance()->unregisterSessionHandler(*id);
    }

private:
    // Made at the end of initTestCase() and released in cleanupTestCase(); the test functions in
    // between use it without checking for null.
    std::unique_ptr<ChatViewTest::ChatViewServer> server;
};

KIVORA_TEST(ChatViewRoutesTest)

#include "tst_chatviewroutes.moc"
