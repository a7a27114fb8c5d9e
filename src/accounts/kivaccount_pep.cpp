// What the account announces about itself (identity, capabilities, features) and the
// tune it publishes.
#include "kivaccount.h"
#include "kivaccount_runtime_p.h"

#include "capsspec.h"
#include "client.h"
#include "clientfeatures.h"
#include "kivoptions.h"
#include "programinfo.h"
#include "serverinfomanager.h"
#include "systeminfo.h"
#include "xmlhelpers.h"

#include <QtCore/QCryptographicHash>
#include <QtXml/QDomDocument>

namespace {

// Serves both as the namespace of the payload and as the name of the node it is published to.
const QString tuneNode = QStringLiteral("http://jabber.org/protocol/tune");

bool option(const char *key)
{
    // An invalid QVariant converts to false, so an option without a value counts as switched off.
    return KivOptions::instance()->getOption(QLatin1String(key)).toBool();
}

} // namespace

void KivAccount::refreshClientIdentity()
{
    // An override wins when it converts to a string that is not null. An empty string still
    // counts, so overriding "os-name" with "" blanks the name instead of restoring the system's.
    const auto value = [this](const QString &key, const QString &fallback) {
        const QVariant replacement = runtime->identityOverrides.value(key);
        if (replacement.canConvert<QString>()) {
            const QString text = replacement.toString();
            if (!text.isNull())
                return text;
        }
        return fallback;
    };
    XMPP::Client *c = client();
    c->setOSName(value(QStringLiteral("os-name"), SystemInfo::instance()->osName()));
    c->setOSVersion(value(QStringLiteral("os-version"), SystemInfo::instance()->osVersion()));
    c->setClientName(value(QStringLiteral("client-name"), ProgramInfo::programName()));
    c->setClientVersion(value(QStringLiteral("client-version"), ProgramInfo::programVersion()));
    // Only the node can be overridden. SHA-1 merely names the hash algorithm here, and the version
    // string is passed empty.
    c->setCaps(XMPP::CapsSpec(
        value(QStringLiteral("caps-node"), ProgramInfo::capabilitiesNode()), QCryptographicHash::Sha1, QString()));
}

void KivAccount::setClientIdentityOverride(const QString &key, const QVariant &value)
{
    // A null value withdraws the override, so the refresh below puts the built-in value back into
    // the client at once.
    if (value.isNull())
        runtime->identityOverrides.remove(key);
    else
        runtime->identityOverrides.insert(key, value);
    refreshClientIdentity();
}

void KivAccount::refreshFeatures()
{
    // The list is built afresh on every call and handed over whole, so nothing from an earlier
    // call has to be taken out.
    QStringList features = clientFeatureList();
    features << QStringLiteral("http://jabber.org/protocol/sxe") << QStringLiteral("http://www.w3.org/2000/svg");
    // No calls yet, so no call features; themes of the plain build declare no abilities.
    features << QStringLiteral("jabber:x:conference");
    applyFeatures(features);
}

void KivAccount::sendTuneItem(const Tune &tune)
{
    QDomDocument *doc = client()->doc();
    QDomElement payload = doc->createElementNS(tuneNode, QStringLiteral("tune"));
    // Empty texts produce no element. A default Tune with empty texts and time 0 therefore gives a
    // bare tune element, which is how tuneStopped clears the published tune.
    const auto add = [doc, &payload](const QString &name, const QString &text) {
        if (text.isEmpty())
            return;
        QDomElement child = doc->createElement(name);
        child.appendChild(doc->createTextNode(text));
        payload.appendChild(child);
    };
    add(QStringLiteral("artist"), tune.artist);
    add(QStringLiteral("title"), tune.title);
    // The album travels under the element name "source".
    add(QStringLiteral("source"), tune.album);
    add(QStringLiteral("track"), tune.track);
    // Zero stands for an unknown length and is left out: a time of 215 adds a length of "215", a
    // time of 0 adds nothing.
    if (tune.time != 0)
        add(QStringLiteral("length"), QString::number(tune.time));
    // Remembered ahead of the connection check, so lastPublishedTune() also returns a tune that
    // could not be sent.
    runtime->lastPublishedTune = tune;

    // Without personal eventing on the server there is nothing to publish to.
    if (!runtime->pepAvailable || !isConnected())
        return;
    // The empty recipient addresses the request to the user's own account, where personal eventing
    // nodes live.
    QDomElement iq = XMPP::createIQ(*doc, QStringLiteral("set"), XMPP::Jid(), client()->newId());
    QDomElement pubsub
        = doc->createElementNS(QStringLiteral("http://jabber.org/protocol/pubsub"), QStringLiteral("pubsub"));
    QDomElement publish = doc->createElement(QStringLiteral("publish"));
    publish.setAttribute(QStringLiteral("node"), tuneNode);
    QDomElement item = doc->createElement(QStringLiteral("item"));
    // With a constant item id each publish replaces the previous tune instead of adding another
    // item to the node.
    item.setAttribute(QStringLiteral("id"), QStringLiteral("current"));
    item.appendChild(payload);
    publish.appendChild(item);
    pubsub.appendChild(publish);
    iq.appendChild(pubsub);
    // Sent as a bare stanza rather than a task, so nothing here waits for the reply or reacts to
    // an error.
    client()->send(iq);
}

Tune KivAccount::lastPublishedTune() const
{
    return runtime->lastPublishedTune;
}

bool KivAccount::isPEPAvailable() const
{
    return runtime->pepAvailable;
}

void KivAccount::tunePlaying(const Tune &tune)
{
    // When one of these conditions fails, the remembered tune stays as it was too.
    if (isActive() && loggedIn() && option("options.extended-presence.tune.publish"))
        sendTuneItem(tune);
}

void KivAccount::tuneStopped()
{
    // Clearing goes out whatever the option says, so no stale tune stays published.
    if (isActive() && loggedIn())
        sendTuneItem(Tune());
}

void KivAccount::setPEPAvailable(bool available)
{
    // Only the flag changes here: a tune remembered while eventing was unavailable is not sent
    // when it becomes available.
    if (runtime->pepAvailable == available)
        return;
    runtime->pepAvailable = available;
}

// Copies the server's answer into the flag that sendTuneItem checks, so this has to run after the
// server's features change for publishing to follow them.
void KivAccount::serverFeaturesChanged()
{
    // Message carbons stay off until incoming copies are told apart from the messages
    // themselves; switched on now, a chat window counts a receipt once per copy.
    setPEPAvailable(client()->serverInfoManager()->hasPEP());
}
