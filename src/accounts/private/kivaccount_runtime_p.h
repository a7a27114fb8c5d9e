#pragma once

#include "accountdialogregistry.h"
#include "kivaccount.h"
#include "message.h"
#include "tune.h"

#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

// The account's open windows, rooms and personal-event state, kept apart from the
// connection state of KivAccount::Private.
class KivAccount::Runtime {
public:
    struct OccupantRecord {
        XMPP::Jid jid;
        XMPP::Status status;
    };

    AccountDialogRegistry dialogs;
    // Bare room JIDs this account is in or is joining; exact comparison.
    QStringList joinedRooms;
    QList<OccupantRecord> occupants;

    // Incoming messages in arrival order whose head is being decrypted or about to be.
    QList<XMPP::Message> decryptionQueue;
    LegacyDecryptor *legacyDecryptor = nullptr;
    bool decrypting = false;

    bool pepAvailable = false;
    Tune lastPublishedTune;
    QMap<QString, QVariant> identityOverrides;

    // A chat window that follows its contact's resource by itself takes messages from
    // any resource.
    static bool followsContactResource(const QWidget *window) { return window->property("autoSelectContact").toBool(); }
    // Presence keys the user declined to bind, as "bare JID/key id".
    QSet<QString> declinedPresenceKeys;
};
