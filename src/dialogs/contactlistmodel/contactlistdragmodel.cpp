/*
 * Carries roster rows through the clipboard and drag and drop, and applies drops and reordering to
 * the accounts' data. A selection is either built from items, which writes an XML document, or
 * wrapped around received data, which is parsed when asked for. The model turns the parsed records
 * back into contacts and indexes, decides whether a target takes them, and works out each
 * contact's new groups. Contacts are identified by account id and address and groups by qualified
 * name, so the model looks them up again when the data arrives.
 */
#include "contactlistdragmodel.h"

#include "contactlistitem.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "textformat.h"
#include "useraccount.h"

#include <QtXml/QDomDocument>

namespace {

// Cuts at the first "::", so "a1::Work" gives "Work" and "a1::x::y" gives "x::y"; a name without
// the separator gives a null string.
QString groupPart(const QString &qualifiedName)
{
    const int separator = int(qualifiedName.indexOf(QStringLiteral("::")));
    return separator < 0 ? QString() : qualifiedName.mid(separator + 2);
}

} // namespace

// Writes one element per account, group or contact, in the order of the items. Items of another
// kind, and contact rows whose contact is gone, are left out of both the XML and the text.
ContactListModelSelection::ContactListModelSelection(const QList<ContactListItem *> &items)
    : source_(nullptr)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("items"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    doc.appendChild(root);
    QStringList texts;
    // Asking an account for its id builds its whole record; once per account is enough.
    QHash<const KivAccount *, QString> accountIds;
    for (ContactListItem *item : items) {
        if (item->isAccount()) {
            QDomElement element = doc.createElement(QStringLiteral("account"));
            element.setAttribute(QStringLiteral("id"), item->qualifiedName());
            root.appendChild(element);
            texts.append(item->name());
        } else if (item->isGroup()) {
            QDomElement element = doc.createElement(QStringLiteral("group"));
            // Escaped although it is in a CDATA section; groups() undoes this, so the two must
            // change together.
            element.appendChild(doc.createCDATASection(TextFormat::escapeHtml(item->qualifiedName())));
            root.appendChild(element);
            texts.append(item->name());
        } else if (item->isContact() && item->contact()) {
            KivContact *contact = item->contact();
            QDomElement element = doc.createElement(QStringLiteral("contact"));
            auto id = accountIds.find(contact->account());
            if (id == accountIds.end())
                id = accountIds.insert(contact->account(), ContactListItem::accountId(contact->account()));
            element.setAttribute(QStringLiteral("account"), *id);
            ContactListItem *parent = item->parentItem();
            // The qualified name of the group the row stands in, which tells a later move which
            // group to take the contact from. It is empty for a contact that isn't directly in a
            // group.
            element.setAttribute(
                QStringLiteral("group"), parent && parent->isGroup() ? parent->qualifiedName() : QString());
            element.appendChild(doc.createTextNode(contact->jid().full()));
            root.appendChild(element);
            texts.append(contact->jid().full());
        }
    }
    setData(mimeType(), doc.toByteArray(1));
    setText(texts.join(QStringLiteral(", ")));
}

// Wraps the data without copying or owning it, so the source must outlive this object.
ContactListModelSelection::ContactListModelSelection(const QMimeData *mimeData)
    : source_(mimeData)
{
}

QString ContactListModelSelection::mimeType()
{
    return QStringLiteral("application/kiv-roster-selection");
}

// Finds the object that really holds the data. A selection built from items is its own source; one
// wrapped around another selection follows the chain down to the last, and other data is returned
// as it is.
const QMimeData *ContactListModelSelection::mimeData() const
{
    if (!source_)
        return this;
    if (auto *selection = qobject_cast<const ContactListModelSelection *>(source_))
        return selection->mimeData();
    return source_;
}

