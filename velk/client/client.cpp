/*
 * Runs one XMPP session: it holds a tree of tasks and a set of managers, passes them what the
 * stream reads and sends what they produce. From streamReadyRead() a message may go straight to
 * the message task in parsed form; other stanzas go through processIncoming() to the task tree,
 * and IQ requests nobody takes get an error. connectToServer() attaches the stream, and start()
 * sets up the push tasks and marks the session active. A close, an error or a replaced session
 * ends it through reportDisconnected() and then cleanup(), which leave the push tasks in place for
 * a reconnection.
 */
#include "client.h"
#include "client_p.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "capsmanager.h"
#include "capsspec.h"
#include "carbonsmanager.h"
#include "clientstream.h"
#include "encryptionhandler.h"
#include "externalservicediscovery.h"
#include "filetransfer.h"
#include "hash.h"
#include "httpfileuploadmanager.h"
#include "ibbconnection.h"
#include "ibbdata.h"
#include "ibbmanager.h"
#include "jt_httpfileupload.h"
#include "jt_message.h"
#include "jt_pongserver.h"
#include "jt_presence.h"
#include "jt_pushmessage.h"
#include "jt_pushpresence.h"
#include "jt_pushroster.h"
#include "jt_roster.h"
#include "jt_servinfo.h"
#include "liveroster.h"
#include "resourcelist.h"
#include "s5bconnection.h"
#include "s5bmanager.h"
#include "serverinfomanager.h"
#include "stream.h"
#include "stundiscomanager.h"
#include "task.h"
#include "tcpportreserver.h"
#include "xdata.h"
#include "xmlhelpers.h"
#include "xmlprint.h"
#include "xmppfeatures.h"

#include <QtCore/QDateTime>
#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUuid>
#include <QtXml/QDomDocument>

