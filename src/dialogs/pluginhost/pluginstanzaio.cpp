// What a plug-in writes to an account's stream, and the IQ handlers it registers with the
// requests it sent, whose answers go back only to it.

#include "pluginstanzaio.h"

#include "client.h"
#include "conversations.h"
#include "encryptionhandler.h"
#include "interfaces/iqnamespacehandler.h"
#include "kivaccount.h"
#include "pluginmanager.h"
#include "task.h"

#include <QtCore/QTextStream>
#include <QtXml/QDomDocument>

#include <chrono>

namespace {

QString attributeValue(const QString &escaped)
{
    QString value = escaped;
    return value.replace(QLatin1Char('\''), QLatin1String("&apos;"));
}

// The namespace of an IQ: that of its first child element that has one.
QString iqNamespace(const QDomElement &iq)
{
    for (QDomNode n = iq.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && !n.namespaceURI().isEmpty())
            return n.namespaceURI();
    }
    return QString();
}

bool isWrittenStanza(const QString &name)
{
    return name == QLatin1String("message") || name == QLatin1String("presence") || name == QLatin1String("iq");
}

} // namespace

PluginStanzaIo::PluginStanzaIo(PluginManager *manager, const PluginHost *owner)
    : manager_(manager)
    , owner_(owner)
    , iqClock_([] {
        return qint64(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    })
{
}

void PluginStanzaIo::forget()
{
    iqHandlers_.clear();
    iqPatternHandlers_.clear();
    sentIqs_.clear();
    sentIqOrder_.clear();
}

QString PluginStanzaIo::escapeXml(const QString &text)
{
    return text.toHtmlEscaped();
}

QString PluginStanzaIo::messageText(const QString &to, const QString &body, const QString &subject, const QString &type)
{
    // Concatenated rather than filled in with arg(), so that a value that looks like a
    // placeholder is never replaced again.
    const QString escapedTo = attributeValue(to.toHtmlEscaped());
    const QString escapedType = attributeValue(type.toHtmlEscaped());
    return QLatin1String("<message to='") + escapedTo + QLatin1String("' type='") + escapedType
        + QLatin1String("'><subject>") + subject.toHtmlEscaped() + QLatin1String("</subject><body>")
        + body.toHtmlEscaped() + QLatin1String("</body></message>");
}

void PluginStanzaIo::writeStanza(int account, const QString &xml)
{
    XMPP::Client *client = manager_->clientAt(account);
    if (!client || !client->hasStream())
        return;
    QDomDocument doc;
    if (!doc.setContent(xml, true)) {
        client->send(xml);
        return;
    }
    QDomElement stanza = doc.documentElement();
    QString text = xml;
    if (isWrittenStanza(stanza.tagName())) {
        QString before;
        {
            QTextStream out(&before);
            stanza.save(out, 0);
        }
        // A message a plug-in writes to a contact is encrypted as the chat's own messages
        // are: a game's moves in an encrypted chat must not go out in the clear. One that
        // carries its encryption already is left as it is by the encryptor.
        if (stanza.tagName() == QLatin1String("message")) {
            if (XMPP::EncryptionHandler *encryption = client->encryptionHandler()) {
                encryption->encryptMessageElement(stanza);
                // Held back until the recipient's keys are in; the encryptor sends it then.
                if (stanza.isNull())
                    return;
            }
        }
        if (manager_->filterOutgoingAfter(owner_, account, stanza))
            return;
        // What the later plug-ins changed is what goes out; otherwise the text as written.
        QString after;
        {
            QTextStream out(&after);
            stanza.save(out, 0);
        }
        if (after != before)
            text = after;
    }
    noteOutgoingIq(account, stanza);
    client->send(text);
    // A message an encryption plug-in held back goes out now, under its first id: the
    // chat that sent it shows how.
    if (stanza.tagName() == QLatin1String("message") && stanza.hasAttribute(QStringLiteral("id"))) {
        const QString protocol = XMPP::Task::encryptionProtocol(stanza);
        KivAccount *owner = manager_->accountAt(account);
        if (owner && !protocol.isEmpty())
            owner->conversations()->noteHeldMessageSent(
                XMPP::Jid(stanza.attribute(QStringLiteral("to"))), stanza.attribute(QStringLiteral("id")), protocol);
    }
}

void PluginStanzaIo::writeStanza(int account, const QDomElement &stanza)
{
    QString text;
    QTextStream out(&text);
    stanza.save(out, 0);
    writeStanza(account, text);
}

void PluginStanzaIo::writeMessage(
    int account, const QString &to, const QString &body, const QString &subject, const QString &type)
{
    writeStanza(account, messageText(to, body, subject, type));
}

QString PluginStanzaIo::newStanzaId(int account)
{
    XMPP::Client *client = manager_->clientAt(account);
    return client ? client->newId() : QString();
}

void PluginStanzaIo::noteOutgoingIq(int account, const QDomElement &iq)
{
    const QString type = iq.attribute(QStringLiteral("type"));
    const QString id = iq.attribute(QStringLiteral("id"));
    if (iq.tagName() != QLatin1String("iq") || id.isEmpty()
        || (type != QLatin1String("get") && type != QLatin1String("set")))
        return;
    expireSentIqs();
    const auto key = qMakePair(account, id);
    sentIqOrder_.removeOne(key);
    sentIqOrder_.append(key);
    sentIqs_.insert(key, SentIq { iq.attribute(QStringLiteral("to")), iqNamespace(iq), iqClock_() });
    while (sentIqOrder_.size() > MaxPendingIqs)
        sentIqs_.remove(sentIqOrder_.takeFirst());
}

void PluginStanzaIo::expireSentIqs()
{
    const qint64 now = iqClock_();
    while (!sentIqOrder_.isEmpty()) {
        const auto oldest = sentIqs_.constFind(sentIqOrder_.first());
        if (oldest != sentIqs_.constEnd() && now - oldest->sentAt < PendingIqLifetimeMs)
            break;
        sentIqs_.remove(sentIqOrder_.takeFirst());
    }
}

bool PluginStanzaIo::isExpectedAnswerSender(const XMPP::Jid &from, const QString &askedTo, const XMPP::Jid &ownJid)
{
    if (!askedTo.isEmpty())
        return from.compare(XMPP::Jid(askedTo));
    // A request without an addressee went to the own account's server.
    return from.isEmpty() || from.full() == ownJid.bare() || from.full() == ownJid.domain();
}

void PluginStanzaIo::registerIqHandler(const QRegularExpression &ns, IqNamespaceHandler *handler)
{
    qDebug("add nsx");
    if (!ns.isValid() || !handler)
        return;
    for (auto it = iqPatternHandlers_.constFind(ns.pattern());
         it != iqPatternHandlers_.constEnd() && it.key() == ns.pattern(); ++it) {
        if (it.value().handler == handler) {
            qDebug("pluginmanager: blocked attempt to register the same filter again");
            return;
        }
    }
    // Patterns must match the whole namespace, not a part of it.
    QRegularExpression anchored(QRegularExpression::anchoredPattern(ns.pattern()), ns.patternOptions());
    iqPatternHandlers_.insert(ns.pattern(), PatternHandler { ns, anchored, handler });
}

void PluginStanzaIo::registerIqHandler(const QString &ns, IqNamespaceHandler *handler)
{
    if (!handler)
        return;
    if (iqHandlers_.contains(ns, handler)) {
        qDebug("pluginmanager: blocked attempt to register the same filter again");
        return;
    }
    iqHandlers_.insert(ns, handler);
}

void PluginStanzaIo::unregisterIqHandler(const QRegularExpression &ns, IqNamespaceHandler *handler)
{
    for (auto it = iqPatternHandlers_.find(ns.pattern()); it != iqPatternHandlers_.end() && it.key() == ns.pattern();) {
        if (it.value().handler == handler)
            it = iqPatternHandlers_.erase(it);
        else
            ++it;
    }
}

void PluginStanzaIo::unregisterIqHandler(const QString &ns, IqNamespaceHandler *handler)
{
    iqHandlers_.remove(ns, handler);
}

bool PluginStanzaIo::dispatchIq(int account, const QDomElement &iq)
{
    const QString type = iq.attribute(QStringLiteral("type"));
    bool (IqNamespaceHandler::*call)(int, const QDomElement &) = nullptr;
    if (type == QLatin1String("get"))
        call = &IqNamespaceHandler::onGet;
    else if (type == QLatin1String("set"))
        call = &IqNamespaceHandler::onSet;
    else if (type == QLatin1String("result"))
        call = &IqNamespaceHandler::onResult;
    else if (type == QLatin1String("error"))
        call = &IqNamespaceHandler::onError;
    else
        return false;

    QString ns = iqNamespace(iq);
    if (type == QLatin1String("result") || type == QLatin1String("error")) {
        // Answers go only to the plug-in that asked, and only from whom it asked.
        expireSentIqs();
        const auto key = qMakePair(account, iq.attribute(QStringLiteral("id")));
        const auto sent = sentIqs_.constFind(key);
        if (sent == sentIqs_.constEnd())
            return false;
        XMPP::Client *client = manager_->clientAt(account);
        const bool expected = isExpectedAnswerSender(
            XMPP::Jid(iq.attribute(QStringLiteral("from"))), sent->to, client ? client->jid() : XMPP::Jid());
        if (!expected)
            return false;
        ns = sent->ns;
        sentIqs_.remove(key);
        sentIqOrder_.removeOne(key);
    }

    const QList<IqNamespaceHandler *> exact = iqHandlers_.values(ns);
    for (IqNamespaceHandler *handler : exact) {
        if ((handler->*call)(account, iq))
            return true;
    }
    const QMultiMap<QString, PatternHandler> patterns = iqPatternHandlers_;
    for (const PatternHandler &entry : patterns) {
        if (entry.anchored.match(ns).hasMatch() && (entry.handler->*call)(account, iq))
            return true;
    }
    return false;
}
