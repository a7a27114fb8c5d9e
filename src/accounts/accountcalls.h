#pragma once

#include "advancedconnector.h"
#include "jid.h"

#include <QtCore/QObject>

#include <functional>

class AvCall;
class AvCallManager;
class KivAccount;
class UserAccount;

// The audio and video calls of one account: its call engine, the incoming calls taken in
// (a stranger's turned away while the user ignores strangers) and the STUN/TURN servers
// its calls relay through.
class AccountCalls : public QObject {
    Q_OBJECT

public:
    explicit AccountCalls(KivAccount *account);
    ~AccountCalls() override;

    AvCallManager *manager() const;
    // Calls of a peer this says true for are rejected without a word.
    void setStrangerCheck(const std::function<bool(const XMPP::Jid &peer)> &check);
    // The account's STUN/TURN server ("host" or "host:port", 3478 by default), its TURN
    // user and password and whether only relayed candidates may be offered.
    void applyIceSettings(const UserAccount &settings, const XMPP::AdvancedConnector::Proxy &proxy);

signals:
    // An incoming call for the user to answer; the call is the receiver's to keep.
    void callArrived(AvCall *call);

private:
    void takeIncoming();

    AvCallManager *manager_;
    std::function<bool(const XMPP::Jid &)> strangerCheck_;
};