namespace XMPP {

Client::Client(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    // The root task exists before any manager is built, so rootTask() already works inside their
    // constructors.
    d->root = new Task(this, true);
    d->bobManager = new BoBManager(this);
    d->capsManager = new CapsManager(this);
    d->serverInfoManager = new ServerInfoManager(this);
    d->httpFileUploadManager = new HttpFileUploadManager(this);
    d->ibbManager = new IBBManager(this);
    connect(d->ibbManager, &BytestreamManager::incomingReady, this, &Client::ibb_incomingReady);
    d->externalServiceDiscovery = new ExternalServiceDiscovery(this);
    d->stunDiscoManager = new StunDiscoManager(this);
}

Jingle::Manager *Client::jingleManager() const
{
    // The guard decides: without it the manager is not handed out, and makeDiscoResult() leaves
    // out the Jingle features as well.
    return d->jingleGuard ? d->jingleManager : nullptr;
}

void Client::setJingleManager(Jingle::Manager *manager, QObject *guard, std::function<QStringList()> &&discoFeatures)
{
    d->jingleManager = manager;
    d->jingleGuard = guard;
    d->jingleFeatures = std::move(discoFeatures);
}

Client::~Client()
{
    // Its push task lives in the task tree, which goes below.
    delete d->fileTransferManager;
    // Closing comes first, with the stream's signals already cut. disconnected() is then emitted
    // while the tasks and the private data still exist for its receivers.
    detachStream();
    reportDisconnected();
    cleanup();
    delete d->externalServiceDiscovery;
    // This takes the push tasks along, and with the message task the carbons manager, which is its
    // child.
    delete d->root;
    d->root = nullptr;
    delete d;
}

void Client::connectToServer(ClientStream *stream, const Jid &jid, bool auth)
{
    setStream(stream);
    // The account may hand the same stream over again for a reconnection.
    connect(stream, &ClientStream::incomingXml, this, &Client::streamIncomingXml, Qt::UniqueConnection);
    connect(stream, &ClientStream::outgoingXml, this, &Client::streamOutgoingXml, Qt::UniqueConnection);
    connect(stream, &ClientStream::haveUnhandledFeatures, this, &Client::parseUnhandledStreamFeatures,
        Qt::UniqueConnection);
    connect(stream, &ClientStream::sessionReplaced, this, &Client::streamSessionReplaced, Qt::UniqueConnection);
    // Set here as well because setStream() returns early for a stream it already has, and the end
    // of the last connection cleared the flag.
    d->disconnectDue = true;
    stream->connectToServer(jid, auth);
}

void Client::reportDisconnected()
{
    if (!d->disconnectDue)
        return;
    // Cleared before the signal, so a receiver that calls close() does not cause a second
    // disconnected() for the same connection.
    d->disconnectDue = false;
    emit disconnected();
}

void Client::setStream(Stream *stream)
{
    if (d->stream == stream)
        return;
    // The earlier stream is only disconnected from this client, not closed; detachStream() is the
    // way to close it.
    if (d->stream)
        disconnect(d->stream, nullptr, this, nullptr);
    d->stream = stream;
    if (!stream)
        return;
    d->disconnectDue = true;
    connect(stream, &Stream::error, this, &Client::streamError);
    connect(stream, &Stream::connectionClosed, this, &Client::streamClosed);
    connect(stream, &Stream::readyRead, this, &Client::streamReadyRead);
    connect(stream, &Stream::replyPartReceived, this, &Client::streamReplyPart);
}

void Client::expectReplyInParts(const QString &id, Task *receiver)
{
    if (!d->stream || id.isEmpty() || !receiver)
        return;
    // Receivers that were destroyed leave null entries behind. They are swept out at each new
    // request, so the table does not grow over a long session.
    for (auto it = d->partReceivers.begin(); it != d->partReceivers.end();) {
        if (it.value().isNull())
            it = d->partReceivers.erase(it);
        else
            ++it;
    }
    d->partReceivers.insert(id, receiver);
    d->stream->expectReplyInParts(id);
}

void Client::expectReplyWithin(const QString &id, int maxBytes, int maxNodes)
{
    if (d->stream && !id.isEmpty())
        d->stream->expectReplyWithin(id, maxBytes, maxNodes);
}

void Client::streamReplyPart(const QString &id, int index, const QDomElement &part)
{
    // The console sees the answer whole when it completes.
    if (recordsIncoming()) {
        // Text is gathered for one answer at a time: a first part or another id starts it afresh.
        // The size is tested before a part is added, so the text can pass the bound by one part,
        // and incomingText() cuts it later.
        if (index == 0 || id != d->partsConsoleId) {
            d->partsConsoleId = id;
            d->partsConsoleText.clear();
        }
        // The answer is shown cut anyway past the bound: the parts after it need no printing.
        if (d->partsConsoleText.size() <= maxXmlTextLength)
            d->partsConsoleText += xmlToString(part, false);
    }
    // An unknown id and a task destroyed meanwhile both give null, and the part is dropped.
    if (Task *receiver = d->partReceivers.value(id))
        receiver->takeReplyPart(index, part);
}

bool Client::recordsIncoming() const
{
    return consoleListens() || isSignalConnected(QMetaMethod::fromSignal(&Client::xmlIncomingKept));
}

bool Client::consoleListens() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&Client::debugText))
        || isSignalConnected(QMetaMethod::fromSignal(&Client::xmlIncoming));
}

// The text of an answer that came in parts, whole again: the parts go back into its
// payload in the order they came.
QString Client::withParts(const QDomElement &answer, const QString &partsText)
{
    QDomElement payload = answer.firstChildElement();
    if (payload.isNull())
        return xmlToString(answer, false) + partsText;
    // A marker element goes where the parts belong, the answer is printed, and the marker's text
    // is then replaced by that of the parts. This way the parts need not be built into a tree
    // again.
    const QString markerName = QStringLiteral("kivora-parts-here");
    QDomElement marker = payload.ownerDocument().createElement(markerName);
    payload.appendChild(marker);
    QString text = xmlToString(answer, false);
    // The element shares its data with the stanza, which goes on to the tasks after printing; they
    // must not see the marker.
    payload.removeChild(marker);
    // Only the start of the tag is searched for, as the printer may write a namespace after the
    // name. The replaced range runs from the opening bracket through the two closing characters,
    // hence end + 2 - at. If no marker is found, the parts are put at the end.
    const qsizetype at = text.indexOf(QLatin1Char('<') + markerName);
    const qsizetype end = at < 0 ? -1 : text.indexOf(QLatin1String("/>"), at);
    if (end < 0)
        return text + partsText;
    return text.replace(at, end + 2 - at, partsText);
}

