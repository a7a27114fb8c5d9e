#pragma once

#include "jid.h"
#include "mucitem.h"

#include <QtCore/QObject>
#include <QtCore/QString>

namespace XMPP {
class Client;
}

// One room's administration, as far as the room window needs it so far, with the room
// roles and affiliations as the user reads them.
class MUCManager : public QObject {
    Q_OBJECT

public:
    // The moderation step a request stands for.
    enum Action {
        NoAction = 0,
        Kick,
        Ban,
        GrantVoice,
        RevokeVoice,
        GrantMember,
        RevokeMember,
        GrantModerator,
        RevokeModerator,
        GrantAdmin,
        RevokeAdmin,
        GrantOwner,
        RevokeOwner
    };

    MUCManager(XMPP::Client *client, const XMPP::Jid &room, QObject *parent = nullptr);

    XMPP::Jid room() const { return room_; }
    // Accepts the default configuration of a room the user just created, which unlocks it.
    void setDefaultConfiguration();

    static QString roleText(XMPP::MUCItem::Role role, bool withArticle);
    static QString affiliationText(XMPP::MUCItem::Affiliation affiliation, bool withArticle);
    // The name of the affiliation's icon ("affiliation/owner", ...).
    static QString affiliationIconName(XMPP::MUCItem::Affiliation affiliation);

signals:
    void action_success(MUCManager::Action action);
    void action_error(MUCManager::Action action, int code, const QString &text);

private:
    XMPP::Client *client_;
    XMPP::Jid room_;
};
