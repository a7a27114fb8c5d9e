/*
 * Ties the per-account Signal layers to the XMPP side: it publishes and requests device lists and
 * key bundles, and decides for which chats encryption is on. Each account's layer is created on
 * first use by getSignal and dropped at logout, so most methods fetch it first and return a
 * neutral value when there is none. Incoming device lists arrive through processDeviceList or
 * processContactDeviceList, update the layer, are announced by a signal and may start a fetch of
 * the new devices' bundles. Requests are remembered under a key of account and stanza id, so that
 * answers can be matched to them. Calls that may wait for the user hold a Busy, which postpones
 * the engine's end until they have returned.
 */
#include "omemo.h"

#include "crypto.h"
#include "omemowire.h"

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtXml/QDomDocument>

namespace kivomemo {

namespace {

// Cuts at the first slash, since a resource may itself contain slashes: "a@b/c/d" gives "a@b". An
// address without a resource comes back unchanged.
QString bare(const QString &jid)
{
    return jid.section(QLatin1Char('/'), 0, 0);
}

// A stanza without an error element gives false, because looking up a child of a null element
// yields null again.
bool isItemNotFound(const QDomElement &stanza)
{
    const QDomElement error = stanza.firstChildElement(QStringLiteral("error"));
    return !error.firstChildElement(QStringLiteral("item-not-found")).isNull();
}

} // namespace

OMEMO::OMEMO(const QString &dataPath, std::shared_ptr<Crypto> crypto, AccountInfoAccessingHost *accountInfo,
    StanzaSendingHost *stanzaSender, KivAccountControllingHost *accountController,
    ContactInfoAccessingHost *contactInfo, QObject *parent)
    : QObject(parent)
    , m_crypto(std::move(crypto))
    , m_accountInfo(accountInfo)
    , m_stanzaSender(stanzaSender)
    , m_accountController(accountController)
    , m_contactInfo(contactInfo)
    , m_dataPath(dataPath)
{
    // Dropping the layer at logout makes the next getSignal for this account open a new one. The
    // controller may be null; then layers stay until the engine ends.
    if (m_accountController)
        m_accountController->watchLogout(this, [this](int account) {
            // Only the engine's share is released; a method that holds its own shared pointer
            // keeps the layer alive until it returns.
            m_signals.remove(account);
            // Answers to what this session asked do not come after it.
            const QString prefix = QString::number(account) + QLatin1Char('-');
            // The dash at the end of the prefix keeps the accounts apart: "1-" matches "1-abc" but
            // not "12-abc". Erasing returns the next iterator, so the loop advances by itself only
            // when it keeps an entry.
            for (auto it = m_contactDeviceListRequests.begin(); it != m_contactDeviceListRequests.end();) {
                if (it.key().startsWith(prefix))
                    it = m_contactDeviceListRequests.erase(it);
                else
                    ++it;
            }
        });
}

OMEMO::~OMEMO()
{
    // Parked messages die with the engine; the user must not believe they went out.
    const auto pending = m_pendingMessages;
    // The member is emptied before the loop and the loop runs over a copy, so whatever is called
    // from it finds no parked messages in the engine.
    m_pendingMessages.clear();
    for (const auto &record : pending) {
        // The timer goes first, so it can no longer fire for a record that is being given up.
        delete record->timer;
        record->timer = nullptr;
        // A record without a stanza holds no message of the user, so there is nothing to report.
        if (record->xml.isNull())
            continue;
        // No undecided devices means the message was still waiting for keys; otherwise it was
        // waiting for the user's answer on trust. The text shown differs accordingly.
        if (record->undecided.isEmpty())
            giveUp(record->account, record->xml,
                QCoreApplication::translate("kivomemo::OMEMO",
                    "The message was not sent: OMEMO was switched off while the keys of its recipients "
                    "were being fetched"));
        else
            giveUp(record->account, record->xml,
                QCoreApplication::translate("kivomemo::OMEMO",
                    "The message was not sent: OMEMO was switched off before the new devices of its "
                    "recipients were trusted or refused"));
    }
}

// Ends the engine, at once if no call is in progress, otherwise when the last Busy goes out of
// scope. The caller must not use the engine afterwards, and the engine must have been created with
// new.
void OMEMO::retire()
{
    m_retired = true;
    if (m_busy == 0)
        delete this;
}

// Counts one call in progress. Scopes may nest; only the outermost brings the count back to 0.
OMEMO::Busy::Busy(OMEMO *engine)
    : m_engine(engine)
{
    ++m_engine->m_busy;
}

OMEMO::Busy::~Busy()
{
    // The caller may still touch the engine on its way out; the event loop ends it.
    if (--m_engine->m_busy == 0 && m_engine->m_retired)
        m_engine->deleteLater();
}

// The text is shown as HTML, so anything in it that comes from outside must be escaped by the
// caller.
void OMEMO::notice(int account, const QString &jid, const QString &text)
{
    showSystemHtml(account, jid, QStringLiteral("[OMEMO] ") + text);
}

// Returns the account's layer, creating and caching it on first use. The result is null when the
// account has no usable key, so callers have to check it. Holding the returned pointer keeps the
// layer alive even if a logout removes it from the map meanwhile.
std::shared_ptr<Signal> OMEMO::getSignal(int account)
{
    auto it = m_signals.constFind(account);
    if (it != m_signals.constEnd())
        return it.value();
    QString id = m_accountInfo->accountKey(account);
    // "-1" names no account; a store made for it would be shared by every unknown id.
    if (id == QLatin1String("-1"))
        return {};
    // Account keys may come in braces, so "{ab-12}" becomes "ab-12". An empty id, or one with a
    // path separator, is refused because the id goes together with the data path into the store.
    id.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\')))
        return {};
    // The single-account file of earlier versions is known to be this account's only
    // when there is no other account it could belong to.
    const bool onlyAccount = account == 0 && m_accountInfo->accountKey(1) == QLatin1String("-1");
    auto signal = std::make_shared<Signal>(m_crypto, m_dataPath, id, onlyAccount);
    // At most one of the two ways to ask is set, since each setter clears the other. A new layer
    // gets here what the setters gave to the layers that already existed.
    if (m_ask)
        signal->setAsk(m_ask);
    else if (m_askLater)
        signal->setAskLater(m_askLater);
    // A layer can outlive the engine through someone else's shared pointer, so the callback checks
    // a guarded pointer before it touches the engine.
    const QPointer<OMEMO> engine(this);
    signal->setTrustAnswered([engine, account] {
        if (engine)
            engine->sendAnsweredMessages(account);
    });
    // Cached only once it is fully set up, so later calls find a layer that already has its
    // callbacks.
    m_signals.insert(account, signal);
    return signal;
}

// Replaces the way of asking for the layers already open as well as for those made later, and
// switches the deferred way off.
void OMEMO::setAsk(Signal::Ask ask)
{
    m_ask = std::move(ask);
    m_askLater = nullptr;
    for (const auto &signal : std::as_const(m_signals))
        signal->setAsk(m_ask);
}

// The counterpart of setAsk for questions answered later; the last of the two setters called wins.
void OMEMO::setAskLater(Signal::AskLater ask)
{
    m_askLater = std::move(ask);
    m_ask = nullptr;
    for (const auto &signal : std::as_const(m_signals))
        signal->setAskLater(m_askLater);
}

QString OMEMO::ownBareJid(int account) const
{
    return bare(m_accountInfo->accountJid(account));
}

// Gives 0 when the account has no layer.
uint32_t OMEMO::getDeviceId(int account)
{
    const auto signal = getSignal(account);
    return signal ? signal->getDeviceId() : 0;
}

QSet<uint32_t> OMEMO::getOwnDevicesList(int account)
{
    const auto signal = getSignal(account);
    return signal ? signal->getDeviceList(ownBareJid(account)) : QSet<uint32_t>();
}

QString OMEMO::getOwnFingerprint(int account)
{
    const auto signal = getSignal(account);
    return signal ? signal->getOwnFingerprint() : QString();
}

QMap<uint32_t, QString> OMEMO::getOwnFingerprintsMap(int account)
{
    const auto signal = getSignal(account);
    return signal ? signal->getFingerprintsMap(ownBareJid(account)) : QMap<uint32_t, QString>();
}

QList<Fingerprint> OMEMO::getKnownFingerprints(int account)
{
    const auto signal = getSignal(account);
    return signal ? signal->getKnownFingerprints() : QList<Fingerprint>();
}

void OMEMO::confirmDeviceTrust(int account, const QString &jid, uint32_t deviceId)
{
    if (const auto signal = getSignal(account))
        signal->confirmDeviceTrust(jid, deviceId);
}

void OMEMO::revokeDeviceTrust(int account, const QString &jid, uint32_t deviceId)
{
    if (const auto signal = getSignal(account))
        signal->revokeDeviceTrust(jid, deviceId);
}

bool OMEMO::removeDevice(int account, const QString &jid, uint32_t deviceId)
{
    // Removing a device may open a question, and while it is open the engine could be retired;
    // this keeps it alive until the method has returned.
    const Busy busy(this);
    // Held while the question is open, so a logout cannot destroy the layer under it.
    const auto signal = getSignal(account);
    return signal && signal->removeDevice(jid, deviceId);
}

bool OMEMO::isAvailableForUser(int account, const QString &jid)
{
    const auto signal = getSignal(account);
    return signal && signal->hasDevices(jid);
}

// The global setting wins over the lists. Below it, the default decides which list counts: with
// encryption on by default a JID is encrypted unless listed as disabled, otherwise only if listed
// as enabled. A JID in neither list therefore follows the default.
bool OMEMO::isEnabledForUser(int account, const QString &jid)
{
    if (m_alwaysEnabled)
        return true;
    const auto signal = getSignal(account);
    if (!signal)
        return false;
    if (m_enabledByDefault)
        return !signal->isDisabledForUser(jid);
    return signal->isEnabledForUser(jid);
}

// Writes to the list that isEnabledForUser reads under the current default, so the two must choose
// alike. While encryption is always on, the choice is stored but has no effect.
void OMEMO::setEnabledForUser(int account, const QString &jid, bool enabled)
{
    const auto signal = getSignal(account);
    if (!signal)
        return;
    if (m_enabledByDefault)
        signal->setDisabledForUser(jid, !enabled);
    else
        signal->setEnabledForUser(jid, enabled);
}

// A private chat in a room is addressed as room@host/nick, the same form as a contact's full JID,
// so the slash alone does not prove it; the room has to know the occupant.
bool OMEMO::isPrivateChat(int account, const QString &jid) const
{
    return jid.contains(QLatin1Char('/')) && m_contactInfo->isRoomOccupant(account, jid);
}

// Keyed by account and full occupant address, such as "0 room@host/nick", because the bare address
// would stand for the whole room.
bool OMEMO::isEnabledForPrivateChat(int account, const QString &occupant) const
{
    return m_alwaysEnabled || m_privateChatsEncrypted.contains(QString::number(account) + QLatin1Char(' ') + occupant);
}

void OMEMO::setEnabledForPrivateChat(int account, const QString &occupant, bool enabled)
{
    const QString key = QString::number(account) + QLatin1Char(' ') + occupant;
    if (enabled)
        m_privateChatsEncrypted.insert(key);
    else
        m_privateChatsEncrypted.remove(key);
}

// Settles the devices nobody has decided on yet, first the contact's and then the own ones, each
// under its own setting for trusting new devices. The flag in the middle says whether the devices
// are the user's own.
void OMEMO::processUndecidedDevices(int account, const QString &ownJid, const QString &contactJid)
{
    // Settling may ask the user, so the engine must not be deleted before this method ends.
    const Busy busy(this);
    const auto signal = getSignal(account);
    if (!signal)
        return;
    signal->settleUndecidedDevices(bare(contactJid), false, m_trustNewContactDevices);
    signal->settleUndecidedDevices(bare(ownJid), true, m_trustNewOwnDevices);
}

void OMEMO::showSystemHtml(int account, const QString &jid, const QString &html)
{
    if (m_accountController)
        m_accountController->showSystemHtml(account, jid, html);
}

// Calls back with the bare JID of each occupant other than the user, and stops at the first false.
// The result is false as well when a real address is hidden. An empty room, or one with only the
// user in it, gives true without a single call, so a caller that needs somebody to be there must
// note it. A person present under two nicks is visited twice.
bool OMEMO::forEachMucParticipant(
    int account, const QString &ownJid, const QString &roomJid, const std::function<bool(const QString &)> &callback)
{
    QStringList jids;
    for (const QString &nick : m_contactInfo->roomNicks(account, roomJid)) {
        const QString occupant = roomJid + QLatin1Char('/') + nick;
        const QString real = m_contactInfo->occupantJid(account, occupant);
        // Getting the occupant address back means the room does not reveal the real one, and
        // without it no devices can be looked up. Since the addresses are collected before the
        // first callback, no callback has run at this point.
        if (real == occupant)
            return false;
        const QString realBare = bare(real);
        if (realBare != bare(ownJid))
            jids.append(realBare);
    }
    for (const QString &jid : std::as_const(jids)) {
        if (!callback(jid))
            return false;
    }
    return true;
}

// True only if at least one other person is in the room and all of them have known devices. The
// walk ends at the first one without: with A having devices, B none and C unknown, B is reported
// and C is not looked at.
bool OMEMO::isAvailableForGroup(int account, const QString &ownJid, const QString &roomJid)
{
    const auto signal = getSignal(account);
    if (!signal)
        return false;
    bool seen = false;
    const bool all = forEachMucParticipant(account, ownJid, roomJid, [&](const QString &jid) {
        seen = true;
        // Names account, room and person, so that the same person is reported once for each room
        // and not at every walk.
        const QString told = QString::number(account) + QLatin1Char('|') + bare(roomJid) + QLatin1Char('|') + jid;
        if (signal->hasDevices(jid)) {
            m_toldWithoutOmemo.remove(told);
            return true;
        }
        // The message and the switching off happen only in a room where encryption is on, and only
        // once per person until that person is seen with devices again.
        if (isEnabledForUser(account, roomJid) && !m_toldWithoutOmemo.contains(told)) {
            m_toldWithoutOmemo.insert(told);
            // The occupant's address comes from the room; it must not become markup.
            showSystemHtml(account, roomJid,
                QStringLiteral("[OMEMO] ")
                    + QCoreApplication::translate(
                        "kivomemo::OMEMO", "%1 does not seem to support OMEMO, disabling for the entire group!")
                          .arg(jid.toHtmlEscaped()));
            // The same choice of list as in setEnabledForUser, made on the layer already at hand.
            if (m_enabledByDefault)
                signal->setDisabledForUser(roomJid, true);
            else
                signal->setEnabledForUser(roomJid, false);
        }
        return false;
    });
    // An empty walk returns true, so the room counts as available only if somebody was actually
    // seen.
    return all && seen;
}

// Answers for a single occupant what isAvailableForGroup answers for the whole room, without
// walking it. A hidden address or a person without devices gives false; the user's own other
// presence never stands in the way.
bool OMEMO::occupantKeepsGroupAvailable(
    int account, const QString &ownJid, const QString &roomJid, const QString &occupant)
{
    const auto signal = getSignal(account);
    if (!signal)
        return false;
    const QString real = m_contactInfo->occupantJid(account, occupant);
    if (real == occupant)
        return false;
    const QString realBare = bare(real);
    if (realBare == bare(ownJid))
        return true;
    if (!signal->hasDevices(realBare))
        return false;
    // As a walk of the room would: one seen with devices may be told again once without.
    m_toldWithoutOmemo.remove(
        QString::number(account) + QLatin1Char('|') + bare(roomJid) + QLatin1Char('|') + realBare);
    return true;
}

// Remembers the request so that processDeviceList can recognise an error that answers it. An empty
// id means nothing was sent, so there is nothing to remember.
void OMEMO::requestDeviceList(int account, const QString &ownJid)
{
    const QString own = bare(ownJid);
    const QString id = pepRequest(account, ownJid, own, deviceListNodeName());
    if (!id.isEmpty())
        m_ownDeviceListRequests.insert(QString::number(account) + QLatin1Char('-') + id);
}

// Besides the key it stores the bare JID that was asked, which processContactDeviceList compares
// with the sender of the answer.
void OMEMO::requestContactDeviceList(int account, const QString &ownJid, const QString &jid)
{
    const QString id = pepRequest(account, ownJid, bare(jid), deviceListNodeName());
    if (!id.isEmpty())
        m_contactDeviceListRequests.insert(QString::number(account) + QLatin1Char('-') + id, bare(jid));
}

// Returns true when the stanza answers one of the requests, even if nothing could be learned from
// it, and false to leave it to other handlers.
bool OMEMO::processContactDeviceList(int account, const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("iq") || !stanza.hasAttribute(QStringLiteral("id")))
        return false;
    const QString key = QString::number(account) + QLatin1Char('-') + stanza.attribute(QStringLiteral("id"));
    const auto asked = m_contactDeviceListRequests.constFind(key);
    const QString type = stanza.attribute(QStringLiteral("type"));
    // Only the JID asked answers for its list; anyone else could plant devices under an id.
    if (asked == m_contactDeviceListRequests.cend() || stanza.attribute(QStringLiteral("from")) != *asked
        || (type != QLatin1String("result") && type != QLatin1String("error")))
        return false;
    // Copied before the erase, which invalidates the iterator. Erasing makes a request good for
    // one answer only.
    const QString from = *asked;
    m_contactDeviceListRequests.erase(asked);
    const QDomElement items
        = stanza.firstChildElement(QStringLiteral("pubsub")).firstChildElement(QStringLiteral("items"));
    // An error, or no list published, says nothing of devices the notifications told.
    if (type != QLatin1String("result") || items.attribute(QStringLiteral("node")) != deviceListNodeName())
        return true;
    const QDomElement list = items.firstChildElement(QStringLiteral("item")).firstChildElement(QStringLiteral("list"));
    // A missing list element leaves the known devices as they are, whereas a list element that is
    // present but empty goes on and replaces them with none.
    if (list.isNull())
        return true;
    const wire::DeviceList devices = wire::readDeviceList(list);
    const auto signal = getSignal(account);
    // The own list is not taken from here; processDeviceList handles it, since there this device
    // may have to be added back.
    if (!signal || from == ownBareJid(account))
        return true;
    signal->updateDeviceList(from, devices.ids, devices.labels);
    emit deviceListUpdated(account);
    // The list is stored for anyone who was asked, but keys are fetched only where mayRequestKeys
    // agrees.
    if (mayRequestKeys(account, from))
        fetchBundlesForNewDevices(account, ownBareJid(account), from);
    return true;
}