void Client::detachStream()
{
    if (!d->stream)
        return;
    Stream *s = d->stream;
    // Signals are cut before the close, so streamClosed() does not run from inside it. Reporting
    // and cleaning up are left to the caller.
    disconnect(s, nullptr, this, nullptr);
    s->close();
    d->stream = nullptr;
}

void Client::start(const QString &host, const QString &user, const QString &pass, const QString &resource)
{
    d->host = host;
    d->user = user;
    d->pass = pass;
    d->resource = resource;

    Status stat;
    stat.setIsAvailable(false);
    d->resourceList.append(Resource(resource, stat));

    // The push tasks live as long as the session; a reconnection reuses them.
    if (!d->pushPresence) {
        d->pushPresence = new JT_PushPresence(d->root);
        connect(d->pushPresence, &JT_PushPresence::subscription, this, &Client::ppSubscription);
        connect(d->pushPresence, &JT_PushPresence::presence, this, &Client::ppPresence);
    }
    // Creates the message task if there is none yet, which the carbons manager below needs as its
    // parent. An existing task gets the current handler, which may have changed since the last
    // session.
    messagePushTask()->setEncryptionHandler(d->encryptionHandler);
    // The server forgets carbons with the old session; a fresh manager starts off.
    delete d->carbonsManager;
    d->carbonsManager = new CarbonsManager(d->pushMessage);
    // The roster task stands for the two tasks made after it as well: if it exists, so do they,
    // and a reconnection must not add a second set that answers the same requests.
    if (!d->pushRoster) {
        d->pushRoster = new JT_PushRoster(d->root);
        connect(d->pushRoster, &JT_PushRoster::roster, this, &Client::prRoster);
        new JT_ServInfo(d->root);
        new JT_PongServer(d->root);
    }

    d->active = true;
    d->disconnectDue = true;
    emit activated();
}

void Client::close(bool fast)
{
    Q_UNUSED(fast)
    // The roster the server sent is the session's roster, whole, even when it closes.
    continueRosterImport(true);
    // With the stream gone first, receivers of disconnected() find hasStream() false. Since
    // cleanup() comes last, they can still read the presences and rooms of the session that ended.
    detachStream();
    reportDisconnected();
    cleanup();
}

// Roster contacts stay and lose only their resources. A second run, as when the destructor follows
// close(), changes nothing more.
void Client::cleanup()
{
    d->active = false;
    d->groupChatList.clear();
    // Nothing of a closed connection is online any more.
    for (auto &item : d->roster)
        item.resourceList().clear();
    d->resourceList.clear();
    // Answers still coming in parts will not come on this session.
    d->partReceivers.clear();
    d->partsConsoleId.clear();
    d->partsConsoleText.clear();
}

bool Client::isActive() const
{
    return d->active;
}

bool Client::hasStream() const
{
    return !d->stream.isNull();
}

Stream *Client::stream() const
{
    return d->stream;
}

QString Client::streamBaseNS() const
{
    return d->stream ? d->stream->baseNS() : QStringLiteral("jabber:client");
}

bool Client::isSessionRequired() const
{
    auto *cs = qobject_cast<ClientStream *>(d->stream.data());
    if (!cs || cs->old())
        return false;
    return cs->streamFeatures().sessionRequired;
}

void Client::clearSendQueue()
{
    if (auto *cs = qobject_cast<ClientStream *>(d->stream.data()))
        cs->clearSendQueue();
}

// The number returned names the hold for the two methods below; without a ClientStream it is 0,
// and those methods do nothing.
quint64 Client::holdAcknowledgement()
{
    auto *cs = qobject_cast<ClientStream *>(d->stream.data());
    return cs ? cs->holdAcknowledgement() : 0;
}

void Client::releaseAcknowledgement(quint64 hold)
{
    if (auto *cs = qobject_cast<ClientStream *>(d->stream.data()))
        cs->releaseAcknowledgement(hold);
}

void Client::keepAcknowledgementHeld(quint64 hold)
{
    if (auto *cs = qobject_cast<ClientStream *>(d->stream.data()))
        cs->keepAcknowledgementHeld(hold);
}

Task *Client::rootTask() const
{
    return d->root;
}

QDomDocument *Client::doc() const
{
    // The document changes with the stream, so callers should ask for it each time instead of
    // keeping the pointer.
    return d->stream ? &d->stream->doc() : &d->doc;
}

