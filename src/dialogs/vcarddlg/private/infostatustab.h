#pragma once

#include "jid.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class ContactResource;
class KivAccount;
class KivTextView;
class LastActivityTask;
class UserListItem;

namespace XMPP {
class JT_ClientVersion;
class JT_EntityTime;
class Resource;
class Status;
} // namespace XMPP

// The Status tab of the information widget: what is known about the address now (its
// resources with their client software and time zone, its last activity), or for the own
// server the contact addresses it advertises. While it lives it asks every resource that
// comes online for its software and time, and follows an occupant's presence.
class InfoStatusTab : public QObject {
    Q_OBJECT

public:
    InfoStatusTab(KivAccount *account, const XMPP::Jid &jid, KivTextView *view, QObject *parent);
    ~InfoStatusTab() override;

    // Shows the text and asks about what is online (or when it was last).
    void start();
    void updateStatus();

    // The advertised contact addresses under their labels, in field-name order; fields
    // of other names, and fields without an address, are left out.
    static QString serverAddressesText(const QMap<QString, QStringList> &fields);

private:
    void contactAvailable(const XMPP::Jid &jid, const XMPP::Resource &resource);
    void contactUnavailable(const XMPP::Jid &jid, const XMPP::Resource &resource);
    void contactUpdated(const XMPP::Jid &jid);
    void onOccupantPresence(const XMPP::Jid &jid, const XMPP::Status &status);
    void requestResourceInfo(const XMPP::Jid &jid);
    void requestLastActivity();
    QList<UserListItem *> relevantItems(const XMPP::Jid &jid) const;
    void clientVersionFinished(const XMPP::JT_ClientVersion *task);
    void entityTimeFinished(const XMPP::JT_EntityTime *task);
    void requestLastActivityFinished(const LastActivityTask *task);
    // Applies what a finished query learnt about the resource it asked, wherever it shows.
    void updateResource(const XMPP::Jid &resourceJid, const std::function<void(ContactResource &)> &change);
    void itemChanged(UserListItem *item);

    QPointer<KivAccount> account;
    XMPP::Jid jid;
    KivTextView *view;
    QStringList infoRequested;
    std::unique_ptr<UserListItem> occupantItem;
};
