/*
 * Reads and builds message, presence and iq elements through a handle that starts from a parsed
 * stream element or a DOM element. The attribute getters read a parsed stanza directly while its
 * attributes are plain and no tree exists; Private::element() builds the DOM form when something
 * else needs it, and reads then go through that tree. Setters write to the tree, which is how
 * copied handles, each with its own Private, see one another's changes. Stanza::Error converts
 * between an error element and a type and condition pair, and one table supplies its legacy codes
 * and display texts.
 */
#include "stanza.h"

#include "jid.h"
#include "protocol.h"
#include "xmlprint.h"

#include <QtCore/QCoreApplication>

namespace XMPP {

static const QString stanzasNS = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
static const QString stanzaXmlNS = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// Holds only static data and lookups. No Error carries an instance of it, so an Error stays a
// plain value that is copied member by member.
class Stanza::Error::Private {
public:
    // Ties a condition to its legacy code and default type. The texts are source strings,
    // translated by description() at each call, so a language change shows at the next call.
    struct Condition {
        int condition;
        int code;
        int type;
        const char *shortText;
        const char *longText;
    };

    static const Condition conditions[];
    static const int conditionCount;

    // Each condition has exactly one row, so the first match is the only one. A value outside the
    // table, such as the -1 used inside fromXml(), gives null.
    static const Condition *byCondition(int condition)
    {
        for (int i = 0; i < conditionCount; ++i)
            if (conditions[i].condition == condition)
                return &conditions[i];
        return nullptr;
    }

    // Several rows can share a code, so code to condition is lossy: RecipientUnavailable has code
    // 404, but 404 on its own reads back as ItemNotFound, whose row comes first.
    static const Condition *byCode(int code)
    {
        for (int i = 0; i < conditionCount; ++i)
            if (conditions[i].code == code)
                return &conditions[i];
        return nullptr;
    }
};

// Order matters: a legacy code reads as the first row that carries it.
const Stanza::Error::Private::Condition Stanza::Error::Private::conditions[] = {
    { BadRequest, 400, Modify, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Bad request"),
        QT_TRANSLATE_NOOP(
            "Stanza::Error::Private", "The sender has sent XML that is malformed or that cannot be processed.") },
    { Conflict, 409, Cancel, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Conflict"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "Access cannot be granted because an existing resource or session exists with the same name or address.") },
    { FeatureNotImplemented, 501, Cancel, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Feature not implemented"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The feature requested is not implemented by the recipient or server and therefore cannot be processed.") },
    { Forbidden, 403, Auth, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Forbidden"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The requesting entity does not possess the required permissions to perform the action.") },
    { Gone, 302, Modify, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Gone"),
        QT_TRANSLATE_NOOP(
            "Stanza::Error::Private", "The recipient or server can no longer be contacted at this address.") },
    { InternalServerError, 500, Wait, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Internal server error"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The server could not process the stanza because of a misconfiguration or an otherwise-undefined internal "
            "server error.") },
    { ItemNotFound, 404, Cancel, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Item not found"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private", "The addressed JID or item requested cannot be found.") },
    { JidMalformed, 400, Modify, QT_TRANSLATE_NOOP("Stanza::Error::Private", "JID malformed"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The sending entity has provided or communicated an XMPP address (e.g., a value of the 'to' attribute) or "
            "aspect thereof (e.g., a resource identifier) that does not adhere to the syntax defined in Addressing "
            "Scheme.") },
    { NotAcceptable, 406, Modify, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Not acceptable"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The recipient or server understands the request but is refusing to process it because it does not meet "
            "criteria defined by the recipient or server (e.g., a local policy regarding acceptable words in "
            "messages).") },
    { NotAllowed, 405, Cancel, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Not allowed"),
        QT_TRANSLATE_NOOP(
            "Stanza::Error::Private", "The recipient or server does not allow any entity to perform the action.") },
    { NotAuthorized, 401, Auth, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Not authorized"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The sender must provide proper credentials before being allowed to perform the action, or has provided "
            "improper credentials.") },
    { PolicyViolation, 402, Modify, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Policy violation"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private", "The sender has violated some service policy.") },
    { RecipientUnavailable, 404, Wait, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Recipient unavailable"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private", "The intended recipient is temporarily unavailable.") },
    { Redirect, 302, Modify, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Redirect"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The recipient or server is redirecting requests for this information to another entity, usually "
            "temporarily.") },
    { RegistrationRequired, 407, Auth, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Registration required"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The requesting entity is not authorized to access the requested service because registration is "
            "required.") },
    { RemoteServerNotFound, 404, Cancel, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Remote server not found"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "A remote server or service specified as part or all of the JID of the intended recipient does not "
            "exist.") },
    { RemoteServerTimeout, 504, Wait, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Remote server timeout"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "A remote server or service specified as part or all of the JID of the intended recipient (or required to "
            "fulfill a request) could not be contacted within a reasonable amount of time.") },
    { ResourceConstraint, 500, Wait, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Resource constraint"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The server or recipient lacks the system resources necessary to service the request.") },
    { ServiceUnavailable, 503, Cancel, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Service unavailable"),
        QT_TRANSLATE_NOOP(
            "Stanza::Error::Private", "The server or recipient does not currently provide the requested service.") },
    { SubscriptionRequired, 407, Auth, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Subscription required"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The requesting entity is not authorized to access the requested service because a subscription is "
            "required.") },
    { UndefinedCondition, 500, Wait, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Undefined condition"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The error condition is not one of those defined by the other conditions in this list.") },
    { UnexpectedRequest, 400, Wait, QT_TRANSLATE_NOOP("Stanza::Error::Private", "Unexpected request"),
        QT_TRANSLATE_NOOP("Stanza::Error::Private",
            "The recipient or server understood the request but was not expecting it at this time (e.g., the request "
            "was out of order).") },
};

