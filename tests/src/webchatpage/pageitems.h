/*
 * Builds the variant maps that tests send to a chat page as its items, on a fixed day so that
 * texts and groupings do not depend on the clock. Lines with a text share the type "message" and
 * differ in their mtype; join extends a system line, and plain makes an item of nothing but a
 * type. Each call returns a map of its own, so callers insert or remove keys for special cases.
 */
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QVariantMap>

// Page items as the web chat view builds them.
namespace PageItems {

inline QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 3, 5), QTime(hour, minute, second));
}

inline QVariantMap message(const QString &id, const QString &sender, const QString &html, bool local,
    const QDateTime &time, bool isMuc = false)
{
    QVariantMap item { { QStringLiteral("type"), QStringLiteral("message") },
        { QStringLiteral("mtype"), QStringLiteral("message") }, { QStringLiteral("time"), time },
        { QStringLiteral("encrypted"), false }, { QStringLiteral("message"), html }, { QStringLiteral("emote"), false },
        { QStringLiteral("local"), local }, { QStringLiteral("sender"), sender },
        { QStringLiteral("userid"),
            local ? QStringLiteral("kivora@example.org") : sender.toLower() + QStringLiteral("@example.org") },
        { QStringLiteral("spooled"), false }, { QStringLiteral("id"), id },
        { QStringLiteral("previewOnClick"), false } };
    // Just one of the two keys is present: a room message carries alert, a one-to-one message
    // awaitingReceipt. Both start false and are overwritten by tests that need them.
    if (isMuc)
        item.insert(QStringLiteral("alert"), false);
    else
        item.insert(QStringLiteral("awaitingReceipt"), false);
    return item;
}

inline QVariantMap system(const QString &mtype, const QString &html, const QDateTime &time)
{
    return { { QStringLiteral("type"), QStringLiteral("message") }, { QStringLiteral("mtype"), mtype },
        { QStringLiteral("time"), time }, { QStringLiteral("encrypted"), false }, { QStringLiteral("message"), html },
        { QStringLiteral("usertext"), QString() } };
}

inline QVariantMap join(const QString &nick, const QString &color, const QDateTime &time, bool noPartJoin = false)
{
    QVariantMap item = system(QStringLiteral("join"), nick + QStringLiteral(" has joined the room"), time);
    item.insert(QStringLiteral("sender"), nick);
    item.insert(QStringLiteral("status"), 0);
    item.insert(QStringLiteral("priority"), 0);
    item.insert(QStringLiteral("nostatus"), false);
    // The nick goes into the path as the hex digits of its UTF-8 bytes, so spaces, slashes or
    // other scripts cannot break the address: "Bob" gives "kiv/avatar/426f62".
    item.insert(
        QStringLiteral("avatar"), QString(QStringLiteral("kiv/avatar/") + QString::fromLatin1(nick.toUtf8().toHex())));
    item.insert(QStringLiteral("nickcolor"), color);
    item.insert(QStringLiteral("nopartjoin"), noPartJoin);
    return item;
}

inline QVariantMap plain(const QString &type)
{
    return { { QStringLiteral("type"), type } };
}

} // namespace PageItems
