#pragma once

#include "tune.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

class AccountConnection;
class AccountState;
class AccountStatus;
class PEPManager;
class TuneControllerManager;

namespace XMPP {
class CarbonsManager;
}

// What the account announces about itself: the client identity and version, the
// capabilities and features, and the tune it publishes through personal eventing when
// the server offers it.
class AccountIdentity : public QObject {
    Q_OBJECT

public:
    AccountIdentity(
        AccountState &state, AccountConnection &connection, AccountStatus &status, QObject *parent = nullptr);
    // The tune goes out through the session's personal eventing once it exists.
    void setPepManager(PEPManager *manager) { pepManager = manager; }

    // The service-discovery identity of the session: a client on a pc.
    void announceClient();
    void refreshClientIdentity();
    // Plug-ins' replacements for "os-name", "os-version", "client-name",
    // "client-version" and "caps-node"; a null value drops one.
    void setOverride(const QString &key, const QVariant &value);
    // Adds the plug-ins' features and those the chosen chat themes can show; a changed set
    // goes out with a presence at once. True when that presence was sent.
    bool refreshFeatures();
    // Contacts' capabilities are resolved, and ours announced, only while the user wants it.
    void applyCapabilitiesOption();
    // The options were applied: capabilities and features follow them, and the presence
    // goes out again so that contacts learn what changed.
    void optionsUpdate();
    // Refreshes the features whenever the chat or room theme changes (web build only).
    void followThemes();

    void sendTune(const Tune &tune);
    void tunePlaying(const Tune &tune);
    void tuneStopped();
    // Publishes what the program's tune controllers report playing.
    void followTunes();
    // Publishes the playing tune, or clears the published one, as "Publish tune" now says.
    void applyTuneOption();
    // Contacts would otherwise go on seeing the tune as playing after the logout.
    void withdrawTune();
    Tune lastPublishedTune() const { return lastTune; }
    bool isPEPAvailable() const { return pepAvailable; }
    // Notes personal eventing and, while the session runs, switches message carbons on
    // when the server offers them.
    void serverFeaturesChanged();

private:
    bool applyFeatures(QStringList features);
    // Sends the login status again while the session runs; false when there is none.
    bool resendPresence();
    // A server that has just begun to offer personal eventing gets the playing tune.
    void setPEPAvailable(bool available);
    TuneControllerManager *tuneManager() const;
    bool publishingTunes() const;
    // What the chosen chat and room themes can show, as protocol features.
    QStringList themeFeatures() const;

    AccountState &state;
    AccountStatus &status;
    PEPManager *pepManager = nullptr;
    bool pepAvailable = false;
    Tune lastTune;
    QMap<QString, QVariant> overrides;
    // The session's carbons manager once it was asked to switch carbons on.
    QPointer<XMPP::CarbonsManager> carbonsAsked;
};