// Must follow the array's definition: the declaration in the class has no bound, so sizeof works
// only from here on. New rows are counted without further edits.
const int Stanza::Error::Private::conditionCount = int(sizeof(conditions) / sizeof(conditions[0]));

// Leaves by empty and explicitCode 0, so code() takes its number from the condition's row.
Stanza::Error::Error(int _type, int _condition, const QString &_text, const QDomElement &_appSpec)
    : type(_type)
    , condition(_condition)
    , text(_text)
    , appSpec(_appSpec)
{
}

// Takes the type attribute first, falls back to the legacy code when the type name is unknown,
// then lets the children set condition, text and application detail. Fields without a matching
// part keep their old value, so call it on a fresh Error as error() does.
bool Stanza::Error::fromXml(const QDomElement &e, const QString &baseNS)
{
    if (e.tagName() != QLatin1String("error") && e.namespaceURI() != baseNS)
        return false;

    const QString typeText = e.attribute(QStringLiteral("type"));
    int t = 0;
    if (stanzaErrorTypes.valueForName(typeText, &t)) {
        type = t;
        // -1 marks a condition that no child has named yet; the check after the loop turns it into
        // UndefinedCondition if it is still there.
        condition = -1;
    } else {
        bool ok = false;
        // A missing attribute also fails to parse, so an element with neither a known type nor a
        // numeric code is refused.
        const int c = e.attribute(QStringLiteral("code")).toInt(&ok);
        // Keeps the number as received, because a child may name a condition with a different one.
        // With code 500 and a child naming ItemNotFound, type is Wait from the 500 row, condition
        // is ItemNotFound, and code() still gives 500 rather than 404.
        explicitCode = ok ? c : 0;
        if (!ok) {
            qWarning("unexpected error type=%s", qPrintable(typeText));
            return false;
        }
        // A code of 0 parses but selects no row, so type and condition keep their values: Cancel
        // and UndefinedCondition in a fresh Error.
        if (c != 0) {
            const Private::Condition *row = Private::byCode(c);
            if (!row) {
                qWarning("unexpected error type=%s", qPrintable(typeText));
                return false;
            }
            type = row->type;
            condition = row->condition;
        }
    }

    by = e.attribute(QStringLiteral("by"));

    for (QDomElement child = e.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // A child outside the stanza error namespace is taken as application detail; if several
        // are read, the last one stays.
        if (child.namespaceURI() != stanzasNS) {
            appSpec = child;
        } else if (child.tagName() == QLatin1String("text")) {
            text = child.text().trimmed();
        } else {
            int cond = 0;
            // A name missing from the table leaves condition untouched, so an unknown child does
            // not discard what the code attribute gave.
            if (stanzaErrorConditions.valueForName(child.tagName(), &cond))
                condition = cond;
        }
        if (condition != -1 && !appSpec.isNull() && !text.isEmpty())
            break;
    }

    // A known type without a recognised condition child still counts as a valid error.
    if (condition == -1)
        condition = UndefinedCondition;
    return true;
}

