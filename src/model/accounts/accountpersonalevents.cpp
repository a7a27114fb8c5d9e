/*
 * Routes contacts' published tune, mood, activity and location to their roster entries. Both entry
 * points choose by node name, build the new value and pass a small setter to applyToPublisher(),
 * which runs it on the publisher's entries and announces the change through the roster. Items of
 * other nodes change nothing, and no state is kept here beyond the roster reference.
 */
#include "accountpersonalevents.h"

#include "accountroster.h"
#include "activity.h"
#include "geolocation.h"
#include "mood.h"
#include "pubsubitem.h"
#include "userlistitem.h"

namespace {

const QString contactTuneNode = QStringLiteral("http://jabber.org/protocol/tune");
const QString contactMoodNode = QStringLiteral("http://jabber.org/protocol/mood");
const QString contactActivityNode = QStringLiteral("http://jabber.org/protocol/activity");
const QString contactGeolocNode = QStringLiteral("http://jabber.org/protocol/geoloc");

} // namespace

AccountPersonalEvents::AccountPersonalEvents(AccountRoster &roster, QObject *parent)
    : QObject(parent)
    , roster(roster)
{
}

QString AccountPersonalEvents::tuneText(const QDomElement &tune)
{
    // A payload of another name or namespace gives an empty text, the same value a retraction
    // sets, so it clears the tune shown.
    if (tune.localName() != QLatin1String("tune") || tune.namespaceURI() != contactTuneNode)
        return QString();
    QString text;
    const QDomElement artist = tune.firstChildElement(QStringLiteral("artist"));
    if (!artist.isNull())
        text = artist.text() + QStringLiteral(" - ");
    // Artist "Ann" with title "Rain" gives "Ann - Rain"; a title alone gives just "Rain".
    const QDomElement title = tune.firstChildElement(QStringLiteral("title"));
    if (!title.isNull())
        text += title.text();
    return text;
}

void AccountPersonalEvents::itemPublished(const XMPP::Jid &jid, const QString &node, const XMPP::PubSubItem &item)
{
    if (node == contactTuneNode) {
        const QString text = tuneText(item.payload());
        // Capturing the local by reference works because applyToPublisher() runs the setter before
        // it returns.
        applyToPublisher(jid, [&text](UserListItem &entry) { entry.setTune(text); });
    } else if (node == contactMoodNode) {
        const Mood mood(item.payload());
        applyToPublisher(jid, [&mood](UserListItem &entry) { entry.setMood(mood); });
    } else if (node == contactActivityNode) {
        const Activity activity(item.payload());
        applyToPublisher(jid, [&activity](UserListItem &entry) { entry.setActivity(activity); });
    } else if (node == contactGeolocNode) {
        const GeoLocation location(item.payload());
        applyToPublisher(jid, [&location](UserListItem &entry) { entry.setGeoLocation(location); });
    }
}

void AccountPersonalEvents::itemRetracted(const XMPP::Jid &jid, const QString &node, const XMPP::PubSubRetraction &)
{
    // A retraction carries no value to read, so a default-made one replaces the old.
    if (node == contactTuneNode)
        applyToPublisher(jid, [](UserListItem &entry) { entry.setTune(QString()); });
    else if (node == contactMoodNode)
        applyToPublisher(jid, [](UserListItem &entry) { entry.setMood(Mood()); });
    else if (node == contactActivityNode)
        applyToPublisher(jid, [](UserListItem &entry) { entry.setActivity(Activity()); });
    else if (node == contactGeolocNode)
        applyToPublisher(jid, [](UserListItem &entry) { entry.setGeoLocation(GeoLocation()); });
}

void AccountPersonalEvents::applyToPublisher(const XMPP::Jid &jid, const std::function<void(UserListItem &)> &change)
{
    // Without a resource, the search skips entries that have one, such as private chats with room
    // occupants.
    const QList<UserListItem *> entries = roster.contactsMatching(XMPP::Jid(jid.bare()));
    for (UserListItem *entry : entries) {
        change(*entry);
        // Must follow the change: for the own entry the roster compares old and new mood and
        // activity here.
        roster.notifyContactUpdate(*entry, QString(), false);
    }
}
