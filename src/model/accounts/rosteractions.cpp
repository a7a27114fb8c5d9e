#include "rosteractions.h"

#include "accountroster.h"
#include "accountstate.h"
#include "client.h"
#include "contactupdatesmanager.h"
#include "eventqueue.h"
#include "jt_roster.h"
#include "kivoptions.h"
#include "liveroster.h"
#include "strangerrequests.h"
#include "vcardfactory.h"
#include "vcardrequest.h"

RosterActions::RosterActions(AccountState &state, AccountRoster &roster, StrangerRequests &strangers, KivAccount *owner,
    VCardSession *cardSession, QObject *parent)
    : QObject(parent)
    , state(state)
    , roster(roster)
    , strangers(strangers)
    , owner(owner)
    , cardSession(cardSession)
{
}

void RosterActions::sendRosterSet(const UserListItem &item)
{
    if (!state.isAvailable())
        return;
    auto *task = new XMPP::JT_Roster(state.client->rootTask());
    task->set(item.jid(), item.name(), item.groups());
    task->go(true);
}

void RosterActions::rename(const XMPP::Jid &jid, const QString &name)
{
    UserListItem *item = roster.find(jid);
    if (!item)
        return;
    // A name that only repeats the JID is no name: the contact shows its JID.
    const QString newName = name == jid.full() ? QString() : name;
    if (newName == item->name())
        return;
    item->setName(newName);
    roster.notifyContactUpdate(*item, QString(), false);
    // A room's entry is listed, but the room is no roster contact: its name lives in the
    // bookmark.
    if (item->inList() && !item->isConference())
        sendRosterSet(*item);
}

void RosterActions::renameFromVCard(const XMPP::Jid &jid)
{
    nameFromVCard(jid, false);
}

void RosterActions::nameFromVCard(const XMPP::Jid &jid, bool onlyWhileNameless)
{
    VCardFactory *cards = state.vcardFactory();
    if (!cards)
        return;
    VCardRequest *request = cards->requestVCard(cardSession, jid);
    connect(request, &VCardRequest::finished, this, [this, request, onlyWhileNameless] {
        const XMPP::VCard4 card = request->resultVCard();
        if (!request->succeeded() || card.isNull())
            return;
        // A name given while the card was on its way, here or by another client, is kept.
        if (onlyWhileNameless) {
            const UserListItem *item = roster.find(request->jid());
            if (!item || !item->name().isEmpty())
                return;
        }
        QString name = XMPP::preferredOf(card.nickName()).value.value(0);
        if (name.isEmpty())
            name = XMPP::preferredOf(card.fullName()).value;
        if (!name.isEmpty())
            rename(request->jid(), name);
    });
}

void RosterActions::rosterItemAdded(const XMPP::RosterItem &item)
{
    if (item.isPush() && item.name().isEmpty()
        && KivOptions::instance()
               ->getOption(QStringLiteral("options.contactlist.resolve-nicks-on-contact-add"), true)
               .toBool())
        nameFromVCard(item.jid(), true);
}

// A set goes out even for a contact outside the roster.
void RosterActions::changeGroup(const XMPP::Jid &jid, const QString &group, bool add)
{
    UserListItem *item = roster.find(jid);
    if (!item || item->groups().contains(group) == add)
        return;
    QStringList groups = item->groups();
    if (add)
        groups.append(group);
    else
        groups.removeAll(group);
    item->setGroups(groups);
    roster.notifyContactUpdate(*item, QString(), false);
    sendRosterSet(*item);
}

void RosterActions::renameGroup(const QString &oldName, const QString &newName)
{
    QList<UserListItem *> changed;
    for (UserListItem *item : roster.userList()) {
        if (!item->groups().contains(oldName))
            continue;
        QStringList groups = item->groups();
        groups.removeAll(oldName);
        if (!groups.contains(newName))
            groups.append(newName);
        item->setGroups(groups);
        roster.notifyContactUpdate(*item, QString(), false);
        changed.append(item);
    }
    for (UserListItem *item : std::as_const(changed)) {
        if (item->inList())
            sendRosterSet(*item);
    }
}

