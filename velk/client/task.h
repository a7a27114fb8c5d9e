#pragma once

#include <QtCore/QObject>

#include "stanza.h"

class QDomDocument;
class QDomElement;

namespace XMPP {

class Client;
class Jid;
class ParsedElement;

// One unit of protocol work of a session. Tasks form a tree under the session's
// root task, which offers every incoming stanza down the tree until one takes it.
class Task : public QObject {
    Q_OBJECT
public:
    explicit Task(Task *parent);
    Task(Client *client, bool isRoot);
    ~Task() override;

    Task *parent() const;
    Client *client() const;
    QDomDocument *doc() const;
    QString id() const;
    QString newId() const;

    bool success() const;
    int statusCode() const;
    const QString &statusString() const;
    const Stanza::Error &error() const;
    void setTimeout(int seconds);
    int timeout() const;
    // The same time-out in milliseconds, for callers (tests) that need it short; 0 is none.
    void setTimeoutMs(int msecs);
    int timeoutMs() const;

    void go(bool autoDelete = false);
    void deleteSafely();

    virtual bool take(const QDomElement &x);
    // Whether take() may claim a message stanza. Tasks that only ever take IQs or
    // presences say no: a message that none of the tasks before the session's message
    // task wants reaches it without its DOM form being built.
    virtual bool takesMessages() const;
    // Whether take() may claim this message, as the stream read it: takesMessages()
    // unless the task can tell by the message.
    virtual bool takesMessage(const ParsedElement &message) const;
    // A part of the answer to a request sent with sendReceivingParts(); index 0 starts
    // the answer (again, should a resumed session bring it anew). The element is valid
    // only during the call. The answer itself then reaches take() without its parts.
    virtual void takeReplyPart(int index, const QDomElement &part);

    // The name of the encryption a message element declares (OMEMO, OpenPGP, ...), or empty.
    static QString encryptionProtocol(const QDomElement &message);

signals:
    void finished();

protected:
    virtual void onGo();
    virtual void onDisconnect();
    virtual void onTimeout();

    void send(const QDomElement &x);
    // Sends a request whose answer may come in parts, through takeReplyPart().
    void sendReceivingParts(const QDomElement &iq);
    void setSuccess(int code = 0, const QString &str = QString());
    void setError(int code = 0, const QString &str = QString());
    void setError(const QDomElement &x);
    bool isReplyFor(const QDomElement &x, const Jid &to, const QString &id, const QString &xmlns = QString()) const;

private slots:
    void clientDisconnected();
    void timeoutFinished();
    void done();

private:
    class Private;
    Private *d;
};

} // namespace XMPP
