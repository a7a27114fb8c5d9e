#pragma once

#include "contactlistitemmenu.h"

class KivContact;

// The context menu of one contact: a roster contact, a transport, a stranger, a room
// occupant or a joined room. Which entries exist follows the kind of contact at
// construction; whether they are shown, usable or checked follows the contact.
class KivContactMenu : public ContactListItemMenu {
    Q_OBJECT

public:
    // The plug-ins, when given, add their entries to its Advanced submenu.
    KivContactMenu(KivContact *contact, ContactListModel *model, PluginManager *plugins = nullptr);
    ~KivContactMenu() override;

    QList<QAction *> availableActions() const override;

signals:
    void removeSelection();

public:
    class Private;

private:
    Private *d;
};
