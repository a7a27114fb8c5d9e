/*
 * Turns each administration call into a request task and its outcome into a signal. A call creates
 * the task under the session's root task, fills it in, connects finished() to the matching slot
 * and then starts it; the slot finds the task again through sender(), so no request is stored here
 * and several can run at once. The static permission checks compare two occupants and are not
 * consulted by the request methods, so a caller that wants them has to ask first.
 */
#include "mucmanager.h"

#include "client.h"
#include "mucmanagertasks.h"

using XMPP::MUCItem;

// Keeps the bare address, so an occupant's JID, with the nick as its resource, still directs the
// requests to the room itself.
MUCManager::MUCManager(XMPP::Client *client, const XMPP::Jid &room, QObject *parent)
    : QObject(parent)
    , client_(client)
    , room_(room.bare())
{
    // Lets queued connections copy an Action argument, which they look up by this type name.
    qRegisterMetaType<MUCManager::Action>("MUCManager::Action");
}

namespace {

// A new request under the session's root task; null while there is no session.
template<typename T, typename... Args> T *newTask(XMPP::Client *client, Args &&...args)
{
    // A caller that gets null returns at once, and no success or error signal follows.
    if (!client || !client->rootTask())
        return nullptr;
    // The root task goes in last, so a task class used here must take its parent as the last
    // constructor argument.
    return new T(std::forward<Args>(args)..., client->rootTask());
}

} // namespace

void MUCManager::kick(const QString &nick, const QString &reason)
{
    // A kick is the loss of the role; the affiliation is left alone.
    setRole(nick, MUCItem::NoRole, reason, Kick);
}

void MUCManager::ban(const XMPP::Jid &jid, const QString &reason)
{
    setAffiliation(jid, MUCItem::Outcast, reason, Ban);
}

// Addresses the occupant by nick, as a role belongs to a presence in the room. The affiliation
// goes in as unknown, so the item speaks of the role alone; the action stays with the task until
// action_finished() reads it.
void MUCManager::setRole(const QString &nick, MUCItem::Role role, const QString &reason, Action action)
{
    auto *task = newTask<MUCItemsTask>(client_, room_);
    if (!task)
        return;
    MUCItem item(role, MUCItem::UnknownAffiliation);
    item.setNick(nick);
    item.setReason(reason);
    task->set({ item }, action);
    // Connected before go(), so that an early finish is not missed.
    connect(task, &XMPP::Task::finished, this, &MUCManager::action_finished);
    task->go(true);
}

void MUCManager::setAffiliation(
    const XMPP::Jid &jid, MUCItem::Affiliation affiliation, const QString &reason, Action action)
{
    auto *task = newTask<MUCItemsTask>(client_, room_);
    if (!task)
        return;
    MUCItem item(MUCItem::UnknownRole, affiliation);
    // An affiliation belongs to the account, not to one of its resources, so the resource is cut
    // off.
    item.setJid(XMPP::Jid(jid.bare()));
    item.setReason(reason);
    task->set({ item }, action);
    connect(task, &XMPP::Task::finished, this, &MUCManager::action_finished);
    task->go(true);
}

void MUCManager::getItemsByAffiliation(MUCItem::Affiliation affiliation)
{
    auto *task = newTask<MUCItemsTask>(client_, room_);
    if (!task)
        return;
    // The task remembers the affiliation asked for, so the answers to several lists in flight can
    // be told apart in the signals.
    task->get(affiliation);
    connect(task, &XMPP::Task::finished, this, &MUCManager::getItemsByAffiliation_finished);
    task->go(true);
}

// Sends the items in one request, so the batch has a single outcome; it comes through
// setItems_success() or setItems_error(), not through the action signals.
void MUCManager::setItems(const QList<MUCItem> &items)
{
    auto *task = newTask<MUCItemsTask>(client_, room_);
    if (!task)
        return;
    task->set(items, NoAction);
    connect(task, &XMPP::Task::finished, this, &MUCManager::setItems_finished);
    task->go(true);
}

void MUCManager::getConfiguration()
{
    auto *task = newTask<MUCConfigurationTask>(client_, room_);
    if (!task)
        return;
    task->get();
    connect(task, &XMPP::Task::finished, this, &MUCManager::getConfiguration_finished);
    task->go(true);
}

void MUCManager::setConfiguration(const XMPP::XData &form)
{
    auto *task = newTask<MUCConfigurationTask>(client_, room_);
    if (!task)
        return;
    task->set(form);
    connect(task, &XMPP::Task::finished, this, &MUCManager::setConfiguration_finished);
    task->go(true);
}

void MUCManager::setDefaultConfiguration()
{
    // The task marks this empty form as submitted, and a submitted form without fields accepts the
    // defaults.
    setConfiguration(XMPP::XData());
}

