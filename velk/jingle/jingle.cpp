/*
 * Translates between Jingle XML and the value types the rest of the code works with: the jingle
 * element, content attributes, reasons and error conditions. Names are mapped to enum values by
 * their position in fixed tables, so the tables and the enums have to stay in step. Parsing
 * constructors leave an element or reason without data when the input is unusable, and the toXml()
 * methods answer with a null element when there is too little to write, so callers can test either
 * result.
 */
#include "jingle.h"
#include "jinglelog_p.h"

#include <QtCore/QHash>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {
namespace Jingle {

Q_LOGGING_CATEGORY(lcJingle, "velk.jingle")
Q_LOGGING_CATEGORY(lcJingleFileTransfer, "velk.jingle.filetransfer")
Q_LOGGING_CATEGORY(lcJingleS5b, "velk.jingle.s5b")
Q_LOGGING_CATEGORY(lcJingleIbb, "velk.jingle.ibb")
Q_LOGGING_CATEGORY(lcJingleIce, "velk.jingle.ice")
Q_LOGGING_CATEGORY(lcJingleSctp, "velk.jingle.sctp")

const QString NS = QStringLiteral("urn:xmpp:jingle:1");
const QString ERROR_NS = QStringLiteral("urn:xmpp:jingle:errors:1");

namespace {

// The order is significant: index plus one is the Action value, with 0 left for no action.
// "transport-accept" at index 0 is 1 and "session-terminate" at index 14 is 15. Inserting or
// moving a name without the same change in the enum shifts the meaning of the names after it.
const char *const actionNames[] = { "transport-accept", "transport-info", "transport-reject", "transport-replace",
    "session-info", "content-accept", "content-add", "content-modify", "content-reject", "content-remove",
    "description-info", "security-info", "session-accept", "session-initiate", "session-terminate" };

// Same scheme as the action names: index plus one is the Reason::Condition value, so "success" at
// index 13 is 14.
const char *const reasonNames[] = { "alternative-session", "busy", "cancel", "connectivity-error", "decline", "expired",
    "failed-application", "failed-transport", "general-error", "gone", "incompatible-parameters", "media-error",
    "security-error", "success", "timeout", "unsupported-applications", "unsupported-transports" };

// Index plus one is the JingleErrorCondition value, which makes "tie-break" 2.
const char *const errorConditionNames[] = { "out-of-order", "tie-break", "unknown-session", "unsupported-info" };

const QHash<QString, Reason::Condition> &reasonTable()
{
    // Built on the first call and kept; initialization of a local static is thread-safe, and the
    // table is only read afterwards.
    static const QHash<QString, Reason::Condition> table = []() {
        QHash<QString, Reason::Condition> t;
        for (int i = 0; i < int(std::size(reasonNames)); ++i)
            t.insert(QString::fromLatin1(reasonNames[i]), Reason::Condition(i + 1));
        return t;
    }();
    return table;
}

QString originName(Origin origin)
{
    switch (origin) {
    case Origin::Initiator:
        return QStringLiteral("initiator");
    case Origin::Responder:
        return QStringLiteral("responder");
    case Origin::None:
        return QStringLiteral("none");
    // Both has no name here and yields a null string, so the callers leave the attribute out for
    // it rather than write an empty one.
    case Origin::Both:
        break;
    }
    return QString();
}

} // namespace

// The match is exact and case-sensitive; an unknown or empty name gives NoAction, which the
// parsing constructor treats as a malformed element.
Action actionFromName(const QString &name)
{
    for (int i = 0; i < int(std::size(actionNames)); ++i) {
        if (name == QLatin1String(actionNames[i]))
            return Action(i + 1);
    }
    return Action::NoAction;
}

QString actionName(Action action)
{
    // NoAction becomes -1 and is caught by the range check, as is a value past the end of the
    // table.
    const int i = int(action) - 1;
    if (i < 0 || i >= int(std::size(actionNames)))
        return QString();
    return QString::fromLatin1(actionNames[i]);
}

// Gives the complement, with an origin read as the set of parties it covers: None and Both swap
// just as Initiator and Responder do. Applying it twice returns the original value.
Origin negateOrigin(Origin origin)
{
    switch (origin) {
    case Origin::None:
        return Origin::Both;
    case Origin::Both:
        return Origin::None;
    case Origin::Initiator:
        return Origin::Responder;
    case Origin::Responder:
        return Origin::Initiator;
    }
    return Origin::None;
}

// Shared between copies of an element through its reference count. A null d stands for an empty
// element, which the getters report as NoAction, an empty sid and empty jids.
class JingleElement::Private : public QSharedData {
public:
    Action action = Action::NoAction;
    QString sid;
    Jid initiator;
    Jid responder;
};

// The copy operations and the destructor are defaulted here, after Private, because handling the
// shared data needs its complete type.
JingleElement::JingleElement() = default;
JingleElement::JingleElement(const JingleElement &other) = default;
JingleElement &JingleElement::operator=(const JingleElement &other) = default;
JingleElement::~JingleElement() = default;

// Nothing is checked at this point; an element built with NoAction or an empty sid only shows
// itself when toXml() returns a null element.
JingleElement::JingleElement(Action action, const QString &sid)
    : d(new Private)
{
    d->action = action;
    d->sid = sid;
}

// d is allocated only after every check has passed, so a rejected element is wholly empty and
// never half filled. Action and sid are mandatory, the two jids optional.
JingleElement::JingleElement(const QDomElement &e)
{
    const Action action = actionFromName(e.attribute(QStringLiteral("action")));
    const QString sid = e.attribute(QStringLiteral("sid"));
    if (action == Action::NoAction || sid.isEmpty())
        return;
    Jid initiator;
    Jid responder;
    const QString initiatorText = e.attribute(QStringLiteral("initiator"));
    // A missing attribute is accepted and leaves the jid empty, while one that is present but does
    // not parse rejects the whole element.
    if (!initiatorText.isEmpty()) {
        initiator = Jid(initiatorText);
        if (!initiator.isValid()) {
            qCDebug(lcJingle, "malformed initiator jid");
            return;
        }
    }
    const QString responderText = e.attribute(QStringLiteral("responder"));
    if (!responderText.isEmpty()) {
        responder = Jid(responderText);
        if (!responder.isValid()) {
            qCDebug(lcJingle, "malformed responder jid");
            return;
        }
    }
    d = new Private;
    d->action = action;
    d->sid = sid;
    d->initiator = initiator;
    d->responder = responder;
}

Action JingleElement::action() const
{
    return d ? d->action : Action::NoAction;
}
QString JingleElement::sid() const
{
    return d ? d->sid : QString();
}
Jid JingleElement::initiator() const
{
    return d ? d->initiator : Jid();
}
Jid JingleElement::responder() const
{
    return d ? d->responder : Jid();
}

void JingleElement::setInitiator(const Jid &jid)
{
    // Setting a jid on an empty element creates the data, but action and sid remain unset, so
    // toXml() still yields a null element.
    if (!d)
        d = new Private;
    d->initiator = jid;
}

void JingleElement::setResponder(const Jid &jid)
{
    if (!d)
        d = new Private;
    d->responder = jid;
}

QDomElement JingleElement::toXml(QDomDocument *doc) const
{
    if (!d || d->sid.isEmpty() || d->action == Action::NoAction)
        return QDomElement();
    QDomElement e = doc->createElementNS(NS, QStringLiteral("jingle"));
    e.setAttribute(QStringLiteral("action"), actionName(d->action));
    if (!d->initiator.isNull())
        e.setAttribute(QStringLiteral("initiator"), d->initiator.full());
    if (!d->responder.isNull())
        e.setAttribute(QStringLiteral("responder"), d->responder.full());
    e.setAttribute(QStringLiteral("sid"), d->sid);
    return e;
}

ContentAttributes::ContentAttributes(Origin creator, const QString &name)
    : creator(creator)
    , name(name)
{
}

// A missing or unrecognized creator or senders value leaves that member as it was initialized;
// "both" is not matched explicitly either. Nothing is rejected here, so the caller has to check
// creator and name.
ContentAttributes::ContentAttributes(const QDomElement &content)
{
    const QString creatorText = content.attribute(QStringLiteral("creator"));
    if (creatorText == QLatin1String("initiator"))
        creator = Origin::Initiator;
    else if (creatorText == QLatin1String("responder"))
        creator = Origin::Responder;
    name = content.attribute(QStringLiteral("name"));
    const QString sendersText = content.attribute(QStringLiteral("senders"));
    if (sendersText == QLatin1String("initiator"))
        senders = Origin::Initiator;
    else if (sendersText == QLatin1String("responder"))
        senders = Origin::Responder;
    else if (sendersText == QLatin1String("none"))
        senders = Origin::None;
    disposition = content.attribute(QStringLiteral("disposition"));
}

QDomElement ContentAttributes::toXml(QDomDocument *doc, const QString &tagName, const QString &ns) const
{
    // A content is identified by its creator and name together, so without either there is nothing
    // meaningful to write.
    if (creator == Origin::None || name.isEmpty())
        return QDomElement();
    QDomElement e = ns.isEmpty() ? doc->createElement(tagName) : doc->createElementNS(ns, tagName);
    if (creator != Origin::Both)
        e.setAttribute(QStringLiteral("creator"), originName(creator));
    e.setAttribute(QStringLiteral("name"), name);
    // "session" is the protocol's default disposition and is left out, as Both is for senders
    // below. A content sent by both sides therefore carries no senders attribute, while None is
    // written as "none".
    if (!disposition.isEmpty() && disposition != QLatin1String("session"))
        e.setAttribute(QStringLiteral("disposition"), disposition);
    if (senders != Origin::Both)
        e.setAttribute(QStringLiteral("senders"), originName(senders));
    return e;
}

class Reason::Private : public QSharedData {
public:
    Condition condition = NoReason;
    QString text;
};

Reason::Reason() = default;
Reason::Reason(const Reason &other) = default;
Reason &Reason::operator=(const Reason &other) = default;
Reason::~Reason() = default;

Reason::Reason(Condition condition, const QString &text)
    : d(new Private)
{
    d->condition = condition;
    d->text = text;
}

// Stays empty unless a known condition is found; a text on its own is dropped. With several
// condition elements the last one decides, and an unknown name in the reason's own namespace
// resets the condition to NoReason.
Reason::Reason(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("reason"))
        return;
    Condition condition = NoReason;
    QString text;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.tagName() == QLatin1String("text"))
            text = c.text();
        else if (c.namespaceURI() == e.namespaceURI())
            condition = reasonTable().value(c.tagName(), NoReason);
    }
    if (condition == NoReason)
        return;
    d = new Private;
    d->condition = condition;
    d->text = text;
}

