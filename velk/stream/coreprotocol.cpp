/*
 * Drives the client side of an XMPP login as a state machine and then sorts the traffic of the
 * running stream. protocolStep() acts on the current step, sets the next one and hands work to the
 * owner through event, errorCode and need. readFeatures() records what the server offers, and
 * negotiate() picks from it in the order TLS, compression, SASL, bind; success in the first three
 * restarts the stream, which brings a fresh feature list. Servers announcing a version below 1
 * take the legacy query path. Successful logins meet in loginComplete(), which may add stream
 * management, whose counts and timeouts commonTail() handles.
 */
#include "coreprotocol.h"

#include <protocol.h>

#include <QtCrypto>

namespace XMPP {

namespace {
const QString coreClientNamespace = QStringLiteral("jabber:client");
const QString coreStreamsNamespace = QStringLiteral("http://etherx.jabber.org/streams");
const QString tlsNamespace = QStringLiteral("urn:ietf:params:xml:ns:xmpp-tls");
const QString coreSaslNamespace = QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl");
const QString bindNamespace = QStringLiteral("urn:ietf:params:xml:ns:xmpp-bind");
const QString sessionNamespace = QStringLiteral("urn:ietf:params:xml:ns:xmpp-session");
const QString stanzasNamespace = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
const QString compressFeatureNamespace = QStringLiteral("http://jabber.org/features/compress");
const QString compressNamespace = QStringLiteral("http://jabber.org/protocol/compress");
const QString coreSmNamespace = QStringLiteral("urn:xmpp:sm:3");
const QString authNamespace = QStringLiteral("jabber:iq:auth");
const QString coreXmlNamespace = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// Matches on namespace and local name together, so the prefix a server chose makes no difference
// and a like-named element of another namespace is refused.
bool is(const QDomElement &e, const QString &ns, const char *local)
{
    return e.namespaceURI() == ns && e.localName() == QLatin1String(local);
}

QByteArray decodeBase64(const QString &text)
{
    QCA::Base64 dec(QCA::Decode);
    return dec.stringToArray(text.trimmed()).toByteArray();
}

QString encodeBase64(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64());
}

QStringList childTexts(const QDomElement &parent, const QString &ns, const QString &name)
{
    QStringList out;
    // The search covers all descendants, not just direct children. Texts come in document order,
    // and an empty element adds an empty string.
    const QDomNodeList list = parent.elementsByTagNameNS(ns, name);
    for (int i = 0; i < list.count(); ++i)
        out += list.item(i).toElement().text();
    return out;
}

// Reads a decimal count; anything that is no number counts as 0.
quint32 readCount(const QString &text)
{
    bool ok = false;
    // Empty, negative and too large values fail the conversion as well: "7" gives 7, while "-1"
    // and "4294967296" give 0.
    const quint32 v = text.toUInt(&ok);
    return ok ? v : 0;
}

// Splits a "host:port" text, with brackets around an IPv6 host so that its own colons are not
// taken for the port's. "[::1]:5222" gives "::1" and 5222; "example.org" gives that host and port
// 0. A port that does not fit 16 bits, such as 70000, also becomes 0. Without the closing bracket
// the host stays empty.
void parseLocation(const QString &location, QString *host, quint16 *port)
{
    QString portText;
    *host = QString();
    *port = 0;
    if (location.startsWith(QLatin1Char('['))) {
        const int close = location.indexOf(QLatin1Char(']'));
        if (close < 0)
            return;
        *host = location.mid(1, close - 1);
        if (location.mid(close + 1, 1) == QLatin1String(":") && close + 2 < location.size())
            portText = location.mid(close + 2);
    } else {
        const int colon = location.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            *host = location;
        } else {
            *host = location.left(colon);
            portText = location.mid(colon + 1);
        }
    }
    bool ok = false;
    const ushort p = portText.toUShort(&ok);
    *port = ok ? p : 0;
}
} // namespace

const QString CoreProtocol::hostsNamespace = QStringLiteral("http://www.kivora.im/xmppextensions/hosts");

CoreProtocol::CoreProtocol(QObject *parent)
    : BasicProtocol(parent)
    , sm(this)
{
    // A virtual call made in a constructor stays in this class, so a derived reset() does not run
    // here. The call needs sm, which the initializer list has already built.
    reset();
    // A fresh object announces version 0.0 until its first reset by the owner.
    versionMajor = 0;
}

CoreProtocol::~CoreProtocol() = default;

