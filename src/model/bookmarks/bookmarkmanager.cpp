/*
 * Loads one account's bookmarks when the account comes online, answers lookups from the held lists
 * and sends each change as a rewrite of both lists. A change starts from the newest lists wanted,
 * goes out in a task of its own and reaches the held lists only when that task succeeds. Until a
 * read started by accountStateChanged() has succeeded, lookups by room find nothing and changes
 * are dropped. Both kinds of read end in takeStorage(), writes in setBookmarks_finished().
 */
#include "bookmarkmanager.h"

#include "bookmarksession.h"
#include "bookmarktask.h"
#include "client.h"
#include "conferencemerge.h"

#include <QtCore/QSet>

class BookmarkManager::Private {
public:
    explicit Private(BookmarkSession *session)
        : session(session)
    {
    }

    // What the next change builds on: the lists of the newest write still under way,
    // else the held ones; two quick changes in a row must not undo each other.
    const QList<URLBookmark> &latestUrls() const { return pendingWrites.isEmpty() ? urls : wantedUrls; }
    const QList<ConferenceBookmark> &latestConferences() const
    {
        return pendingWrites.isEmpty() ? conferences : wantedConferences;
    }

    // The server's copy knows only Always and Never, so this computer's exceptions are laid over a
    // list just read. A room read as Never and named in the first setting becomes
    // ThisComputerOnly; one read as Always and named in the second becomes ExceptThisComputer.
    void applyLocalModes()
    {
        QSet<QString> hereOnly;
        for (const QString &entry : session->localAutoJoinRooms()) {
            const XMPP::Jid jid(entry);
            if (jid.isValid())
                hereOnly.insert(jid.bare());
        }
        const QStringList ignored = session->localIgnoredRooms();
        for (ConferenceBookmark &bookmark : conferences) {
            const QString room = bookmark.jid().bare();
            if (hereOnly.contains(room))
                bookmark.setAutoJoin(ConferenceBookmark::ThisComputerOnly);
            // Checked last, so a room named in both settings ends up as ExceptThisComputer.
            if (ignored.contains(room))
                bookmark.setAutoJoin(ConferenceBookmark::ExceptThisComputer);
        }
    }

    // Holds what a read of the storage returned; false when the read failed.
    bool takeStorage(BookmarkManager *manager, const BookmarkTask *task);

    BookmarkSession *session;
    bool accountWasAvailable = false;
    bool available = false;
    QList<URLBookmark> urls;
    QList<ConferenceBookmark> conferences;
    // What the storage element held besides the bookmarks, written back with them.
    UnknownXmlParts otherChildren;
    // The pointers serve only as identities and are not followed. The wanted lists below count
    // only while this set is not empty.
    QSet<const BookmarkTask *> pendingWrites;
    QList<URLBookmark> wantedUrls;
    QList<ConferenceBookmark> wantedConferences;
};

BookmarkManager::BookmarkManager(BookmarkSession *session, QObject *parent)
    : QObject(parent)
    , d(new Private(session))
{
    // Queued connections can carry the signals' list arguments only when these types are
    // registered.
    qRegisterMetaType<QList<URLBookmark>>("QList<URLBookmark>");
    qRegisterMetaType<QList<ConferenceBookmark>>("QList<ConferenceBookmark>");
}

BookmarkManager::~BookmarkManager()
{
    delete d;
}

bool BookmarkManager::isAvailable() const
{
    return d->available;
}

const QList<URLBookmark> &BookmarkManager::urls() const
{
    return d->urls;
}

const QList<ConferenceBookmark> &BookmarkManager::conferences() const
{
    return d->conferences;
}

int BookmarkManager::conferenceIndex(const XMPP::Jid &room) const
{
    if (!d->available)
        return -1;
    for (int i = 0; i < d->conferences.size(); ++i) {
        if (d->conferences.at(i).jid().compare(room, false))
            return i;
    }
    return -1;
}

bool BookmarkManager::hasConference(const XMPP::Jid &room) const
{
    return conferenceIndex(room) >= 0;
}

QString BookmarkManager::conferenceName(const XMPP::Jid &room) const
{
    const int index = conferenceIndex(room);
    return index >= 0 ? d->conferences.at(index).name() : QString();
}

void BookmarkManager::addConference(const ConferenceBookmark &bookmark)
{
    if (!d->available || bookmark.isNull())
        return;
    // Includes lists still being written, so adding the same room twice before the first reply
    // sends one write.
    QList<ConferenceBookmark> conferences = d->latestConferences();
    for (const ConferenceBookmark &held : std::as_const(conferences)) {
        if (held.jid().compare(bookmark.jid(), false))
            return;
    }
    conferences.append(bookmark);
    setBookmarks(d->latestUrls(), conferences);
}

void BookmarkManager::removeConference(const XMPP::Jid &room)
{
    if (!d->available)
        return;
    QList<ConferenceBookmark> conferences = d->latestConferences();
    conferences.erase(std::remove_if(conferences.begin(), conferences.end(),
                          [&room](const ConferenceBookmark &bookmark) { return bookmark.jid().compare(room, false); }),
        conferences.end());
    setBookmarks(d->latestUrls(), conferences);
}

