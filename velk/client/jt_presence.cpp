/*
 * Builds one presence stanza in tag and sends it. pres(), probe() or subscriptionPresence() must
 * run before the task starts, since each begins a new element and onGo() sends whatever tag holds.
 * No reply is awaited, so the task succeeds right after sending.
 */
#include "jt_presence.h"

#include "bobdata.h"
#include "capsmanager.h"
#include "client.h"
#include "jid.h"
#include "status.h"
#include "xmlhelpers.h"

#include <QtCore/QDateTime>
#include <QtXml/QDomDocument>

namespace XMPP {

JT_Presence::JT_Presence(Task *parent)
    : Task(parent)
{
}

JT_Presence::~JT_Presence() = default;

void JT_Presence::pres(const Status &s)
{
    QDomDocument &d = *doc();
    tag = d.createElement(QStringLiteral("presence"));
    // The early return keeps an unavailable presence down to its type and an optional status text:
    // show, priority, capabilities, room join, photo and attached data are left out.
    if (!s.isAvailable()) {
        tag.setAttribute(QStringLiteral("type"), QStringLiteral("unavailable"));
        if (!s.status().isEmpty())
            tag.appendChild(textTag(d, QStringLiteral("status"), s.status()));
        return;
    }

    if (s.isInvisible())
        tag.setAttribute(QStringLiteral("type"), QStringLiteral("invisible"));
    if (!s.show().isEmpty())
        tag.appendChild(textTag(d, QStringLiteral("show"), s.show()));
    if (!s.status().isEmpty())
        tag.appendChild(textTag(d, QStringLiteral("status"), s.status()));
    tag.appendChild(textTag(d, QStringLiteral("priority"), QString::number(s.priority())));

    if (!s.keyID().isEmpty()) {
        QDomElement x = textTagNS(d, QStringLiteral("http://jabber.org/protocol/e2e"), QStringLiteral("x"), s.keyID());
        tag.appendChild(x);
    }
    if (!s.xsigned().isEmpty()) {
        QDomElement x = textTagNS(d, QStringLiteral("jabber:x:signed"), QStringLiteral("x"), s.xsigned());
        tag.appendChild(x);
    }

    CapsManager *caps = client()->capsManager();
    // Capabilities are advertised only if a manager exists, is enabled and the client's own spec
    // is valid; otherwise the presence goes out without them.
    if (caps && caps->isEnabled()) {
        const CapsSpec own = client()->caps();
        if (own.isValid())
            tag.appendChild(own.toXml(&d));
    }

    if (s.isMUC()) {
        QDomElement m = d.createElementNS(QStringLiteral("http://jabber.org/protocol/muc"), QStringLiteral("x"));
        if (!s.mucPassword().isEmpty())
            m.appendChild(textTag(d, QStringLiteral("password"), s.mucPassword()));
        if (s.hasMUCHistory()) {
            QDomElement h = d.createElement(QStringLiteral("history"));
            // A negative limit means unset and is left out, while 0 is a real value: maxchars 0
            // asks the room for no history at all.
            if (s.mucHistoryMaxChars() >= 0)
                h.setAttribute(QStringLiteral("maxchars"), s.mucHistoryMaxChars());
            if (s.mucHistoryMaxStanzas() >= 0)
                h.setAttribute(QStringLiteral("maxstanzas"), s.mucHistoryMaxStanzas());
            if (s.mucHistorySeconds() >= 0)
                h.setAttribute(QStringLiteral("seconds"), s.mucHistorySeconds());
            if (!s.mucHistorySince().isNull()) {
                // The format below drops fractions of a second, so a second is added: 12:00:00.400
                // is sent as 12:00:01, where cutting alone would give 12:00:00 and ask again for
                // messages before the wanted time. The conversion to UTC has to come first because
                // a literal Z is appended.
                const QDateTime since = s.mucHistorySince().toUTC().addSecs(1);
                h.setAttribute(
                    QStringLiteral("since"), since.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z'));
            }
            m.appendChild(h);
        }
        tag.appendChild(m);
    }

    const auto photo = s.photoHash();
    // Unset and empty differ: without a hash no element is added, while an empty hash still sends
    // an empty photo element, which tells contacts that there is no avatar.
    if (photo) {
        QDomElement x = d.createElementNS(QStringLiteral("vcard-temp:x:update"), QStringLiteral("x"));
        x.appendChild(textTag(d, QStringLiteral("photo"), QString::fromLatin1(photo->toHex())));
        tag.appendChild(x);
    }

    const QList<BoBData> bobs = s.bobDataList();
    for (const BoBData &bd : bobs)
        tag.appendChild(bd.toXml(&d));
}

void JT_Presence::pres(const Jid &to, const Status &s)
{
    pres(s);
    // Must follow pres(s), which replaces tag and would lose an address set earlier.
    tag.setAttribute(QStringLiteral("to"), to.full());
}

void JT_Presence::probe(const Jid &to)
{
    tag = doc()->createElement(QStringLiteral("presence"));
    tag.setAttribute(QStringLiteral("to"), to.full());
    tag.setAttribute(QStringLiteral("type"), QStringLiteral("probe"));
}

void JT_Presence::subscriptionPresence(const Jid &to, const QString &type, const QString &nick)
{
    tag = doc()->createElement(QStringLiteral("presence"));
    tag.setAttribute(QStringLiteral("to"), to.full());
    tag.setAttribute(QStringLiteral("type"), type);
    // The nick goes only with these four types. With another type the presence is still built, but
    // the nick is dropped.
    const bool subscriptionType = type == QLatin1String("subscribe") || type == QLatin1String("subscribed")
        || type == QLatin1String("unsubscribe") || type == QLatin1String("unsubscribed");
    if (!nick.isEmpty() && subscriptionType)
        tag.appendChild(
            textTagNS(*doc(), QStringLiteral("http://jabber.org/protocol/nick"), QStringLiteral("nick"), nick));
}

void JT_Presence::onGo()
{
    send(tag);
    setSuccess();
}

} // namespace XMPP