void OMEMO::allowKeyRequests(int account, const QString &jid)
{
    m_keyRequestsAllowed.insert(QString::number(account) + QLatin1Char(' ') + bare(jid));
}

// Holds for the user's own address, for contacts in the roster and for addresses passed to
// allowKeyRequests for the same account. Both methods reduce the address to its bare form, so any
// resource matches.
bool OMEMO::mayRequestKeys(int account, const QString &jid) const
{
    const QString bareJid = bare(jid);
    return bareJid == ownBareJid(account) || m_contactInfo->isInRoster(account, bareJid)
        || m_keyRequestsAllowed.contains(QString::number(account) + QLatin1Char(' ') + bareJid);
}

// Handles pushed device lists and the error answer to the request for the own list. True means the
// stanza was dealt with, false that it is something else.
bool OMEMO::processDeviceList(const QString &ownJid, int account, const QDomElement &stanza)
{
    const QString own = bare(ownJid);
    QString from = stanza.attribute(QStringLiteral("from"));
    const QString key = QString::number(account) + QLatin1Char('-') + stanza.attribute(QStringLiteral("id"));
    // The id is checked for presence first, so a stanza without one cannot match. Removing it
    // makes the request count once.
    const bool ownRequest = stanza.hasAttribute(QStringLiteral("id")) && m_ownDeviceListRequests.remove(key);
    // A server may leave out the sender when it answers for the user's own account, so an empty
    // one is accepted for a request this engine made, and only then.
    if (from.isEmpty() && ownRequest)
        from = own;
    if (from.isEmpty())
        return false;

    wire::DeviceList list;
    const QDomElement event = stanza.firstChildElement(QStringLiteral("event"));
    const QDomElement items = event.firstChildElement(QStringLiteral("items"));
    if (stanza.tagName() == QLatin1String("message")
        && stanza.attribute(QStringLiteral("type")) == QLatin1String("headline")
        && event.namespaceURI() == QLatin1String("http://jabber.org/protocol/pubsub#event")
        && items.attribute(QStringLiteral("node")) == deviceListNodeName()) {
        // Device lists live on bare JIDs; one that claims a full JID is not one.
        if (from.contains(QLatin1Char('/')))
            return true;
        list = wire::readDeviceList(
            items.firstChildElement(QStringLiteral("item")).firstChildElement(QStringLiteral("list")));
    } else if (stanza.tagName() == QLatin1String("iq")
        && stanza.attribute(QStringLiteral("type")) == QLatin1String("error") && ownRequest) {
        // Only a node that does not exist means an empty list; a time-out or another
        // error must not make this device replace a list it could not read.
        if (!isItemNotFound(stanza) || bare(from) != own)
            return true;
        // The own list does not exist yet. The list stays empty here, and the code below adds this
        // device to it and publishes the result.
        from = own;
    } else {
        return false;
    }

    const auto signal = getSignal(account);
    if (!signal)
        return true;
    // The own list must name this device, or other clients would not encrypt for it. If another
    // client published {7} and this device is 42, {7, 42} is published, along with the bundle for
    // 42. A list that already has 42 publishes nothing, so the echo of the own publication does
    // not start another round.
    if (from == own) {
        if (!list.ids.contains(signal->getDeviceId())) {
            list.ids.insert(signal->getDeviceId());
            publishDeviceList(account, list.ids);
            publishOwnBundle(account);
        }
    }
    // Stored after the addition above, so the layer's own list includes this device at once.
    signal->updateDeviceList(from, list.ids, list.labels);
    emit deviceListUpdated(account);
    if (mayRequestKeys(account, from))
        fetchBundlesForNewDevices(account, ownJid, from);
    return true;
}

