// The host services a plug-in calls for popups, sounds and the media provider.

#include "avatarfactory.h"
#include "contacticons.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivmedia.h"
#include "kivmediaprovider.h"
#include "mediadevicewatcher.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "popupmanager.h"
#include "soundplayer.h"
#include "userlistitem.h"
#include "xmppfeatures.h"

#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>
#include <QtXml/QDomElement>

// PopupAccessingHost

void PluginHost::showPopup(const QString &text, const QString &title, const QString &icon, int type)
{
    // This popup belongs to no account or contact, so it has an empty JID and no avatar. Without a
    // popup manager the request is dropped.
    if (PopupManager *popups = manager_->popupManager()) {
        popups->showPopup(nullptr, XMPP::Jid(), IconsetFactory::iconPtr(icon), title, QPixmap(), nullptr, text, true,
            static_cast<PopupManager::PopupType>(type));
    }
}

// Shows the popup with the contact's avatar and status icon. An id without an account falls back
// to the plain popup, so the text still appears.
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
        statusIconForItem(a->firstContactMatching(contact)), text, true, static_cast<PopupManager::PopupType>(type));
}

// Gives the number of the new kind, or -1 when there is no popup manager to register it with.
int PluginHost::registerPopupKind(const QString &name, int initValue, const QString &path)
{
    PopupManager *popups = manager_->popupManager();
    return popups ? int(popups->registerKind(name, initValue, path)) : -1;
}

// Without a popup manager the answer is a fixed 5, so the plug-in still gets a usable duration.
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

// SoundAccessingHost

void PluginHost::playSoundFile(const QString &file)
{
    ::playSoundFile(file);
}

// KivMediaHost

void PluginHost::installMediaProvider(QObject *provider)
{
    // The cast gives null for a null provider and for an object of another kind alike. Both clear
    // the current provider, but only the second is worth a warning.
    auto *mediaProvider = qobject_cast<KivMedia::MediaProvider *>(provider);
    if (provider && !mediaProvider)
        qWarning("%s is no media provider", provider->metaObject()->className());
    // The provider is set before the features restart, so that the restart meets the new one.
    KivMedia::setProvider(mediaProvider);
    MediaDeviceWatcher::instance()->restartFeatures();
}

void PluginHost::selectMediaDevices(const QString &first, const QString &second, const QString &third)
{
    MediaDeviceWatcher::instance()->setDevices(first, second, third);
}
