/*
 * Turns an incoming presence stanza into one of two signals. Subscription requests and answers
 * leave early through subscription() with the sender, the type and a nickname, and the rest of the
 * stanza is not read. Available, unavailable and error presences share one path: a Status is
 * filled from the plain children first, then from the namespaced extensions, and goes out through
 * presence(). Stanzas with other types are swallowed without a signal.
 */
#include "jt_pushpresence.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "client.h"
#include "delaystamp_p.h"
#include "jid.h"
#include "mucdestroy.h"
#include "mucitem.h"
#include "status.h"
#include "xmlhelpers.h"

#include <QtCore/QDateTime>
#include <QtXml/QDomElement>

namespace XMPP {

JT_PushPresence::JT_PushPresence(Task *parent)
    : Task(parent)
{
}

JT_PushPresence::~JT_PushPresence() = default;

// Returns false only for stanzas that are not presences, leaving them to other tasks. A presence
// is always claimed, even when no signal follows.
bool JT_PushPresence::take(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("presence"))
        return false;

    const Jid from(e.attribute(QStringLiteral("from")));
    // The status begins as available because a presence without a type attribute means just that;
    // only the unavailable branch below switches it off.
    Status p(QString(), QString(), 0, true);

    const bool hasType = e.hasAttribute(QStringLiteral("type"));
    if (hasType) {
        const QString type = e.attribute(QStringLiteral("type"));
        if (type == QLatin1String("unavailable")) {
            p.setIsAvailable(false);
        } else if (type == QLatin1String("error")) {
            int code = 0;
            QString str;
            // An error presence does not return here. It runs on through the common part, so
            // listeners get the code and text by way of presence().
            getErrorFromElement(e, client()->streamBaseNS(), &code, &str);
            p.setError(code, str);
        } else if (type == QLatin1String("subscribe") || type == QLatin1String("subscribed")
            || type == QLatin1String("unsubscribe") || type == QLatin1String("unsubscribed")) {
            QString nick;
            const QDomElement tag = e.firstChildElement(QStringLiteral("nick"));
            // Only the first nick child is looked at. If it belongs to another namespace, the
            // nickname stays empty and the signal is still sent.
            if (!tag.isNull() && tag.namespaceURI() == QLatin1String("http://jabber.org/protocol/nick"))
                nick = tagContent(tag);
            emit subscription(from, type, nick);
            return true;
        } else {
            // A probe asks for our presence and says nothing about the sender's; any
            // other type is unknown. Neither may make the sender look available.
            return true;
        }
    }

    QDomElement tag = e.firstChildElement(QStringLiteral("status"));
    if (!tag.isNull())
        p.setStatus(tagContent(tag));
    tag = e.firstChildElement(QStringLiteral("show"));
    if (!tag.isNull())
        p.setShow(tagContent(tag));
    tag = e.firstChildElement(QStringLiteral("priority"));
    // toInt() gives 0 for text that is not a number, so " 5 " becomes 5 and "high" becomes 0.
    if (!tag.isNull())
        p.setPriority(tagContent(tag).trimmed().toInt());

    // Shared by both delay formats below: once a stamp has been read, later delay elements do not
    // replace it.
    QDateTime stamp;
    for (QDomElement i = e.firstChildElement(); !i.isNull(); i = i.nextSiblingElement()) {
        const QString name = i.tagName();
        const QString ns = i.namespaceURI();
        if (name == QLatin1String("x") && ns == QLatin1String("jabber:x:delay")) {
            if (i.hasAttribute(QStringLiteral("stamp")) && stamp.isNull()) {
                stamp = parseDelayStamp(i.attribute(QStringLiteral("stamp")));
                // This format carries no zone, so the time is labelled as UTC without being
                // shifted: 10:00 stays 10:00. The conversion happens once, at the end, where a
                // machine two hours ahead of UTC gets 12:00.
                stamp.setTimeSpec(Qt::UTC);
            }
        } else if (name == QLatin1String("delay") && ns == QLatin1String("urn:xmpp:delay")) {
            // The stamp may carry a zone offset; it is read, not cut off.
            if (i.hasAttribute(QStringLiteral("stamp")) && stamp.isNull())
                stamp = parseUtcStamp(i.attribute(QStringLiteral("stamp")));
        } else if (name == QLatin1String("x") && ns == QLatin1String("gabber:x:music:info")) {
            const QString title = subTagText(i, QStringLiteral("title"));
            const QString state = subTagText(i, QStringLiteral("state"));
            if (!title.isEmpty() && state == QLatin1String("playing"))
                p.setSongTitle(title);
        } else if (name == QLatin1String("x") && ns == QLatin1String("jabber:x:signed")) {
            p.setXSigned(tagContent(i));
        } else if (name == QLatin1String("x") && ns == QLatin1String("http://jabber.org/protocol/e2e")) {
            p.setKeyID(tagContent(i));
        } else if (name == QLatin1String("c") && ns == QLatin1String("http://jabber.org/protocol/caps")) {
            // Whose caps are worth asking about is the client's call (Client::ppPresence).
            p.setCaps(CapsSpec::fromXml(i));
        } else if (name == QLatin1String("x") && ns == QLatin1String("vcard-temp:x:update")) {
            const QDomElement photo = i.firstChildElement(QStringLiteral("photo"));
            // The hash arrives as hex text and is kept as raw bytes, so "ff01" becomes two bytes.
            // An empty photo element still sets an empty hash, while a missing one leaves the
            // status untouched.
            if (!photo.isNull())
                p.setPhotoHash(QByteArray::fromHex(tagContent(photo).toLatin1()));
        } else if (name == QLatin1String("x") && ns == QLatin1String("http://jabber.org/protocol/muc#user")) {
            // One element may hold several status codes next to the item, so every child is
            // visited and the codes are added one by one.
            for (QDomElement m = i.firstChildElement(); !m.isNull(); m = m.nextSiblingElement()) {
                if (m.tagName() == QLatin1String("item"))
                    p.setMUCItem(MUCItem(m));
                else if (m.tagName() == QLatin1String("status"))
                    p.addMUCStatus(m.attribute(QStringLiteral("code")).toInt());
                else if (m.tagName() == QLatin1String("destroy"))
                    p.setMUCDestroy(MUCDestroy(m));
            }
        } else if (name == QLatin1String("data") && ns == QLatin1String("urn:xmpp:bob")) {
            // The data goes to the client's shared manager and also travels with the status
            // itself.
            BoBData bd(i);
            client()->bobManager()->store(bd);
            p.addBoBData(bd);
        }
    }

    // Without a usable delay stamp no time is set here.
    if (stamp.isValid())
        p.setTimeStamp(stamp.toLocalTime());

    emit presence(from, p);
    return true;
}

} // namespace XMPP
