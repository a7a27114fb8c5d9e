#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KivContactList;
class PopupManager;
class QWidget;

// What the join dialog needs of the program that opens it: the accounts to choose from,
// the program-wide dialog list, the recently joined rooms and the passive popups. The
// controller implements it. A dialog may outlive it while its join ends: it is a QObject
// so that the dialogs notice.
class MUCJoinHost : public QObject {
public:
    ~MUCJoinHost() override = default;

    virtual KivContactList *contactList() const = 0;
    // Null when the program shows no popups.
    virtual PopupManager *popupManager() const = 0;
    virtual void trackDialog(QWidget *dialog) = 0;
    virtual void untrackDialog(QWidget *dialog) = 0;
    // Rooms as room@host/nick, most recent first.
    virtual QStringList recentRooms() const = 0;
    virtual void rememberRecentRoom(const QString &jid) = 0;
    virtual void forgetRecentRoom(const QString &jid) = 0;
};
