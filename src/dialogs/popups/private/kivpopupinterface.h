#pragma once

#include "accounteventkinds.h"
#include "jid.h"
#include "kivevent.h"

#include <QtCore/QtPlugin>
#include <QtGui/QPixmap>

class KivAccount;
class KivIcon;
class PopupSettings;
class QObject;
class UserListItem;

namespace XMPP {
class Resource;
}

// One popup of a back-end. The popup manager sets the display time and the settings before each call;
// the popup deletes itself when it is done.
class KivPopupInterface {
public:
    virtual ~KivPopupInterface() = default;

    // A text popup of a plug-in or another part of the program.
    virtual void popup(KivAccount *account, AccountEventKinds::PopupType type, const XMPP::Jid &jid,
        const KivIcon *titleIcon, const QString &titleText, const QPixmap &avatar, const KivIcon *icon,
        const QString &text)
        = 0;
    // A popup about a contact's presence or one of its events.
    virtual void popupForEvent(KivAccount *account, AccountEventKinds::PopupType type, const XMPP::Jid &jid,
        const XMPP::Resource &resource, const UserListItem *item, const KivEvent::Ptr &event)
        = 0;

    // Milliseconds on screen.
    int timeout = 5000;
    // The popup options the popup reads; null for a popup made without a manager.
    const PopupSettings *settings = nullptr;
};

// A popup back-end, found among the program's static plug-ins and picked by name.
class KivPopupPluginInterface {
public:
    virtual ~KivPopupPluginInterface() = default;
    virtual QString name() const = 0;
    virtual bool isAvailable() const = 0;
    // A new popup owned by the parent.
    virtual KivPopupInterface *createPopup(QObject *parent) = 0;
};

Q_DECLARE_INTERFACE(KivPopupPluginInterface, "kivteam.org.KivPopupInterface/0.1")