// Returns the options to their defaults along with the login state, so whatever an owner set
// beforehand (plainPasswordAllowed, tlsEnabled, bindEnabled, bindOnRefusedResumption) is lost and
// has to be set again after the call.
void CoreProtocol::reset()
{
    BasicProtocol::reset();
    step = StepBegin;
    m_boundJid = Jid();
    legacyPassword.clear();
    plainPasswordAllowed = false;
    tlsEnabled = true;
    authenticate = true;
    bindEnabled = true;
    compress = true;
    legacyMode = false;
    useDigest = false;
    tlsStarted = false;
    compressionStarted = false;
    m_ackWanted = false;
    m_ackDue = false;
    m_resent.clear();
    bindOnRefusedResumption = false;
    sm.reset();
}

// Has to follow reset(), which would overwrite the values stored here. The JID is at first only
// the one wished for: its domain addresses the stream, its resource is requested in writeBind(),
// and the server's answer to the bind replaces it. Passing tlsActive as true keeps negotiate()
// from asking for STARTTLS on a connection that is already encrypted.
void CoreProtocol::startClient(const Jid &jid, bool tlsActive, bool auth, bool comp)
{
    m_boundJid = jid;
    streamTo = jid.domain();
    authenticate = auth;
    compress = comp;
    tlsStarted = tlsActive;
    startOutgoing();
}

// Hashes the stream id followed directly by the password, both as UTF-8, and returns hex. Id "3"
// with password "ab" hashes the bytes "3ab". As the id belongs to the stream, the same password
// gives another digest on a stream with another id.
QString CoreProtocol::legacyDigest(const QString &id, const QString &password)
{
    QCA::Hash sha1(QStringLiteral("sha1"));
    sha1.update(id.toUtf8());
    sha1.update(password.toUtf8());
    return QCA::arrayToHex(sha1.final().toByteArray());
}

// Writing a request and arming the timer belong together: the timeout is what later brings
// commonTail() to compare the age of the request with the same ackTimeoutMs. The flag is or-ed in
// so that notifications already pending survive.
void CoreProtocol::writeSmRequest(const QDomElement &r)
{
    writeElement(r, 0, false);
    notify |= NotifyTimeout;
    timeoutMs = ackTimeoutMs;
}

void CoreProtocol::countStanza(const QDomElement &e)
{
    if (!sm.isActive())
        return;
    const int n = sm.addUnacknowledged(e, estimatedMemory(e));
    // Asks for an acknowledgement now and then rather than after each stanza: a count of 4 is not
    // above 5, so the first request comes at 8, then at 12, 16 and so on. makeRequest() may give a
    // null element, and then nothing is written.
    if (n > 5 && n % 4 == 0) {
        const QDomElement r = sm.makeRequest(outDoc);
        if (!r.isNull())
            writeSmRequest(r);
    }
}

void CoreProtocol::sendStanza(const QDomElement &e)
{
    countStanza(e);
    OutgoingItem i;
    i.element = e;
    appendToSendQueue(i);
}

void CoreProtocol::writeSaslAbort()
{
    writeElement(outDoc.createElementNS(coreSaslNamespace, QStringLiteral("abort")), 0, false, true);
}

// Lists the steps that can only go on with an element from the server. A new step of that kind
// must be added here, because stepReadsInput() relies on this list to have input read before login
// is complete.
bool CoreProtocol::stepWaitsForElement()
{
    switch (step) {
    case StepAwaitFeatures:
    case StepAwaitTlsAnswer:
    case StepAwaitCompressionAnswer:
    case StepAwaitSaslAnswer:
    case StepAwaitBindResult:
    case StepAwaitLegacyQueryResult:
    case StepAwaitLegacyAuthResult:
    case StepAwaitSmAnswer:
        return true;
    default:
        return false;
    }
}

// A stanza after login may go; anything of the stream's own, or during login, may not.
bool CoreProtocol::dropAllowed(const QDomElement &tag)
{
    // Both conditions matter: before m_ready an iq may be part of the login itself, such as the
    // bind request, and an element outside the client namespace belongs to the stream's own
    // negotiation.
    const QString name = tag.tagName();
    return m_ready && tag.namespaceURI() == coreClientNamespace
        && (name == QLatin1String("message") || name == QLatin1String("presence") || name == QLatin1String("iq"));
}

bool CoreProtocol::stepReadsInput()
{
    // An element read for a step that does not use it would be lost.
    return stepWaitsForElement() || (m_ready && !stepSkipsInput());
}

QString CoreProtocol::streamNamespace()
{
    return coreClientNamespace;
}

QStringList CoreProtocol::namespaceDeclarations()
{
    return QStringList();
}

