// The session's roster and presence books.
#include "client.h"
#include "client_p.h"

#include "capsmanager.h"
#include "jt_presence.h"
#include "jt_roster.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace XMPP {

// With the delimiter wanted, the fetch is chained behind that request: startRosterFetch() runs
// when the task finishes, whether it succeeded or not, so a failed delimiter request still leads
// to a roster.
void Client::rosterRequest(bool withGroupsDelimiter)
{
    if (!d->active)
        return;
    if (!withGroupsDelimiter) {
        startRosterFetch();
        return;
    }
    auto *task = new JT_Roster(d->root);
    connect(task, &Task::finished, this, [this, task]() {
        if (task->success()) {
            d->roster.setGroupsDelimiter(task->groupsDelimiter());
            emit rosterGroupsDelimiterRequestFinished(task->groupsDelimiter());
        }
        startRosterFetch();
    });
    task->getGroupsDelimiter();
    task->setTimeout(10);
    task->go(true);
}

// Marks every held item for deletion and asks for the roster anew. Items found in the reply lose
// the mark in importRosterItem(), and the last step of continueRosterImport() removes those still
// marked.
void Client::startRosterFetch()
{
    // An import still going on in slices is completed first, or its remaining items would clear
    // marks meant for the new reply.
    continueRosterImport(true);
    auto *task = new JT_Roster(d->root);
    connect(task, &Task::finished, this, &Client::slotRosterRequestFinished);
    task->get();
    d->roster.flagAllForDelete();
    task->go(true);
}

void Client::slotRosterRequestFinished()
{
    auto *task = qobject_cast<JT_Roster *>(sender());
    if (!task)
        return;

    // Success only sets up the import state; rosterRequestFinished() then comes from
    // continueRosterImport() once the last item is in. A failure with status 0 ends here without
    // that signal, while other failures are reported at once.
    if (task->success()) {
        continueRosterImport(true);
        emit beginImportRoster();
        auto &import = d->rosterImport;
        import.active = true;
        import.items = task->receivedItems();
        import.nextItem = 0;
        import.query = task->rosterQuery();
        import.next = import.query.firstChildElement();
        import.statusCode = task->statusCode();
        import.statusString = task->statusString();
        import.index.clear();
        // Maps each full JID to its position, so that finding an item during the import costs one
        // hash lookup.
        for (int i = 0; i < d->roster.size(); ++i)
            import.index.insert(d->roster.at(i).jid().full(), i);
        // Room made once: growing copies every item held so far, several times over.
        d->roster.reserve(d->roster.size() + import.items.size() + import.query.childNodes().count());
        continueRosterImport();
        return;
    } else if (task->statusCode() == 0) {
        return;
    }
    emit rosterRequestFinished(task->success(), task->statusCode(), task->statusString());
}

