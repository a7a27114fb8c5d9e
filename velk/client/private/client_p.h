#pragma once

#include "capsspec.h"
#include "client.h"
#include "liveroster.h"
#include "resourcelist.h"
#include "roster.h"
#include "xmppfeatures.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtXml/QDomDocument>

namespace XMPP {

class BoBManager;
class CapsManager;
class CarbonsManager;
class ServerInfoManager;
class EncryptionHandler;
class ExternalServiceDiscovery;
class FileTransferManager;
class HttpFileUploadManager;
class IBBManager;
class S5BManager;
class TcpPortReserver;
class StunDiscoManager;
class JT_PushMessage;
class JT_PushPresence;
class JT_PushRoster;

class Client::Private {
public:
    QPointer<Stream> stream;
    // Tasks that take the answers to their requests in parts, by request id.
    QHash<QString, QPointer<Task>> partReceivers;
    // The console text of the parts of an answer, put back into it when it completes.
    QString partsConsoleId;
    QString partsConsoleText;
    mutable QDomDocument doc;
    Task *root = nullptr;
    QString host, user, pass, resource;
    QString osName = QStringLiteral("N/A");
    QString osVersion;
    QString clientName = QStringLiteral("N/A");
    QString clientVersion = QStringLiteral("0.0");
    CapsSpec caps;
    CapsSpec serverCaps;
    DiscoItem::Identity identity;
    Features features;
    bool active = false;
    // A connection was started or a session begun whose end the owner has not heard of:
    // disconnected() comes once for it, whichever way it ends.
    bool disconnectDue = false;
    LiveRoster roster;
    // The roster's positions by bare JID, so a presence finds its items without walking
    // the roster; rebuilt on the next look-up after an item left.
    QHash<QString, QList<int>> rosterByBare;
    bool rosterByBareStale = true;
    ResourceList resourceList;
    QList<GroupChat> groupChatList;
    BoBManager *bobManager = nullptr;
    CapsManager *capsManager = nullptr;
    ServerInfoManager *serverInfoManager = nullptr;
    CarbonsManager *carbonsManager = nullptr;
    IBBManager *ibbManager = nullptr;
    ExternalServiceDiscovery *externalServiceDiscovery = nullptr;
    StunDiscoManager *stunDiscoManager = nullptr;
    HttpFileUploadManager *httpFileUploadManager = nullptr;
    QPointer<FileTransferManager> fileTransferManager;
    QPointer<S5BManager> s5bManager;
    QPointer<TcpPortReserver> tcpPortReserver;
    QPointer<QNetworkAccessManager> networkAccess;
    Jingle::Manager *jingleManager = nullptr;
    QPointer<QObject> jingleGuard;
    std::function<QStringList()> jingleFeatures;
    JT_PushMessage *pushMessage = nullptr;
    JT_PushPresence *pushPresence = nullptr;
    JT_PushRoster *pushRoster = nullptr;
    EncryptionHandler *encryptionHandler = nullptr;
    bool manualTimeZoneOffset = false;
    int timeZoneOffset = 0;

    // A fetched roster imported a slice at a time, so a large one never holds up the
    // event loop; anything that needs the whole roster finishes it first.
    struct RosterImport {
        bool active = false;
        // A connection was started or a session begun whose end the owner has not heard of:
        // disconnected() comes once for it, whichever way it ends.
        bool disconnectDue = false;
        bool running = false;
        // Items read as the answer came in, first; then those left in the query.
        Roster items;
        qsizetype nextItem = 0;
        // The query holds its items together: a lone item loses its siblings.
        QDomElement query;
        QDomElement next;
        QHash<QString, int> index;
        int statusCode = 0;
        QString statusString;
    } rosterImport;
    static constexpr int RosterSliceItems = 200;
    static constexpr int RosterSliceMs = 20;
};

} // namespace XMPP