// Picks the login path for StepBegin. A server announcing 1.0 gives false and is expected to send
// features; 0.9, or no version if that leaves versionMajor at 0, gives true, and no features are
// waited for.
void CoreProtocol::onStreamOpen(const StreamParser::Event &pe)
{
    Q_UNUSED(pe)
    legacyMode = versionMajor <= 0;
}

// Common end of the login paths. If stream management is offered, allowed and not yet active, one
// more exchange comes first: "enable" without a resumption id, "resume" with one. EventReady is
// then held back until awaitSmAnswer() has the reply, although m_ready is already true, so stanzas
// arriving meanwhile are still delivered by commonTail().
bool CoreProtocol::loginComplete()
{
    m_ready = true;
    if (serverFeatures.smOffered && sm.isAllowed() && !sm.isActive()) {
        if (sm.resumptionId().isEmpty()) {
            QDomElement e = outDoc.createElementNS(coreSmNamespace, QStringLiteral("enable"));
            e.setAttribute(QStringLiteral("resume"), QStringLiteral("true"));
            writeElement(e, 0, false);
        } else {
            QDomElement e = outDoc.createElementNS(coreSmNamespace, QStringLiteral("resume"));
            e.setAttribute(QStringLiteral("previd"), sm.resumptionId());
            e.setAttribute(QStringLiteral("h"), QString::number(sm.takeResumeCount()));
            writeElement(e, 0, false);
        }
        event = EventSend;
        step = StepAwaitSmAnswer;
        return true;
    }
    event = EventReady;
    step = StepLoggedIn;
    return true;
}