// Works through the ready-made items, then through the children of the query element. By default
// it gives control back to the event loop between slices; with all set it runs to the end before
// returning. Without an active import it does nothing, so callers may use it freely to bring the
// roster up to date.
void Client::continueRosterImport(bool all)
{
    auto &import = d->rosterImport;
    // A receiver of the import's own signals finds it running; it goes on from there.
    if (!import.active || import.running)
        return;
    import.running = true;
    // A receiver of any signal emitted below may delete the client. The guard is checked before
    // members are touched again.
    QPointer<Client> self(this);
    QElapsedTimer slice;
    slice.start();
    int count = 0;
    // Asked only after an item has been handled, so each slice makes progress even when the time
    // is already used up.
    const auto yieldNow = [&]() {
        return !all && (++count >= Private::RosterSliceItems || slice.elapsed() >= Private::RosterSliceMs);
    };
    while (import.nextItem < import.items.size()) {
        importRosterItem(import.items.at(import.nextItem++), &import.index);
        if (!self)
            return;
        // The running mark is cleared before the timer is set, or the next call would return at
        // once. If a call with all set finishes the import in between, the late timer finds
        // nothing active and does no harm.
        if (import.nextItem < import.items.size() && yieldNow()) {
            import.running = false;
            QTimer::singleShot(0, this, [this]() { continueRosterImport(); });
            return;
        }
    }
    while (!import.next.isNull()) {
        // The next sibling is taken before the element is removed from its parent, since a removed
        // element no longer leads to it.
        const QDomElement e = import.next;
        import.next = e.nextSiblingElement();
        RosterItem item;
        // An item without a usable JID or subscription could only mislead the roster.
        const bool usable = e.tagName() == QLatin1String("item") && item.fromXml(e);
        // Done with: the reply's tree shrinks as the roster grows.
        import.query.removeChild(e);
        if (usable) {
            importRosterItem(item, &import.index);
            if (!self)
                return;
        }
        if (!import.next.isNull() && yieldNow()) {
            import.running = false;
            QTimer::singleShot(0, this, [this]() { continueRosterImport(); });
            return;
        }
    }
    import.active = false;
    import.running = false;
    import.index.clear();
    import.items.clear();
    import.nextItem = 0;
    import.query = QDomElement();
    // The import state is already reset here, so a receiver that calls back into
    // continueRosterImport() returns at once.
    emit endImportRoster();
    if (!self)
        return;

    // The position advances only when nothing was removed. With A, B, C and B marked, removing
    // position 1 moves C there, and the next round looks at position 1 again.
    for (int i = 0; i < d->roster.size();) {
        if (d->roster.at(i).flagForDelete()) {
            // Copied because removeAt() destroys the original, and receivers are told only after
            // the roster has changed.
            const LiveRosterItem gone = d->roster.at(i);
            d->roster.removeAt(i);
            // Later items have moved down by one, so the positions kept by bare JID are rebuilt at
            // the next lookup.
            d->rosterByBareStale = true;
            emit rosterItemRemoved(gone);
            if (!self)
                return;
        } else {
            ++i;
        }
    }
    emit rosterRequestFinished(true, import.statusCode, import.statusString);
}

// Applies the pushed items one by one, without an index and without marking anything for deletion:
// contacts the push does not name stay as they are.
void Client::prRoster(const Roster &r)
{
    // A push changes what the fetched roster says: the fetch comes first.
    continueRosterImport(true);
    emit beginImportRoster();
    for (const RosterItem &item : r)
        importRosterItem(item);
    emit endImportRoster();
}

// Applies one item: a Remove subscription erases the matching entry, a known JID is updated in
// place, and an unknown one is appended. Removing an unknown JID changes nothing but is still
// logged. An index passed in must match the roster's positions on entry and is kept matching on
// return.
void Client::importRosterItem(const RosterItem &item, QHash<QString, int> *index)
{
    // The log line is put together only if somebody listens to debugText(), which spares the
    // string work for each item of a large roster.
    const bool logged = isSignalConnected(QMetaMethod::fromSignal(&Client::debugText));
    QString arrow;
    switch (item.subscription().type()) {
    case Subscription::Both:
        arrow = QStringLiteral("<-->");
        break;
    case Subscription::From:
        arrow = QStringLiteral("  ->");
        break;
    case Subscription::To:
        arrow = QStringLiteral("<-  ");
        break;
    case Subscription::Remove:
        arrow = QStringLiteral("xxxx");
        break;
    default:
        arrow = QStringLiteral("----");
        break;
    }
    QString line;
    if (logged) {
        // The JID is padded to 32 characters to line up the columns: one of 20 gets 12 spaces, a
        // longer one is kept whole.
        line = QStringLiteral("  ") + arrow + QLatin1Char(' ') + item.jid().full().leftJustified(32);
        if (!item.name().isEmpty())
            line += QStringLiteral(" [") + item.name() + QLatin1Char(']');
        line += QLatin1Char('\n');
    }

    // With an index (JID to position) a large roster is not searched item by item.
    auto find = [this, index](const Jid &jid) {
        if (!index)
            return d->roster.find(jid, true);
        const int at = index->value(jid.full(), -1);
        return at < 0 ? d->roster.end() : d->roster.begin() + at;
    };

    QString prefix;
    if (item.subscription().type() == Subscription::Remove) {
        auto it = find(item.jid());
        if (it != d->roster.end()) {
            const LiveRosterItem gone = *it;
            d->roster.erase(it);
            d->rosterByBareStale = true;
            // Erasing shifts everything behind it: with position 2 of 5 gone, the items at 3 and 4
            // are now at 2 and 3. The index is therefore built again.
            if (index) {
                index->clear();
                for (int i = 0; i < d->roster.size(); ++i)
                    index->insert(d->roster.at(i).jid().full(), i);
            }
            emit rosterItemRemoved(gone);
        }
        prefix = QStringLiteral("Client: (Removed) ");
    } else {
        auto it = find(item.jid());
        if (it == d->roster.end()) {
            // The extra parentheses keep this from being read as a function declaration.
            LiveRosterItem added((Jid()));
            added.setRosterItem(item);
            d->roster.append(added);
            // Appending moves no earlier item, so the kept positions stay right and only the new
            // one is added: with 4 items after the append it is 3. If they are stale, the coming
            // rebuild picks the item up anyway.
            if (!d->rosterByBareStale && added.jid().isValid())
                d->rosterByBare[added.jid().bare()].append(int(d->roster.size()) - 1);
            if (index)
                index->insert(item.jid().full(), int(d->roster.size()) - 1);
            emit rosterItemAdded(d->roster.last());
            prefix = QStringLiteral("Client: (Added)   ");
        } else {
            // Still being in the reply saves the item from the removal at the end of the import.
            it->setFlagForDelete(false);
            it->setRosterItem(item);
            emit rosterItemUpdated(*it);
            prefix = QStringLiteral("Client: (Updated) ");
        }
    }
    if (logged)
        emit debugText(prefix + line);
}