// The task's constructor builds the whole request, so there is no get() or set() step before go().
void MUCManager::destroy(const QString &reason, const XMPP::Jid &venue)
{
    auto *task = newTask<MUCDestroyTask>(client_, room_, reason, venue);
    if (!task)
        return;
    connect(task, &XMPP::Task::finished, this, &MUCManager::destroy_finished);
    task->go(true);
}

void MUCManager::getConfiguration_finished()
{
    // The concrete type is needed for data(). A call that does not come from such a task's signal
    // gives null and is ignored.
    auto *task = dynamic_cast<MUCConfigurationTask *>(sender());
    if (!task)
        return;
    if (task->success())
        emit getConfiguration_success(task->data());
    else
        emit getConfiguration_error(task->statusCode(), task->statusString());
}

void MUCManager::setConfiguration_finished()
{
    // Nothing beyond the outcome is read here, so the base class is enough.
    auto *task = dynamic_cast<XMPP::Task *>(sender());
    if (!task)
        return;
    if (task->success())
        emit setConfiguration_success();
    else
        emit setConfiguration_error(task->statusCode(), task->statusString());
}

void MUCManager::destroy_finished()
{
    auto *task = dynamic_cast<XMPP::Task *>(sender());
    if (!task)
        return;
    if (task->success())
        emit destroy_success();
    else
        emit destroy_error(task->statusCode(), task->statusString());
}

void MUCManager::setItems_finished()
{
    auto *task = dynamic_cast<XMPP::Task *>(sender());
    if (!task)
        return;
    if (task->success())
        emit setItems_success();
    else
        emit setItems_error(task->statusCode(), task->statusString());
}

void MUCManager::getItemsByAffiliation_finished()
{
    auto *task = dynamic_cast<MUCItemsTask *>(sender());
    if (!task)
        return;
    if (task->success())
        emit getItemsByAffiliation_success(task->affiliation(), task->items());
    else
        emit getItemsByAffiliation_error(task->affiliation(), task->statusCode(), task->statusString());
}

void MUCManager::action_finished()
{
    auto *task = dynamic_cast<MUCItemsTask *>(sender());
    if (!task)
        return;
    if (task->success()) {
        emit action_success(task->action());
        return;
    }
    // A Kick that fails with 405 reads "You are not allowed to kick this user."; with another code
    // the text is the general prefix plus the task's status string.
    const QString text = task->statusCode() == 405 ? notAllowedText(task->action())
                                                   : tr("Failed to perform operation: ") + task->statusString();
    emit action_error(task->action(), task->statusCode(), text);
}

QString MUCManager::notAllowedText(Action action)
{
    switch (action) {
    case Kick:
        return tr("You are not allowed to kick this user.");
    case Ban:
        return tr("You are not allowed to ban this user.");
    case GrantVoice:
        return tr("You are not allowed to grant voice to this user.");
    case RevokeVoice:
        return tr("You are not allowed to revoke voice from this user.");
    case GrantMember:
        return tr("You are not allowed to grant membership to this user.");
    case RevokeMember:
        return tr("You are not allowed to revoke membership from this user.");
    case GrantModerator:
        return tr("You are not allowed to grant moderator privileges to this user.");
    case RevokeModerator:
        return tr("You are not allowed to revoke moderator privileges from this user.");
    case GrantAdmin:
        return tr("You are not allowed to grant administrative privileges to this user.");
    case RevokeAdmin:
        return tr("You are not allowed to revoke administrative privileges from this user.");
    case GrantOwner:
        return tr("You are not allowed to grant ownership privileges to this user.");
    case RevokeOwner:
        return tr("You are not allowed to revoke ownership privileges from this user.");
    // NoAction ends here, which is what setRole() and setAffiliation() pass on unless told
    // otherwise.
    default:
        return tr("You are not allowed to perform this operation.");
    }
}

// The comparison relies on the affiliation values rising with rank. Equals may kick each other: a
// moderator who is an admin can kick an admin, but one who is a member cannot.
bool MUCManager::canKick(const MUCItem &issuer, const MUCItem &target)
{
    return issuer.role() == MUCItem::Moderator && issuer.affiliation() >= target.affiliation();
}

bool MUCManager::canBan(const MUCItem &issuer, const MUCItem &target)
{
    // The ban names its target by JID, so an occupant whose real JID is unknown cannot be banned.
    return issuer.affiliation() >= MUCItem::Admin && issuer.affiliation() >= target.affiliation()
        && !target.jid().isEmpty();
}

