#include "avatarfactory.h"

AvatarFactory::AvatarFactory(QObject *parent)
    : QObject(parent)
{
}

QPixmap AvatarFactory::getAvatar(const QString &bareJid) const
{
    return avatars_.value(bareJid);
}

QPixmap AvatarFactory::getOccupantAvatar(const QString &fullJid) const
{
    return avatars_.value(fullJid);
}

void AvatarFactory::setAvatar(const XMPP::Jid &jid, const QPixmap &avatar)
{
    avatars_.insert(jid.full(), avatar);
    emit avatarChanged(jid);
}

void AvatarFactory::removeCustomAvatar(const XMPP::Jid &jid)
{
    if (avatars_.remove(jid.full()) > 0)
        emit avatarChanged(jid);
}
