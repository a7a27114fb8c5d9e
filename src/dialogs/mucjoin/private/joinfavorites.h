#pragma once

#include "conferencebookmark.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

class QListWidget;
class QListWidgetItem;

// The join dialog's favourites: the account's conference bookmarks sorted by name, then
// the recently joined rooms that no bookmark stands for.
namespace JoinFavorites {

// Item data: the room as room@host/nick, its password (bookmarks only), and whether the
// item is a bookmark.
enum Role { JidRole = 256, PasswordRole = 257, BookmarkRole = 258 };

// Fills the list, which must be empty; returns the item of the most recent valid room
// (a bookmark's item when one stands for it), or null.
QListWidgetItem *fill(QListWidget *list, const QList<ConferenceBookmark> &bookmarks, const QStringList &recentRooms);

// Makes an item a bookmark item or a recent item, with the icon of its kind.
void setBookmarked(QListWidgetItem *item, bool bookmarked);

} // namespace JoinFavorites
