#pragma once

#include "bobdata.h"
#include "htmlelement.h"
#include "httpauthrequest.h"
#include "ibbdata.h"
#include "message.h"
#include "mucinvite.h"
#include "pubsubitem.h"
#include "reference.h"
#include "url.h"
#include "xdata.h"

#include <QtCore/QSharedData>

namespace XMPP {

class Message::Private : public QSharedData {
public:
    // Received messages come and go by the thousand and this is large: blocks freed
    // are kept, a bounded number per thread, for the next ones instead of going back
    // through the general allocator.
    static void *operator new(size_t size);
    static void operator delete(void *block, size_t size);

    void updatePureSubject() { pureSubject = !subject.isEmpty() && thread.isEmpty() && body.isEmpty(); }

    Jid to;
    Jid from;
    QString id;
    QString lang;
    int type = Message::Normal;
    bool threadSend = false;
    bool pureSubject = false;
    QMap<QString, QString> subject;
    QMap<QString, QString> body;
    QString thread;
    Stanza::Error error;
    QDateTime timeStamp;
    // The stamp is an instant in UTC, shown in local time when asked for: converting
    // every received message up front costs more than reading it.
    bool timeStampLocalOnRead = false;
    bool timeStampSend = false;
    QList<Url> urlList;
    AddressList addressList;
    RosterExchangeItems rosterExchangeItems;
    QString messageReceiptId;
    QString nick;
    QString eventId;
    QString xsigned;
    QString xencrypted;
    QString invite;
    QString pubsubNode;
    QList<PubSubItem> pubsubItems;
    QList<PubSubRetraction> pubsubRetractions;
    QList<MsgEvent> eventList;
    ChatState chatState = StateNone;
    MessageReceipt messageReceipt = ReceiptNone;
    HTTPAuthRequest httpAuthRequest;
    XData xdata;
    IBBData ibbData;
    QMap<QString, HTMLElement> htmlElements;
    QDomElement sxe;
    QList<BoBData> bobDataList;
    QList<int> mucStatuses;
    QList<MUCInvite> mucInvites;
    MUCDecline mucDecline;
    QString mucPassword;
    bool hasMUCUser = false;
    bool spooled = false;
    bool wasEncrypted = false;
    bool encryptionRequired = false;
    Message::ProcessingHints processingHints;
    QString replaceId;
    QString originId;
    QString encryptionProtocol;
    Jid stanzaIdBy;
    QString stanzaId;
    QList<Reference> references;
    Forwarding forwarding;
    Reactions reactions;
    QString retraction;
    QString displayedId;
};

} // namespace XMPP