// Runs one step; e is null when no element was read. The branches written out here that return
// false have set need, which the owner must serve before the next call. The step is moved on
// beforehand, so that call continues with the result. A waiting step that gets no element, or one
// that is not its answer, breaks out of the switch and keeps its step.
bool CoreProtocol::protocolStep(const QDomElement &e)
{
    switch (step) {
    case StepBegin:
        // legacyMode comes from onStreamOpen(), so the stream header must have been read by now.
        // This step is also where the login resumes after each stream restart.
        if (legacyMode && !authenticate)
            return loginComplete();
        step = legacyMode ? StepSendLegacyQuery : StepAwaitFeatures;
        return processStep();
    case StepAwaitFeatures:
        if (!e.isNull() && is(e, coreStreamsNamespace, "features"))
            return readFeatures(e);
        break;
    case StepNegotiate:
        return negotiate();
    case StepAwaitTlsAnswer:
        if (e.isNull() || e.namespaceURI() != tlsNamespace)
            break;
        if (e.localName() == QLatin1String("proceed")) {
            // Set before the restart, because negotiate() reads it when the next feature list
            // arrives and would otherwise request TLS again. The step goes back to StepBegin since
            // a new stream header follows on the encrypted connection.
            tlsStarted = true;
            need = NeedStartTls;
            leftoverData = resetStream();
            step = StepBegin;
            return false;
        }
        event = EventError;
        errorCode = e.localName() == QLatin1String("failure") ? ErrorStartTls : ErrorProtocol;
        return true;
    case StepAwaitCompressionAnswer:
        if (e.isNull() || e.namespaceURI() != compressNamespace)
            break;
        if (e.localName() == QLatin1String("compressed")) {
            // Like tlsStarted, this keeps the next pass through negotiate() from asking for
            // compression a second time.
            compressionStarted = true;
            need = NeedCompression;
            leftoverData = resetStream();
            step = StepBegin;
            return false;
        }
        event = EventError;
        errorCode = e.localName() == QLatin1String("failure") ? ErrorCompression : ErrorProtocol;
        return true;
    case StepSendSaslAuth: {
        QDomElement auth = outDoc.createElementNS(coreSaslNamespace, QStringLiteral("auth"));
        auth.setAttribute(QStringLiteral("mechanism"), m_saslMechanism);
        if (!m_saslStepData.isEmpty())
            auth.appendChild(outDoc.createTextNode(encodeBase64(m_saslStepData)));
        // The payload carries credentials; the client stream redacts it for the console.
        writeElement(auth, 0, false, true);
        event = EventSend;
        step = StepAwaitSaslAnswer;
        return true;
    }
    case StepAwaitSaslAnswer:
        if (e.isNull() || e.namespaceURI() != coreSaslNamespace)
            break;
        return awaitSaslAnswer(e);
    case StepSaslReply: {
        // Two cases arrive here after NeedSaslContinue. If the server's success carried data,
        // saslAuthenticated is already true: the data has been handed over and no response may
        // follow. Otherwise the data was a challenge, and m_saslStepData now holds the answer to
        // send.
        if (saslAuthenticated) {
            event = EventSaslSucceeded;
            step = StepSaslLayer;
            return true;
        }
        QDomElement r = outDoc.createElementNS(coreSaslNamespace, QStringLiteral("response"));
        if (!m_saslStepData.isEmpty())
            r.appendChild(outDoc.createTextNode(encodeBase64(m_saslStepData)));
        writeElement(r, 0, false, true);
        event = EventSend;
        step = StepAwaitSaslAnswer;
        return true;
    }
    case StepSaslLayer:
        // The security layer and the stream restart come one call after EventSaslSucceeded, so the
        // owner learns of the success while the old stream is still in place.
        need = NeedSaslLayer;
        leftoverData = resetStream();
        step = StepBegin;
        return false;
    case StepAwaitBindResult:
        if (!e.isNull() && awaitBindResult(e))
            return true;
        // A false return from awaitBindResult() has two meanings, and only the step tells them
        // apart: a changed step means the JID is bound, an unchanged one that the element was not
        // the answer.
        if (step != StepAwaitBindResult)
            return loginComplete();
        break;
    case StepSendLegacyQuery: {
        QDomElement iq = outDoc.createElement(QStringLiteral("iq"));
        iq.setAttribute(QStringLiteral("to"), streamTo);
        iq.setAttribute(QStringLiteral("type"), QStringLiteral("get"));
        iq.setAttribute(QStringLiteral("id"), QStringLiteral("auth_1"));
        QDomElement q = outDoc.createElementNS(authNamespace, QStringLiteral("query"));
        QDomElement u = outDoc.createElement(QStringLiteral("username"));
        u.appendChild(outDoc.createTextNode(m_boundJid.node()));
        q.appendChild(u);
        iq.appendChild(q);
        writeElement(iq, 0, false);
        event = EventSend;
        step = StepAwaitLegacyQueryResult;
        return true;
    }
    case StepAwaitLegacyQueryResult:
        if (!e.isNull() && isLegacyReply(e, QStringLiteral("auth_1")))
            return awaitLegacyResult(e, true);
        break;
    case StepSendLegacyAuth: {
        QDomElement iq = outDoc.createElement(QStringLiteral("iq"));
        iq.setAttribute(QStringLiteral("to"), streamTo);
        iq.setAttribute(QStringLiteral("type"), QStringLiteral("set"));
        iq.setAttribute(QStringLiteral("id"), QStringLiteral("auth_2"));
        QDomElement q = outDoc.createElementNS(authNamespace, QStringLiteral("query"));
        QDomElement u = outDoc.createElement(QStringLiteral("username"));
        u.appendChild(outDoc.createTextNode(m_boundJid.node()));
        q.appendChild(u);
        QDomElement cred;
        if (useDigest) {
            cred = outDoc.createElement(QStringLiteral("digest"));
            // The id must be the one of the current stream, as the server computes its own digest
            // from the id it sent.
            cred.appendChild(outDoc.createTextNode(legacyDigest(streamId, legacyPassword)));
        } else {
            cred = outDoc.createElement(QStringLiteral("password"));
            cred.appendChild(outDoc.createTextNode(legacyPassword));
        }
        q.appendChild(cred);
        QDomElement r = outDoc.createElement(QStringLiteral("resource"));
        r.appendChild(outDoc.createTextNode(m_boundJid.resource()));
        q.appendChild(r);
        iq.appendChild(q);
        // The client stream redacts the password or digest for the console.
        writeElement(iq, 0, false, true);
        event = EventSend;
        step = StepAwaitLegacyAuthResult;
        return true;
    }
    case StepAwaitLegacyAuthResult:
        if (!e.isNull() && isLegacyReply(e, QStringLiteral("auth_2")))
            return awaitLegacyResult(e, false);
        break;
    case StepAwaitSmAnswer:
        if (!e.isNull() && e.namespaceURI() == coreSmNamespace)
            return awaitSmAnswer(e);
        break;
    default:
        break;
    }
    // Elements that no step claimed end up here. Before login commonTail() ignores them and asks
    // for more input, so the waiting step simply stays in force.
    return commonTail(e);
}

