// What a plug-in may do with an account: its status and keys, lines in its chats, watching
// its logins, the client identity it gives, and events and messages it raises in it.

#include "pluginaccountcontrol.h"

#include "accountidentity.h"
#include "client.h"
#include "conversations.h"
#include "kivaccount.h"
#include "kivevent.h"
#include "message.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "stream.h"
#include "task.h"
#include "textformat.h"
#include "useraccount.h"
#include "xmlhelpers.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtXml/QDomElement>

namespace {

// Calls the receiver's method of that name with what it takes of (account id, JID).
void callEventReceiver(QObject *target, const QByteArray &name, int account, const QString &jid)
{
    const QMetaObject *meta = target->metaObject();
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != name)
            continue;
        const int count = method.parameterCount();
        if (count == 2 && method.parameterType(0) == QMetaType::Int && method.parameterType(1) == QMetaType::QString) {
            method.invoke(target, Qt::DirectConnection, Q_ARG(int, account), Q_ARG(QString, jid));
            return;
        }
        if (count == 1 && method.parameterType(0) == QMetaType::Int) {
            method.invoke(target, Qt::DirectConnection, Q_ARG(int, account));
            return;
        }
        if (count == 1 && method.parameterType(0) == QMetaType::QString) {
            method.invoke(target, Qt::DirectConnection, Q_ARG(QString, jid));
            return;
        }
        if (count == 0) {
            method.invoke(target, Qt::DirectConnection);
            return;
        }
    }
    qWarning("%s has no method %s for a plug-in event", meta->className(), name.constData());
}

} // namespace

PluginAccountControl::PluginAccountControl(PluginManager *manager, const PluginHost *owner)
    : manager_(manager)
    , owner_(owner)
{
}

KivAccount *PluginAccountControl::validAccount(int account) const
{
    return manager_->accountAt(account);
}

void PluginAccountControl::changeStatus(int account, const QString &status, const QString &message)
{
    KivAccount *a = validAccount(account);
    if (!a)
        return;
    XMPP::Status presence(XMPP::Status::Online, message);
    // Every type name means its state, "offline" and "invisible" included; an unknown
    // name is an available presence.
    if (status == QLatin1String("offline")) {
        presence.setType(XMPP::Status::Offline);
    } else if (status == QLatin1String("invisible")) {
        presence.setType(XMPP::Status::Invisible);
    } else if (status == QLatin1String("away") || status == QLatin1String("xa") || status == QLatin1String("dnd")
        || status == QLatin1String("chat")) {
        presence = XMPP::Status(status, message, 0, true);
    }
    // The account's own priority, and the status stays as the user's choice.
    a->setStatus(presence, false, true);
}

void PluginAccountControl::assignContactKey(int account, const QString &keyId)
{
    KivAccount *a = validAccount(account);
    if (!a)
        return;
    UserAccount settings = a->storedSettings();
    settings.pgpSecretKeyId = keyId;
    a->setUserAccount(settings);
}

void PluginAccountControl::forgetContactKey(int account, const QString &jid)
{
    // The key remembered for the contact, the self entry's for the own JID; the account's
    // own signing key is no contact's and stays.
    if (KivAccount *a = validAccount(account))
        a->clearContactKey(XMPP::Jid(jid).bare());
}

bool PluginAccountControl::showSystemHtml(int account, const QString &jid, const QString &html)
{
    KivAccount *a = validAccount(account);
    return a && a->showSystemLine(XMPP::Jid(jid), html);
}

bool PluginAccountControl::showSystemText(int account, const QString &jid, const QString &text)
{
    // The chat views' own conversion of a plain system line.
    return showSystemHtml(account, jid, TextFormat::plainToRich(text));
}

void PluginAccountControl::watchBeforeLogin(QObject *context, std::function<void(int)> callback)
{
    if (context && callback)
        connect(manager_, &PluginManager::accountBeforeLogin, context, callback);
}

void PluginAccountControl::watchLogout(QObject *context, std::function<void(int)> callback)
{
    if (context && callback)
        connect(manager_, &PluginManager::accountLoggedOut, context, callback);
}

void PluginAccountControl::watchChatOpenedByUser(QObject *context, std::function<void(int, const QString &)> callback)
{
    if (context && callback)
        connect(manager_, &PluginManager::chatOpenedByUser, context, callback);
}

void PluginAccountControl::messageHeld(int account, const QString &to, const QString &id)
{
    if (KivAccount *a = validAccount(account))
        a->conversations()->noteHeldForEncryption(XMPP::Jid(to), id);
}

void PluginAccountControl::heldMessageDropped(int account, const QString &to, const QString &id)
{
    if (KivAccount *a = validAccount(account))
        a->conversations()->noteHeldMessageDropped(XMPP::Jid(to), id);
}

void PluginAccountControl::overrideClientVersion(int account, const QVariantMap &info)
{
    KivAccount *a = validAccount(account);
    if (!a)
        return;
    // The map replaces the earlier overrides: a key it lacks goes back to the program's own.
    for (const char *key : { "os-name", "client-name", "client-version", "caps-node" })
        a->identity()->setOverride(QLatin1String(key), info.value(QLatin1String(key)));
    a->refreshClientIdentity();
}

QByteArray PluginAccountControl::methodName(const char *slot)
{
    QByteArray name(slot ? slot : "");
    // The slot macro's form starts with its method-kind digit.
    if (!name.isEmpty() && name.at(0) >= '0' && name.at(0) <= '2')
        name.remove(0, 1);
    const int paren = name.indexOf('(');
    if (paren >= 0)
        name.truncate(paren);
    return name.trimmed();
}

void PluginAccountControl::raiseEvent(
    int account, const QString &jid, const QString &description, QObject *receiver, const char *slot)
{
    KivAccount *a = validAccount(account);
    if (!a)
        return;
    auto event = QSharedPointer<PluginEvent>::create(account, jid, description, a);
    const QPointer<QObject> target(receiver);
    const QByteArray name = methodName(slot);
    QObject::connect(event.data(), &PluginEvent::activated, this, [target, name](const QString &from, int id) {
        if (!target) {
            qWarning("The receiver of a plug-in event is gone");
            return;
        }
        callEventReceiver(target, name, id, from);
    });
    a->routeEvent(event, KivAccount::ActivateIncoming);
}

void PluginAccountControl::raiseMessageEvent(int account, const QDomElement &message)
{
    KivAccount *a = validAccount(account);
    XMPP::Client *client = a ? a->client() : nullptr;
    XMPP::Stream *stream = client ? client->stream() : nullptr;
    if (!stream)
        return;
    const XMPP::Stanza stanza = stream->createStanza(XMPP::withClientNamespace(message));
    XMPP::Message parsed;
    if (stanza.isNull() || stanza.kind() != XMPP::Stanza::Message
        || !parsed.fromStanza(stanza, client->manualTimeZoneOffset(), client->timeZoneOffset()))
        return;
    // What an encryption plug-in hands over it decrypted itself (a file fetched for an
    // encrypted message): it came encrypted, as the element says. Another plug-in's word,
    // or the element alone, which a sender can fill with anything, does not count.
    const QObject *plugin = owner_ ? owner_->instance() : nullptr;
    const QString protocol = XMPP::Task::encryptionProtocol(message);
    if (plugin && qobject_cast<const EncryptionSupport *>(plugin) && !protocol.isEmpty()) {
        parsed.setWasEncrypted(true);
        parsed.setEncryptionProtocol(protocol);
    }
    // The account's own checks of a received message apply to it as well.
    a->acceptIncomingMessage(parsed);
}