QString Client::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void Client::send(const QDomElement &x)
{
    if (!d->stream)
        return;
    QDomElement e = correctClientNamespace(x);
    // This first stanza is only a test: an element the stream does not accept as one is dropped
    // before the hooks see it.
    if (d->stream->createStanza(e).isNull())
        return;
    // Receivers may change the element, null it to hold it back, or bring the stream down. That is
    // why both are tested again and the stanza is built anew below.
    emit stanzaElementOutgoing(e);
    if (e.isNull() || !d->stream)
        return;
    // What the hooks leave is what goes out, and what the stream keeps to send again.
    const Stanza s = d->stream->createStanza(e);
    if (s.isNull())
        return;
    // Passwords (registration, legacy login) are blanked in what is shown or logged.
    const QString text = ClientStream::redactedXml(s.element());
    emit debugText(QStringLiteral("Client: outgoing: [\n%1]\n").arg(text));
    emit xmlOutgoing(text);
    d->stream->write(s);
}

void Client::sendAgain(const Stanza &stanza)
{
    // Unlike send(), this does not emit stanzaElementOutgoing(), so the hooks do not work on the
    // stanza again.
    if (!d->stream || stanza.isNull())
        return;
    // A copy in the stream's own document: the stream keeps what it wrote until the server
    // has it, and the document of the stanza handed in goes with that stanza.
    const Stanza s = d->stream->createStanza(d->stream->doc().importNode(stanza.element(), true).toElement());
    if (s.isNull())
        return;
    const QString text = ClientStream::redactedXml(s.element());
    emit debugText(QStringLiteral("Client: outgoing: [\n%1]\n").arg(text));
    emit xmlOutgoing(text);
    d->stream->write(s);
}

// Raw text goes out as given, with no stanza built and no hooks run. It needs a ClientStream; with
// another kind of stream, or none, it is dropped.
void Client::send(const QString &text)
{
    auto *cs = qobject_cast<ClientStream *>(d->stream.data());
    if (!cs)
        return;
    emit debugText(QStringLiteral("Client: outgoing: [\n%1]\n").arg(text));
    emit xmlOutgoing(text);
    cs->writeDirect(text);
}

void Client::streamReadyRead()
{
    // The stream is tested on every round because handling a stanza may close or detach it.
    while (d->stream && d->stream->stanzaAvailable()) {
        const Stanza s = d->stream->read();
        // Printing a stanza costs more than reading it: only for a console that listens;
        // a record keeps it as read, to print when someone looks.
        const bool printed = consoleListens();
        if (printed || isSignalConnected(QMetaMethod::fromSignal(&Client::xmlIncomingKept))) {
            const bool parts = !d->partsConsoleId.isEmpty() && s.kind() == Stanza::IQ && s.id() == d->partsConsoleId;
            // Listeners get either the copy as read or a text, not both. The copy stays empty when
            // the text is printed anyway, or when the answer came in parts, as the stanza alone
            // would then lack them.
            const ParsedElement asRead = printed || parts ? ParsedElement() : s.parsedElement().readCopy();
            const QString text = asRead.isNull() ? incomingText(s) : QString();
            if (printed) {
                emit debugText(QStringLiteral("Client: incoming: [\n%1]\n").arg(text));
                emit xmlIncoming(text);
            }
            emit xmlIncomingKept(asRead, text);
        }
        // Handling comes after the recording, so the console shows a stanza before the replies it
        // causes.
        if (!takeParsedMessage(s))
            processIncoming(s.element());
    }
}

namespace {

QString closedExcerpt(QString text, bool cut)
{
    if (cut) {
        // Counted before the line break is added, so the note gives the length of the excerpt
        // itself: 5000 characters cut in mid-line are reported as 5000.
        const qsizetype kept = text.size();
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        text += QStringLiteral("<!-- cut after %1 characters -->\n").arg(kept);
    }
    return JT_HTTPFileUpload::redactedXml(ExternalServiceDiscovery::redactedXml(text));
}

} // namespace

QString Client::printedIncoming(const ParsedElement &element)
{
    bool cut = false;
    const QString text = xmlExcerpt(element, maxXmlTextLength, &cut);
    return closedExcerpt(text, cut);
}