void OMEMO::publishDeviceList(int account, const QSet<uint32_t> &devices)
{
    QDomDocument doc;
    // Other clients expect the one item of the list under this id and warn on any other.
    pepPublish(account, wire::writeDeviceList(doc, devices), deviceListNodeName(), QStringLiteral("current"));
}

void OMEMO::publishOwnBundle(int account)
{
    const auto signal = getSignal(account);
    if (!signal)
        return;
    const Bundle bundle = signal->buildBundle();
    // Without a valid bundle nothing is published, and whatever the node already holds stays.
    if (!bundle.isValid())
        return;
    QDomDocument doc;
    pepPublish(account, wire::writeBundle(doc, bundle), bundleNodeName(signal->getDeviceId()));
}

// Replaces this device's identity: everything stored is wiped, a new layer is opened, and its
// device takes the old one's place in the published list. With devices {5, 9}, the old id 5 and a
// new id 12, the list published is {9, 12}.
void OMEMO::deleteCurrentDevice(int account, uint32_t deviceId)
{
    auto signal = getSignal(account);
    if (!signal)
        return;
    const QString own = ownBareJid(account);
    // Read before the wipe, which would take the list of the other own devices with it.
    QSet<uint32_t> devices = signal->getDeviceList(own);
    devices.remove(deviceId);
    signal->wipeAll();
    m_signals.remove(account);
    // The map and this pointer both hold the old layer; letting go of both comes before getSignal
    // opens a new one on the same account's data.
    signal.reset();
    signal = getSignal(account);
    if (!signal)
        return;
    devices.insert(signal->getDeviceId());
    pepUnpublish(account, bundleNodeName(deviceId));
    publishOwnBundle(account);
    publishDeviceList(account, devices);
}

