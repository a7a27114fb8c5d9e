/*
 * Publishing and fetching each build a complete IQ request in a task's constructor, send it from
 * onGo and read the answer in take, which ends the task with success or an error. The manager
 * creates these tasks and turns their outcome into its own signals, while incoming messages feed
 * the same item signal without a task. Client and server info are kept as plain pointers and used
 * by later calls, so both must still exist whenever the manager works.
 */
#include "pepmanager.h"

#include "client.h"
#include "message.h"
#include "serverinfomanager.h"
#include "xdata.h"
#include "xmlhelpers.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaType>
#include <QtXml/QDomDocument>

namespace {

Q_LOGGING_CATEGORY(lcPep, "kivora.pep")

const QString pubsubNS = QStringLiteral("http://jabber.org/protocol/pubsub");
const QString publishOptionsFormType = QStringLiteral("http://jabber.org/protocol/pubsub#publish-options");

XMPP::XData::Field optionField(const QString &var, const QString &value)
{
    XMPP::XData::Field field;
    field.setVar(var);
    field.setValue({ value });
    return field;
}

} // namespace

PEPManager::PEPManager(XMPP::Client *client, XMPP::ServerInfoManager *serverInfo)
    : client_(client)
    , serverInfo_(serverInfo)
{
    // Registered by name so that queued and string-based connections can carry both types as
    // signal arguments.
    qRegisterMetaType<XMPP::PubSubItem>("XMPP::PubSubItem");
    qRegisterMetaType<XMPP::PubSubRetraction>("XMPP::PubSubRetraction");
    connect(client_, &XMPP::Client::messageReceived, this, &PEPManager::messageReceived);
}

QString PEPManager::accessString(Access access)
{
    switch (access) {
    case Open:
        return QStringLiteral("open");
    case Presence:
        return QStringLiteral("presence");
    case Roster:
        return QStringLiteral("roster");
    case Authorize:
        return QStringLiteral("authorize");
    case Whitelist:
        return QStringLiteral("whitelist");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can point out an enumerator added without its wire name.
    return QString();
}

PEPPublishTask *PEPManager::publish(
    const QString &node, const XMPP::PubSubItem &item, std::optional<Access> access, bool persistItems)
{
    if (!serverInfo_->hasPEP())
        return nullptr;
    auto *task = new PEPPublishTask(client_->rootTask(), node, item, access, persistItems);
    // Connected before the task starts, so that even a finish during go reaches the slot.
    connect(task, &XMPP::Task::finished, this, &PEPManager::publishFinished);
    task->go(true);
    return task;
}

void PEPManager::clearNode(const QString &tagName, const QString &node, const QString &itemId)
{
    // The node name doubles as the XML namespace of the empty element. Neither access nor
    // persistence is given, so the request carries no publish options. A null result from publish
    // is dropped: the node then stays as it was.
    publish(node, XMPP::PubSubItem(itemId, client_->doc()->createElementNS(node, tagName)));
}

PEPGetTask *PEPManager::get(const XMPP::Jid &jid, const QString &node, const QString &itemId)
{
    // Nodes belong to the account, not to one connected client, so the resource is cut off.
    auto *task = new PEPGetTask(client_->rootTask(), jid.bare(), node, itemId);
    connect(task, &XMPP::Task::finished, this, &PEPManager::getFinished);
    task->go(true);
    return task;
}

void PEPManager::messageReceived(const XMPP::Message &message)
{
    // An error stanza may echo the content it answers, which would otherwise be announced as news.
    if (message.type() == XMPP::Message::Error)
        return;
    const QString node = message.pubsubNode();
    const auto retractions = message.pubsubRetractions();
    for (const XMPP::PubSubRetraction &retraction : retractions)
        emit itemRetracted(message.from(), node, retraction);
    const auto items = message.pubsubItems();
    for (const XMPP::PubSubItem &item : items)
        emit itemPublished(message.from(), node, item);
}

void PEPManager::getFinished()
{
    // The sender is known only while a signal runs this slot; a direct call ends here.
    auto *task = qobject_cast<PEPGetTask *>(sender());
    if (!task)
        return;
    // A failed fetch is logged but emits none of the manager's signals; a caller that must know
    // watches the task returned by get.
    if (!task->success()) {
        const QString text
            = QStringLiteral("PEP Get (jid=%1 node=%2) failed: '%3' (%4)")
                  .arg(task->jid(), task->node(), task->statusString(), QString::number(task->statusCode()));
        // A node nobody has published to answers item-not-found: nothing went wrong.
        if (task->error().condition == XMPP::Stanza::Error::ItemNotFound)
            qCDebug(lcPep, "%s", qPrintable(text));
        else
            qWarning("%s", qPrintable(text));
        return;
    }
    // A reply may hold several items; only the first is news.
    if (!task->items().isEmpty())
        emit itemPublished(XMPP::Jid(task->jid()), task->node(), task->items().first());
}

void PEPManager::publishFinished()
{
    auto *task = qobject_cast<PEPPublishTask *>(sender());
    if (!task)
        return;
    // Unlike a fetch, a publish is announced on failure too, with node and item taken from the
    // task so that listeners can tell which one it was.
    if (task->success()) {
        emit publish_success(task->node(), task->item());
        return;
    }
    qWarning("%s",
        qPrintable(QStringLiteral("[%3] PEP Publish failed: '%1' (%2)")
                       .arg(task->statusString(), QString::number(task->statusCode()), client_->jid().full())));
    emit publish_error(task->node(), task->item());
}

PEPGetTask::PEPGetTask(XMPP::Task *parent, const QString &jid, const QString &node, const QString &itemId)
    : Task(parent)
    , jid_(jid)
    , node_(node)
{
    QDomDocument *d = doc();
    request_ = XMPP::createIQ(*d, QStringLiteral("get"), XMPP::Jid(jid_), id());
    QDomElement pubsub = d->createElementNS(pubsubNS, QStringLiteral("pubsub"));
    QDomElement items = d->createElement(QStringLiteral("items"));
    items.setAttribute(QStringLiteral("node"), node_);
    if (!itemId.isEmpty()) {
        QDomElement item = d->createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("id"), itemId);
        items.appendChild(item);
    }
    pubsub.appendChild(items);
    request_.appendChild(pubsub);
}