// Builds a detached element in doc; the caller has to insert it, as setError() does.
QDomElement Stanza::Error::toXml(QDomDocument &doc, const QString &baseNS) const
{
    QDomElement errElem = doc.createElementNS(baseNS, QStringLiteral("error"));

    const QString typeName = stanzaErrorTypes.nameForValue(type);
    const QString condName = stanzaErrorConditions.nameForValue(condition);
    // If the type or the condition has no wire name, the bare element is returned, without by,
    // code, text or application detail.
    if (typeName.isEmpty() || condName.isEmpty())
        return errElem;

    errElem.setAttribute(QStringLiteral("type"), typeName);
    if (!by.isEmpty())
        errElem.setAttribute(QStringLiteral("by"), by);
    // The children go in the order RFC 6120 gives: condition, then text, then the application
    // element.
    errElem.appendChild(doc.createElementNS(stanzasNS, condName));

    // Writes the legacy number beside the condition, for example 404 for ItemNotFound. 0 means
    // that neither the received code nor the table supplied one, and the attribute is left out.
    const int c = code();
    if (c != 0)
        errElem.setAttribute(QStringLiteral("code"), c);

    if (!text.isEmpty()) {
        QDomElement te = doc.createElementNS(stanzasNS, QStringLiteral("text"));
        te.appendChild(doc.createTextNode(text));
        errElem.appendChild(te);
    }

    // A null appSpec adds nothing. A set one is moved here rather than copied, since a DOM node
    // has one parent, and so leaves the element it was in.
    errElem.appendChild(appSpec);
    return errElem;
}

// A received code wins over the table, so changing condition on an Error that was read does not
// change the result until explicitCode is set back to 0.
int Stanza::Error::code() const
{
    if (explicitCode != 0)
        return explicitCode;
    const Private::Condition *row = Private::byCondition(condition);
    return row ? row->code : 0;
}

// Gives the short and long text in the application's current language, or two null strings for a
// condition without a row.
QPair<QString, QString> Stanza::Error::description() const
{
    const Private::Condition *row = Private::byCondition(condition);
    if (!row)
        return qMakePair(QString(), QString());
    // The context string must equal the one in the table's QT_TRANSLATE_NOOP entries, or the
    // translations are not found.
    return qMakePair(QCoreApplication::translate("Stanza::Error::Private", row->shortText),
        QCoreApplication::translate("Stanza::Error::Private", row->longText));
}

// Puts the short text, the long text and the sender's own text on separate lines. For ItemNotFound
// with the text "No such room" the first line is "Item not found." and the third is "No such
// room".
QString Stanza::Error::toString() const
{
    const QPair<QString, QString> desc = description();
    QString s = desc.first + QLatin1String(".\n") + desc.second;
    if (!text.isEmpty())
        s += QLatin1Char('\n') + text;
    return s;
}

// The state of one handle. Qt's DOM classes are reference-counted handles themselves, so copying
// this member by member copies no nodes and leaves both handles on the same tree.
class Stanza::Private {
public:
    QString baseNS;
    QDomElement e;
    // A handle on the element's document, which doc() hands out by reference.
    QDomDocument doc;
    // Keeps the document used by detachedDocument() alive for as long as this handle needs it;
    // empty until that call.
    QSharedPointer<QDomDocument> sharedDoc;
    // A stanza read from a stream takes e from here when first asked for it.
    ParsedElement parsed;
    // Whether the stanza's own attributes are plain ones (and xml:lang), read the same
    // way before its DOM form exists.
    bool plainAttributes = false;

    // Builds the tree on first use and keeps it in e. With e set, readsParsed() is false, so this
    // handle does not go back to attributes that a setter may have replaced.
    QDomElement &element()
    {
        if (e.isNull() && !parsed.isNull())
            e = parsed.element();
        return e;
    }

    // isBuilt() is tested besides e because another copy may have built the common tree and
    // changed it. Here e would still be null, and the parsed form would give the old attribute
    // values.
    bool readsParsed() const { return plainAttributes && e.isNull() && !parsed.isBuilt(); }

    QString parsedAttribute(QLatin1String name) const { return parsed.attributeValue(0, name); }
};

Stanza::Stanza()
    : d(nullptr)
{
}

