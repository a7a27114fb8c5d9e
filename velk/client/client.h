#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include "discoitem.h"
#include "jid.h"
#include "message.h"
#include "resource.h"
#include "roster.h"
#include "rosteritem.h"
#include "status.h"

#include <functional>

class QDateTime;
class QDomDocument;
class QDomElement;
class QNetworkAccessManager;

namespace XMPP {

class BoBManager;
class CapsManager;
class CarbonsManager;
class ServerInfoManager;
class CapsSpec;
class ClientStream;
class EncryptionHandler;
class ExternalServiceDiscovery;
class FileTransferManager;
class HttpFileUploadManager;
class IBBManager;
class S5BManager;
class TcpPortReserver;
class StunDiscoManager;
class Features;
class JT_PushMessage;
class LiveRoster;
class ParsedElement;
class ResourceList;
class Stream;
class Task;

namespace Jingle {
class Manager;
}

// The client session of one account: the task tree over one stream at a time,
// the live roster, the own resources and the group chats being joined or left.
class Client : public QObject {
    Q_OBJECT
public:
    struct GroupChat {
        enum State { Connecting, Connected, Closing };
        Jid j;
        int status = Connecting;
        QString password;
        // The nicks of earlier stays in the room, left just before this join, whose goodbye
        // the room has yet to send, oldest first.
        QStringList goodbyesDue;
    };

    // Characters of a received stanza that xmlIncoming carries at most: room for an avatar
    // or a full in-band block, far less than a large directory answer.
    static constexpr qsizetype maxXmlTextLength = 256 * 1024;
    // The text xmlIncoming would have carried for a stanza xmlIncomingKept kept as read.
    static QString printedIncoming(const ParsedElement &element);

    explicit Client(QObject *parent = nullptr);
    ~Client() override;

    void connectToServer(ClientStream *stream, const Jid &jid, bool auth = true);
    // Attaches a stream without starting its connection; connectToServer does this too.
    // The stream stays owned by its creator.
    void setStream(Stream *stream);
    void start(const QString &host, const QString &user, const QString &pass, const QString &resource);
    void close(bool fast = false);
    bool isActive() const;
    bool hasStream() const;
    Stream *stream() const;
    QString streamBaseNS() const;
    bool isSessionRequired() const;
    void clearSendQueue();
    // While the owner handles a received stanza (in a slot of messageReceived(), say), it
    // may keep the server from counting it as delivered until it is stored safely: a hold
    // covers that stanza and those after it until released. See ClientStream.
    quint64 holdAcknowledgement();
    void releaseAcknowledgement(quint64 hold);
    void keepAcknowledgementHeld(quint64 hold);

    Task *rootTask() const;
    QDomDocument *doc() const;
    QString newId();
    void send(const QDomElement &e);
    void send(const QString &text);
    // Writes again a stanza that went out on an earlier session, as it went: the outgoing
    // hooks changed it then and do not see it again (so an encrypted message goes as it
    // was encrypted, not a second time).
    void sendAgain(const Stanza &stanza);
    // Offers one stanza element to the task tree; true when a task took it.
    // Received stanzas also get the sender check and the answer to unknown requests.
    bool distribute(const QDomElement &e);
    // The answer to the request with this id may come in parts (the items of a large
    // roster, say), each handed to receiver->takeReplyPart() as soon as it is read; the
    // answer itself then comes without them. Call before sending the request.
    void expectReplyInParts(const QString &id, Task *receiver);
    // The answer to the request with this id may be at most so large; a larger one ends
    // the request with an error instead of being read into memory. Call before sending.
    void expectReplyWithin(const QString &id, int maxBytes, int maxNodes);

    Jid jid() const;
    QString host() const;
    QString user() const;
    QString resource() const;

    QString clientName() const;
    QString clientVersion() const;
    QString osName() const;
    QString osVersion() const;
    void setClientName(const QString &s);
    void setClientVersion(const QString &s);
    void setOSName(const QString &s);
    void setOSVersion(const QString &s);
    DiscoItem::Identity identity() const;
    void setIdentity(const DiscoItem::Identity &identity);
    Features features() const;
    void setFeatures(const Features &features);
    CapsSpec caps() const;
    void setCaps(const CapsSpec &caps);
    CapsSpec serverCaps() const;
    DiscoItem makeDiscoResult(const QString &node = QString()) const;

    BoBManager *bobManager() const;
    CapsManager *capsManager() const;
    ServerInfoManager *serverInfoManager() const;
    CarbonsManager *carbonsManager() const;
    IBBManager *ibbManager() const;
    ExternalServiceDiscovery *externalServiceDiscovery() const;
    StunDiscoManager *stunDiscoManager() const;
    HttpFileUploadManager *httpFileUploadManager() const;
    // Stream-initiation file transfer exists only while switched on; null while off.
    // While on, incoming bytestreams nobody else claimed go to its manager.
    void setFileTransferEnabled(bool on);
    FileTransferManager *fileTransferManager() const;
    // Made together with the file-transfer manager; null while file transfer is off.
    S5BManager *s5bManager() const;
    // The application's listener groups; bytestreams take their local servers from
    // its "s5b" group. Not owned; null when the application has none.
    void setTcpPortReserver(TcpPortReserver *reserver);
    TcpPortReserver *tcpPortReserver() const;
    // The network access manager HTTP upload uses unless its manager was given another;
    // not owned, null when none was given or it was deleted.
    void setNetworkAccessManager(QNetworkAccessManager *networkAccess);
    QNetworkAccessManager *networkAccessManager() const;
    // The Jingle manager lives in the library above this one and attaches itself here
    // when it is made for this client; its disco features join the own disco#info.
    Jingle::Manager *jingleManager() const;
    void setJingleManager(Jingle::Manager *manager, QObject *guard, std::function<QStringList()> &&discoFeatures);
    JT_PushMessage *pushMessage() const;
    // The message push task; made at once when start has not run yet, so that
    // forwarded messages meet the same subscribers.
    JT_PushMessage *messagePushTask() const;
    EncryptionHandler *encryptionHandler() const;
    void setEncryptionHandler(EncryptionHandler *handler);

