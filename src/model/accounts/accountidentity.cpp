/*
 * Keeps up to date what the account tells others about itself: the client's name and version, the
 * features it supports and the tune being played. Names and features are set on the XMPP client,
 * and a changed feature list makes the current presence go out again so that contacts notice.
 * Tunes go through sendTune(), which publishes them by personal eventing and records them in
 * lastTune, the value later calls use to decide whether there is something to send or to clear.
 * followThemes() and followTunes() have to be called for theme and player changes to have an
 * effect.
 */
#include "accountidentity.h"

#include "accountconnection.h"
#include "accountenvironment.h"
#include "accountpluginhooks.h"
#include "accountstate.h"
#include "accountstatus.h"
#include "callsfront.h"
#include "capsmanager.h"
#include "capsspec.h"
#include "carbonsmanager.h"
#include "client.h"
#include "clientfeatures.h"
#include "kivoptions.h"
#include "kivthememanager.h"
#include "kivthemeprovider.h"
#include "pepmanager.h"
#include "presencesettings.h"
#include "programinfo.h"
#include "serverinfomanager.h"
#include "systeminfo.h"
#include "tunecontrollermanager.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QSet>
#include <QtXml/QDomDocument>

namespace {

// Serves both as the XML namespace of the payload and as the node it is published to; the two must
// match.
const QString tuneNode = QStringLiteral("http://jabber.org/protocol/tune");
const QString chatThemes = QStringLiteral("chatview");
const QString roomThemes = QStringLiteral("groupchatview");

} // namespace

AccountIdentity::AccountIdentity(
    AccountState &state, AccountConnection &connection, AccountStatus &status, QObject *parent)
    : QObject(parent)
    , state(state)
    , status(status)
{
    // The identity is set anew at each login. The tune is withdrawn when the final presence is
    // due, because sendTune() publishes only while the connection is up.
    connect(&connection, &AccountConnection::loggingIn, this, &AccountIdentity::refreshClientIdentity);
    connect(&connection, &AccountConnection::finalPresenceDue, this, &AccountIdentity::withdrawTune);
}

void AccountIdentity::announceClient()
{
    XMPP::DiscoItem::Identity identity;
    identity.category = QStringLiteral("client");
    identity.type = QStringLiteral("pc");
    identity.name = ProgramInfo::programName();
    state.client->setIdentity(identity);
}

// Takes each value from the overrides when there is a usable one, else from the program or system
// information.
void AccountIdentity::refreshClientIdentity()
{
    const auto value = [this](const QString &key, const QString &fallback) {
        // A missing key gives an invalid QVariant, which does not convert, so the fallback is
        // used. A number does convert: an override of 5 is announced as "5".
        const QVariant replacement = overrides.value(key);
        if (replacement.canConvert<QString>()) {
            const QString text = replacement.toString();
            if (!text.isNull())
                return text;
        }
        return fallback;
    };
    XMPP::Client *c = state.client;
    c->setOSName(value(QStringLiteral("os-name"), SystemInfo::instance()->osName()));
    c->setOSVersion(value(QStringLiteral("os-version"), SystemInfo::instance()->osVersion()));
    c->setClientName(value(QStringLiteral("client-name"), ProgramInfo::programName()));
    c->setClientVersion(value(QStringLiteral("client-version"), ProgramInfo::programVersion()));
    c->setCaps(XMPP::CapsSpec(
        value(QStringLiteral("caps-node"), ProgramInfo::capabilitiesNode()), QCryptographicHash::Sha1, QString()));
}

// A null value restores the default. The client is updated at once, but no presence is sent from
// here.
void AccountIdentity::setOverride(const QString &key, const QVariant &value)
{
    if (value.isNull())
        overrides.remove(key);
    else
        overrides.insert(key, value);
    refreshClientIdentity();
}

// Builds the whole list anew each time, so a feature that is no longer supported drops out.
// Returns true only when the list changed and a presence went out with it; false covers both an
// unchanged list and an account that cannot send now.
bool AccountIdentity::refreshFeatures()
{
    QStringList features = clientFeatureList();
    features << QStringLiteral("http://jabber.org/protocol/sxe") << QStringLiteral("http://www.w3.org/2000/svg");
    // Calls are offered only while a media provider is there to make them.
    if (state.calls && state.calls->callsSupported())
        features << QStringLiteral("urn:xmpp:jingle:transports:ice-udp:1")
                 << QStringLiteral("urn:xmpp:jingle:transports:ice:0") << QStringLiteral("urn:xmpp:jingle:apps:rtp:1")
                 << QStringLiteral("urn:xmpp:jingle:apps:rtp:audio")
                 << QStringLiteral("urn:xmpp:jingle:apps:rtp:video");
    features << QStringLiteral("jabber:x:conference");
    features += themeFeatures();
    return applyFeatures(features);
}