// Call it once per stanza: for an answer that came in parts it uses up the gathered text and the
// id, and a second call would print the answer without them.
QString Client::incomingText(const Stanza &s)
{
    if (!d->partsConsoleId.isEmpty() && s.kind() == Stanza::IQ && s.id() == d->partsConsoleId) {
        QString text = withParts(s.element(), d->partsConsoleText);
        d->partsConsoleId.clear();
        d->partsConsoleText.clear();
        const qsizetype end = xmlCutPosition(text, maxXmlTextLength);
        // A cut position equal to the length means that everything fitted, so no note is added.
        const bool cut = end < text.size();
        text.truncate(end);
        return closedExcerpt(text, cut);
    }
    bool cut = false;
    const ParsedElement parsed = s.parsedElement();
    const QString text = parsed.isNull() ? xmlExcerpt(s.element(), maxXmlTextLength, &cut)
                                         : xmlExcerpt(parsed, maxXmlTextLength, &cut);
    return closedExcerpt(text, cut);
}

// A message that no task before the message task can want goes there as read: its
// DOM form is built only if that task needs it.
bool Client::takeParsedMessage(const Stanza &s)
{
    const ParsedElement e = s.parsedElement();
    // Returning false sends the stanza down the DOM route. That happens when there is no message
    // task yet, when the tree is already built and there is nothing to save, or when the stanza is
    // not a message.
    if (!d->pushMessage || e.isNull() || e.isBuilt() || s.kind() != Stanza::Message || !e.hasPlainAttributes(0))
        return false;
    // Children are asked in tree order up to the message task, since those before it would have
    // had first pick in distribute(). Tasks after it do not matter here.
    for (QObject *o : d->root->children()) {
        if (o == d->pushMessage)
            break;
        const auto *task = qobject_cast<Task *>(o);
        if (task && task->takesMessage(e))
            return false;
    }
    // As processIncoming() does.
    if (e.hasAttribute(0, QLatin1String("from")) && !Jid(e.attributeValue(0, QLatin1String("from"))).isValid()) {
        emit debugText(QStringLiteral("Client: bad 'from' JID\n"));
        // True although nothing took the message: it is dropped, and false would make
        // processIncoming() report it a second time.
        return true;
    }
    return d->pushMessage->takeParsed(s);
}

bool Client::distribute(const QDomElement &x)
{
    return d->root->take(x);
}

