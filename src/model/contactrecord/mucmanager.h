#pragma once

#include "jid.h"
#include "mucitem.h"
#include "xdata.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace XMPP {
class Client;
}

// One room's administration: kicks, bans, role and affiliation changes, the affiliation
// lists, the configuration form and the room's destruction, each one request whose outcome
// comes back as a signal; with the rules of who may do what to whom, and the room roles
// and affiliations as the user reads them.
class MUCManager : public QObject {
    Q_OBJECT

public:
    // The moderation step a request stands for; it chooses the text of a refusal.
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
    Q_ENUM(Action)

    MUCManager(XMPP::Client *client, const XMPP::Jid &room, QObject *parent = nullptr);

    XMPP::Client *client() const { return client_; }
    XMPP::Jid room() const { return room_; }

    void kick(const QString &nick, const QString &reason);
    void ban(const XMPP::Jid &jid, const QString &reason);
    void setRole(
        const QString &nick, XMPP::MUCItem::Role role, const QString &reason = QString(), Action action = NoAction);
    void setAffiliation(const XMPP::Jid &jid, XMPP::MUCItem::Affiliation affiliation, const QString &reason = QString(),
        Action action = NoAction);
    void getItemsByAffiliation(XMPP::MUCItem::Affiliation affiliation);
    void setItems(const QList<XMPP::MUCItem> &items);
    void getConfiguration();
    void setConfiguration(const XMPP::XData &form);
    // Accepts the default configuration of a room the user just created, which unlocks it.
    void setDefaultConfiguration();
    void destroy(const QString &reason, const XMPP::Jid &venue = XMPP::Jid());

    static QString roleText(XMPP::MUCItem::Role role, bool withArticle);
    static QString affiliationText(XMPP::MUCItem::Affiliation affiliation, bool withArticle);
    // The name of the affiliation's icon ("affiliation/owner", ...).
    static QString affiliationIconName(XMPP::MUCItem::Affiliation affiliation);
    // The text of a refusal (405) of the action.
    static QString notAllowedText(Action action);

    // Whether the issuer (the user's own occupant) may do this to the target occupant.
    static bool canKick(const XMPP::MUCItem &issuer, const XMPP::MUCItem &target);
    static bool canBan(const XMPP::MUCItem &issuer, const XMPP::MUCItem &target);
    static bool canSetRole(const XMPP::MUCItem &issuer, const XMPP::MUCItem &target, XMPP::MUCItem::Role role);
    static bool canSetAffiliation(
        const XMPP::MUCItem &issuer, const XMPP::MUCItem &target, XMPP::MUCItem::Affiliation affiliation);

signals:
    void getConfiguration_success(const XMPP::XData &form);
    void getConfiguration_error(int code, const QString &text);
    void setConfiguration_success();
    void setConfiguration_error(int code, const QString &text);
    void destroy_success();
    void destroy_error(int code, const QString &text);
    void setItems_success();
    void setItems_error(int code, const QString &text);
    void getItemsByAffiliation_success(XMPP::MUCItem::Affiliation affiliation, const QList<XMPP::MUCItem> &items);
    void getItemsByAffiliation_error(XMPP::MUCItem::Affiliation affiliation, int code, const QString &text);
    void action_success(MUCManager::Action action);
    void action_error(MUCManager::Action action, int code, const QString &text);

private slots:
    void getConfiguration_finished();
    void setConfiguration_finished();
    void destroy_finished();
    void action_finished();
    void getItemsByAffiliation_finished();
    void setItems_finished();

private:
    XMPP::Client *client_;
    XMPP::Jid room_;
};

Q_DECLARE_METATYPE(MUCManager::Action)
