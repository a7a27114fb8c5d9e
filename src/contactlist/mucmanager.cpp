/*
 * Sends a room's default configuration request and turns roles and affiliations into words and
 * icon names. The request is a task under the client's root task: it sends an IQ, waits for the
 * reply that matches it and finishes with success or an error. The manager passes that outcome on
 * as its own signal. The text and icon functions are static and need neither a client nor a room.
 */
#include "mucmanager.h"

#include "client.h"
#include "task.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace {

const QString ownerNS = QStringLiteral("http://jabber.org/protocol/muc#owner");

// Submits an empty form to the room's owner namespace: the room takes its defaults.
class DefaultConfigurationTask : public XMPP::Task {
public:
    DefaultConfigurationTask(XMPP::Task *parent, const XMPP::Jid &room)
        : XMPP::Task(parent)
        , room(room)
    {
    }

    void onGo() override
    {
        // The room and id set here are what take() later matches the reply against.
        QDomElement iq = XMPP::createIQ(*doc(), QStringLiteral("set"), room, id());
        QDomElement query = doc()->createElementNS(ownerNS, QStringLiteral("query"));
        QDomElement form = doc()->createElementNS(QStringLiteral("jabber:x:data"), QStringLiteral("x"));
        form.setAttribute(QStringLiteral("type"), QStringLiteral("submit"));
        query.appendChild(form);
        iq.appendChild(query);
        send(iq);
    }

    // Returns true only for the reply to this request; false leaves the stanza to others. A reply
    // of a type other than "result" counts as a failure, and its error is kept for the finished
    // handler.
    bool take(const QDomElement &x) override
    {
        if (!isReplyFor(x, room, id()))
            return false;
        if (x.attribute(QStringLiteral("type")) == QLatin1String("result"))
            setSuccess();
        else
            setError(x);
        return true;
    }

private:
    XMPP::Jid room;
};

} // namespace

// The room is cut to its bare JID, so a JID with an occupant's nickname still addresses the room
// itself.
MUCManager::MUCManager(XMPP::Client *client, const XMPP::Jid &room, QObject *parent)
    : QObject(parent)
    , client_(client)
    , room_(room.bare())
{
}

void MUCManager::setDefaultConfiguration()
{
    // Without a client or its root task nothing is sent, and neither signal follows.
    if (!client_ || !client_->rootTask())
        return;
    auto *task = new DefaultConfigurationTask(client_->rootTask(), room_);
    // Connected before go(), so the outcome cannot be missed. With this as context, the handler
    // does not run once the manager is gone.
    connect(task, &XMPP::Task::finished, this, [this, task] {
        // Configuring is not a moderation step, so both signals carry NoAction.
        if (task->success())
            emit action_success(NoAction);
        else
            emit action_error(NoAction, task->statusCode(), task->statusString());
    });
    task->go(true);
}

// The forms with and without an article are separate strings, because a translation cannot always
// put an article before a fixed word. Other roles give an empty text.
QString MUCManager::roleText(XMPP::MUCItem::Role role, bool withArticle)
{
    switch (role) {
    case XMPP::MUCItem::Moderator:
        return withArticle ? tr("a moderator") : tr("moderator");
    case XMPP::MUCItem::Participant:
        return withArticle ? tr("a participant") : tr("participant");
    case XMPP::MUCItem::Visitor:
        return withArticle ? tr("a visitor") : tr("visitor");
    default:
        return QString();
    }
}

// Works as roleText() does; having no affiliation gives an empty text, so a caller must be ready
// for one.
QString MUCManager::affiliationText(XMPP::MUCItem::Affiliation affiliation, bool withArticle)
{
    switch (affiliation) {
    case XMPP::MUCItem::Owner:
        return withArticle ? tr("an owner") : tr("owner");
    case XMPP::MUCItem::Admin:
        return withArticle ? tr("an administrator") : tr("administrator");
    case XMPP::MUCItem::Member:
        return withArticle ? tr("a member") : tr("member");
    case XMPP::MUCItem::Outcast:
        return withArticle ? tr("an outcast") : tr("outcast");
    default:
        return QString();
    }
}

// Unlike the texts, this has a name for the default case too, so the result is never empty.
QString MUCManager::affiliationIconName(XMPP::MUCItem::Affiliation affiliation)
{
    switch (affiliation) {
    case XMPP::MUCItem::Owner:
        return QStringLiteral("affiliation/owner");
    case XMPP::MUCItem::Admin:
        return QStringLiteral("affiliation/admin");
    case XMPP::MUCItem::Member:
        return QStringLiteral("affiliation/member");
    case XMPP::MUCItem::Outcast:
        return QStringLiteral("affiliation/outcast");
    default:
        return QStringLiteral("affiliation/noaffiliation");
    }
}