void BookmarkManager::setBookmarks(const QList<URLBookmark> &urls, const QList<ConferenceBookmark> &conferences)
{
    if (!d->available)
        return;
    auto *task = new BookmarkTask(d->session->client()->rootTask());
    connect(task, &BookmarkTask::finished, this, &BookmarkManager::setBookmarks_finished);
    task->set(urls, conferences, d->otherChildren);
    // Counted as pending before it starts, so that the next change builds on these lists. Adding
    // room A and then B at once makes the second write hold both.
    d->pendingWrites.insert(task);
    d->wantedUrls = urls;
    d->wantedConferences = conferences;
    task->go(true);
}

void BookmarkManager::setBookmarks(const QList<ConferenceBookmark> &conferences)
{
    setBookmarks(d->latestUrls(), conferences);
}

void BookmarkManager::saveEditedConferences(
    const QList<ConferenceBookmark> &loaded, const QList<ConferenceBookmark> &edited)
{
    if (!d->available)
        return;
    auto *task = new BookmarkTask(d->session->client()->rootTask());
    // The merge needs the list the server holds now, so both copies travel in the lambda by value
    // until the read is done. A failed read ends here without writing.
    connect(task, &BookmarkTask::finished, this, [this, task, loaded, edited] {
        if (!d->takeStorage(this, task))
            return;
        setBookmarks(d->urls, mergeConferences(loaded, edited, d->conferences));
    });
    task->get();
    task->go(true);
}

void BookmarkManager::accountStateChanged()
{
    const bool accountAvailable = d->session->isAvailable();
    if (!accountAvailable) {
        // Writes cut by the session's end may never report back.
        d->pendingWrites.clear();
        if (d->available) {
            d->available = false;
            emit availabilityChanged();
        }
    }
    // Only the step from unavailable to available starts a read; a repeated call in the same state
    // starts none.
    if (accountAvailable && !d->accountWasAvailable) {
        auto *task = new BookmarkTask(d->session->client()->rootTask());
        connect(task, &BookmarkTask::finished, this, &BookmarkManager::getBookmarks_finished);
        task->get();
        task->go(true);
    }
    d->accountWasAvailable = accountAvailable;
}

void BookmarkManager::getBookmarks_finished()
{
    if (const auto *task = qobject_cast<const BookmarkTask *>(sender()))
        d->takeStorage(this, task);
}

bool BookmarkManager::Private::takeStorage(BookmarkManager *manager, const BookmarkTask *task)
{
    // After a failed read the lists stay as they were, but the manager turns unavailable, which
    // blocks writes based on them.
    if (!task->success()) {
        if (available) {
            available = false;
            emit manager->availabilityChanged();
        }
        return false;
    }
    const bool urlsDiffer = urls != task->urls();
    const QList<ConferenceBookmark> before = conferences;
    urls = task->urls();
    conferences = task->conferences();
    otherChildren = task->otherChildren();
    applyLocalModes();
    // Compared only after the local modes are laid on: the raw list has Never where the held one
    // has ThisComputerOnly, and would look changed at every read.
    const bool conferencesDiffer = before != conferences;
    if (!available) {
        available = true;
        emit manager->availabilityChanged();
    }
    if (urlsDiffer)
        emit manager->urlsChanged(urls);
    if (conferencesDiffer)
        emit manager->conferencesChanged(conferences);
    return true;
}

// The task still holds the lists as they were sent, local modes included, so they become the held
// ones without another read or applyLocalModes().
void BookmarkManager::setBookmarks_finished()
{
    const auto *task = qobject_cast<const BookmarkTask *>(sender());
    if (!task)
        return;
    // Removed even when the write failed: once no write is pending, the next change builds on the
    // held lists again.
    d->pendingWrites.remove(task);
    if (!task->success())
        return;
    const bool conferencesDiffer = d->conferences != task->conferences();
    const bool urlsDiffer = d->urls != task->urls();
    d->urls = task->urls();
    d->conferences = task->conferences();
    QStringList hereOnly;
    QStringList ignored;
    for (const ConferenceBookmark &bookmark : std::as_const(d->conferences)) {
        // The settings are rebuilt from the list the server took. Room r with nick n is stored as
        // r/n, without a nick as r; Always and Never leave no entry.
        if (bookmark.autoJoin() == ConferenceBookmark::ThisComputerOnly)
            hereOnly.append(bookmark.jid().withResource(bookmark.nick()).full());
        else if (bookmark.autoJoin() == ConferenceBookmark::ExceptThisComputer)
            ignored.append(bookmark.jid().bare());
    }
    d->session->setLocalRooms(hereOnly, ignored);
    if (urlsDiffer)
        emit urlsChanged(d->urls);
    if (conferencesDiffer)
        emit conferencesChanged(d->conferences);
    // Sent for every successful write, even one that changed neither list.
    emit bookmarksSaved();
}