void PEPGetTask::onGo()
{
    send(request_);
}

bool PEPGetTask::take(const QDomElement &x)
{
    // False leaves the stanza to others; past this point it is this task's reply, so an error also
    // returns true.
    if (!isReplyFor(x, XMPP::Jid(jid_), id()))
        return false;
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }
    // A missing pubsub or items element gives a null element and the loop does not run: the task
    // then succeeds with no items.
    const QDomElement items = x.firstChildElement(QStringLiteral("pubsub")).firstChildElement(QStringLiteral("items"));
    for (QDomElement item = items.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item"))) {
        const QString itemId = item.attribute(QStringLiteral("id"));
        // Each payload becomes an entry under the item's id: an item with two child elements
        // yields two entries, one with none yields no entry.
        for (QDomElement payload = item.firstChildElement(); !payload.isNull(); payload = payload.nextSiblingElement())
            items_.append(XMPP::PubSubItem(itemId, payload));
    }
    setSuccess();
    return true;
}

PEPPublishTask::PEPPublishTask(XMPP::Task *parent, const QString &node, const XMPP::PubSubItem &item,
    std::optional<PEPManager::Access> access, bool persistItems)
    : Task(parent)
    , node_(node)
    , item_(item)
{
    QDomDocument *d = doc();
    // The empty recipient addresses the user's own account; take matches the reply against the
    // same empty address.
    request_ = XMPP::createIQ(*d, QStringLiteral("set"), XMPP::Jid(), id());
    QDomElement pubsub = d->createElementNS(pubsubNS, QStringLiteral("pubsub"));
    QDomElement publish = d->createElement(QStringLiteral("publish"));
    publish.setAttribute(QStringLiteral("node"), node_);
    QDomElement itemElement = d->createElement(QStringLiteral("item"));
    // Without an id, the service picks one.
    if (!item_.id().isEmpty())
        itemElement.setAttribute(QStringLiteral("id"), item_.id());
    // A copy: the caller's element stays where it is, and may come from another document.
    if (!item_.payload().isNull())
        itemElement.appendChild(d->importNode(item_.payload(), true));
    publish.appendChild(itemElement);
    pubsub.appendChild(publish);

    // Whitelist access with persistItems gives two fields, "whitelist" and "true". A false
    // persistItems adds no field instead of sending "false", which leaves the choice to the
    // service.
    if (access || persistItems) {
        XMPP::XData form(XMPP::XData::Submit);
        form.setRegistrationFormType(publishOptionsFormType);
        XMPP::XData::FieldList fields;
        if (access)
            fields.append(optionField(QStringLiteral("pubsub#access_model"), PEPManager::accessString(*access)));
        if (persistItems)
            fields.append(optionField(QStringLiteral("pubsub#persist_items"), QStringLiteral("true")));
        form.setFields(fields);
        QDomElement options = d->createElement(QStringLiteral("publish-options"));
        options.appendChild(form.toXml(d, true));
        pubsub.appendChild(options);
    }
    request_.appendChild(pubsub);
}

void PEPPublishTask::onGo()
{
    send(request_);
}

bool PEPPublishTask::take(const QDomElement &x)
{
    if (!isReplyFor(x, XMPP::Jid(), id()))
        return false;
    if (x.attribute(QStringLiteral("type")) == QLatin1String("result"))
        setSuccess();
    else
        setError(x);
    return true;
}
