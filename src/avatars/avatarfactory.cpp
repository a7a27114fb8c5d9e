/*
 * Keeps custom avatar pictures in one process-wide map and announces a change through every live
 * factory, whichever one made it. A factory joins the shared list when constructed and leaves it
 * when destroyed, so announce() meets no deleted ones. Occupant pictures bypass the map and are
 * decoded from the vCard on each call. The presence, hash and publishing methods do nothing or
 * return empty values.
 */
#include "avatarfactory.h"

#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

// Pictures by JID text, shared by every account, and the factories told of changes.
QHash<QString, QPixmap> &pictures()
{
    // A function-local static is built on the first call, whatever the order in which other
    // globals start up.
    static QHash<QString, QPixmap> map;
    return map;
}

QList<AvatarFactory *> &factories()
{
    static QList<AvatarFactory *> list;
    return list;
}

void announce(const XMPP::Jid &jid)
{
    for (AvatarFactory *factory : std::as_const(factories()))
        emit factory->avatarChanged(jid);
}

} // namespace

class AvatarFactory::Private {
public:
    VCardSession *account = nullptr;
};

AvatarFactory::AvatarFactory(VCardSession *account, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->account = account;
    factories().append(this);
}

AvatarFactory::~AvatarFactory()
{
    factories().removeOne(this);
    delete d;
}

void AvatarFactory::handlePresencePhotoHash(const XMPP::Jid &, const XMPP::Status &, VCardFactory::Flags) { }

void AvatarFactory::checkVCardPhotoHash(const XMPP::Jid &, const QByteArray &, VCardFactory::Flags) { }

void AvatarFactory::publishOwnAvatar(const QImage &) { }

void AvatarFactory::clearOwnAvatar(const QString &) { }

QPixmap AvatarFactory::getAvatar(const XMPP::Jid &jid)
{
    return pictures().value(jid.bare());
}

QPixmap AvatarFactory::getOccupantAvatar(const XMPP::Jid &jid)
{
    QPixmap picture;
    // Bytes that do not decode leave the pixmap null.
    picture.loadFromData(XMPP::preferredPhotoData(VCardFactory::instance()->occupantVCard(jid).photo()));
    return picture;
}

void AvatarFactory::setCustomAvatar(const XMPP::Jid &jid, const QString &fileName)
{
    QPixmap picture;
    // An unreadable image keeps the previous picture and signals nothing.
    if (!picture.load(fileName))
        return;
    pictures().insert(jid.full(), picture);
    announce(jid);
}

void AvatarFactory::removeCustomAvatar(const XMPP::Jid &jid)
{
    // Signals only when a picture was really stored.
    if (pictures().remove(jid.full()) > 0)
        announce(jid);
}

QPixmap AvatarFactory::roundedPixmap(const QPixmap &pixmap, int radius, int size)
{
    if (pixmap.isNull() || size == 0)
        return QPixmap();
    if (radius == 0)
        return pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The box must hold two corner arcs side by side: size 24 with radius 16 gives 32, so a square
    // picture comes out 32 by 32, not 24.
    const int box = qMax(size, 2 * radius);
    const QPixmap scaled = pixmap.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap result(scaled.size());
    // A new pixmap has undefined contents, so without this the area outside the arcs could show
    // garbage.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(Qt::NoPen);
    // The texture brush starts at the origin, as the rectangle does, so the picture is not shifted
    // and only its corners are cut.
    painter.setBrush(QBrush(scaled));
    painter.drawRoundedRect(QRectF(0, 0, scaled.width(), scaled.height()), radius, radius, Qt::AbsoluteSize);
    return result;
}

QPair<QByteArray, QByteArray> AvatarFactory::avatarHashes(const XMPP::Jid &)
{
    return {};
}

AvatarFactory::AvatarData AvatarFactory::avatarDataForHash(const QByteArray &)
{
    return {};
}

void AvatarFactory::publish_success(const QString &, const XMPP::PubSubItem &) { }
