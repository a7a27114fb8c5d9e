// The host services a plug-in calls for popups, account control, events and injected
// messages, sounds, the chat log and the media provider.

#include "avatarfactory.h"
#include "client.h"
#include "contacticons.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivevent.h"
#include "kivmedia.h"
#include "kivmediaprovider.h"
#include "mediadevicewatcher.h"
#include "message.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "popupmanager.h"
#include "programinfo.h"
#include "scriptablechatlog.h"
#include "soundplayer.h"
#include "stream.h"
#include "textformat.h"
#include "useraccount.h"
#include "userlistitem.h"
#include "xmlhelpers.h"
#include "xmppfeatures.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>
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

// PopupAccessingHost

void PluginHost::showPopup(const QString &text, const QString &title, const QString &icon, int type)
{
    if (PopupManager *popups = manager_->popupManager()) {
        popups->showPopup(
            nullptr, XMPP::Jid(), IconsetFactory::iconPtr(icon), title, QPixmap(), nullptr, text, true, type);
    }
}

void PluginHost::showPopupFor(
    int account, const QString &jid, const QString &text, const QString &title, const QString &icon, int type)
{
    KivAccount *a = validAccount(account);
    if (!a) {
        showPopup(text, title, icon, type);
        return;
    }
    PopupManager *popups = manager_->popupManager();
    if (!popups)
        return;
    const XMPP::Jid contact(jid);
    popups->showPopup(a, contact, IconsetFactory::iconPtr(icon), title, AvatarFactory::getAvatar(contact),
        statusIconForItem(a->firstContactMatching(contact)), text, true, type);
}

int PluginHost::registerPopupKind(const QString &name, int initValue, const QString &path)
{
    PopupManager *popups = manager_->popupManager();
    return popups ? popups->registerKind(name, initValue, path) : -1;
}

int PluginHost::popupTimeout(const QString &name)
{
    PopupManager *popups = manager_->popupManager();
    return popups ? popups->duration(name) : 5;
}

void PluginHost::setPopupTimeout(const QString &name, int value)
{
    if (PopupManager *popups = manager_->popupManager())
        popups->setDuration(name, value);
}

void PluginHost::unregisterPopupKind(const QString &name)
{
    if (PopupManager *popups = manager_->popupManager())
        popups->unregisterKind(name);
}

// KivAccountControllingHost

void PluginHost::changeStatus(int account, const QString &status, const QString &message)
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

void PluginHost::assignContactKey(int account, const QString &keyId)
{
    KivAccount *a = validAccount(account);
    if (!a)
        return;
    UserAccount settings = a->storedSettings();
    settings.pgpSecretKeyId = keyId;
    a->setUserAccount(settings);
}

void PluginHost::forgetContactKey(int account, const QString &jid)
{
    // The key remembered for the contact, the self entry's for the own JID; the account's
    // own signing key is no contact's and stays.
    if (KivAccount *a = validAccount(account))
        a->clearContactKey(XMPP::Jid(jid).bare());
}

bool PluginHost::showSystemHtml(int account, const QString &jid, const QString &html)
{
    KivAccount *a = validAccount(account);
    return a && a->showSystemLine(XMPP::Jid(jid), html);
}

bool PluginHost::showSystemText(int account, const QString &jid, const QString &text)
{
    // The chat views' own conversion of a plain system line.
    return showSystemHtml(account, jid, TextFormat::plainToRich(text));
}

void PluginHost::watchBeforeLogin(QObject *context, std::function<void(int)> callback)
{
    if (context && callback)
        connect(manager_, &PluginManager::accountBeforeLogin, context, callback);
}

void PluginHost::watchLogout(QObject *context, std::function<void(int)> callback)
{
    if (context && callback)
        connect(manager_, &PluginManager::accountLoggedOut, context, callback);
}

void PluginHost::overrideClientVersion(int account, const QVariantMap &info)
{
    KivAccount *a = validAccount(account);
    if (!a)
        return;
    // The map replaces the earlier overrides: a key it lacks goes back to the program's own.
    for (const char *key : { "os-name", "client-name", "client-version", "caps-node" })
        a->setClientIdentityOverride(QLatin1String(key), info.value(QLatin1String(key)));
    a->refreshClientIdentity();
}

// EventCreatingHost

QByteArray PluginHost::methodName(const char *slot)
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

void PluginHost::raiseEvent(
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

void PluginHost::raiseMessageEvent(int account, const QDomElement &message)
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
    // The account's own checks of a received message apply to it as well.
    a->acceptIncomingMessage(parsed);
}

// SoundAccessingHost

void PluginHost::playSoundFile(const QString &file)
{
    ::playSoundFile(file);
}

// WebkitAccessingHost

int PluginHost::chatViewKind()
{
    return ProgramInfo::isWebEngineBuild() ? 2 : 0;
}

QString PluginHost::addChatViewScriptFilter(const QString &js, int priority)
{
    const QString id = manager_->addChatViewScriptFilter(js, priority);
    scriptFilterIds_.append(id);
    return id;
}

void PluginHost::removeChatViewScriptFilter(const QString &id)
{
    scriptFilterIds_.removeAll(id);
    manager_->removeChatViewScriptFilter(id);
}

void PluginHost::runChatViewScript(QWidget *log, const QString &js)
{
    // The plain build's view has no page to run anything in.
    if (!log || !ProgramInfo::isWebEngineBuild())
        return;
    ScriptableChatLog *view = qobject_cast<ScriptableChatLog *>(log);
    if (!view) {
        const QList<QWidget *> named = log->findChildren<QWidget *>(QStringLiteral("log"));
        for (QWidget *candidate : named) {
            view = qobject_cast<ScriptableChatLog *>(candidate);
            if (view)
                break;
        }
    }
    if (view)
        view->queueScript(js);
}

// KivMediaHost

void PluginHost::installMediaProvider(QObject *provider)
{
    auto *mediaProvider = qobject_cast<KivMedia::MediaProvider *>(provider);
    if (provider && !mediaProvider)
        qWarning("%s is no media provider", provider->metaObject()->className());
    KivMedia::setProvider(mediaProvider);
    MediaDeviceWatcher::instance()->restartFeatures();
}

void PluginHost::selectMediaDevices(const QString &first, const QString &second, const QString &third)
{
    MediaDeviceWatcher::instance()->setDevices(first, second, third);
}
