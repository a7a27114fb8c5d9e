#pragma once

#include "advancedconnector.h"

#include <QtCore/QString>

#include <functional>

class AccountCalls;
class AvCallManager;
class KivEvent;
class QHostAddress;
class QObject;
class UserAccount;

namespace XMPP {
class Jid;
}

// The account's calls, which live in a library above the accounts: the account owns them,
// tells them what changes under the calls and asks them about the incoming-call events it
// holds, whose type only they know.
class CallsFront {
public:
    virtual ~CallsFront() = default;

    // The part callers reach as the account's calls().
    virtual AccountCalls *calls() = 0;
    virtual AvCallManager *manager() const = 0;
    // Whether this program can make calls at all: the account announces calls only then.
    virtual bool callsSupported() const = 0;
    // Calls of a peer this says true for are rejected without a word.
    virtual void setStrangerCheck(const std::function<bool(const XMPP::Jid &peer)> &check) = 0;
    virtual void applyIceSettings(const UserAccount &settings, const XMPP::AdvancedConnector::Proxy &proxy) = 0;
    // The local address of the account's server connection.
    virtual void setSelfAddress(const QHostAddress &address) = 0;

    // Of the account's events: whether it is an incoming call,
    virtual bool isCallEvent(const KivEvent *event) const = 0;
    // the call it holds (null for other events and once taken),
    virtual QObject *heldCall(const KivEvent *event) const = 0;
    // the offer in a few words for the user ("A voice call"),
    virtual QString describeCall(const KivEvent *event) const = 0;
    // the call taken out of it, the caller's from now on.
    virtual QObject *takeCall(KivEvent *event) = 0;
    // ended runs, while context lives, once a held call fails or the peer hangs up.
    virtual void watchCallEnd(QObject *call, QObject *context, const std::function<void()> &ended) = 0;
    // A taken call is turned down and goes.
    virtual void rejectCall(QObject *call) = 0;
    // A taken call goes to a call window, or away when none takes it.
    virtual void openCallWindow(QObject *call) = 0;
};
