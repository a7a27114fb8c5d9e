#pragma once

#include <QtCore/QObject>

class QWidget;

// What an account asks of an open contact information window. The window, in a library
// above the accounts, implements it (with Q_INTERFACES) and registers with the account
// under the JID it shows.
class ContactInfoWindow {
public:
    // What the window shows; the values are those of the contact information widget.
    enum Type { Own = 0, Contact = 1, Occupant = 2, RoomEdit = 3, RoomView = 4 };

    virtual ~ContactInfoWindow() = default;

    virtual QWidget *widget() = 0;
    // Rebuilds the status page from what the account knows now.
    virtual void updateStatus() = 0;
    virtual void setStatusVisibility(bool visible) = 0;
    // Fetches the card from the network.
    virtual void doRefresh() = 0;
};

Q_DECLARE_INTERFACE(ContactInfoWindow, "im.kivora.ContactInfoWindow/1.0")
