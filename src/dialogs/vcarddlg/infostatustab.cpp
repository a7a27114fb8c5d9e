#include "infostatustab.h"

#include "client.h"
#include "jt_clientversion.h"
#include "jt_entitytime.h"
#include "kivaccount.h"
#include "kivtextview.h"
#include "lastactivitytask.h"
#include "richtextinsertion.h"
#include "rooms.h"
#include "serverinfomanager.h"
#include "statustype.h"
#include "texticonhandler.h"
#include "userlistitem.h"
#include "vcardfactory.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QTextCursor>

namespace {

struct AddressField {
    QString name;
    QString label;
};

// Built on first use, so that the labels are in the language of that moment.
const QList<AddressField> &addressFields()
{
    static const QList<AddressField> fields {
        { QStringLiteral("abuse-addresses"), InfoStatusTab::tr("Abuse") },
        { QStringLiteral("admin-addresses"), InfoStatusTab::tr("Administrators") },
        { QStringLiteral("feedback-addresses"), InfoStatusTab::tr("Feedback") },
        { QStringLiteral("sales-addresses"), InfoStatusTab::tr("Sales") },
        { QStringLiteral("security-addresses"), InfoStatusTab::tr("Security") },
        { QStringLiteral("support-addresses"), InfoStatusTab::tr("Support") },
    };
    return fields;
}

} // namespace

InfoStatusTab::InfoStatusTab(KivAccount *account, const XMPP::Jid &jid, KivTextView *view, QObject *parent)
    : QObject(parent)
    , account(account)
    , jid(jid)
    , view(view)
{
    XMPP::Client *client = account->client();
    if (account->rooms()->isOccupant(jid)) {
        occupantItem = std::make_unique<UserListItem>(jid);
        occupantItem->setName(jid.resource());
        occupantItem->userResourceList().append(
            ContactResource(XMPP::Resource(jid.resource(), account->occupantStatus(jid))));
        occupantItem->setAvatarFactory(account->avatarFactory());
        connect(client, &XMPP::Client::groupChatPresence, this, &InfoStatusTab::onOccupantPresence);
    }
    connect(client, &XMPP::Client::resourceAvailable, this, &InfoStatusTab::contactAvailable);
    connect(client, &XMPP::Client::resourceUnavailable, this, &InfoStatusTab::contactUnavailable);
    connect(account, qOverload<const XMPP::Jid &>(&KivAccount::updateContact), this, &InfoStatusTab::contactUpdated);
}

InfoStatusTab::~InfoStatusTab() = default;

void InfoStatusTab::start()
{
    view->setReadOnly(true);
    view->setAcceptRichText(true);
    TextIconHandler::install(view->document());
    updateStatus();
    if (!account || !account->isConnected())
        return;
    for (const UserListItem *item : relevantItems(jid)) {
        for (const ContactResource &resource : item->userResourceList())
            requestResourceInfo(jid.withResource(resource.name()));
        if (item->userResourceList().isEmpty() && item->lastAvailable().isNull())
            requestLastActivity();
    }
}

QString InfoStatusTab::serverAddressesText(const QMap<QString, QStringList> &fields)
{
    QString text;
    for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
        const auto &known = addressFields();
        const auto entry = std::find_if(
            known.cbegin(), known.cend(), [&field](const AddressField &f) { return f.name == field.key(); });
        // Servers list every kind, most of them empty.
        if (entry == known.cend() || field.value().isEmpty())
            continue;
        text += QStringLiteral("<b>") + entry->label + QStringLiteral(":</b><br>");
        for (const QString &address : field.value())
            text += QStringLiteral("  ") + address.toHtmlEscaped() + QStringLiteral("<br>");
    }
    return text;
}

void InfoStatusTab::updateStatus()
{
    if (!account)
        return;
    const UserListItem *item = occupantItem ? occupantItem.get() : account->find(jid);
    if (item) {
        setIconHtml(view->document(), item->makeDefaultTip());
    } else if (jid.node().isEmpty() && jid.domain() == account->jid().domain()) {
        setIconHtml(view->document(), serverAddressesText(account->client()->serverInfoManager()->serverInfoFields()));
    } else {
        view->clear();
    }
    view->moveCursor(QTextCursor::Start);
}