Stanza::Stanza(const QDomElement &e, const QString &baseNS)
    : d(nullptr)
{
    if (e.isNull() || e.namespaceURI() != baseNS)
        return;
    // Both checks come before the allocation, so a refused element leaves d null and isNull()
    // true.
    if (tagNameToKind(e.tagName()) == -1)
        return;
    d = new Private;
    d->baseNS = baseNS;
    d->e = e;
    // Taking the element's own document means that nodes from createElement() belong to the same
    // document as the stanza.
    d->doc = e.ownerDocument();
}

Stanza::Stanza(const ParsedElement &e, const QString &baseNS)
    : d(nullptr)
{
    if (e.isNull() || e.namespaceURI() != baseNS)
        return;
    if (tagNameToKind(e.tagName()) == -1)
        return;
    d = new Private;
    d->baseNS = baseNS;
    // e stays null here, so a stanza that is only inspected and dropped need not get a tree.
    d->parsed = e;
    d->doc = e.document();
    // Decided once, while the element is still unbuilt. If this is false, each attribute read goes
    // through element() and so builds the tree.
    d->plainAttributes = !e.isBuilt() && e.hasPlainAttributes(0);
}

Stanza::Stanza(QDomDocument &doc, const QString &baseNS, Kind k, const Jid &to, const QString &type, const QString &id)
{
    d = new Private;
    d->baseNS = baseNS;

    // A value cast from outside the enum becomes Message; without this line kindToTagName() would
    // turn it into an iq.
    if (k != Message && k != Presence && k != IQ)
        k = Message;

    d->e = doc.createElementNS(baseNS, kindToTagName(k));
    // Taken after the element: an empty document gets its data only with the first node.
    d->doc = doc;
    if (to.isValid())
        d->e.setAttribute(QStringLiteral("to"), to.full());
    if (!type.isEmpty())
        d->e.setAttribute(QStringLiteral("type"), type);
    if (!id.isEmpty())
        d->e.setAttribute(QStringLiteral("id"), id);
}

// Copies the Private but not the element. A setter on one handle shows in the other until
// detachedDocument() gives one of them its own element.
Stanza::Stanza(const Stanza &from)
    : d(nullptr)
{
    if (from.d)
        d = new Private(*from.d);
}

Stanza &Stanza::operator=(const Stanza &from)
{
    // Without this test, self-assignment would delete the Private that it is about to copy.
    if (&from == this)
        return *this;
    delete d;
    d = from.d ? new Private(*from.d) : nullptr;
    return *this;
}

Stanza::~Stanza()
{
    delete d;
}

// True after default construction or when a constructor refused its element. Apart from
// parsedElement(), copying and the static functions, the methods use d without testing it, so ask
// this first.
bool Stanza::isNull() const
{
    return !d;
}

QDomElement Stanza::element() const
{
    return d->element();
}

// Still gives the element as first read after detachedDocument(), not the detached copy.
ParsedElement Stanza::parsedElement() const
{
    return d ? d->parsed : ParsedElement();
}

// Refers to a member of this handle, so the reference ends with the stanza or with an assignment
// to it. After detachedDocument() it stands for the new document.
QDomDocument &Stanza::doc() const
{
    return d->doc;
}

QString Stanza::baseNS() const
{
    return d->baseNS;
}

QString Stanza::toString() const
{
    // A stanza only read need not become a tree to be printed.
    if (d->e.isNull() && !d->parsed.isNull())
        return xmlToString(d->parsed, false);
    return xmlToString(d->element(), false);
}

int Stanza::kind() const
{
    // No method here renames the element, so the parsed tag name stays right even when
    // readsParsed() is false, and no tree is built for it.
    return tagNameToKind(d->e.isNull() && !d->parsed.isNull() ? d->parsed.tagName() : d->e.tagName());
}

int Stanza::kind(const QString &tagName)
{
    return tagNameToKind(tagName);
}

// The match is exact and case-sensitive: "Message" gives -1, the value by which the constructors
// refuse an element.
int Stanza::tagNameToKind(const QString &tagName)
{
    if (tagName == QLatin1String("message"))
        return Message;
    if (tagName == QLatin1String("presence"))
        return Presence;
    if (tagName == QLatin1String("iq"))
        return IQ;
    return -1;
}

