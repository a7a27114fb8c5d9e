#pragma once

#include "accountdialogregistry.h"
#include "kivaccount.h"
#include "tune.h"

#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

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

    bool pepAvailable = false;
    Tune lastPublishedTune;
    QMap<QString, QVariant> identityOverrides;

    // Incoming messages in arrival order while the head's decryption runs.
    QList<XMPP::Message> decryptionQueue;
    bool decryptionRunning = false;
    // Presence keys the user declined to bind, as "bare JID/key id".
    QSet<QString> declinedPresenceKeys;
};
