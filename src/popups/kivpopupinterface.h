#pragma once

#include "jid.h"
#include "kivevent.h"

#include <QtGui/QPixmap>

class KivAccount;
class KivIcon;
class QObject;
class UserListItem;

namespace XMPP {
class Resource;
}

// What the popup manager asks of a popup back-end. The manager sets the display time
// from its per-type options before each call.
class KivPopupInterface {
public:
    virtual ~KivPopupInterface() = default;

    void setDuration(int ms) { duration_ = ms; }
    int duration() const { return duration_; }

    // A text popup of a plug-in or another part of the program.
    virtual void popup(KivAccount *account, int type, const XMPP::Jid &jid, const KivIcon *titleIcon,
        const QString &titleText, const QPixmap &avatar, const KivIcon *icon, const QString &text)
        = 0;
    // A popup about a contact's presence or one of its events.
    virtual void popup(KivAccount *account, int type, const XMPP::Jid &jid, const XMPP::Resource &resource,
        const UserListItem *item, const KivEvent::Ptr &event)
        = 0;

private:
    int duration_ = 5000;
};

// A back-end the popup manager can pick by name.
class KivPopupPluginInterface {
public:
    virtual ~KivPopupPluginInterface() = default;
    virtual QString name() const = 0;
    virtual bool isAvailable() const = 0;
    virtual KivPopupInterface *popup(QObject *parent) = 0;
};
