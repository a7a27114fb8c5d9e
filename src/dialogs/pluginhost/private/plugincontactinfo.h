/*
 * Declares the object that answers a plug-in's questions about contacts and rooms and takes the
 * activity, mood and tune to show for a contact. It serves two host interfaces at once, and naming
 * both in Q_INTERFACES lets qobject_cast find either one on the same object. Calls name the
 * account by number and the contact or room by a JID string.
 */
#pragma once

#include "interfaces/servicehosts.h"

#include <QtCore/QObject>

class KivAccount;
class PluginManager;

// What a plug-in may ask of an account's contacts and rooms, and the state it may show
// for a contact in this client only.
class PluginContactInfo : public QObject, public ContactInfoAccessingHost, public ContactStateAccessingHost {
    Q_OBJECT
    Q_INTERFACES(ContactInfoAccessingHost ContactStateAccessingHost)

public:
    // Takes no QObject parent, so whoever creates the object also has to see to its deletion.
    explicit PluginContactInfo(PluginManager *manager);

    // ContactStateAccessingHost
    bool publishActivity(int account, const QString &jid, QDomElement activity) override;
    // A QDomElement passed by value still shares its node with the caller's, so edits made through
    // it show there too.
    bool publishMood(int account, const QString &jid, QDomElement mood) override;
    bool publishTune(int account, const QString &jid, const QString &tune) override;

    // ContactInfoAccessingHost
    bool isOwnContact(int account, const QString &jid) override;
    bool isTransport(int account, const QString &jid) override;
    bool isInRoster(int account, const QString &jid) override;
    bool isRoomOccupant(int account, const QString &jid) override;
    bool isRoom(int account, const QString &jid) override;
    QString contactName(int account, const QString &jid) override;
    QString contactStatus(int account, const QString &jid) override;
    QString contactStatusText(int account, const QString &jid) override;
    QStringList contactResources(int account, const QString &jid) override;
    QString occupantJid(int account, const QString &jid) override;
    QString ownRoomNick(int account, const QString &jid) override;
    QStringList roomNicks(int account, const QString &jid) override;
    bool contactSupports(int account, const QString &jid, const QStringList &features) override;

private:
    KivAccount *validAccount(int account) const;

    // Not owned: no destructor here releases it, so the manager must outlive this object.
    PluginManager *manager_;
};
