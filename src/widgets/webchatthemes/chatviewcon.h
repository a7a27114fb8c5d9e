#pragma once

#include "webserver.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

// The one controller of the web chat view: the fixed routes of the local server, the
// table of page sessions with their routing, and the web engine's default profile.
class ChatViewCon : public QObject {
    Q_OBJECT

public:
    // Creates the controller as a child of controller unless it exists already. The web
    // engine's profile is set up at once, or with engineOnDemand by the first web view.
    static void init(QObject *controller, WebServer *server, bool engineOnDemand = false);
    // Null before init and once the controller is gone.
    static ChatViewCon *instance();
    ~ChatViewCon() override;

    // A new id, unique for the process, under which handler receives its page's requests.
    QString registerSessionHandler(const WebServer::Handler &handler);
    // The number of handlers removed.
    int unregisterSessionHandler(const QString &id);
    QUrl serverUrl() const;
    WebServer *server() const;
    // Sets up the web engine's default profile (the request filter, the cache folders)
    // unless done: touching the profile starts the engine, which the program leaves for
    // the first chat that needs it.
    void prepareEngine();
    bool engineStarted() const;

private:
    ChatViewCon(QObject *controller, WebServer *server);

    class Private;
    Private *d;
};

// Makes text safe inside a double-quoted script string; line breaks stay line breaks.
void escapeJSString(QString &text);
// The value as a script literal the page evaluates.
QString variantToJS(const QVariant &value);