bool MUCManager::canSetRole(const MUCItem &issuer, const MUCItem &target, MUCItem::Role role)
{
    // Nothing would change, so the ranks are not looked at.
    if (target.role() == role)
        return true;
    switch (role) {
    case MUCItem::Visitor:
        // Taking the moderator role away needs an admin or owner as issuer and a target below
        // admin.
        if (target.role() == MUCItem::Moderator)
            return issuer.affiliation() >= MUCItem::Admin && target.affiliation() < MUCItem::Admin;
        // This revokes a participant's voice: a moderator without affiliation cannot silence a
        // member, and an owner keeps the voice whoever asks.
        return issuer.role() == MUCItem::Moderator && issuer.affiliation() >= target.affiliation()
            && target.affiliation() < MUCItem::Owner && target.role() >= MUCItem::Participant;
    case MUCItem::Participant:
        // An equal role has returned above, so this branch is left with moderators stepping down
        // to participant. Granting voice, below it, needs the moderator role and does not look at
        // affiliations.
        if (target.role() >= MUCItem::Participant)
            return issuer.affiliation() >= MUCItem::Admin && target.affiliation() < MUCItem::Admin
                && target.role() >= MUCItem::Moderator;
        return issuer.role() == MUCItem::Moderator && target.role() < MUCItem::Participant;
    case MUCItem::Moderator:
        return issuer.affiliation() >= MUCItem::Admin && target.role() < MUCItem::Moderator;
    // Removing the role altogether also ends here; canKick() judges that step.
    default:
        return false;
    }
}

bool MUCManager::canSetAffiliation(const MUCItem &issuer, const MUCItem &target, MUCItem::Affiliation affiliation)
{
    if (target.affiliation() == affiliation)
        return true;
    if (!target.jid().isValid())
        return false;
    // The request has nothing but the JID to address the target by, so the changes below all need
    // one.
    const bool known = !target.jid().isEmpty();
    // Only an owner takes an admin's rank away, and no one an owner's.
    const bool ownerOverAdmin
        = issuer.affiliation() == MUCItem::Owner && target.affiliation() == MUCItem::Admin && known;
    switch (affiliation) {
    case MUCItem::Outcast:
        return issuer.affiliation() >= MUCItem::Admin && issuer.affiliation() >= target.affiliation() && known;
    case MUCItem::NoAffiliation:
        // An owner as target makes ownerOverAdmin false, so the answer is no. Below admin, the
        // range from Member up holds members alone.
        if (target.affiliation() >= MUCItem::Admin)
            return ownerOverAdmin;
        return issuer.affiliation() >= MUCItem::Admin && target.affiliation() >= MUCItem::Member && known;
    case MUCItem::Member:
        if (target.affiliation() >= MUCItem::Admin)
            return ownerOverAdmin;
        // An admin may raise an unaffiliated occupant to member; for a target who is already an
        // admin, the check above asks for an owner.
        return issuer.affiliation() >= MUCItem::Admin && target.affiliation() < MUCItem::Member && known;
    case MUCItem::Admin:
        if (target.affiliation() == MUCItem::Owner)
            return issuer.affiliation() == MUCItem::Owner && known;
        return issuer.affiliation() == MUCItem::Owner && target.affiliation() < MUCItem::Admin && known;
    case MUCItem::Owner:
        // Ownership is given by owners alone: an admin as issuer gets false here, even for a
        // member.
        return issuer.affiliation() == MUCItem::Owner && target.affiliation() < MUCItem::Owner && known;
    default:
        return false;
    }
}

// Article and noun are translated as one phrase, so a translation can inflect or drop the article.
// A role outside these three gives an empty string.
QString MUCManager::roleText(MUCItem::Role role, bool withArticle)
{
    switch (role) {
    case MUCItem::Moderator:
        return withArticle ? QObject::tr("a moderator") : QObject::tr("moderator");
    case MUCItem::Participant:
        return withArticle ? QObject::tr("a participant") : QObject::tr("participant");
    case MUCItem::Visitor:
        return withArticle ? QObject::tr("a visitor") : QObject::tr("visitor");
    default:
        return QString();
    }
}

QString MUCManager::affiliationText(MUCItem::Affiliation affiliation, bool withArticle)
{
    switch (affiliation) {
    case MUCItem::Owner:
        return withArticle ? QObject::tr("an owner") : QObject::tr("owner");
    case MUCItem::Admin:
        return withArticle ? QObject::tr("an administrator") : QObject::tr("administrator");
    case MUCItem::Member:
        return withArticle ? QObject::tr("a member") : QObject::tr("member");
    case MUCItem::Outcast:
        return withArticle ? QObject::tr("an outcast") : QObject::tr("outcast");
    // This word takes no article, so withArticle has no effect.
    case MUCItem::NoAffiliation:
        return QObject::tr("unaffiliated");
    default:
        return QString();
    }
}

QString MUCManager::affiliationIconName(MUCItem::Affiliation affiliation)
{
    switch (affiliation) {
    case MUCItem::Owner:
        return QStringLiteral("affiliation/owner");
    case MUCItem::Admin:
        return QStringLiteral("affiliation/admin");
    case MUCItem::Member:
        return QStringLiteral("affiliation/member");
    case MUCItem::Outcast:
        return QStringLiteral("affiliation/outcast");
    // Unlike the texts, the icon name is not empty for other values: an unknown affiliation shares
    // the icon of having none.
    default:
        return QStringLiteral("affiliation/noaffiliation");
    }
}