void AccountIdentity::applyCapabilitiesOption()
{
    state.client->capsManager()->setEnabled(state.presenceSettings().sendsCapabilities());
}

// The capabilities option comes first, so that a presence sent by refreshFeatures() already
// follows it. The explicit resend is only for the case where that call sent none, which avoids two
// presences for one change of options.
void AccountIdentity::optionsUpdate()
{
    applyCapabilitiesOption();
    if (!refreshFeatures())
        resendPresence();
}

// Translates what the current chat themes can display into protocol features. Returns an empty
// list as long as either theme is missing or unknown.
QStringList AccountIdentity::themeFeatures() const
{
    // The plain build's text view shows neither reactions nor retractions.
    KivThemeManager *themes
        = ProgramInfo::isWebEngineBuild() && state.environment ? state.environment->themeManager() : nullptr;
    KivThemeProvider *rooms = themes ? themes->provider(roomThemes) : nullptr;
    KivThemeProvider *chats = themes ? themes->provider(chatThemes) : nullptr;
    if (!rooms || !chats)
        return {};
    const std::optional<QStringList> roomAbilities = rooms->currentFeatures();
    const std::optional<QStringList> chatAbilities = chats->currentFeatures();
    // Until both themes are known nothing is known of what they show.
    if (!roomAbilities || !chatAbilities)
        return {};
    // The abilities are joined, so one theme is enough: if only the room theme lists "reactions",
    // reactions are announced for the account as a whole.
    const QStringList abilities = *roomAbilities + *chatAbilities;
    QStringList features;
    if (abilities.contains(QLatin1String("reactions")))
        features << QStringLiteral("urn:xmpp:reactions:0");
    if (abilities.contains(QLatin1String("message-retract")))
        features << QStringLiteral("urn:xmpp:message-retract:1");
    return features;
}

// Call once: connecting again would run refreshFeatures() twice for each theme change. A change
// that leaves the feature list the same sends nothing.
void AccountIdentity::followThemes()
{
    KivThemeManager *themes
        = ProgramInfo::isWebEngineBuild() && state.environment ? state.environment->themeManager() : nullptr;
    if (!themes)
        return;
    for (const QString &type : { chatThemes, roomThemes }) {
        if (KivThemeProvider *provider = themes->provider(type))
            connect(provider, &KivThemeProvider::themeChanged, this, &AccountIdentity::refreshFeatures);
    }
}

// Takes the list by value, because the plugins' features are appended to it before the comparison.
bool AccountIdentity::applyFeatures(QStringList features)
{
    if (AccountPluginHooks *hooks = state.hooks())
        features += hooks->features();
    XMPP::Client *client = state.client;
    const QStringList current = client->features().list();
    // Compared as sets, so order and duplicates do not count: [a, b, b] equals [b, a], and no
    // presence is spent on it.
    if (QSet<QString>(features.cbegin(), features.cend()) == QSet<QString>(current.cbegin(), current.cend()))
        return false;
    client->setFeatures(XMPP::Features(features));
    // Contacts learn the new capability hash from the next presence.
    return resendPresence();
}

// Repeats the last login status with the same priority setting. While offline or disconnecting it
// does nothing and returns false; the features already set on the client then wait for a later
// presence.
bool AccountIdentity::resendPresence()
{
    if (!state.isLoggedIn() || !state.isConnected() || state.disconnecting)
        return false;
    status.commitStatus(state.loginStatus, state.loginWithPriority);
    return true;
}