// Collects everything in a fresh ServerFeatures and then replaces the old one whole, so nothing
// offered before a stream restart lingers. Features that are not recognised are kept as elements
// for the owner. EventFeatures is raised before StepNegotiate runs, which lets the owner look at
// the list before a choice is made.
bool CoreProtocol::readFeatures(const QDomElement &e)
{
    ServerFeatures f;
    QList<QDomElement> unknown;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (is(c, tlsNamespace, "starttls")) {
            f.tlsOffered = true;
            f.tlsRequired = !c.elementsByTagNameNS(tlsNamespace, QStringLiteral("required")).isEmpty();
        } else if (is(c, coreSaslNamespace, "mechanisms")) {
            f.saslOffered = true;
            f.saslMechanisms += childTexts(c, coreSaslNamespace, QStringLiteral("mechanism"));
        } else if (is(c, compressFeatureNamespace, "compression")) {
            f.compressionOffered = true;
            f.compressionMethods += childTexts(c, compressFeatureNamespace, QStringLiteral("method"));
        } else if (is(c, bindNamespace, "bind")) {
            f.bindOffered = true;
        } else if (is(c, hostsNamespace, "hosts")) {
            f.hosts += childTexts(c, hostsNamespace, QStringLiteral("host"));
        } else if (is(c, coreSmNamespace, "sm")) {
            f.smOffered = true;
        } else if (is(c, sessionNamespace, "session")) {
            f.sessionOffered = true;
            // A session counts as required unless the server marks it optional: an empty session
            // element gives true, one with an "optional" child gives false.
            f.sessionRequired = c.elementsByTagName(QStringLiteral("optional")).isEmpty();
            if (f.sessionRequired) {
                // Elements read by the parser are namespaced; look them up by local name too.
                for (QDomElement o = c.firstChildElement(); !o.isNull(); o = o.nextSiblingElement())
                    if (o.localName() == QLatin1String("optional"))
                        f.sessionRequired = false;
            }
        } else {
            unknown += c;
        }
    }
    serverFeatures = f;
    unrecognisedFeatures = unknown;
    event = EventFeatures;
    step = StepNegotiate;
    return true;
}

// Takes one negotiation at a time and is entered again with each new feature list. With everything
// offered and enabled, the first pass requests TLS, the second compression, the third starts SASL
// and the fourth binds. The flags tlsStarted, compressionStarted and saslAuthenticated mark what
// is done, so a pass falls through to the next item. The order matters: TLS comes first so that
// credentials and the bind travel encrypted.
bool CoreProtocol::negotiate()
{
    const ServerFeatures &f = serverFeatures;
    if (tlsEnabled && !tlsStarted && !saslAuthenticated && f.tlsOffered) {
        writeElement(outDoc.createElementNS(tlsNamespace, QStringLiteral("starttls")), 0, false, true);
        event = EventSend;
        step = StepAwaitTlsAnswer;
        return true;
    }
    // Without authentication the login ends here, after TLS has had its turn; compression, SASL
    // and bind are not tried.
    if (!authenticate)
        return loginComplete();
    if (compress && !compressionStarted && f.compressionOffered
        && f.compressionMethods.contains(QStringLiteral("zlib"))) {
        QDomElement c = outDoc.createElementNS(compressNamespace, QStringLiteral("compress"));
        QDomElement m = outDoc.createElementNS(compressNamespace, QStringLiteral("method"));
        m.appendChild(outDoc.createTextNode(QStringLiteral("zlib")));
        c.appendChild(m);
        writeElement(c, 0, false, true);
        event = EventSend;
        step = StepAwaitCompressionAnswer;
        return true;
    }
    if (!saslAuthenticated) {
        if (f.saslOffered) {
            // The owner has to supply the mechanism and any first data before the next call, as
            // StepSendSaslAuth writes m_saslMechanism and m_saslStepData as they then stand.
            need = NeedSaslStart;
            step = StepSendSaslAuth;
            return false;
        }
        step = StepSendLegacyQuery;
        legacyMode = true;
        return true;
    }
    if (bindEnabled) {
        // The bind offer is demanded even when an old session is to be resumed, since a refused
        // resumption may need a bind on this same stream.
        if (!f.bindOffered) {
            event = EventError;
            errorCode = ErrorProtocol;
            return true;
        }
        // With a resumption id held, the bind is put off: loginComplete() can ask for the old
        // session first, and awaitSmAnswer() sends the bind if that is refused and
        // bindOnRefusedResumption is set.
        if (sm.resumptionId().isEmpty()) {
            writeBind();
            event = EventSend;
            return true;
        }
    }
    return loginComplete();
}

// Sets the step itself because it has two callers, negotiate() and awaitSmAnswer(); raising the
// event is left to them. The id "bind_1" must stay the same as the one awaitBindResult() looks
// for. With an empty resource the element is left out, and the server chooses one.
void CoreProtocol::writeBind()
{
    QDomElement iq = outDoc.createElement(QStringLiteral("iq"));
    iq.setAttribute(QStringLiteral("type"), QStringLiteral("set"));
    iq.setAttribute(QStringLiteral("id"), QStringLiteral("bind_1"));
    QDomElement b = outDoc.createElementNS(bindNamespace, QStringLiteral("bind"));
    if (!m_boundJid.resource().isEmpty()) {
        QDomElement r = outDoc.createElement(QStringLiteral("resource"));
        r.appendChild(outDoc.createTextNode(m_boundJid.resource()));
        b.appendChild(r);
    }
    iq.appendChild(b);
    writeElement(iq, 0, false);
    step = StepAwaitBindResult;
}