void Client::setPresence(const Status &s)
{
    // The capabilities hash is filled in before the presence goes out, and only while a node is
    // set and no version exists yet.
    if (d->capsManager->isEnabled() && d->caps.version().isEmpty() && !d->caps.node().isEmpty())
        d->caps = CapsSpec(makeDiscoResult(d->caps.node()), QCryptographicHash::Sha1);

    auto *task = new JT_Presence(d->root);
    task->pres(s);
    task->go(true);

    // The own presence is also handled locally, through the same path as a received one.
    ppPresence(jid(), s);
}

void Client::sendSubscription(const Jid &to, const QString &type, const QString &nick)
{
    auto *task = new JT_Presence(d->root);
    task->subscriptionPresence(to, type, nick);
    task->go(true);
}

const LiveRoster &Client::roster() const
{
    return d->roster;
}

const ResourceList &Client::resourceList() const
{
    return d->resourceList;
}

void Client::ppSubscription(const Jid &j, const QString &s, const QString &n)
{
    emit subscription(j, s, n);
}

// Sorts a presence by who sent it, and the first match ends the handling: group chats, then
// errors, then the account's own resources, then roster contacts. An error therefore never changes
// a resource list.
void Client::ppPresence(const Jid &j, const Status &s)
{
    // Presence is matched against the whole roster: the fetched one is imported first.
    continueRosterImport(true);
    if (s.isAvailable())
        emit debugText(QStringLiteral("Client: %1 is available.\n").arg(j.full()));
    else
        emit debugText(QStringLiteral("Client: %1 is unavailable.\n").arg(j.full()));

    // Emitted before the sorting, so receivers also see group chat and error presences.
    if (!j.compare(jid(), true))
        emit presenceReceived(j, s);

    if (handleGroupChatPresence(j, s))
        return;

    if (s.hasError()) {
        emit presenceError(j, s.errorCode(), s.errorString());
        return;
    }

    if (j.compare(jid(), false)) {
        updateSelfPresence(j, s);
        return;
    }

    // A copy: a receiver of the update may change the roster.
    const QList<int> positions = rosterPositions(j);
    // Only contacts' software is asked about: a stranger's presence must make the client
    // fetch and keep nothing. The rooms the account is in decide about their occupants.
    if (!positions.isEmpty() && s.isAvailable() && s.caps().isValid() && d->capsManager)
        d->capsManager->updateCaps(j, s.caps());
    for (int i : positions) {
        // Positions were taken before any signal went out. A receiver may have shortened or
        // reordered the roster since, hence the range check here and the JID comparison below.
        if (i >= d->roster.size())
            break;
        const Jid itemJid = d->roster.at(i).jid();
        if (!itemJid.compare(j, false))
            continue;
        // An entry with a resource takes presence from that resource only: a@b/home ignores
        // a@b/work, while a plain a@b entry takes both.
        if (!itemJid.resource().isEmpty() && itemJid.resource() != j.resource())
            continue;
        updatePresence(i, j, s);
    }
}

