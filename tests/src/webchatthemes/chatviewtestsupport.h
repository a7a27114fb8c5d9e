#pragma once

#include "chatviewcon.h"
#include "webserver.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

class QWebEnginePage;

namespace ChatViewTest {

// One answer of the local server as curl received it; header names in lower case.
struct HttpReply {
    int status = 0;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

// The controller object, its server and the chat view controller of one test class.
class ChatViewServer {
public:
    ChatViewServer();
    ~ChatViewServer();

    WebServer *server() const;
    // A request with curl, carrying the access token unless told otherwise. The path is
    // sent as written, escapes and dots included.
    HttpReply request(const QString &path, const QStringList &extraHeaders = {}, const QByteArray &method = "GET",
        bool withToken = true) const;

private:
    QObject *controller;
    QPointer<WebServer> webServer;
};

// Writes a file under the run's data folder, making its folders.
void writeDataFile(const QString &relativePath, const QByteArray &data);
// Installs the test-only theme type "testkind" (and a stand-in of the fallback theme
// when the built-in one is not compiled in) in the run's data folder.
void installTestThemes();
bool isPng(const QByteArray &data);
// The value of a script run in the page, waited for in the event loop.
QVariant evaluate(QWebEnginePage *page, const QString &script);

} // namespace ChatViewTest
