/*
 * Does a three-way merge of bookmark lists: the copy an edit began from, the edited list and the
 * list held now. Rows from the edited list come first, in its order, then the rooms found only in
 * the current list.
 */
#include "conferencemerge.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

namespace {

QString roomKey(const ConferenceBookmark &bookmark)
{
    return bookmark.jid().bare();
}

// The first bookmark of each room.
QHash<QString, ConferenceBookmark> byRoom(const QList<ConferenceBookmark> &bookmarks)
{
    QHash<QString, ConferenceBookmark> rooms;
    for (const ConferenceBookmark &bookmark : bookmarks) {
        if (!rooms.contains(roomKey(bookmark)))
            rooms.insert(roomKey(bookmark), bookmark);
    }
    return rooms;
}

} // namespace

QList<ConferenceBookmark> mergeConferences(const QList<ConferenceBookmark> &loaded,
    const QList<ConferenceBookmark> &edited, const QList<ConferenceBookmark> &current)
{
    const QHash<QString, ConferenceBookmark> loadedRooms = byRoom(loaded);
    const QHash<QString, ConferenceBookmark> currentRooms = byRoom(current);
    QList<ConferenceBookmark> merged;
    QSet<QString> editedRooms;
    for (const ConferenceBookmark &bookmark : edited) {
        const QString key = roomKey(bookmark);
        editedRooms.insert(key);
        const auto before = loadedRooms.constFind(key);
        const auto now = currentRooms.constFind(key);
        // Equality with the loaded row means the user left it alone. Loaded A and B, edited A and
        // B2, current A2 and C give A2, B2, C.
        if (before != loadedRooms.cend() && *before == bookmark) {
            if (now != currentRooms.cend())
                merged.append(*now);
            continue;
        }
        ConferenceBookmark taken = bookmark;
        if (now != currentRooms.cend())
            taken.keepUnknownPartsOf(*now);
        merged.append(taken);
    }
    for (const ConferenceBookmark &bookmark : current) {
        const QString key = roomKey(bookmark);
        // A room that was loaded but is not among the edited ones was removed by the user, so it
        // is not brought back.
        if (!loadedRooms.contains(key) && !editedRooms.contains(key))
            merged.append(bookmark);
    }
    return merged;
}