// Parses the data anew on each call and replaces document_. Malformed XML, another root tag or
// another version gives a null element, on which the loops of accounts(), contacts() and groups()
// end at once with empty lists.
QDomElement ContactListModelSelection::rootElement() const
{
    const QMimeData *data = mimeData();
    if (!data)
        return QDomElement();
    document_ = QDomDocument();
    if (!document_.setContent(data->data(mimeType())))
        return QDomElement();
    QDomElement root = document_.documentElement();
    if (root.tagName() != QLatin1String("items") || root.attribute(QStringLiteral("version")) != QLatin1String("2.0"))
        return QDomElement();
    return root;
}

bool ContactListModelSelection::haveRosterSelection() const
{
    return !rootElement().isNull();
}

QStringList ContactListModelSelection::accounts() const
{
    QStringList result;
    for (QDomElement e = rootElement().firstChildElement(QStringLiteral("account")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("account")))
        result.append(e.attribute(QStringLiteral("id")));
    return result;
}

QList<ContactListModelSelection::Contact> ContactListModelSelection::contacts() const
{
    QList<Contact> result;
    for (QDomElement e = rootElement().firstChildElement(QStringLiteral("contact")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("contact"))) {
        const XMPP::Jid jid(e.text());
        // A record with an invalid address is kept, with a null address in it, so the list matches
        // the contact elements one to one.
        result.append({ jid.isValid() ? jid.full() : QString(), e.attribute(QStringLiteral("account")),
            e.attribute(QStringLiteral("group")) });
    }
    return result;
}

QStringList ContactListModelSelection::groups() const
{
    QStringList result;
    for (QDomElement e = rootElement().firstChildElement(QStringLiteral("group")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("group"))) {
        QString text;
        // Takes the first text or CDATA node, whichever form the writer used.
        for (QDomNode node = e.firstChild(); !node.isNull(); node = node.nextSibling()) {
            if (node.isText() || node.isCDATASection()) {
                text = node.nodeValue();
                break;
            }
        }
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        // The ampersand must come last: "&amp;lt;" stands for the literal text "&lt;", and undoing
        // it first would turn that into "<".
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        result.append(text);
    }
    return result;
}

// ---------------------------------------------------------------------------------------

ContactListDragModel::ContactListDragModel(KivContactList *contactList, QObject *parent)
    : ContactListModel(contactList, parent)
{
}

// Resolves contact and account rows. A group row gives null even when it lies below an account.
KivAccount *ContactListDragModel::accountForIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    ContactListItem *item = itemForIndex(index);
    if (item->isContact())
        return item->contact() ? item->contact()->account() : nullptr;
    if (item->isAccount())
        return item->account();
    return nullptr;
}

// A contact row answers with the group it stands in, so dropping on a contact means dropping on
// its group. Account rows and contacts outside groups give a null name.
QString ContactListDragModel::groupNameForIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return QString();
    ContactListItem *item = itemForIndex(index);
    if (item->isGroup())
        return item->name();
    if (item->isContact() && item->parentItem() && item->parentItem()->isGroup())
        return item->parentItem()->name();
    return QString();
}

// Any valid row is marked as a drop target here; whether it takes particular data is decided later
// by canDropMimeData().
Qt::ItemFlags ContactListDragModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = ContactListModel::flags(index);
    if (index.isValid()) {
        result |= Qt::ItemIsDropEnabled;
        if (itemForIndex(index)->isDraggable())
            result |= Qt::ItemIsDragEnabled;
    }
    return result;
}

Qt::DropActions ContactListDragModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}
Qt::DropActions ContactListDragModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QStringList ContactListDragModel::mimeTypes() const
{
    return { ContactListModelSelection::mimeType(), QStringLiteral("text/plain") };
}

// The caller takes ownership of the new object, as Qt's model interface has it.
QMimeData *ContactListDragModel::mimeData(const QModelIndexList &indexes) const
{
    QList<ContactListItem *> items;
    for (const QModelIndex &index : indexes) {
        if (index.isValid())
            items.append(itemForIndex(index));
    }
    return new ContactListModelSelection(items);
}

