#pragma once

#include "streamparser.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

// The XML side of a stream as a machine with bytes in and bytes out: writes the
// stream header and closing tag, serialises elements in the root's namespace context,
// filters characters XML forbids, tracks when written items have left, and turns
// parser events into step results.
class XmlProtocol : public QObject {
    Q_OBJECT
public:
    enum Need { NeedNotify = 0 };
    // EventReplyPart: a part of an answer asked for with expectReplyInParts(), read with
    // replyPart(). EventDropped: an element past the parser's limits was skipped, and
    // the protocol let it go (see dropAllowed()); droppedElement() has its tag. Apart
    // from the numbers of the protocols built on this one.
    enum Event {
        EventError = 0,
        EventSend = 1,
        EventStreamOpened = 2,
        EventPeerClosed = 3,
        EventReplyPart = 20,
        EventDropped = 21
    };
    enum Error { ErrorParse = 0 };
    enum Notify { NotifySent = 0x01, NotifyReceived = 0x02 };

    class TransferItem {
    public:
        TransferItem() = default;
        TransferItem(const QString &str, bool sent, bool external = false);
        TransferItem(const QDomElement &elem, bool sent, bool external = false);
        // A received element, whose DOM form is built only if it is printed.
        TransferItem(const ParsedElement &parsed, bool sent);

        QDomElement element() const { return parsed.isNull() ? elem : parsed.element(); }

        bool isSent = false;
        bool isString = false;
        bool isExternal = false;
        QString str;
        QDomElement elem;
        ParsedElement parsed;
        // Received elements are not copied: this handle keeps their document alive
        // when a stream restart resets the parser in the same step.
        QDomDocument elemDoc;
    };

    explicit XmlProtocol(QObject *parent = nullptr);
    ~XmlProtocol() override;

    virtual void reset();

    void addIncomingData(const QByteArray &a);
    QByteArray takeOutgoingData();
    void outgoingDataWritten(int bytes);
    bool processStep();

    QString elementToString(const QDomElement &e, bool clip);
    // Replaces characters XML 1.0 forbids in serialised markup; exposed for tests.
    static QString sanitizeForStream(const QString &in);

    // Size limits of the received XML, passed to the parser.
    void setParserLimits(int maxElementBytes, int maxPendingBytes);
    // Size limits of the answers to requests this stream wrote (iq get and set).
    void setParserReplyLimits(int maxElementBytes, int maxElementNodes);
    // True when the last parse error came from a size limit rather than bad markup.
    bool parserLimitExceeded() const;
    // The children of the payload of the answer to the request with this id are read
    // one by one (EventReplyPart) and left out of the answer itself.
    void expectReplyInParts(const QString &id);
    // The answer to the request with this id is held to these limits, not the reply limits.
    void expectReplyWithin(const QString &id, int maxBytes, int maxNodes);
    // The part of the last EventReplyPart step (an event of the parser's ReplyPart type).
    StreamParser::Event replyPart() const;
    // The tag, without children, of the element of the last EventDropped step.
    QDomElement droppedElement() const;
    // Whether that element answered a request this stream wrote.
    bool droppedWasReply() const;
    // After our closing tag: whether the peer's has come in what was read so far. What
    // else it sent meanwhile is passed over, as the stream ends.
    bool peerClosingTagRead();

    int need = NeedNotify;
    int event = EventError;
    int errorCode = ErrorParse;
    int notify = 0;
    QList<TransferItem> transferItems;

protected:
    virtual QDomElement docElement() = 0;
    virtual void handleDocOpen(const StreamParser::Event &pe) = 0;
    virtual bool handleCloseWritten() = 0;
    virtual bool stepReadsInput() = 0;
    virtual bool stepWaitsForElement();
    // Whether an element past the parser's limits, of which tag is the start tag, may
    // be dropped with the stream going on; when not, the stream ends with a parse error.
    virtual bool dropAllowed(const QDomElement &tag);
    virtual bool doStep(const QDomElement &e) = 0;
    // Takes a stanza as read, when doStep() would only hand it over: the DOM form is
    // then built by whoever needs it. False, having done nothing, otherwise.
    virtual bool acceptParsedStanza(const ParsedElement &e);
    virtual void itemWritten(int id, int size);

    void startOutgoing();
    bool close();
    int writeElement(const QDomElement &e, int id, bool external, bool clip = false, bool urgent = false);
    int writeString(const QString &s, int id, bool external);
    QByteArray resetStream();
    void clearOutgoing();
    void markReceivedAsExternal();

private:
    Q_DISABLE_COPY(XmlProtocol)
    class Private;
    Private *d;
};

} // namespace XMPP