QList<UserListItem *> InfoStatusTab::relevantItems(const XMPP::Jid &of) const
{
    if (occupantItem)
        return { occupantItem.get() };
    return account ? account->contactsMatching(of) : QList<UserListItem *>();
}

void InfoStatusTab::requestResourceInfo(const XMPP::Jid &full)
{
    infoRequested.append(full.full());
    XMPP::Task *root = account->client()->rootTask();
    auto *version = new XMPP::JT_ClientVersion(root);
    connect(version, &XMPP::Task::finished, this, [this, version] { clientVersionFinished(version); });
    version->get(full);
    version->go(true);
    auto *time = new XMPP::JT_EntityTime(root);
    connect(time, &XMPP::Task::finished, this, [this, time] { entityTimeFinished(time); });
    time->get(full);
    time->go(true);
}

void InfoStatusTab::requestLastActivity()
{
    auto *task = new LastActivityTask(jid.withResource(QString()), account->client()->rootTask());
    connect(task, &XMPP::Task::finished, this, [this, task] { requestLastActivityFinished(task); });
    task->go(true);
}

void InfoStatusTab::contactAvailable(const XMPP::Jid &from, const XMPP::Resource &resource)
{
    if (!from.compare(jid, false))
        return;
    const XMPP::Jid full = from.withResource(resource.name());
    if (!infoRequested.contains(full.full()))
        requestResourceInfo(full);
}

void InfoStatusTab::contactUnavailable(const XMPP::Jid &from, const XMPP::Resource &resource)
{
    if (from.compare(jid, false))
        infoRequested.removeAll(from.withResource(resource.name()).full());
}

void InfoStatusTab::contactUpdated(const XMPP::Jid &updated)
{
    if (updated.compare(jid, false))
        updateStatus();
}

void InfoStatusTab::onOccupantPresence(const XMPP::Jid &from, const XMPP::Status &status)
{
    if (!from.compare(jid, true))
        return;
    ContactResourceList &resources = occupantItem->userResourceList();
    resources.clear();
    resources.append(ContactResource(XMPP::Resource(from.resource(), status)));
    updateStatus();
    requestResourceInfo(from);
    VCardFactory *cards = account->vcardFactory();
    if (const std::optional<QByteArray> hash = status.photoHash(); hash && cards)
        cards->checkPhotoHash(account, from, VCardFactory::Occupant, *hash);
}

void InfoStatusTab::itemChanged(UserListItem *item)
{
    if (!occupantItem)
        account->refreshContactEntry(*item);
}

void InfoStatusTab::clientVersionFinished(const XMPP::JT_ClientVersion *task)
{
    if (task->success() && account)
        updateResource(task->jid(),
            [task](ContactResource &resource) { resource.setClient(task->name(), task->version(), task->os()); });
}

void InfoStatusTab::entityTimeFinished(const XMPP::JT_EntityTime *task)
{
    if (task->success() && account)
        updateResource(
            task->jid(), [task](ContactResource &resource) { resource.setTimezone(task->timezoneOffset()); });
}

void InfoStatusTab::updateResource(const XMPP::Jid &resourceJid, const std::function<void(ContactResource &)> &change)
{
    for (UserListItem *item : relevantItems(resourceJid)) {
        ContactResourceList &resources = item->userResourceList();
        const auto resource = resources.find(resourceJid.resource());
        if (resource == resources.end())
            continue;
        change(*resource);
        itemChanged(item);
        updateStatus();
    }
}

void InfoStatusTab::requestLastActivityFinished(const LastActivityTask *task)
{
    if (!task->success() || !account)
        return;
    for (UserListItem *item : relevantItems(jid)) {
        item->setLastUnavailableStatus(makeStatus(XMPP::Status::Offline, task->status()));
        item->setLastAvailable(task->time());
        itemChanged(item);
        updateStatus();
    }
}
