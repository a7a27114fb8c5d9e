#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>

class AccountState;
class VCardSession;

namespace XMPP {
class Jid;
class PubSubItem;
class VCard4;
} // namespace XMPP

// The user's own card as the account uses it: the hash of its photo, which the next
// presence announces, and the own nickname taken from the card published on the
// user's vCard 4 node.
class AccountOwnCard : public QObject {
    Q_OBJECT

public:
    // owner is passed on to the card store, which names the account by it; never called.
    AccountOwnCard(VCardSession *owner, AccountState &state, QObject *parent = nullptr);

    // The store has a new card for jid; for the own JID its cached photo gives the hash.
    void vcardChanged(const XMPP::Jid &jid);
    // An item fetched or pushed through personal eventing; the own vCard 4 card names
    // the user and brings its photo.
    void itemPublished(const XMPP::Jid &jid, const QString &node, const XMPP::PubSubItem &item);
    // The photo hash of the data becomes the pending one; a changed hash goes out at once
    // while logged in.
    void vcardPhotoUpdate(const QByteArray &photoData);
    // Once the server is known to keep cards, the cached own card names the user, once
    // per account; the card is asked for again in each session while the user wants it.
    void serverFeaturesChanged();
    // Each session asks for the card once.
    void sessionEnded() { cardAsked = false; }

signals:
    // The own card names the user.
    void nickFound(const QString &nick);
    // The photo a presence announces changed while logged in: the status goes out again.
    void photoHashChanged();

private:
    void askForCard();
    // A card without a name leaves the nickname the settings gave.
    void takeNickFrom(const XMPP::VCard4 &card);

    VCardSession *const owner;
    AccountState &state;
    bool serverCardChecked = false;
    bool cardAsked = false;
};