// Looks up the roster positions for a bare JID, rebuilding the hash first if a removal made it
// stale. Entries with an invalid JID are left out, and an unknown JID gives an empty list.
QList<int> Client::rosterPositions(const Jid &j)
{
    if (!j.isValid())
        return {};
    if (d->rosterByBareStale) {
        d->rosterByBare.clear();
        for (int i = 0; i < d->roster.size(); ++i) {
            const Jid &itemJid = d->roster.at(i).jid();
            if (itemJid.isValid())
                d->rosterByBare[itemJid.bare()].append(i);
        }
        d->rosterByBareStale = false;
    }
    return d->rosterByBare.value(j.bare());
}

// The index must be a valid roster position. Signals carry a copy of the resource, so they do not
// depend on the list element staying in place.
void Client::updatePresence(int index, const Jid &j, const Status &s)
{
    LiveRosterItem &item = d->roster[index];
    ResourceList &list = item.resourceList();
    auto rit = list.find(j.resource());

    if (s.isAvailable()) {
        Resource r;
        if (rit != list.end()) {
            rit->setStatus(s);
            r = *rit;
            emit debugText(
                QStringLiteral("Client: Updating resource to [%1]: name=[%2]\n").arg(item.jid().full(), j.resource()));
        } else {
            r = Resource(j.resource(), s);
            list.append(r);
            emit debugText(
                QStringLiteral("Client: Adding resource to [%1]: name=[%2]\n").arg(item.jid().full(), j.resource()));
        }
        emit resourceAvailable(j, r);
        return;
    }

    Resource r;
    if (rit != list.end()) {
        // The final status is stored before the copy is made, so receivers get the unavailable
        // status although the entry has left the list.
        rit->setStatus(s);
        r = *rit;
        emit debugText(
            QStringLiteral("Client: Removing resource from [%1]: name=[%2]\n").arg(item.jid().full(), j.resource()));
        list.erase(rit);
    } else {
        // A resource never seen before is still reported as unavailable, unlike in
        // updateSelfPresence().
        r = Resource(j.resource(), s);
    }
    emit resourceUnavailable(j, r);
    // A receiver may have changed the roster; look the item up again.
    if (index < d->roster.size() && d->roster.at(index).jid().compare(j, false))
        d->roster[index].setLastUnavailableStatus(s);
}

// Keeps the list of the account's own connected resources. An unavailable presence for a resource
// not listed is dropped without a signal.
void Client::updateSelfPresence(const Jid &j, const Status &s)
{
    ResourceList &list = d->resourceList;
    auto rit = list.find(j.resource());
    const bool found = rit != list.end();

    if (s.isAvailable()) {
        Resource r;
        if (!found) {
            r = Resource(j.resource(), s);
            list.append(r);
            emit debugText(QStringLiteral("Client: Adding self resource: name=[%1]\n").arg(j.resource()));
        } else {
            rit->setStatus(s);
            r = *rit;
            emit debugText(QStringLiteral("Client: Updating self resource: name=[%1]\n").arg(j.resource()));
        }
        emit resourceAvailable(j, r);
        return;
    }

    if (!found)
        return;
    emit debugText(QStringLiteral("Client: Removing self resource: name=[%1]\n").arg(j.resource()));
    rit->setStatus(s);
    const Resource r = *rit;
    list.erase(rit);
    emit resourceUnavailable(j, r);
}

} // namespace XMPP