Reason::Condition Reason::condition() const
{
    return d ? d->condition : NoReason;
}
QString Reason::text() const
{
    return d ? d->text : QString();
}

QDomElement Reason::toXml(QDomDocument *doc) const
{
    // An empty reason reports NoReason, which has to be 0 for the range check to stop it here.
    // That check is also what makes the direct use of d further down valid.
    const int i = int(condition()) - 1;
    if (i < 0 || i >= int(std::size(reasonNames)))
        return QDomElement();
    QDomElement e = doc->createElement(QStringLiteral("reason"));
    e.appendChild(doc->createElement(QString::fromLatin1(reasonNames[i])));
    if (!d->text.isEmpty()) {
        QDomElement text = doc->createElement(QStringLiteral("text"));
        text.appendChild(doc->createTextNode(d->text));
        e.appendChild(text);
    }
    return e;
}

// type and condition are the ordinary stanza error values; the Jingle condition is added beside
// them as the application-specific element.
Stanza::Error makeJingleError(
    QDomDocument *doc, JingleErrorCondition jingleCond, int type, int condition, const QString &text)
{
    Stanza::Error error(type, condition, text);
    attachJingleErrorCondition(doc, error, jingleCond);
    return error;
}

Stanza::Error makeTieBreakError(QDomDocument *doc)
{
    return makeJingleError(doc, TieBreak, Stanza::Error::Cancel, Stanza::Error::Conflict);
}

// The error is changed in place, replacing an appSpec it already had. A condition outside the
// table leaves it untouched, so the peer then sees only the plain stanza error.
void attachJingleErrorCondition(QDomDocument *doc, Stanza::Error &error, JingleErrorCondition jingleCond)
{
    const int i = int(jingleCond) - 1;
    if (i < 0 || i >= int(std::size(errorConditionNames)))
        return;
    error.appSpec = doc->createElementNS(ERROR_NS, QString::fromLatin1(errorConditionNames[i]));
}

} // namespace Jingle
} // namespace XMPP
