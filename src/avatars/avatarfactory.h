#pragma once

#include "jid.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtGui/QPixmap>

// One account's avatars by JID. For now it only holds what it is given; fetching and
// caching come with the vCard work.
class AvatarFactory : public QObject {
    Q_OBJECT

public:
    explicit AvatarFactory(QObject *parent = nullptr);

    // A null pixmap when the JID has none.
    QPixmap getAvatar(const QString &bareJid) const;
    QPixmap getOccupantAvatar(const QString &fullJid) const;
    void setAvatar(const XMPP::Jid &jid, const QPixmap &avatar);
    void removeCustomAvatar(const XMPP::Jid &jid);

signals:
    void avatarChanged(const XMPP::Jid &jid);

private:
    QHash<QString, QPixmap> avatars_;
};
