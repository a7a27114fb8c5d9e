#pragma once

#include "advancedconnector.h"
#include "callsfront.h"
#include "jid.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

class AvCall;
class AvCallManager;
class KivAccount;
class UserAccount;

// The audio and video calls of one account: its call engine, the incoming calls taken in
// (a stranger's turned away while the user ignores strangers) and queued as events, and the
// STUN/TURN servers its calls relay through.
class AccountCalls : public QObject, public CallsFront {
    Q_OBJECT

public:
    explicit AccountCalls(KivAccount *account);
    ~AccountCalls() override;

    AccountCalls *calls() override;
    AvCallManager *manager() const override;
    bool callsSupported() const override;
    // Calls of a peer this says true for are rejected without a word.
    void setStrangerCheck(const std::function<bool(const XMPP::Jid &peer)> &check) override;
    // The account's STUN/TURN server ("host" or "host:port", 3478 by default), its TURN
    // user and password and whether only relayed candidates may be offered.
    void applyIceSettings(const UserAccount &settings, const XMPP::AdvancedConnector::Proxy &proxy) override;
    void setSelfAddress(const QHostAddress &address) override;

    bool isCallEvent(const KivEvent *event) const override;
    QObject *heldCall(const KivEvent *event) const override;
    QString describeCall(const KivEvent *event) const override;
    QObject *takeCall(KivEvent *event) override;
    void watchCallEnd(QObject *call, QObject *context, const std::function<void()> &ended) override;
    void rejectCall(QObject *call) override;
    void openCallWindow(QObject *call) override;

signals:
    // The window of an incoming call the user opened; the window owns the call from then.
    void callWindowWanted(AvCall *call);
    // An incoming call for the user to answer; the call is the receiver's to keep.
    void callArrived(AvCall *call);

private:
    void takeIncoming();
    void queueCall(AvCall *call);

    QPointer<KivAccount> account_;
    AvCallManager *manager_;
    std::function<bool(const XMPP::Jid &)> strangerCheck_;
};