// Handles the three SASL replies; other elements of that namespace are a protocol error. Challenge
// data and data sent with a success both go to the owner through NeedSaslContinue and return in
// StepSaslReply, where saslAuthenticated tells them apart.
bool CoreProtocol::awaitSaslAnswer(const QDomElement &e)
{
    const QString tag = e.localName();
    if (tag == QLatin1String("challenge")) {
        m_saslStepData = decodeBase64(e.text());
        need = NeedSaslContinue;
        step = StepSaslReply;
        return false;
    }
    if (tag == QLatin1String("success")) {
        saslAuthenticated = true;
        // A success without data needs no further SASL step, so the detour through
        // NeedSaslContinue is skipped.
        if (e.text().isEmpty()) {
            event = EventSaslSucceeded;
            step = StepSaslLayer;
            return true;
        }
        m_saslStepData = decodeBase64(e.text());
        need = NeedSaslContinue;
        step = StepSaslReply;
        return false;
    }
    if (tag == QLatin1String("failure")) {
        // Cleared first so that a condition from an earlier failure cannot show through when this
        // one is missing or has an unknown name. Only the first child element is looked at for it.
        errorCondition.clear();
        const QDomElement cond = e.firstChildElement();
        int code = 0;
        if (!cond.isNull() && cond.namespaceURI() == coreSaslNamespace
            && saslConditions.valueForName(cond.localName(), &code))
            errorCondition.set(code, SaslCondition);
        errorTextByLang.clear();
        const QDomNodeList texts = e.elementsByTagNameNS(coreSaslNamespace, QStringLiteral("text"));
        for (int i = 0; i < texts.count(); ++i) {
            const QDomElement t = texts.item(i).toElement();
            // A text without xml:lang is stored under the empty language.
            errorTextByLang.insert(t.attributeNS(coreXmlNamespace, QStringLiteral("lang")), t.text());
        }
        event = EventError;
        errorCode = ErrorAuth;
        return true;
    }
    event = EventError;
    errorCode = ErrorProtocol;
    return true;
}

// Returns true when the element ended the step with an event; false when it was
// ignored (the step stays) or when binding finished (step moved on).
bool CoreProtocol::awaitBindResult(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("iq") || e.namespaceURI() != coreClientNamespace
        || e.attribute(QStringLiteral("id")) != QLatin1String("bind_1"))
        return false;
    const QString type = e.attribute(QStringLiteral("type"));
    if (type == QLatin1String("result")) {
        const QDomNodeList binds = e.elementsByTagNameNS(bindNamespace, QStringLiteral("bind"));
        if (!binds.isEmpty()) {
            QDomElement jidElement;
            for (QDomElement c = binds.item(0).toElement().firstChildElement(); !c.isNull();
                 c = c.nextSiblingElement()) {
                if (c.localName() == QLatin1String("jid")) {
                    jidElement = c;
                    break;
                }
            }
            // The server may assign another resource than the one requested, so its JID is the one
            // to keep. A result without a usable JID is a protocol error, as the client would not
            // know its own address.
            const Jid j(jidElement.text());
            if (j.isValid()) {
                m_boundJid = j;
                step = StepLoggedIn;
                return false;
            }
        }
        event = EventError;
        errorCode = ErrorProtocol;
        return true;
    }
    if (type == QLatin1String("error")) {
        errorCondition.clear();
        QDomElement err;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            if (c.localName() == QLatin1String("error") && c.namespaceURI() == coreClientNamespace) {
                err = c;
                break;
            }
        // If the reply has no error child, err is null and so is this element; the condition then
        // stays cleared and the bind still fails with ErrorBind. The same holds for conditions
        // other than the two named below.
        const QDomElement cond = err.firstChildElement();
        if (!cond.isNull() && cond.namespaceURI() == stanzasNamespace) {
            if (cond.localName() == QLatin1String("not-allowed"))
                errorCondition.set(BindNotAllowed, BindCondition);
            else if (cond.localName() == QLatin1String("conflict"))
                errorCondition.set(BindConflict, BindCondition);
        }
        event = EventError;
        errorCode = ErrorBind;
        return true;
    }
    return false;
}

