#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>

#include "stanza.h"

class QDomDocument;

namespace XMPP {

class Jid;

// The stanza-level face of an XML stream, as the client session sees it.
class Stream : public QObject {
    Q_OBJECT
public:
    explicit Stream(QObject *parent = nullptr);
    ~Stream() override;

    virtual QDomDocument &doc() const = 0;
    virtual QString baseNS() const = 0;
    // The rest have neutral defaults so that stand-ins for tests stay small.
    virtual bool old() const;
    virtual void close();
    virtual bool stanzaAvailable() const;
    virtual Stanza read();
    virtual void write(const Stanza &stanza) = 0;
    virtual int errorCondition() const;
    virtual QString errorText() const;
    virtual QHash<QString, QString> errorLangText() const;
    virtual QDomElement errorAppSpec() const;
    // The answer to the request with this id may come in parts: each child of its
    // payload through replyPartReceived() as soon as it is read, then the answer
    // without them. A stream that cannot do so delivers the answer whole.
    virtual void expectReplyInParts(const QString &id);
    // The answer to the request with this id may hold at most so many bytes and nodes;
    // a larger one is read past and comes as an error of its sender (resource-constraint),
    // so the request still ends at once. A stream without limits delivers it whole.
    virtual void expectReplyWithin(const QString &id, int maxBytes, int maxNodes);

    Stanza createStanza(
        Stanza::Kind kind, const Jid &to, const QString &type = QString(), const QString &id = QString());
    Stanza createStanza(const QDomElement &e);
    // From an element as the stream read it, without building its DOM form yet.
    Stanza createStanza(const ParsedElement &e);

signals:
    void connectionClosed();
    void delayedCloseFinished();
    void readyRead();
    void stanzaWritten();
    void error(int);
    // A part of an answer announced with expectReplyInParts(); index 0 starts the
    // answer (again, should a resumed session bring it anew). The element is valid
    // only during the call.
    void replyPartReceived(const QString &id, int index, const QDomElement &part);
};

} // namespace XMPP
