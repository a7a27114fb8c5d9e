#pragma once

#include "groupchatjoinwindow.h"
#include "jid.h"
#include "vcard4.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

// What the windows an account asks the program for start with.

// The chat the user asked for with a contact; the program picks the window's resource.
struct ContactChatRequest {
    XMPP::Jid jid;
    // The contact has resources online, the best of them (by priority) first.
    bool online = false;
    QString bestResource;
    // Replaces what the editor holds when not empty.
    QString text;
};

// A new message window.
struct MessageDraft {
    // Rich text for the editor; empty leaves it empty.
    QString html;
    QString subject;
    QString thread;
    // The window asks for a URL to attach as soon as it is shown.
    bool askForUrl = false;
};

// The add-contact dialog.
struct AddContactDialogRequest {
    XMPP::Jid jid;
    QString nick;
    QString group;
    QStringList groups;
    // Used when jid is empty: the roster's transports and their display names.
    QStringList transports;
    QStringList transportNames;
};

// The dialog that joins a room.
struct JoinWindowRequest {
    // Without presets the dialog starts as the user left it last (the join menu's).
    bool preset = false;
    // A bare room JID.
    XMPP::Jid room;
    QString nick;
    QString password;
    // Shown at once; a hidden dialog of an automatic join still joins.
    bool show = true;
    // Joins at once, for that reason.
    bool join = false;
    GroupChatJoinWindow::JoinReason reason = GroupChatJoinWindow::UserJoin;
};

// The contact information window of a JID that has none open.
struct ContactInfoRequest {
    XMPP::Jid jid;
    // What the window shows, as ContactInfoWindow::Type.
    int type = 0;
    // The card known so far; null when none is.
    XMPP::VCard4 card;
    bool showStatusInfo = true;
    // Nothing cached: the window fetches the card at once.
    bool fetch = false;
};
