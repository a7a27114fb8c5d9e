#pragma once

#include <QtCore/QList>
#include <QtCore/QVariantHash>
#include <QtCore/QtPlugin>

class QAction;
class QObject;

// Optional plug-in interfaces that add menu items and toolbar buttons. The lists are
// read once per load; each entry holds "tooltip" or "name", "icon", "reciver" (the
// receiving QObject*) and "slot" (a slot signature with its method-kind digit, e.g.
// "1toolButtonPressed()"). Slot order is the contract with separately built plug-ins.

class ToolbarIconAccessor {
public:
    virtual ~ToolbarIconAccessor() { }

    virtual QList<QVariantHash> chatToolbarButtons() = 0;
    virtual QAction *createChatAction(QObject *parent, int account, const QString &contact) = 0;
};

class GCToolbarIconAccessor {
public:
    virtual ~GCToolbarIconAccessor() { }

    virtual QList<QVariantHash> roomToolbarButtons() = 0;
    virtual QAction *createRoomAction(QObject *parent, int account, const QString &contact) = 0;
};

class MenuAccessor {
public:
    virtual ~MenuAccessor() { }

    virtual QList<QVariantHash> accountMenuItems() = 0;
    virtual QList<QVariantHash> contactMenuItems() = 0;
    virtual QAction *createContactAction(QObject *parent, int account, const QString &contact) = 0;
    virtual QAction *createAccountAction(QObject *parent, int account) = 0;
};

Q_DECLARE_INTERFACE(ToolbarIconAccessor, "org.kivteam.ToolbarIconAccessor/0.1")
Q_DECLARE_INTERFACE(GCToolbarIconAccessor, "org.kivteam.GCToolbarIconAccessor/0.1")
Q_DECLARE_INTERFACE(MenuAccessor, "org.kivteam.MenuAccessor/0.1")
