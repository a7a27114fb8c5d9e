/*
 * Owns one account's call manager, configures its STUN and TURN servers and passes incoming calls
 * on. Each call the manager reports is taken from it, then either rejected and deleted by the
 * stranger check or handed to the receiver of callArrived().
 */
#include "accountcalls.h"

#include "avcall.h"
#include "useraccount.h"

AccountCalls::AccountCalls(KivAccount *account)
    : manager_(new AvCallManager(account))
{
    connect(manager_, &AvCallManager::incomingReady, this, &AccountCalls::takeIncoming);
}

AccountCalls::~AccountCalls()
{
    delete manager_;
}

AvCallManager *AccountCalls::manager() const
{
    return manager_;
}

void AccountCalls::setStrangerCheck(const std::function<bool(const XMPP::Jid &)> &check)
{
    strangerCheck_ = check;
}

void AccountCalls::applyIceSettings(const UserAccount &settings, const XMPP::AdvancedConnector::Proxy &proxy)
{
    QString host = settings.stunHost;
    int port = 0;
    const int colon = host.indexOf(QLatin1Char(':'));
    // "relay:5000" gives host "relay" and port 5000; "relay" and "relay:abc" both end up with port
    // 3478, since a failed toInt() yields 0.
    if (colon >= 0) {
        port = host.mid(colon + 1).toInt();
        host.truncate(colon);
    }
    if (port <= 0)
        port = 3478;
    manager_->setStunBindService(host, port);
    manager_->setStunRelayUdpService(host, port, settings.stunUsername, settings.stunPassword);
    manager_->setStunRelayTcpService(host, port, proxy, settings.stunUsername, settings.stunPassword);
    manager_->setExposeLocalAddresses(!settings.stunOnlyMyTurn);
}

void AccountCalls::takeIncoming()
{
    AvCall *call = manager_->takeIncoming();
    if (!call)
        return;
    if (strangerCheck_ && strangerCheck_(call->jid())) {
        // A call taken from the manager is this object's to free until it is emitted.
        call->reject();
        delete call;
        return;
    }
    emit callArrived(call);
}