// Finds the rows for the selection's contacts first, then those for its groups. Records whose
// account or contact is no longer known are skipped, so the result can be shorter than the
// selection. Account elements are not looked at.
QModelIndexList ContactListModel::contactsFromMimeData(const QMimeData *data) const
{
    QModelIndexList result;
    ContactListModelSelection selection(data);
    if (!selection.haveRosterSelection() || !contactList())
        return result;
    for (const ContactListModelSelection::Contact &record : selection.contacts()) {
        KivAccount *account = contactList()->getAccount(record.account);
        if (!account)
            continue;
        const XMPP::Jid jid(record.jid);
        KivContact *contact = account->findContact(jid);
        // The account's own contact is tried separately when the lookup finds nothing, comparing
        // the whole address with its resource.
        if (!contact) {
            KivContact *self = account->selfContact();
            if (self && self->jid().compare(jid, true))
                contact = self;
        }
        if (contact)
            result.append(indexesForContact(contact));
    }
    for (const QString &group : selection.groups()) {
        const QModelIndex index = indexForItem(rootItem()->findGroup(group));
        // Keeps a group from being listed twice when the data names it more than once.
        if (index.isValid() && !result.contains(index))
            result.append(index);
    }
    return result;
}

// The contact is a fallback, used when the data is missing or none of it matches a row.
QModelIndexList ContactListDragModel::indexesForSelectionOrContact(const QMimeData *data, KivContact *contact) const
{
    QModelIndexList result;
    if (data)
        result = contactsFromMimeData(data);
    if (result.isEmpty() && contact)
        result = indexesForContact(contact);
    return result;
}

// Computes the new groups without touching the contact. With groups A and B, moving from A to C
// gives C and B, the target taking the old one's place; moving from A to B gives just B; copying
// to C gives A, B and C. A move whose source group is unknown or not among the groups adds the
// target as a copy does, and a target already present isn't added twice.
QStringList ContactListDragModel::droppedGroups(
    const QStringList &groups, bool noGroups, Qt::DropAction action, const QString &fromGroup, const QString &target)
{
    QStringList result = noGroups ? QStringList() : groups;
    if (target.isEmpty())
        return result;
    if (action == Qt::MoveAction && !fromGroup.isEmpty() && fromGroup != target) {
        const int at = int(result.indexOf(fromGroup));
        if (at >= 0) {
            if (result.contains(target))
                result.removeAt(at);
            else
                result[at] = target;
            return result;
        }
    }
    if (!result.contains(target))
        result.append(target);
    return result;
}

// Row and column are ignored, since a drop chooses a group and not a place within it. Unknown
// accounts and contacts are passed over, and the result is true when at least one contact got
// different groups.
bool ContactListDragModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent)
{
    Q_UNUSED(row)
    Q_UNUSED(column)
    ContactListModelSelection selection(data);
    if (!selection.haveRosterSelection() || !contactList())
        return false;
    const QString target = groupNameForIndex(parent);
    bool changed = false;
    for (const ContactListModelSelection::Contact &record : selection.contacts()) {
        KivAccount *account = contactList()->getAccount(record.account);
        KivContact *contact = account ? account->findContact(XMPP::Jid(record.jid)) : nullptr;
        if (!contact)
            continue;
        // A contact without groups is compared as an empty list, the same form droppedGroups()
        // uses, so an unchanged membership isn't set again.
        const QStringList current = contact->noGroups() ? QStringList() : contact->groups();
        const QStringList groups
            = droppedGroups(contact->groups(), contact->noGroups(), action, groupPart(record.group), target);
        if (groups == current)
            continue;
        contact->setGroups(groups);
        changed = true;
    }
    return changed;
}

// The action plays no part: copying and moving are accepted at the same places.
bool ContactListDragModel::canDropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) const
{
    Q_UNUSED(action)
    Q_UNUSED(row)
    Q_UNUSED(column)
    return acceptsDropAt(data, parent);
}