// Has no failure value: anything but Message and Presence, -1 included, gives "iq".
QString Stanza::kindToTagName(int kind)
{
    if (kind == Message)
        return QStringLiteral("message");
    if (kind == Presence)
        return QStringLiteral("presence");
    return QStringLiteral("iq");
}

Jid Stanza::to() const
{
    // The direct read is allowed only while it would agree with the tree; from(), id() and type()
    // make the same choice.
    if (d->readsParsed())
        return Jid(d->parsedAttribute(QLatin1String("to")));
    return Jid(d->element().attribute(QStringLiteral("to")));
}

Jid Stanza::from() const
{
    if (d->readsParsed())
        return Jid(d->parsedAttribute(QLatin1String("from")));
    return Jid(d->element().attribute(QStringLiteral("from")));
}

QString Stanza::id() const
{
    if (d->readsParsed())
        return d->parsedAttribute(QLatin1String("id"));
    return d->element().attribute(QStringLiteral("id"));
}

QString Stanza::type() const
{
    if (d->readsParsed())
        return d->parsedAttribute(QLatin1String("type"));
    return d->element().attribute(QStringLiteral("type"));
}

QString Stanza::lang() const
{
    // xml:lang carries a namespace, so it has a reader of its own instead of parsedAttribute().
    if (d->readsParsed())
        return d->parsed.languageOf(0);
    return d->element().attributeNS(stanzaXmlNS, QStringLiteral("lang"));
}

void Stanza::setFrom(const Jid &j)
{
    // Writing goes through element(), so the first setter call on a parsed stanza builds its tree.
    d->element().setAttribute(QStringLiteral("from"), j.full());
}

void Stanza::setId(const QString &id)
{
    d->element().setAttribute(QStringLiteral("id"), id);
}

void Stanza::setLang(const QString &lang)
{
    d->element().setAttribute(QStringLiteral("xml:lang"), lang);
}

// The new node belongs to the stanza's document but is not attached; appendChild() puts it in
// place.
QDomElement Stanza::createElement(const QString &ns, const QString &tagName)
{
    return d->doc.createElementNS(ns, tagName);
}

QDomElement Stanza::createTextElement(const QString &ns, const QString &tagName, const QString &text)
{
    QDomElement e = d->doc.createElementNS(ns, tagName);
    // As a text node, the text may hold markup characters; they are escaped when the tree is
    // printed.
    e.appendChild(d->doc.createTextNode(text));
    return e;
}

// Moves e rather than copying it: an element that already had a parent leaves it.
void Stanza::appendChild(const QDomElement &e)
{
    d->element().appendChild(e);
}

QDomElement Stanza::firstErrorElement() const
{
    // Searches descendants at any depth in document order. With no match, item(0) is a null node
    // and toElement() keeps it null.
    return d->element().elementsByTagNameNS(d->baseNS, QStringLiteral("error")).item(0).toElement();
}

// Without a readable error element the result has the default type Cancel and UndefinedCondition,
// so it does not tell whether the stanza carried an error.
Stanza::Error Stanza::error() const
{
    Error err;
    const QDomElement e = firstErrorElement();
    if (!e.isNull())
        err.fromXml(e, d->baseNS);
    return err;
}

// Replaces the first error element in place or appends one if there is none, so repeated calls do
// not pile up errors. The stanza's type attribute is left as it is.
void Stanza::setError(const Error &err)
{
    QDomDocument doc = d->element().ownerDocument();
    const QDomElement errElem = err.toXml(doc, d->baseNS);
    // Looked up before the new element is attached, since the search could otherwise find the new
    // one.
    const QDomElement old = firstErrorElement();
    if (old.isNull())
        d->element().appendChild(errElem);
    else
        old.parentNode().replaceChild(errElem, old);
}

// Moves this handle onto a deep copy in sd, or in a new document when sd is null. Other copies
// keep the original element. The returned document can be passed to the next stanza, so that
// several share one.
QSharedPointer<QDomDocument> Stanza::detachedDocument(QSharedPointer<QDomDocument> sd)
{
    if (!sd)
        sd = QSharedPointer<QDomDocument>::create();
    // importNode() leaves the source tree alone, and the copy has no parent in the new document
    // until the caller inserts it.
    d->e = sd->importNode(d->element(), true).toElement();
    // Without this, createElement() would go on making nodes in the old document.
    d->doc = *sd;
    d->sharedDoc = sd;
    return sd;
}

} // namespace XMPP
