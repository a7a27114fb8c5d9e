#pragma once

#include "parsedelement.h"

#include <QtCore/QMetaType>
#include <QtCore/QPair>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

class Jid;

// A handle on one message, presence or IQ element and the base namespace of the
// stream it belongs to ("jabber:client" for a client). Copies refer to the same element.
class Stanza {
public:
    enum Kind { Message, Presence, IQ };

    // The value form of a stanza error: RFC 6120 conditions with the legacy codes.
    class Error {
    public:
        enum ErrorType { Cancel = 1, Continue, Modify, Auth, Wait };
        enum ErrorCond {
            BadRequest = 1,
            Conflict,
            FeatureNotImplemented,
            Forbidden,
            Gone,
            InternalServerError,
            ItemNotFound,
            JidMalformed,
            NotAcceptable,
            NotAllowed,
            NotAuthorized,
            PolicyViolation,
            RecipientUnavailable,
            Redirect,
            RegistrationRequired,
            RemoteServerNotFound,
            RemoteServerTimeout,
            ResourceConstraint,
            ServiceUnavailable,
            SubscriptionRequired,
            UndefinedCondition,
            UnexpectedRequest
        };

        Error(int type = Cancel, int condition = UndefinedCondition, const QString &text = QString(),
            const QDomElement &appSpec = QDomElement());

        int type;
        int condition;
        QString text;
        QString by;
        QDomElement appSpec;
        int explicitCode = 0;

        bool fromXml(const QDomElement &e, const QString &baseNS);
        QDomElement toXml(QDomDocument &doc, const QString &baseNS) const;

        int code() const;
        QPair<QString, QString> description() const;
        QString toString() const;

    private:
        class Private;
    };

    Stanza();
    // Null unless e is a message, presence or iq in the base namespace.
    Stanza(const QDomElement &e, const QString &baseNS);
    // The same for an element as a stream read it; its DOM form is built when first
    // needed (element(), toString(), a setter), and is then the same for all copies.
    Stanza(const ParsedElement &e, const QString &baseNS);
    // A new element in doc, in the base namespace; "to" is set only when valid,
    // "type" and "id" only when not empty.
    Stanza(QDomDocument &doc, const QString &baseNS, Kind kind, const Jid &to, const QString &type = QString(),
        const QString &id = QString());
    Stanza(const Stanza &from);
    Stanza &operator=(const Stanza &from);
    virtual ~Stanza();

    bool isNull() const;

    QDomElement element() const;
    // What a stanza made from a parsed element was read as; null for one made from a
    // DOM element. Its DOM form may be built already (ParsedElement::isBuilt()).
    ParsedElement parsedElement() const;
    QDomDocument &doc() const;
    QString baseNS() const;
    QString toString() const;

    int kind() const;
    static int kind(const QString &tagName);
    static int tagNameToKind(const QString &tagName);
    static QString kindToTagName(int kind);

    Jid to() const;
    Jid from() const;
    QString id() const;
    QString type() const;
    QString lang() const;

    void setFrom(const Jid &j);
    void setId(const QString &id);
    void setLang(const QString &lang);

    QDomElement createElement(const QString &ns, const QString &tagName);
    QDomElement createTextElement(const QString &ns, const QString &tagName, const QString &text);
    void appendChild(const QDomElement &e);

    Error error() const;
    void setError(const Error &err);

    QSharedPointer<QDomDocument> detachedDocument(QSharedPointer<QDomDocument> sd);

private:
    QDomElement firstErrorElement() const;

    class Private;
    Private *d;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::Stanza::Kind)
