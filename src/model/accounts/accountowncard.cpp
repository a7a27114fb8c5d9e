/*
 * Takes the account's nickname and photo hash from its own vCard. The card comes by three ways: a
 * change in the card cache, an item published on the vCard node, and a request or cache lookup
 * once the server's features are known. Photos pass through vcardPhotoUpdate(), which reports a
 * changed hash, and names leave with nickFound(). state.nickFromVCard records that a card supplied
 * the name, which keeps the cached card from replacing it.
 */
#include "accountowncard.h"

#include "accountstate.h"
#include "client.h"
#include "clientstream.h"
#include "kivoptions.h"
#include "pubsubitem.h"
#include "serverinfomanager.h"
#include "vcard4.h"
#include "vcardfactory.h"
#include "vcardrequest.h"

#include <QtCore/QCryptographicHash>

namespace {

const QString vcard4Node = QStringLiteral("urn:xmpp:vcard4");
const QString vcard4Namespace = QStringLiteral("urn:ietf:params:xml:ns:vcard-4.0");

} // namespace

AccountOwnCard::AccountOwnCard(VCardSession *owner, AccountState &state, QObject *parent)
    : QObject(parent)
    , owner(owner)
    , state(state)
{
}

void AccountOwnCard::vcardChanged(const XMPP::Jid &jid)
{
    const XMPP::Jid own = state.jid();
    VCardFactory *cards = state.vcardFactory();
    // The false leaves the resource out of the comparison, so any resource of the account's own
    // JID matches.
    if (!jid.compare(own, false) || !cards)
        return;
    const XMPP::VCard4 card = cards->cachedVCard(own);
    // A cached card without a photo passes empty data on, which counts as having no photo; a card
    // that is not cached says nothing and changes nothing.
    if (!card.isNull())
        vcardPhotoUpdate(XMPP::preferredPhotoData(card.photo()));
}

void AccountOwnCard::itemPublished(const XMPP::Jid &jid, const QString &node, const XMPP::PubSubItem &item)
{
    if (node != vcard4Node || !jid.compare(state.jid(), false))
        return;
    const QDomElement payload = item.payload();
    if (payload.localName() != QLatin1String("vcard") || payload.namespaceURI() != vcard4Namespace)
        return;
    const XMPP::VCard4 card(payload);
    QString nick = state.jid().node();
    if (!card.nickName().isEmpty()) {
        state.nickFromVCard = true;
        nick = XMPP::preferredOf(card.nickName()).value.value(0);
    } else if (!card.fullName().isEmpty()) {
        state.nickFromVCard = true;
        nick = XMPP::preferredOf(card.fullName()).value;
    }
    if (!card.photo().isEmpty())
        vcardPhotoUpdate(XMPP::preferredPhotoData(card.photo()));
    emit nickFound(nick);
}

void AccountOwnCard::vcardPhotoUpdate(const QByteArray &photoData)
{
    const QByteArray hash
        = photoData.isEmpty() ? QByteArray() : QCryptographicHash::hash(photoData, QCryptographicHash::Sha1);
    // An unset hash differs from an empty one: the first card without a photo is still recorded
    // and reported, a second one stops here.
    if (state.pendingPhotoHash && *state.pendingPhotoHash == hash)
        return;
    // Recorded while logged out too; just the signal depends on the login.
    state.pendingPhotoHash = hash;
    // Only the photo changes: a priority the user chose stays.
    if (state.isLoggedIn())
        emit photoHashChanged();
}

void AccountOwnCard::serverFeaturesChanged()
{
    if (state.disconnecting || !state.isConnected())
        return;
    if (!state.client->serverInfoManager()->serverFeatures().hasVCard())
        return;
    // The flag is set only when the request is made, so with the option off a later call can still
    // ask once the user turns it on.
    if (!cardAsked
        && KivOptions::instance()->getOption(QStringLiteral("options.vcard.query-own-vcard-on-login"), true).toBool()) {
        cardAsked = true;
        askForCard();
    }
    if (serverCardChecked)
        return;
    serverCardChecked = true;
    // A card the server pushed already is fresher than the cached one.
    if (state.nickFromVCard)
        return;
    // The request above is answered later; until then the cached card supplies the name, and the
    // answer may replace it.
    if (VCardFactory *cards = state.vcardFactory())
        takeNickFrom(cards->cachedVCard(state.jid()));
}

void AccountOwnCard::askForCard()
{
    // The store keeps the answer; its photo and name then reach the account as a cached
    // card does.
    VCardFactory *cards = state.vcardFactory();
    VCardRequest *request = cards ? cards->requestVCard(owner, state.jid().bare()) : nullptr;
    if (!request)
        return;
    // With this object as context, an answer that comes after its end is not delivered. A failed
    // request leaves the nickname alone.
    connect(request, &VCardRequest::finished, this, [this, request] {
        if (request->succeeded())
            takeNickFrom(request->resultVCard());
    });
}

void AccountOwnCard::takeNickFrom(const XMPP::VCard4 &card)
{
    QString nick;
    if (!card.nickName().isEmpty())
        nick = XMPP::preferredOf(card.nickName()).value.value(0);
    // Tests the nickname found, not whether the card has a nickname field: a field whose first
    // value is empty still falls back to the full name.
    if (nick.isEmpty() && !card.fullName().isEmpty())
        nick = XMPP::preferredOf(card.fullName()).value;
    // A card without a name leaves the nickname the settings gave.
    if (nick.isEmpty())
        return;
    // Set before the signal, so that its listeners already see where the name came from.
    state.nickFromVCard = true;
    emit nickFound(nick);
}
