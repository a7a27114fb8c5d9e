#pragma once

#include <QtCore/QObject>
#include <QtXml/QDomElement>

#include <functional>

class AccountRoster;
class UserListItem;

namespace XMPP {
class Jid;
class PubSubItem;
class PubSubRetraction;
} // namespace XMPP

// What contacts publish about themselves (tune, mood, activity, location) goes into
// their user-list records, and a retraction clears it again.
class AccountPersonalEvents : public QObject {
    Q_OBJECT

public:
    explicit AccountPersonalEvents(AccountRoster &roster, QObject *parent = nullptr);

    void itemPublished(const XMPP::Jid &jid, const QString &node, const XMPP::PubSubItem &item);
    void itemRetracted(const XMPP::Jid &jid, const QString &node, const XMPP::PubSubRetraction &retraction);

    // "Artist - Title" from a tune payload: the artist with " - " when there is one, then
    // the title; empty for an empty payload.
    static QString tuneText(const QDomElement &tune);

private:
    // Only the records of the publisher count; the sender's resource does not pick a
    // private chat with a room occupant.
    void applyToPublisher(const XMPP::Jid &jid, const std::function<void(UserListItem &)> &change);

    AccountRoster &roster;
};