// Accepts an iq as the answer only if id and type fit and the sender is the server that was asked.
// A missing "from" is taken as the server itself. Requests of type get or set are not replies,
// even with the same id.
bool CoreProtocol::isLegacyReply(const QDomElement &e, const QString &id) const
{
    if (e.tagName() != QLatin1String("iq") || e.namespaceURI() != coreClientNamespace)
        return false;
    const QString from = e.attribute(QStringLiteral("from"));
    if (!from.isEmpty() && !Jid(from).compare(Jid(streamTo), true))
        return false;
    const QString type = e.attribute(QStringLiteral("type"));
    return e.attribute(QStringLiteral("id")) == id
        && (type == QLatin1String("result") || type == QLatin1String("error"));
}

// Serves both legacy replies: query is true for the list of wanted fields (auth_1) and false for
// the outcome of the login (auth_2). An error is handled alike for both.
bool CoreProtocol::awaitLegacyResult(const QDomElement &e, bool query)
{
    if (e.attribute(QStringLiteral("type")) == QLatin1String("error")) {
        // Stays at -1 if the server gave no code. A code that is present but not a number becomes
        // 0, since toInt() returns that on failure.
        int code = -1;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            if (c.localName() == QLatin1String("error") && c.namespaceURI() == coreClientNamespace) {
                if (c.hasAttribute(QStringLiteral("code")))
                    code = c.attribute(QStringLiteral("code")).toInt();
                break;
            }
        errorCondition.set(code, LegacyErrorCode);
        event = EventError;
        errorCode = ErrorAuth;
        return true;
    }
    if (!query) {
        m_ready = false;
        return loginComplete();
    }
    const QDomNodeList queries = e.elementsByTagNameNS(authNamespace, QStringLiteral("query"));
    const QDomElement q = queries.isEmpty() ? QDomElement() : queries.item(0).toElement();
    auto hasChild = [&q](const char *name) {
        for (QDomElement c = q.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            if (c.localName() == QLatin1String(name))
                return true;
        return false;
    };
    if (q.isNull() || !hasChild("username") || !hasChild("resource")) {
        event = EventError;
        errorCode = ErrorProtocol;
        return true;
    }
    // The digest is preferred whenever the server lists it, so the password itself is not sent.
    // The plain form is used only if the server offers nothing else and the owner allowed it;
    // otherwise the login stops with ErrorPlainRefused.
    if (hasChild("digest")) {
        useDigest = true;
    } else if (!hasChild("password")) {
        event = EventError;
        errorCode = ErrorProtocol;
        return true;
    } else if (plainPasswordAllowed) {
        useDigest = false;
    } else {
        event = EventError;
        errorCode = ErrorPlainRefused;
        return true;
    }
    // legacyPassword has to be filled before the next call, because StepSendLegacyAuth writes it
    // or its digest straight away.
    need = NeedPassword;
    step = StepSendLegacyAuth;
    return false;
}

// The same "failed" element can answer either request. A resumption id still being held shows that
// it refers to "resume"; without one it refers to "enable".
bool CoreProtocol::awaitSmAnswer(const QDomElement &e)
{
    const QString tag = e.localName();
    if (tag == QLatin1String("enabled")) {
        const QString resume = e.attribute(QStringLiteral("resume"));
        // An id counts only if the server also says the session can be resumed. With
        // resume="false" or no such attribute the id stays empty, and the location is ignored too.
        const QString id = (resume == QLatin1String("true") || resume == QLatin1String("1"))
            ? e.attribute(QStringLiteral("id"))
            : QString();
        sm.start(id);
        sm.setResumeSeconds(e.attribute(QStringLiteral("max")).toUInt());
        const QString location = e.attribute(QStringLiteral("location")).trimmed();
        if (!id.isEmpty() && !location.isEmpty()) {
            QString host;
            quint16 port = 0;
            parseLocation(location, &host, &port);
            sm.setLocation(host, port);
        }
        notify |= NotifyTimeout;
        timeoutMs = ackTimeoutMs;
        event = EventReady;
        step = StepLoggedIn;
        return true;
    }
    if (tag == QLatin1String("resumed")) {
        // The server's count goes in before the loop, so what the loop fetches is judged by it.
        // The stanzas still unacknowledged are then written again in turn until a null element
        // ends the loop. m_resent is emptied first and so lists just those of this resumption.
        sm.resumed(readCount(e.attribute(QStringLiteral("h"))));
        m_resent.clear();
        for (QDomElement s = sm.nextUnacknowledged(); !s.isNull(); s = sm.nextUnacknowledged()) {
            writeElement(s, 0, false);
            m_resent.append(s);
        }
        notify |= NotifyTimeout;
        timeoutMs = ackTimeoutMs;
        event = EventReady;
        step = StepLoggedIn;
        return true;
    }
    if (tag == QLatin1String("failed")) {
        if (!sm.resumptionId().isEmpty()) {
            // A server that still knows how much of ours the session had tells it here:
            // that much is no longer owed.
            if (e.hasAttribute(QStringLiteral("h")))
                sm.processAck(readCount(e.attribute(QStringLiteral("h"))));
            // Must be gone before a new bind completes: loginComplete() would otherwise send
            // "resume" again instead of "enable".
            sm.clearResumptionId();
            event = EventResumeFailed;
            // Authenticated already: a new session binds on the same connection.
            if (bindOnRefusedResumption) {
                // The login is open again until the bind is answered, so m_ready must not let
                // stanzas through as if a session existed. writeBind() moves the step to
                // StepAwaitBindResult, from where the usual path leads back to loginComplete().
                m_ready = false;
                writeBind();
            }
            return true;
        }
        // The server refused to enable stream management: log in without it rather
        // than wait for an answer that never comes.
        event = EventReady;
        step = StepLoggedIn;
        return true;
    }
    return commonTail(e);
}

// What doStep() and commonTail() do with a stanza read after login.
bool CoreProtocol::acceptParsedStanza(const ParsedElement &e)
{
    // The checks come before any change, so a false return leaves the state as it was. The
    // accepted names and the resulting event must match those in commonTail(), or a stanza would
    // be treated differently depending on which way it was read.
    if (step != StepLoggedIn || !m_ready || stepSkipsInput() || e.namespaceURI() != streamNamespace())
        return false;
    const QString tag = e.tagName();
    if (tag != QLatin1String("message") && tag != QLatin1String("presence") && tag != QLatin1String("iq"))
        return false;
    if (m_stanzasPending > 0)
        notify |= NotifySent;
    m_receivedStanza = e;
    markReceivedAsExternal();
    event = EventStanzaReady;
    return true;
}

// A server that hears no final count takes whatever it had not yet been told of as
// never received, and keeps it for the next login: it would come a second time.
void CoreProtocol::writeClosingWords()
{
    // Before login, or without active stream management, there is no count to report and nothing
    // is written.
    if (m_ready && sm.isActive())
        writeElement(sm.makeClosingAck(outDoc), 0, false);
}

// Handles what no login step claimed. After login a stanza is passed to the owner, an "r" is
// answered with the count, and an "a" updates the unacknowledged stanzas and arms the timer again.
// Without an element it uses the idle moment for one due acknowledgement or request. At most one
// event is raised per call, so an acknowledgement that is due goes out before a request is
// considered.
bool CoreProtocol::commonTail(const QDomElement &e)
{
    if (m_ready) {
        if (!e.isNull()) {
            const QString tag = e.tagName();
            if ((tag == QLatin1String("message") || tag == QLatin1String("presence") || tag == QLatin1String("iq"))
                && e.namespaceURI() == streamNamespace()) {
                m_receivedStanza = ParsedElement(e);
                markReceivedAsExternal();
                event = EventStanzaReady;
                return true;
            }
            if (sm.isActive()) {
                if (e.localName() == QLatin1String("r")) {
                    writeElement(sm.makeAck(outDoc), 0, false, false, true);
                    event = EventSend;
                    return true;
                }
                if (e.localName() == QLatin1String("a")) {
                    sm.processAck(readCount(e.attribute(QStringLiteral("h"))));
                    notify |= NotifyTimeout;
                    timeoutMs = ackTimeoutMs;
                    event = EventAcked;
                    return true;
                }
            }
        } else if (sm.isActive() && m_ackDue) {
            // A hold ended: the server hears the count it was last told too little of.
            m_ackDue = false;
            writeElement(sm.makeAck(outDoc), 0, false, false, true);
            event = EventSend;
            return true;
        } else if (sm.isActive() && (m_ackWanted || sm.msecsSinceRequest() >= ackTimeoutMs)) {
            // Taken before makeRequest() is called, so that call cannot influence the result. If
            // no new request can be made and the last one is at least ackTimeoutMs old, the server
            // has failed to answer in time.
            const bool overdue = sm.msecsSinceRequest() >= ackTimeoutMs;
            m_ackWanted = false;
            const QDomElement r = sm.makeRequest(outDoc);
            if (!r.isNull()) {
                writeSmRequest(r);
                event = EventSend;
                return true;
            }
            if (overdue) {
                event = EventAckTimeout;
                return true;
            }
        }
    }
    // Nothing was raised, so the owner is asked to wait for more data. Or-ing the flag keeps a
    // timeout or sent notification set earlier in the same call.
    need = NeedNotify;
    notify |= NotifyReceived;
    return false;
}

} // namespace XMPP
