/*
 * Gives the chat view tests a running local server, a way to ask it over real HTTP, and themes to
 * serve. Making a ChatViewServer starts the web server and then sets up ChatViewCon on it;
 * request() runs curl against that server and splits the answer into an HttpReply. The theme
 * installer writes its files through writeDataFile() below the run's data folder, with one adapter
 * script acting differently by theme name. Server, page and tests share one thread, so waiting is
 * done in the event loop and not by blocking.
 */
#include "chatviewtestsupport.h"

#include "testdatadir.h"
#include "testwait.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>

namespace ChatViewTest {

ChatViewServer::ChatViewServer()
    : controller(new QObject())
{
    // Setup that cannot go on ends the whole run through qFatal, so a constructed object has a
    // listening server.
    webServer = new WebServer(controller);
    if (!webServer->isListening())
        qFatal("The local web server did not listen: %s", qPrintable(webServer->listenError()));
    ChatViewCon::init(controller, webServer);
}

ChatViewServer::~ChatViewServer()
{
    // Deleting the controller is the only cleanup here. The routes test relies on it to end
    // ChatViewCon too: instance() must be null afterwards.
    delete controller;
}

WebServer *ChatViewServer::server() const
{
    return webServer;
}

HttpReply ChatViewServer::request(
    const QString &path, const QStringList &extraHeaders, const QByteArray &method, bool withToken) const
{
    // -i puts the status line and headers before the body, where the parsing below expects them.
    // --path-as-is keeps curl from resolving ".." itself, so that such paths reach the server.
    QStringList args = { QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--path-as-is"),
        QStringLiteral("-X"), QString::fromLatin1(method) };
    if (withToken)
        args << QStringLiteral("-H")
             << QString::fromLatin1(WebServer::accessHeaderName() + ": " + webServer->accessToken());
    for (const QString &header : extraHeaders)
        args << QStringLiteral("-H") << header;
    QString base = webServer->serverUrl().toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    args << base + path;

    // The server runs on this thread: curl must be waited for in the event loop.
    QProcess curl;
    QSignalSpy finished(&curl, &QProcess::finished);
    curl.start(QStringLiteral("/usr/bin/curl"), args);
    HttpReply reply;
    // A curl that cannot be started never emits finished(), so that case ends here as well, after
    // ten seconds, with status 0 and nothing else filled in.
    if (!finished.wait(10000)) {
        qWarning("curl did not finish for %s", qPrintable(path));
        return reply;
    }
    const QByteArray out = curl.readAllStandardOutput();
    // Without the blank line end is -1: left(-1) then yields the whole output as header lines, and
    // the body stays empty.
    const qsizetype end = out.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = out.left(end).split('\n');
    // "HTTP/1.1 404 Not Found" gives 404; value() makes a missing line or word 0 instead of
    // reading out of range.
    reply.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Cut at the first colon only, so values may hold colons. Trimming also drops the "\r"
        // left by splitting at "\n", and a repeated header keeps its last value.
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            reply.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    reply.body = end < 0 ? QByteArray() : out.mid(end + 4);
    return reply;
}

void writeDataFile(const QString &relativePath, const QByteArray &data)
{
    const QString path = testDataDir() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("Cannot write %s", qPrintable(path));
}

bool isPng(const QByteArray &data)
{
    return data.startsWith("\x89PNG\r\n\x1a\n");
}

QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    // A flag of its own is needed, since a script may well answer with an invalid value. After ten
    // seconds without an answer the result is an invalid QVariant.
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!KivoraTest::waitUntil([&]() { return done; }, 10000))
        qWarning("No answer to %s", qPrintable(script));
    return result;
}

namespace {

// The test adapter: what it does depends on the theme's name, so one script serves a
// theme that loads, one that never reports, one that fails and one that makes each
// session's page itself.
const char testAdapter[] = R"JS(
window.initKivTheme = function() {
    window.kivim = { adapter: kivThemeAdapter };
    return window.kivim;
};
var kivThemeAdapter = {
    loadTheme: function(style) {
        var name = srvLoader.themeId.split("/")[1];
        if (name === "silent")
            return;
        if (name === "broken") {
            srvLoader.errorThemeLoading("broken on purpose");
            return;
        }
        srvLoader.setMetaData({ name: "Kivora Test " + name, description: "A theme of the tests",
            version: "1.2", url: "https://example.org/kivora", authors: ["Kivora Team"],
            stylesList: ["Plain", "Dark"] });
        if (name === "perchat")
            srvLoader.setPrepareSessionHtml(true);
        srvLoader.toCache("loadedStyle", style);
        srvLoader.getFileContents("index.html", function(html) {
            srvLoader.setHtml(html);
            srvLoader.finishThemeLoading();
        });
    },
    generateSessionHtml: function(sessionId, props, basePath) {
        srvLoader.setSessionHtml(sessionId, "<html><head><script>document.addEventListener('DOMContentLoaded', "
            + "function() { document.body.dataset.ran = 'yes'; });</script></head><body><p id='who'>"
            + props.chatName + " at " + basePath + "</p></body></html>");
    }
};
)JS";

// Most parts leave a trace a test can query: the inline script sets data-ran, UPPER.JS sets
// data-upper and style.css colours the paragraph. The relative addresses resolve only if the
// page's base address is right.
const char testPage[] = R"HTML(<!DOCTYPE html>
<html><head><title>Kivora test page</title>
<link rel="stylesheet" href="style.css">
<script>document.addEventListener("DOMContentLoaded", function() { document.body.dataset.ran = "yes"; });</script>
<SCRIPT src="UPPER.JS"></SCRIPT>
</head><body><p id="text">Kivora says hello to example.org</p><img id="pic" src="pic.tiff"></body></html>
)HTML";

} // namespace

void installTestThemes()
{
    // Files are written once per process, however many test classes ask for them.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    writeDataFile(QStringLiteral("themes/chatview/testkind/adapter.js"), testAdapter);
    // These names select the adapter's branches: "testkind/silent" is split at the slash and
    // "silent" returns without reporting. "good" matches no special case and loads normally.
    for (const char *name : { "good", "perchat", "silent", "broken" }) {
        const QString folder = QStringLiteral("themes/chatview/testkind/%1/").arg(QLatin1String(name));
        writeDataFile(folder + QStringLiteral("index.html"), testPage);
        writeDataFile(folder + QStringLiteral("style.css"), "p { color: rgb(1, 2, 3); }");
        writeDataFile(folder + QStringLiteral("UPPER.JS"), "document.documentElement.dataset.upper = 'yes';");
        writeDataFile(folder + QStringLiteral("sub/more.CSS"), "body { margin: 0; }");
        // No TIFF reader is installed: a picture in a format Qt reads stands in, under
        // the suffix the theme's pages use.
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QByteArray bmp;
        {
            // The block closes the buffer before its bytes are written out.
            QBuffer buffer(&bmp);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "BMP");
        }
        writeDataFile(folder + QStringLiteral("pic.tiff"), bmp);
    }
    // The fallback theme: the built-in one when the page library is compiled in,
    // otherwise a stand-in run by the same test adapter.
    if (!QFileInfo::exists(QStringLiteral(":/themes/chatview/kiv/new_classic"))) {
        // "new_classic" is no special name to the adapter, so this theme loads like "good".
        writeDataFile(QStringLiteral("themes/chatview/kiv/adapter.js"), testAdapter);
        writeDataFile(QStringLiteral("themes/chatview/kiv/new_classic/index.html"), testPage);
    }
}

} // namespace ChatViewTest
