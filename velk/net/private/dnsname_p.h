#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

namespace XMPP {

// DNS carries only ASCII names: an internationalised name goes out in its ACE form
// ("xn--..."), which the providers pass through unchanged.
inline QByteArray toDnsName(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() >= 0x80)
            return QUrl::toAce(name);
    }
    return name.toLatin1();
}

} // namespace XMPP
