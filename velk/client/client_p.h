/*
 * Holds the state of a client session, which Client's methods read and write directly through d:
 * the group-chat code, for one, makes its presence tasks under root and keeps its rooms in
 * groupChatList.
 */
#pragma once

#include "capsspec.h"
#include "client.h"
#include "liveroster.h"
#include "resourcelist.h"
#include "xmppfeatures.h"

#include <QtCore/QPointer>
#include <QtXml/QDomDocument>

namespace XMPP {

class BoBManager;
class CapsManager;
class CarbonsManager;
class ServerInfoManager;
class EncryptionHandler;
class ExternalServiceDiscovery;
class IBBManager;
class StunDiscoManager;
class JT_PushMessage;
class JT_PushPresence;
class JT_PushRoster;

class Client::Private {
public:
    // A QPointer because the stream belongs to its creator and may be deleted there: it then reads
    // null instead of dangling.
    QPointer<Stream> stream;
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
    LiveRoster roster;
    ResourceList resourceList;
    // At most one entry for each room, whatever the nick: groupChatJoin() refuses a second one or
    // replaces one that is closing.
    QList<GroupChat> groupChatList;
    BoBManager *bobManager = nullptr;
    CapsManager *capsManager = nullptr;
    ServerInfoManager *serverInfoManager = nullptr;
    CarbonsManager *carbonsManager = nullptr;
    IBBManager *ibbManager = nullptr;
    ExternalServiceDiscovery *externalServiceDiscovery = nullptr;
    StunDiscoManager *stunDiscoManager = nullptr;
    JT_PushMessage *pushMessage = nullptr;
    JT_PushPresence *pushPresence = nullptr;
    JT_PushRoster *pushRoster = nullptr;
    EncryptionHandler *encryptionHandler = nullptr;
    bool manualTimeZoneOffset = false;
    int timeZoneOffset = 0;
};

} // namespace XMPP