// Publishes a tune, or clears the published one when given an empty Tune.
void AccountIdentity::sendTune(const Tune &tune)
{
    XMPP::Client *client = state.client;
    QDomDocument *doc = client->doc();
    QDomElement payload = doc->createElementNS(tuneNode, QStringLiteral("tune"));
    // Empty fields get no element, and neither does a time of 0 below. A tune with nothing set
    // therefore goes out as an element without children, which tells subscribers that nothing is
    // playing.
    const auto add = [doc, &payload](const QString &name, const QString &text) {
        if (text.isEmpty())
            return;
        QDomElement child = doc->createElement(name);
        child.appendChild(doc->createTextNode(text));
        payload.appendChild(child);
    };
    add(QStringLiteral("artist"), tune.artist);
    add(QStringLiteral("title"), tune.title);
    add(QStringLiteral("source"), tune.album);
    add(QStringLiteral("track"), tune.track);
    if (tune.time != 0)
        add(QStringLiteral("length"), QString::number(tune.time));
    // Recorded before the connection check, so it holds the last tune passed in even if nothing
    // was published. Every publish below uses the same item id, so a new tune replaces the one
    // before.
    lastTune = tune;

    // Without personal eventing on the server the manager sends nothing.
    if (state.isConnected() && pepManager)
        pepManager->publish(tuneNode, XMPP::PubSubItem(QStringLiteral("current"), payload));
}

void AccountIdentity::tunePlaying(const Tune &tune)
{
    if (state.active && state.isLoggedIn() && publishingTunes())
        sendTune(tune);
}

void AccountIdentity::tuneStopped()
{
    // Clearing goes out whatever the option says, so no stale tune stays published.
    if (state.active && state.isLoggedIn())
        sendTune(Tune());
}

bool AccountIdentity::publishingTunes() const
{
    return state.presenceSettings().publishesTunes();
}

// Null when the account has no environment, so callers check before use.
TuneControllerManager *AccountIdentity::tuneManager() const
{
    return state.environment ? state.environment->tuneManager() : nullptr;
}

// Call once, as a second connection would send each tune twice.
void AccountIdentity::followTunes()
{
    if (TuneControllerManager *tunes = tuneManager()) {
        connect(tunes, &TuneControllerManager::playing, this, &AccountIdentity::tunePlaying);
        connect(tunes, &TuneControllerManager::stopped, this, &AccountIdentity::tuneStopped);
    }
}

// Acts only when the option and lastTune disagree. Switched on with nothing recorded, it sends the
// tune now playing; switched off with one recorded, it clears it. Clearing leaves lastTune null,
// so calling this again sends nothing more.
void AccountIdentity::applyTuneOption()
{
    const bool publish = publishingTunes();
    if (publish && lastTune.isNull()) {
        TuneControllerManager *tunes = tuneManager();
        const Tune playing = tunes ? tunes->currentTune() : Tune();
        if (!playing.isNull())
            sendTune(playing);
    } else if (!publish && !lastTune.isNull()) {
        sendTune(Tune());
    }
}

// Clearing also resets lastTune; otherwise applyTuneOption() would later take the old tune as
// still published and not send the current one.
void AccountIdentity::withdrawTune()
{
    if (KivOptions::instance()->getOption(QStringLiteral("options.extended-presence.tune.publish")).toBool()
        && !lastTune.isNull())
        sendTune(Tune());
}

// Reacts only to a change. If the server's answers report true, true, the second is ignored; after
// a false, the next true sends the playing tune again. Losing support sends nothing, as there is
// nowhere left to publish.
void AccountIdentity::setPEPAvailable(bool available)
{
    if (available == pepAvailable)
        return;
    pepAvailable = available;
    TuneControllerManager *tunes = tuneManager();
    if (!available || !tunes || !publishingTunes())
        return;
    const Tune playing = tunes->currentTune();
    if (!playing.isNull())
        sendTune(playing);
}

void AccountIdentity::serverFeaturesChanged()
{
    XMPP::ServerInfoManager *info = state.client->serverInfoManager();
    setPEPAvailable(info->hasPEP());
    if (state.disconnecting || !state.isConnected() || !info->carbonsAvailable())
        return;
    // The server's answers come one by one: one request per session is enough. A new
    // session brings a new manager, which starts off.
    XMPP::CarbonsManager *carbons = state.client->carbonsManager();
    // carbonsAsked covers the time between the request and its answer, when isEnabled() cannot yet
    // tell that one is under way.
    if (!carbons || carbons->isEnabled() || carbons == carbonsAsked)
        return;
    carbonsAsked = carbons;
    // Connected before the request is made, so its end cannot be missed. The comparison inside
    // keeps a late answer for an old manager from clearing the mark of a newer one.
    connect(carbons, &XMPP::CarbonsManager::finished, this, [this, carbons] {
        // Refused: the next answer of the server may ask again.
        if (!carbons->isEnabled() && carbonsAsked == carbons)
            carbonsAsked = nullptr;
    });
    carbons->setEnabled(true);
}
