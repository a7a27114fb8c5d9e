/*
 * Chooses the picture for a service-discovery entry from the category and type of its identity.
 * Callers use discoItemIcon, which returns an icon together with its name, taken from the icon set
 * or, for bookmarked rooms, from an image composed once and cached. An empty result means that
 * nothing fits, and the caller then supplies its own.
 */
#include "discoitemicon.h"

#include "bookmarkmanager.h"
#include "iconsetfactory.h"
#include "jid.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "status.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

namespace {

DiscoIcon fromKivIcon(const KivIcon &icon)
{
    return { icon.name(), icon.icon() };
}

DiscoIcon namedIcon(const QString &name)
{
    const KivIcon *icon = IconsetFactory::iconPtr(name);
    return icon ? DiscoIcon { name, icon->icon() } : DiscoIcon {};
}

// The room icon with the bookmark mark in its lower right quarter, made once.
QIcon bookmarkedRoomIcon()
{
    // Composed on the first call and kept for the whole run. A font height of 15 gives 13.95, so a
    // side of 14. If the room picture is missing, the null icon is kept too and discoItemIcon
    // stays with the plain one.
    static const QIcon badged = [] {
        const int side = qRound(QFontMetrics(QGuiApplication::font()).height() * 0.93);
        QPixmap image = IconsetFactory::iconPixmap(QStringLiteral("kiv/groupChat"), QSize(side, side));
        if (image.isNull())
            return QIcon();
        const QPixmap mark = IconsetFactory::iconPixmap(QStringLiteral("kiv/bookmark_remove"));
        if (!mark.isNull()) {
            QPainter painter(&image);
            // For a 16-pixel image the centre is pixel 7 and the corner pixel 15, so the mark is
            // scaled into 9 by 9 pixels.
            const QRect corner(image.rect().center(), image.rect().bottomRight());
            painter.drawPixmap(corner, mark);
        }
        return QIcon(image);
    }();
    return badged;
}

QString transportName(const QString &type)
{
    if (type == QLatin1String("facebook") || type == QLatin1String("skype") || type == QLatin1String("vkontakte")
        || type == QLatin1String("sms"))
        return type;
    if (type == QLatin1String("gadu-gadu") || type == QLatin1String("x-gadugadu"))
        return QStringLiteral("gadugadu");
    return QStringLiteral("transport");
}

} // namespace

// The status affects only the service and gateway icons; the other categories look the same
// whatever is passed.
DiscoIcon discoItemIcon(
    KivAccount *account, const XMPP::Jid &jid, const QString &category, const QString &type, int status)
{
    if (category == QLatin1String("service") || category == QLatin1String("gateway"))
        return fromKivIcon(KivIconset::instance()->transportStatus(transportName(type), status));
    if (category == QLatin1String("conference")) {
        if (type == QLatin1String("public") || type == QLatin1String("private") || type == QLatin1String("text")
            || type == QLatin1String("irc")) {
            DiscoIcon icon = namedIcon(QStringLiteral("kiv/groupChat"));
            BookmarkManager *bookmarks = account ? account->bookmarkManager() : nullptr;
            // Only the image is exchanged; the name still refers to the plain room icon.
            if (!icon.isNull() && bookmarks && bookmarks->hasConference(jid)) {
                const QIcon badged = bookmarkedRoomIcon();
                if (!badged.isNull())
                    icon.icon = badged;
            }
            return icon;
        }
        if (type == QLatin1String("url"))
            return namedIcon(QStringLiteral("kiv/www"));
        return {};
    }
    if (category == QLatin1String("validate"))
        return type == QLatin1String("xml") ? namedIcon(QStringLiteral("kiv/xml")) : DiscoIcon {};
    if (category == QLatin1String("user") || category == QLatin1String("client"))
        return fromKivIcon(KivIconset::instance()->status(XMPP::Status::Online));
    return {};
}