void RosterActions::setGroups(const XMPP::Jid &jid, const QStringList &groups)
{
    UserListItem *item = roster.find(jid);
    if (!item)
        return;
    QStringList wanted = groups;
    QStringList current = item->groups();
    wanted.sort(Qt::CaseSensitive);
    current.sort(Qt::CaseSensitive);
    if (wanted == current)
        return;
    item->setGroups(groups);
    roster.notifyContactUpdate(*item, QString(), false);
    sendRosterSet(*item);
}

void RosterActions::add(const XMPP::Jid &jid, const QString &name, const QStringList &groups, bool authReq)
{
    if (state.isAvailable()) {
        auto *task = new XMPP::JT_Roster(state.client->rootTask());
        task->set(jid, name, groups);
        // Success shows in the roster push; a refusal has nothing else to tell it. The
        // request for presence waits for the roster entry, so that a refused contact is
        // not put into the roster by the subscription after all.
        connect(task, &XMPP::Task::finished, this, [this, task, jid, authReq] {
            if (!task->success())
                emit contactAddRefused(jid, task->statusString());
            else if (authReq)
                requestAuthorization(jid);
        });
        task->go(true);
    } else {
        emit contactAddRefused(jid, tr("You must be connected to the server in order to do this."));
    }
}

void RosterActions::addAuth(const XMPP::Jid &jid, const QString &nick)
{
    QString name = nick;
    QStringList groups;
    if (const UserListItem *item = roster.find(jid)) {
        name = item->name();
        groups = item->groups();
    } else if (name.isEmpty()) {
        // A request waiting in the strangers' list has no entry to carry its nick.
        name = strangers.nickOf(jid);
    }
    add(jid, name, groups, true);
    authorize(jid);
}

void RosterActions::authorize(const XMPP::Jid &jid)
{
    answerRequest(jid, true);
}

void RosterActions::deny(const XMPP::Jid &jid)
{
    answerRequest(jid, false);
}

void RosterActions::answerRequest(const XMPP::Jid &jid, bool grant)
{
    if (ContactUpdatesManager *updates = state.contactUpdates()) {
        if (grant)
            updates->contactAuthorized(owner, jid);
        else
            updates->contactDeauthorized(owner, jid);
    }
    if (state.isAvailable())
        state.client->sendSubscription(jid, grant ? QStringLiteral("subscribed") : QStringLiteral("unsubscribed"));
    strangers.answered(jid, grant);
}

void RosterActions::requestAuthorization(const XMPP::Jid &jid)
{
    if (state.isAvailable())
        state.client->sendSubscription(jid, QStringLiteral("subscribe"), roster.selfItem().name());
}

void RosterActions::remove(const XMPP::Jid &jid)
{
    if (ContactUpdatesManager *updates = state.contactUpdates())
        updates->contactRemoved(owner, jid);
    UserListItem *item = roster.find(jid);
    if (!item)
        return;
    state.eventQueue->clear(jid, true);
    if (!item->inList()) {
        // Known only from a message: nothing on the server to remove.
        roster.rosterItemRemoved(*item);
        roster.restartOnlineCount();
        return;
    }
    // The roster push that follows removes the contact here.
    if (state.isAvailable()) {
        auto *task = new XMPP::JT_Roster(state.client->rootTask());
        task->remove(jid);
        task->go(true);
    }
}

bool RosterActions::isExchangeItemApplicable(const XMPP::RosterExchangeItem &item) const
{
    const XMPP::LiveRoster &live = state.client->roster();
    const auto known = live.find(item.jid(), true);
    switch (item.action()) {
    case XMPP::RosterExchangeItem::Add:
        return known == live.end();
    case XMPP::RosterExchangeItem::Delete:
        if (known == live.end())
            return false;
        for (const QString &group : item.groups()) {
            if (!known->groups().contains(group))
                return false;
        }
        return true;
    default:
        return false;
    }
}

void RosterActions::acceptExchange(const XMPP::RosterExchangeItems &items)
{
    for (const XMPP::RosterExchangeItem &item : items) {
        // An applicable addition names a JID not in the roster yet. Deletions and
        // modifications are accepted but not carried out.
        if (item.action() == XMPP::RosterExchangeItem::Add && isExchangeItemApplicable(item))
            add(item.jid(), item.name(), item.groups(), true);
    }
}
