/*
 * Lists a contact's resources as menu entries and reports the chosen one. The list is rebuilt from
 * scratch on each contact update or change of mode, either from the contact's online resources or
 * from the account's chats with it. A triggered entry is recognised through sender() and announced
 * by two signals, one with the bare resource name and one with the contact and a full address.
 */
#include "resourcemenu.h"

#include "kivaccount.h"
#include "kivcontact.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "statustype.h"

ResourceMenu::ResourceMenu(const QString &title, KivContact *contact, QWidget *parent)
    : QMenu(parent)
    , contact_(contact)
{
    setTitle(title);
    if (contact)
        connect(contact, &KivContact::updated, this, &ResourceMenu::contactUpdated);
    contactUpdated();
}

void ResourceMenu::setActiveChatsMode(bool activeChats)
{
    activeChats_ = activeChats;
    contactUpdated();
}

void ResourceMenu::addResource(int statusType, const QString &name)
{
    auto *action = new QAction(name.isEmpty() ? tr("[blank]") : name, this);
    if (const KivIcon *icon = KivIconset::instance()->statusPtr(statusType))
        action->setIcon(icon->icon());
    // Keeps the real name, because the visible text of a nameless resource is "[blank]".
    action->setProperty("resource", name);
    addAction(action);
    connect(action, &QAction::triggered, this, &ResourceMenu::actionActivated);
}

// Does nothing while the menu is open, since clear() would delete the entries the user is choosing
// from; a mode set meanwhile takes effect at the next update.
void ResourceMenu::contactUpdated()
{
    if (!contact_ || isVisible())
        return;
    clear();
    const ContactResourceList &resources = contact_->userResourceList();
    if (!activeChats_) {
        for (const ContactResource &resource : resources)
            addResource(statusTypeOf(resource.status()), resource.name());
        return;
    }
    if (!contact_->account())
        return;
    for (const QString &name : contact_->account()->chatResources(contact_->jid())) {
        // A chat with a resource that went away shows the contact's best one.
        auto resource = resources.find(name);
        if (resource == resources.cend())
            resource = resources.priority();
        addResource(resource == resources.cend() ? statusTypeOf(XMPP::Status(XMPP::Status::Offline))
                                                 : statusTypeOf(resource->status()),
            name);
    }
}

void ResourceMenu::actionActivated()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QString resource = action->property("resource").toString();
    emit resourceActivated(resource);
    // Checked after the first signal, as a slot of it may have deleted the contact.
    if (contact_) {
        const XMPP::Jid bare(contact_->jid().bare());
        emit resourceActivated(contact_, resource.isEmpty() ? bare : bare.withResource(resource));
    }
}