    bool manualTimeZoneOffset() const;
    int timeZoneOffset() const;
    void setTimeZoneOffset(bool enable, int offset);

    // False when the message had to go out encrypted and the encryption handler did not
    // encrypt it: nothing was sent.
    bool sendMessage(const Message &message);
    void rosterRequest(bool withGroupsDelimiter = false);
    void setPresence(const Status &status);
    void sendSubscription(const Jid &to, const QString &type, const QString &nick = QString());
    const LiveRoster &roster() const;
    const ResourceList &resourceList() const;

    bool groupChatJoin(const QString &host, const QString &room, const QString &nick,
        const QString &password = QString(), int maxchars = -1, int maxstanzas = -1, int seconds = -1,
        const QDateTime &since = QDateTime(), const Status &status = Status());
    void groupChatChangeNick(const QString &host, const QString &room, const QString &nick, const Status &status);
    void groupChatSetStatus(const QString &host, const QString &room, const Status &status);
    void groupChatLeave(const QString &host, const QString &room, const QString &statusText = QString());
    void groupChatLeaveAll(const QString &statusText = QString());
    QString groupChatNick(const QString &host, const QString &room) const;
    QString groupChatPassword(const QString &host, const QString &room) const;

signals:
    // The session is established and stanzas can be sent (start() has run).
    void activated();
    // Once for each connection or session that ends, however it ends: lost, closed by
    // the server, or closed here.
    void disconnected();
    // The server dropped the session its stream resumed, and the stream binds a new one:
    // disconnected() has ended the old one, and the owner starts the new one as after a
    // login (the stream's authenticated() follows).
    void sessionReplaced();
    void rosterGroupsDelimiterRequestFinished(const QString &delimiter);
    void rosterRequestFinished(bool success, int statusCode, const QString &statusString);
    void rosterItemAdded(const XMPP::RosterItem &item);
    void rosterItemUpdated(const XMPP::RosterItem &item);
    void rosterItemRemoved(const XMPP::RosterItem &item);
    void beginImportRoster();
    void endImportRoster();
    void resourceAvailable(const XMPP::Jid &jid, const XMPP::Resource &resource);
    void resourceUnavailable(const XMPP::Jid &jid, const XMPP::Resource &resource);
    void presenceError(const XMPP::Jid &jid, int code, const QString &text);
    // Every presence of another entity, a stranger's or a room occupant's too, as read.
    void presenceReceived(const XMPP::Jid &jid, const XMPP::Status &status);
    void subscription(const XMPP::Jid &jid, const QString &type, const QString &nick);
    void messageReceived(const XMPP::Message &message);
    void debugText(const QString &text);
    // The text of each received stanza for an XML console; one printed longer than
    // maxXmlTextLength is cut before a tag there and says so in a closing comment, as
    // printing a large answer whole would hold the thread longer than reading it.
    void xmlIncoming(const QString &text);
    // Each received stanza for a record of the traffic, kept as read and printed only when
    // shown (printedIncoming()), or, where it was printed anyway, its text (element null).
    void xmlIncomingKept(const XMPP::ParsedElement &element, const QString &text);
    void xmlOutgoing(const QString &text);
    void stanzaElementOutgoing(QDomElement &element);
    void groupChatJoined(const XMPP::Jid &jid);
    void groupChatLeft(const XMPP::Jid &jid);
    void groupChatPresence(const XMPP::Jid &jid, const XMPP::Status &status);
    void groupChatError(const XMPP::Jid &jid, int code, const QString &text);
    void incomingJidLink();

public slots:
    void handleSMAckResponse(int h);

private slots:
    void streamError(int code);
    void streamClosed();
    void streamSessionReplaced();
    void streamReadyRead();
    void streamReplyPart(const QString &id, int index, const QDomElement &part);
    void streamIncomingXml(const QString &text);
    void streamOutgoingXml(const QString &text);
    void parseUnhandledStreamFeatures();
    void ppPresence(const XMPP::Jid &jid, const XMPP::Status &status);
    void ppSubscription(const XMPP::Jid &jid, const QString &type, const QString &nick);
    void pmMessage(const XMPP::Message &message);
    void prRoster(const XMPP::Roster &roster);
    void slotRosterRequestFinished();
    void ibb_incomingReady();
    void s5b_incomingReady();

private:
    bool takeParsedMessage(const Stanza &s);
    void processIncoming(const QDomElement &e);
    void reportDisconnected();
    void cleanup();
    void detachStream();
    bool consoleListens() const;
    bool recordsIncoming() const;
    QString incomingText(const Stanza &s);
    static QString withParts(const QDomElement &answer, const QString &partsText);
    void startRosterFetch();
    void continueRosterImport(bool all = false);
    void importRosterItem(const RosterItem &item, QHash<QString, int> *index = nullptr);
    void updateSelfPresence(const Jid &jid, const Status &status);
    // The positions of the roster items of that bare JID, in roster order.
    QList<int> rosterPositions(const XMPP::Jid &jid);
    void updatePresence(int itemIndex, const Jid &jid, const Status &status);
    bool handleGroupChatPresence(const Jid &jid, const Status &status);
    void sendPresence(const Jid &to, const Status &status);

    class Private;
    Private *d;
};

} // namespace XMPP
