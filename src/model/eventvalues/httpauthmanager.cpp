/*
 * Finds HTTP confirmation requests among incoming stanzas and sends the answers. The listener task
 * filters each element, rebuilds a likely one as a stanza on the client's stream and emits it
 * together with its confirm element. The manager relays that signal, and routes confirm() and
 * deny() back to the listener's reply(). The stanza travels inside the request because the answer
 * takes its address, id and thread from it.
 */
#include "httpauthmanager.h"

#include "client.h"
#include "httpauthrequest.h"
#include "message.h"
#include "parsedelement.h"
#include "stream.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace {

const QString xep70Namespace = QStringLiteral("http://jabber.org/protocol/http-auth");

// A depth-first search by name alone, which spares other elements the cost of building a stanza.
// It may let through a confirm of a foreign namespace; firstConfirm() settles that later.
bool hasConfirmInside(const QDomElement &element)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // localName() is empty for elements made without namespace processing, so the tag name is
        // compared instead.
        const QString name = child.localName().isEmpty() ? child.tagName() : child.localName();
        if (name == QLatin1String("confirm") || hasConfirmInside(child))
            return true;
    }
    return false;
}

// Gives the first match in document order at any depth, or a null element when none has the right
// namespace.
QDomElement firstConfirm(const QDomElement &element)
{
    const QDomNodeList found = element.elementsByTagNameNS(xep70Namespace, QStringLiteral("confirm"));
    return found.isEmpty() ? QDomElement() : found.at(0).toElement();
}

XMPP::Stanza::Error notAuthorized()
{
    return XMPP::Stanza::Error(XMPP::Stanza::Error::Auth, XMPP::Stanza::Error::NotAuthorized);
}

} // namespace

HttpAuthManager::HttpAuthManager(XMPP::Task *parent)
    : listener_(new HttpAuthListener(parent))
{
    // Lets the request type pass through queued signal connections.
    qRegisterMetaType<KivHttpAuthRequest>();
    connect(listener_, &HttpAuthListener::request, this, &HttpAuthManager::confirmationRequest);
}

void HttpAuthManager::confirm(const KivHttpAuthRequest &req)
{
    listener_->reply(true, req);
}

void HttpAuthManager::deny(const KivHttpAuthRequest &req)
{
    listener_->reply(false, req);
}

HttpAuthListener::HttpAuthListener(XMPP::Task *parent)
    : XMPP::Task(parent)
{
}

bool HttpAuthListener::take(const QDomElement &element)
{
    // Only a question may carry a request, as below; a large answer is not searched.
    if (element.tagName() == QLatin1String("iq") && element.attribute(QStringLiteral("type")) != QLatin1String("get"))
        return false;
    if (!hasConfirmInside(element))
        return false;
    XMPP::Stream *stream = client()->stream();
    if (!stream)
        return false;
    const XMPP::Stanza stanza = stream->createStanza(XMPP::correctClientNamespace(element));
    if (stanza.isNull())
        return false;
    // Only a question may carry a request: an IQ set or result is somebody else's business.
    if (stanza.kind() == XMPP::Stanza::IQ && stanza.type() != QLatin1String("get"))
        return false;
    const QDomElement confirm = firstConfirm(stanza.element());
    if (confirm.isNull())
        return false;
    // Reached only with a confirm element of the right namespace; each earlier exit returns false
    // without emitting.
    emit request(KivHttpAuthRequest(XMPP::HTTPAuthRequest(confirm), stanza));
    return true;
}

// As take() looks for it: a "confirm" element at any depth, in any namespace.
bool HttpAuthListener::takesMessage(const XMPP::ParsedElement &message) const
{
    for (int i = 1; i < message.nodeCount(); ++i) {
        const XMPP::ParsedElement::Node &n = message.node(i);
        if (!n.isText && n.nameOrText == QLatin1String("confirm"))
            return true;
    }
    return false;
}

// An IQ is answered under its own id with a result or an error, and the confirm element is sent
// back in both cases. A message is answered with a new message holding the request, of type error
// when denied.
void HttpAuthListener::reply(bool confirmed, const KivHttpAuthRequest &request)
{
    const XMPP::Stanza &stanza = request.stanza();
    if (stanza.kind() != XMPP::Stanza::Message) {
        QDomElement iq = XMPP::createIQ(
            *doc(), confirmed ? QStringLiteral("result") : QStringLiteral("error"), stanza.from(), stanza.id());
        iq.appendChild(request.toXml(*doc()));
        if (!confirmed)
            iq.appendChild(notAuthorized().toXml(
                *doc(), client()->stream() ? client()->stream()->baseNS() : QStringLiteral("jabber:client")));
        send(iq);
        return;
    }

    XMPP::Message message(stanza.from());
    if (!confirmed) {
        message.setType(XMPP::Message::Error);
        message.setError(notAuthorized());
    }
    message.setHttpAuthRequest(request);
    const QString baseNS = client()->stream() ? client()->stream()->baseNS() : QStringLiteral("jabber:client");
    // Carries the thread over so that the answer stays in the same conversation. Only a direct
    // child in the stream's base namespace counts, and the first one ends the search.
    for (QDomElement child = stanza.element().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("thread") && child.namespaceURI() == baseNS) {
            message.setThread(child.text(), true);
            break;
        }
    }
    client()->sendMessage(message);
}