bool ContactListDragModel::acceptsDropAt(const QMimeData *data, const QModelIndex &index) const
{
    // With neither groups nor account rows shown, there is nothing to drop into.
    if (!groupsEnabled() && !accountsEnabled())
        return false;
    ContactListModelSelection selection(data);
    if (!selection.haveRosterSelection())
        return false;
    ContactListItem *target = itemForIndex(index);
    // Refuses groups that count as not editable, which covers the special groups and ordinary ones
    // without an editable child. The next check applies the same rule to a contact inside such a
    // group.
    if (target->isGroup() && !target->isEditable())
        return false;
    if (target->parentItem() && target->parentItem()->isGroup() && !target->parentItem()->isEditable())
        return false;
    for (const QModelIndex &dragged : contactsFromMimeData(data)) {
        if (dragged == index)
            return false;
        ContactListItem *item = itemForIndex(dragged);
        if (!item->isContact() || !accountsEnabled())
            continue;
        if (target->isContact() && target->contact() && target->contact()->isSelf())
            return false;
        // Climbs from the target to its account row. The target must lie below that row, not be
        // the row itself, and the dragged contact must belong to the same account.
        ContactListItem *accountItem = target;
        while (accountItem && !accountItem->isRoot() && !accountItem->isAccount())
            accountItem = accountItem->parentItem();
        return accountItem && accountItem->isAccount() && accountItem != target
            && accountItem->account() == item->account();
    }
    return true;
}

// The first item decides whether accounts or groups are ordered. A list that mixes kinds, or has a
// special group among ordinary ones, is refused before anything is stored, so a false result
// leaves the order as it was.
bool ContactListDragModel::setSiblingOrder(const QList<ContactListItem *> &items)
{
    KivContactList *list = contactList();
    if (!list || items.isEmpty())
        return false;
    if (items.first()->isAccount()) {
        // The rows shown take the places they held in the whole list, in their new order.
        QList<KivAccount *> shown;
        for (ContactListItem *item : items) {
            if (!item->isAccount() || !item->account())
                return false;
            shown.append(item->account());
        }
        QList<KivAccount *> order = list->accounts();
        int next = 0;
        // With accounts A, B, C and D of which D and B are shown in that order, the places of B
        // and D are refilled in turn, giving A, D, C, B. Accounts that aren't shown keep their
        // places.
        for (KivAccount *&slot : order) {
            if (shown.contains(slot))
                slot = shown.at(next++);
        }
        list->setAccountsOrder(order);
    } else {
        QStringList names;
        for (ContactListItem *item : items) {
            if (!item->isGroup() || item->specialGroupType() != ContactListItem::None)
                return false;
            names.append(item->name());
        }
        // Without account rows a group gathers the accounts' groups of that name.
        KivAccount *own = items.first()->account();
        // When the groups lie below an account, just that account's ranks change; otherwise the
        // ranks go to all accounts of the list.
        const QList<KivAccount *> accounts = own ? QList<KivAccount *> { own } : list->accounts();
        for (KivAccount *account : accounts) {
            UserAccount settings = account->storedSettings();
            bool changed = false;
            for (int i = 0; i < names.size(); ++i) {
                // Ranks start at 1 because groupRank() uses 0 for a group without a place. The
                // lookup adds an entry when the account has no state for that name yet.
                int &rank = settings.groupState[names.at(i)].rank;
                changed = changed || rank != i + 1;
                rank = i + 1;
            }
            // Stored once per account after all its ranks are set, and not at all when they were
            // already right.
            if (changed)
                account->setUserAccount(settings);
        }
    }
    // The rows sort again by their new places (account rows already have, on the list's word).
    for (ContactListItem *item : items) {
        const QModelIndex index = indexForItem(item);
        emit dataChanged(index, index);
    }
    return true;
}