// Withdraws another own device: its bundle node is deleted and the list published again without
// it. The set is a copy, so the layer's own list does not change here.
void OMEMO::unpublishDevice(int account, uint32_t deviceId)
{
    const auto signal = getSignal(account);
    if (!signal)
        return;
    pepUnpublish(account, bundleNodeName(deviceId));
    QSet<uint32_t> devices = signal->getDeviceList(ownBareJid(account));
    devices.remove(deviceId);
    publishDeviceList(account, devices);
}

void OMEMO::pepPublish(int account, const QDomElement &content, const QString &node, const QString &itemId)
{
    m_stanzaSender->writeStanza(
        account, wire::publishStanza(m_stanzaSender->newStanzaId(account), content, node, itemId));
}

// Returns the id under which the answer will come, or an empty string if no id was available, in
// which case nothing is sent.
QString OMEMO::pepRequest(int account, const QString &ownJid, const QString &recipient, const QString &node)
{
    const QString id = m_stanzaSender->newStanzaId(account);
    if (id.isEmpty())
        return {};
    // The configured JID may carry a resource that is not the bound one.
    m_stanzaSender->writeStanza(account, wire::itemsRequestStanza(id, bare(ownJid), bare(recipient), node));
    return id;
}

// The id of the stanza is not kept, so an answer to the deletion is not matched to anything here.
void OMEMO::pepUnpublish(int account, const QString &node)
{
    m_stanzaSender->writeStanza(account, wire::deleteNodeStanza(m_stanzaSender->newStanzaId(account), node));
}

QString OMEMO::deviceListNodeName()
{
    return wire::deviceListNode();
}

QString OMEMO::bundleNodeName(uint32_t deviceId)
{
    return wire::bundleNode(deviceId);
}

} // namespace kivomemo
