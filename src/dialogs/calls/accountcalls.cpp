/*
 * Stands between an account's call manager and the rest of the program, which sees calls as plain
 * QObject pointers and events. The manager's incomingReady leads to takeIncoming(), which turns a
 * stranger's call away or emits callArrived; queueCall() receives that signal and routes the call
 * to the account as an event. Later the call is looked at or taken out of its event, then rejected
 * or passed on to a window through callWindowWanted.
 */
#include "accountcalls.h"

#include "accountenvironment.h"
#include "avcall.h"
#include "avcallevent.h"
#include "kivaccount.h"
#include "mediadevicewatcher.h"
#include "useraccount.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QMetaMethod>

AccountCalls::AccountCalls(KivAccount *account)
    : account_(account)
    , manager_(new AvCallManager(account))
{
    connect(manager_, &AvCallManager::incomingReady, this, &AccountCalls::takeIncoming);
    connect(this, &AccountCalls::callArrived, this, &AccountCalls::queueCall);
    // A media provider coming or going decides whether the account announces calls.
    connect(
        MediaDeviceWatcher::instance(), &MediaDeviceWatcher::availibityChanged, account, &KivAccount::refreshFeatures);
}

AccountCalls::~AccountCalls()
{
    delete manager_;
}

AccountCalls *AccountCalls::calls()
{
    return this;
}

AvCallManager *AccountCalls::manager() const
{
    return manager_;
}

bool AccountCalls::callsSupported() const
{
    return AvCallManager::isSupported();
}

void AccountCalls::setStrangerCheck(const std::function<bool(const XMPP::Jid &)> &check)
{
    strangerCheck_ = check;
}

void AccountCalls::applyIceSettings(const UserAccount &settings, const XMPP::AdvancedConnector::Proxy &proxy)
{
    // "host:5000" gives host "host" and port 5000. "host", "host:" and "host:abc" leave the port
    // at 0, since toInt() returns 0 for text that is no number, and so end up with 3478.
    QString host = settings.stunHost;
    int port = 0;
    const int colon = host.indexOf(QLatin1Char(':'));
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

void AccountCalls::setSelfAddress(const QHostAddress &address)
{
    manager_->setSelfAddress(address);
}

bool AccountCalls::isCallEvent(const KivEvent *event) const
{
    return qobject_cast<const AvCallEvent *>(event);
}

QObject *AccountCalls::heldCall(const KivEvent *event) const
{
    const auto *callEvent = qobject_cast<const AvCallEvent *>(event);
    // The event keeps its call here, while takeCall() takes it out. A null event or one of another
    // kind gives nullptr.
    return callEvent ? callEvent->avCall() : nullptr;
}

QString AccountCalls::describeCall(const KivEvent *event) const
{
    const auto *callEvent = qobject_cast<const AvCallEvent *>(event);
    if (!callEvent)
        return QString();
    // An event that no longer holds a call is still described, as a voice call.
    const AvCall *call = callEvent->avCall();
    if (call && call->mode() == AvCall::Video)
        return QCoreApplication::translate("StrangerOffers", "A video call");
    if (call && call->mode() == AvCall::Both)
        return QCoreApplication::translate("StrangerOffers", "A call with voice and video");
    return QCoreApplication::translate("StrangerOffers", "A voice call");
}

QObject *AccountCalls::takeCall(KivEvent *event)
{
    auto *callEvent = qobject_cast<AvCallEvent *>(event);
    return callEvent ? callEvent->takeAvCall() : nullptr;
}

void AccountCalls::watchCallEnd(QObject *call, QObject *context, const std::function<void()> &ended)
{
    // Follows error() alone, so a call ended through reject() does not run the callback. The
    // connection also ends when context is destroyed.
    if (auto *avCall = qobject_cast<AvCall *>(call))
        connect(avCall, &AvCall::error, context, ended);
}

void AccountCalls::rejectCall(QObject *call)
{
    if (auto *avCall = qobject_cast<AvCall *>(call)) {
        avCall->reject();
        // Deletion waits for the event loop, so this may run inside a slot that the call itself
        // triggered.
        avCall->deleteLater();
    }
}

void AccountCalls::openCallWindow(QObject *call)
{
    auto *avCall = qobject_cast<AvCall *>(call);
    // A program without call windows lets the call go.
    if (!avCall || !isSignalConnected(QMetaMethod::fromSignal(&AccountCalls::callWindowWanted))) {
        delete call;
        return;
    }
    emit callWindowWanted(avCall);
}

void AccountCalls::takeIncoming()
{
    AvCall *call = manager_->takeIncoming();
    if (!call)
        return;
    // The address is asked for before reject(), which drops the session that jid() reads it from.
    // A call turned away here never becomes an event.
    if (strangerCheck_ && strangerCheck_(call->jid())) {
        call->reject();
        delete call;
        return;
    }
    emit callArrived(call);
}

void AccountCalls::queueCall(AvCall *call)
{
    if (!account_)
        return;
    auto *event = new AvCallEvent(call->jid(), call, account_);
    event->setTimeStamp(QDateTime::currentDateTime());
    account_->routeEvent(KivEvent::Ptr(event), KivAccount::ActivateIncoming);
}