void Client::processIncoming(const QDomElement &x)
{
    // A stanza without a sender is accepted, as the server may leave it out; one with a malformed
    // sender is dropped without an answer.
    if (x.hasAttribute(QStringLiteral("from"))) {
        const Jid from(x.attribute(QStringLiteral("from")));
        if (!from.isValid()) {
            emit debugText(QStringLiteral("Client: bad 'from' JID\n"));
            return;
        }
    }

    if (distribute(x))
        return;

    // Only an IQ request gets an IQ error; a message or presence typed get/set is no request.
    const QString type = x.attribute(QStringLiteral("type"));
    // Results and errors that no task waits for end here silently. Answering them could set two
    // sides replying to each other without end.
    if (x.tagName() != QLatin1String("iq") || (type != QLatin1String("get") && type != QLatin1String("set")))
        return;

    emit debugText(QStringLiteral("Client: Unrecognized IQ.\n"));
    QDomDocument &doc = *this->doc();
    QDomElement reply = createIQ(
        doc, QStringLiteral("error"), Jid(x.attribute(QStringLiteral("from"))), x.attribute(QStringLiteral("id")));
    // Cloned, because appending the original nodes would move them out of the request and break
    // the walk along its siblings.
    for (QDomNode n = x.firstChild(); !n.isNull(); n = n.nextSibling())
        reply.appendChild(n.cloneNode(true));
    QDomElement error = doc.createElement(QStringLiteral("error"));
    error.setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
    error.appendChild(doc.createElementNS(
        QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas"), QStringLiteral("feature-not-implemented")));
    reply.appendChild(error);
    send(reply);
}

// This is stream-level text without a stanza behind it, so the kept record carries an empty
// element and the text itself. Both signals get the redacted form, ending in a line break.
void Client::streamIncomingXml(const QString &rawText)
{
    const QString text = JT_HTTPFileUpload::redactedXml(ExternalServiceDiscovery::redactedXml(rawText));
    const QString line = text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
    emit xmlIncoming(line);
    emit xmlIncomingKept(ParsedElement(), line);
}

void Client::streamOutgoingXml(const QString &text)
{
    emit xmlOutgoing(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
}

void Client::parseUnhandledStreamFeatures()
{
    auto *cs = qobject_cast<ClientStream *>(d->stream.data());
    if (!cs)
        return;
    const QList<QDomElement> features = cs->unhandledFeatures();
    for (const QDomElement &e : features) {
        if (e.localName() != QLatin1String("c") || e.namespaceURI() != QLatin1String("http://jabber.org/protocol/caps"))
            continue;
        // The server's caps are remembered even while the caps manager is off. When it is on, they
        // are filed under the bare domain of the account.
        d->serverCaps = CapsSpec::fromXml(e);
        if (d->capsManager->isEnabled())
            d->capsManager->updateCaps(Jid(cs->jid().domain()), d->serverCaps);
    }
}

// An error ends the session just as a close does. Should the stream report its closing afterwards
// too, the flag in reportDisconnected() prevents a second signal.
void Client::streamError(int code)
{
    Q_UNUSED(code)
    streamClosed();
}

void Client::streamClosed()
{
    // Answers that came in with the closing of the stream (the result of an
    // account removal, say) are still delivered.
    streamReadyRead();
    reportDisconnected();
    cleanup();
}

// The old session ended as if its connection had: its tasks, presences and rooms go, and
// the owner starts the new one on the same stream.
void Client::streamSessionReplaced()
{
    continueRosterImport(true);
    // Stanzas already read belong to the old session, so they are delivered before its presences
    // and rooms are cleared.
    streamReadyRead();
    reportDisconnected();
    cleanup();
    // Emitted last, so that an owner who calls start() from the slot does not have the new session
    // wiped by cleanup(). The stream stays attached throughout.
    emit sessionReplaced();
}

void Client::handleSMAckResponse(int h)
{
    qDebug("handleSMAckResponse: h = %d", h);
}

Jid Client::jid() const
{
    // An empty user or resource is left out together with its separator, so with neither set the
    // result is the host alone.
    QString s;
    if (!d->user.isEmpty())
        s += d->user + QLatin1Char('@');
    s += d->host;
    if (!d->resource.isEmpty())
        s += QLatin1Char('/') + d->resource;
    return Jid(s);
}

QString Client::host() const
{
    return d->host;
}

QString Client::user() const
{
    return d->user;
}

QString Client::resource() const
{
    return d->resource;
}

QString Client::clientName() const
{
    return d->clientName;
}

QString Client::clientVersion() const
{
    return d->clientVersion;
}

QString Client::osName() const
{
    return d->osName;
}

QString Client::osVersion() const
{
    return d->osVersion;
}

// The caps version stands for what makeDiscoResult() announces, so a changed value makes it stale.
// Setting the same value again keeps it. The comparison must come before the assignment.
static void storeResettingCaps(QString &field, const QString &value, CapsSpec &caps)
{
    if (field != value)
        caps.resetVersion();
    field = value;
}

void Client::setClientName(const QString &s)
{
    storeResettingCaps(d->clientName, s, d->caps);
}

void Client::setClientVersion(const QString &s)
{
    storeResettingCaps(d->clientVersion, s, d->caps);
}

void Client::setOSName(const QString &s)
{
    storeResettingCaps(d->osName, s, d->caps);
}

void Client::setOSVersion(const QString &s)
{
    storeResettingCaps(d->osVersion, s, d->caps);
}

DiscoItem::Identity Client::identity() const
{
    return d->identity;
}

void Client::setIdentity(const DiscoItem::Identity &identity)
{
    if (identity.category != d->identity.category || identity.type != d->identity.type
        || identity.lang != d->identity.lang || identity.name != d->identity.name)
        d->caps.resetVersion();
    d->identity = identity;
}

Features Client::features() const
{
    return d->features;
}

void Client::setFeatures(const Features &features)
{
    // Compared as sets, so order and repetition do not count: a, b against b, a, a keeps the caps
    // version, while adding c resets it.
    const QStringList a = features.list();
    const QStringList b = d->features.list();
    if (QSet<QString>(a.cbegin(), a.cend()) != QSet<QString>(b.cbegin(), b.cend()))
        d->caps.resetVersion();
    d->features = features;
}

CapsSpec Client::caps() const
{
    return d->caps;
}

void Client::setCaps(const CapsSpec &caps)
{
    d->caps = caps;
}

CapsSpec Client::serverCaps() const
{
    return d->serverCaps;
}

DiscoItem Client::makeDiscoResult(const QString &node) const
{
    DiscoItem item;
    item.setNode(node);

    DiscoItem::Identity id = d->identity;
    // If either half is missing both are replaced, as a category with a type from elsewhere would
    // be no valid pair. The language and the name stay as set.
    if (id.category.isEmpty() || id.type.isEmpty()) {
        id.category = QStringLiteral("client");
        id.type = QStringLiteral("pc");
    }
    item.setIdentities({ id });

    Features features;
    // Stream-initiation transfers, with both bytestream methods, work only while the
    // file-transfer manager exists.
    if (d->fileTransferManager) {
        const char *const transfers[] = { "http://jabber.org/protocol/bytestreams", "http://jabber.org/protocol/ibb",
            "http://jabber.org/protocol/si", "http://jabber.org/protocol/si/profile/file-transfer" };
        for (const char *f : transfers)
            features.addFeature(QString::fromLatin1(f));
    }
    const char *const always[] = { "http://jabber.org/protocol/disco#info", "jabber:x:data", "urn:xmpp:bob",
        "urn:xmpp:ping", "urn:xmpp:time", "urn:xmpp:message-correct:0", "urn:xmpp:jingle:1", "urn:xmpp:extdisco:2",
        "urn:xmpp:jingle:apps:file-transfer:5" };
    for (const char *f : always)
        features.addFeature(QString::fromLatin1(f));
    Hash::populateFeatures(features);
    features.addFeature(QStringLiteral("http://jabber.org/protocol/caps"));
    // The guard is tested before the call because the function may rely on the Jingle manager. Its
    // features are asked for each time, so the result follows its current state.
    if (d->jingleGuard && d->jingleFeatures) {
        const QStringList jingle = d->jingleFeatures();
        for (const QString &f : jingle)
            features.addFeature(f);
    }
    const QStringList extra = d->features.list();
    for (const QString &f : extra)
        features.addFeature(f);
    item.setFeatures(features);

    XData form;
    form.setType(XData::Result);
    XData::FieldList fields;
    auto field = [](const QString &var, XData::Field::Type type, const QString &value) {
        XData::Field f;
        f.setVar(var);
        f.setType(type);
        f.setValue({ value });
        return f;
    };
    // These four values are the ones whose setters reset the caps version. A field added here from
    // another source needs the same care, or peers would keep an outdated answer under the old
    // version.
    fields << field(
        QStringLiteral("FORM_TYPE"), XData::Field::Hidden, QStringLiteral("urn:xmpp:dataforms:softwareinfo"))
           << field(QStringLiteral("software"), XData::Field::TextSingle, d->clientName)
           << field(QStringLiteral("software_version"), XData::Field::TextSingle, d->clientVersion)
           << field(QStringLiteral("os"), XData::Field::TextSingle, d->osName)
           << field(QStringLiteral("os_version"), XData::Field::TextSingle, d->osVersion);
    form.setFields(fields);
    item.setExtensions({ form });
    return item;
}

BoBManager *Client::bobManager() const
{
    return d->bobManager;
}

IBBManager *Client::ibbManager() const
{
    return d->ibbManager;
}

void Client::setFileTransferEnabled(bool on)
{
    if (on && !d->fileTransferManager) {
        // The file-transfer manager lists the SOCKS5 method only when it finds the
        // manager at its creation.
        if (!d->s5bManager) {
            d->s5bManager = new S5BManager(this);
            connect(d->s5bManager, &BytestreamManager::incomingReady, this, &Client::s5b_incomingReady);
        }
        d->fileTransferManager = new FileTransferManager(this);
    } else if (!on) {
        // Taken down in the reverse order of creation: the file-transfer manager goes before the
        // SOCKS5 manager it was built upon.
        delete d->fileTransferManager;
        delete d->s5bManager;
    }
}

S5BManager *Client::s5bManager() const
{
    return d->s5bManager;
}

void Client::s5b_incomingReady()
{
    // One signal may stand for several waiting connections, so the queue is emptied. Without file
    // transfer they are closed here, unlike in-band ones, which stay queued.
    while (S5BConnection *c = d->s5bManager->takeIncoming()) {
        if (d->fileTransferManager) {
            d->fileTransferManager->incomingConnection(c);
        } else {
            c->close();
            c->deleteLater();
        }
    }
}

FileTransferManager *Client::fileTransferManager() const
{
    return d->fileTransferManager;
}

void Client::setTcpPortReserver(TcpPortReserver *reserver)
{
    d->tcpPortReserver = reserver;
}

TcpPortReserver *Client::tcpPortReserver() const
{
    return d->tcpPortReserver;
}

void Client::ibb_incomingReady()
{
    // Without file transfer the requests stay queued for whoever takes them, and the
    // in-band manager refuses those left waiting too long.
    if (!d->fileTransferManager)
        return;
    while (IBBConnection *c = d->ibbManager->takeIncomingConnection())
        d->fileTransferManager->incomingConnection(c);
}

ExternalServiceDiscovery *Client::externalServiceDiscovery() const
{
    return d->externalServiceDiscovery;
}

StunDiscoManager *Client::stunDiscoManager() const
{
    return d->stunDiscoManager;
}

CapsManager *Client::capsManager() const
{
    return d->capsManager;
}

HttpFileUploadManager *Client::httpFileUploadManager() const
{
    return d->httpFileUploadManager;
}

void Client::setNetworkAccessManager(QNetworkAccessManager *networkAccess)
{
    d->networkAccess = networkAccess;
}

QNetworkAccessManager *Client::networkAccessManager() const
{
    return d->networkAccess;
}

ServerInfoManager *Client::serverInfoManager() const
{
    return d->serverInfoManager;
}

CarbonsManager *Client::carbonsManager() const
{
    return d->carbonsManager;
}

JT_PushMessage *Client::pushMessage() const
{
    return d->pushMessage;
}

JT_PushMessage *Client::messagePushTask() const
{
    // Created on first demand, so the first caller fixes its place among the root's children,
    // which decides what takeParsedMessage() asks before it. Callers that can do without the task
    // use pushMessage(), which creates nothing.
    if (!d->pushMessage) {
        d->pushMessage = new JT_PushMessage(d->root, d->encryptionHandler);
        connect(d->pushMessage, &JT_PushMessage::message, this, &Client::pmMessage);
    }
    return d->pushMessage;
}

EncryptionHandler *Client::encryptionHandler() const
{
    return d->encryptionHandler;
}

void Client::setEncryptionHandler(EncryptionHandler *handler)
{
    // A message task that already exists gets the new handler at the next start(); one created
    // later gets it at once.
    d->encryptionHandler = handler;
}

bool Client::manualTimeZoneOffset() const
{
    return d->manualTimeZoneOffset;
}

int Client::timeZoneOffset() const
{
    return d->timeZoneOffset;
}

void Client::setTimeZoneOffset(bool enable, int offset)
{
    d->manualTimeZoneOffset = enable;
    d->timeZoneOffset = offset;
}

bool Client::sendMessage(const Message &message)
{
    Message m = message;
    auto *task = new JT_Message(d->root, m);
    task->go(true);
    // A done task is deleted from the event loop, not before.
    return !task->lackedEncryption();
}

void Client::pmMessage(const Message &m)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&Client::debugText)))
        emit debugText(QStringLiteral("Client: Message from %1\n").arg(m.from().full()));

    // Embedded data is stored before the message is passed on, so receivers can already look up
    // what its body refers to.
    const QList<BoBData> bobs = m.bobDataList();
    for (const BoBData &b : bobs)
        d->bobManager->store(b);

    const IBBData ibb = m.ibbData();
    // In-band bytestream data goes to its manager here, but the message that carried it is still
    // passed on below.
    if (!ibb.data.isEmpty())
        d->ibbManager->takeIncomingData(m.from(), m.id(), ibb, Stanza::Message);

    // Room messages are passed on only for a room in the connected state whose address matches
    // without the resource, which holds the occupant's nickname. Those from a room still being
    // joined, or not in the list, are dropped.
    if (m.type() == Message::Groupchat) {
        const Jid from = m.from();
        for (const GroupChat &chat : std::as_const(d->groupChatList)) {
            if (chat.status == GroupChat::Connected && chat.j.compare(from, false))
                emit messageReceived(m);
        }
        return;
    }
    emit messageReceived(m);
}

} // namespace XMPP
