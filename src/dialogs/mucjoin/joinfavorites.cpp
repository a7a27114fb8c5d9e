/*
 * Fills the favorites list of the join dialog: bookmarks first, sorted by label without regard to
 * case, then the recent rooms that have no bookmark, in the order given. Each row carries the room
 * address with the nick as its resource, so one row is enough to fill the form.
 */
#include "joinfavorites.h"

#include "iconsetfactory.h"
#include "kivicon.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QMultiMap>
#include <QtWidgets/QListWidget>

namespace JoinFavorites {

namespace {

QIcon namedIcon(const char *name)
{
    const KivIcon *icon = IconsetFactory::iconPtr(QLatin1String(name));
    return icon ? icon->icon() : QIcon();
}

QString recentText(const XMPP::Jid &jid)
{
    return QCoreApplication::translate("MUCJoinDlg", "%1 on %2").arg(jid.resource(), jid.bare());
}

} // namespace

void setBookmarked(QListWidgetItem *item, bool bookmarked)
{
    item->setIcon(namedIcon(bookmarked ? "kiv/bookmarks" : "kiv/history"));
    item->setData(BookmarkRole, bookmarked);
}

QListWidgetItem *fill(QListWidget *list, const QList<ConferenceBookmark> &bookmarks, const QStringList &recentRooms)
{
    // Keyed by the address without the nick, so a recent room finds its bookmark even if it was
    // last joined under another nick.
    QHash<QString, QListWidgetItem *> byRoom;
    QMultiMap<QString, QListWidgetItem *> byLabel;
    for (const ConferenceBookmark &bookmark : bookmarks) {
        if (!bookmark.jid().isValid())
            continue;
        const QString label = bookmark.name().isEmpty() ? bookmark.jid().bare() : bookmark.name();
        auto *item = new QListWidgetItem(QStringLiteral("%1 (%2)").arg(label, bookmark.nick()));
        setBookmarked(item, true);
        // The bookmark's nick becomes the resource, the same form a recent room is stored in.
        item->setData(JidRole, bookmark.jid().withResource(bookmark.nick()).full());
        item->setData(PasswordRole, bookmark.password());
        byRoom.insert(bookmark.jid().bare(), item);
        // A later bookmark of the same name goes before the earlier ones.
        byLabel.insert(label.toLower(), item);
    }
    for (QListWidgetItem *item : std::as_const(byLabel))
        list->addItem(item);

    QListWidgetItem *preselected = nullptr;
    for (const QString &room : recentRooms) {
        const XMPP::Jid jid(room);
        if (!jid.isValid())
            continue;
        QListWidgetItem *item = byRoom.value(jid.bare());
        if (!item) {
            item = new QListWidgetItem(recentText(jid), list);
            setBookmarked(item, false);
            item->setData(JidRole, room);
        }
        // The first valid recent room is the one to preselect, whether its row is a bookmark or
        // was just added. Null if there is none.
        if (!preselected)
            preselected = item;
    }
    return preselected;
}

} // namespace JoinFavorites
