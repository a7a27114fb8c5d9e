#pragma once

#include "ahcommandserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

class GroupChatWindow;
class KivAccount;
class RemoteControlSettings;

namespace XMPP {
class CommandServerRegistry;
} // namespace XMPP

// The commands by which the user's other clients on the same account steer this one.
class RCCommandServer : public XMPP::AHCommandServer {
public:
    RCCommandServer(KivAccount *account, XMPP::CommandServerRegistry *registry, RemoteControlSettings *settings);

    QString node() const override;
    // Only the account's own resources.
    bool isAllowed(const XMPP::Jid &requester) const override;
    virtual QString nodeSuffix() const = 0;

protected:
    KivAccount *account() const { return account_; }
    RemoteControlSettings *settings() const { return settings_; }

private:
    KivAccount *account_;
    RemoteControlSettings *settings_;
};

class RCSetStatusServer : public RCCommandServer {
    Q_DECLARE_TR_FUNCTIONS(RCSetStatusServer)
public:
    using RCCommandServer::RCCommandServer;

    QString name() const override { return QStringLiteral("Set Status"); }
    QString nodeSuffix() const override { return QStringLiteral("set-status"); }
    XMPP::AHCommand execute(const XMPP::AHCommand &command, const XMPP::Jid &requester) override;
};

class RCForwardServer : public RCCommandServer {
    Q_DECLARE_TR_FUNCTIONS(RCForwardServer)
public:
    using RCCommandServer::RCCommandServer;

    QString name() const override { return QStringLiteral("Forward Messages"); }
    QString nodeSuffix() const override { return QStringLiteral("forward"); }
    XMPP::AHCommand execute(const XMPP::AHCommand &command, const XMPP::Jid &requester) override;
};

// Closing a room's window is what leaves the room, and windows are not this library's.
using RoomWindowCloser = std::function<void(GroupChatWindow *window)>;

class RCLeaveMucServer : public RCCommandServer {
public:
    using RCCommandServer::RCCommandServer;

    QString name() const override { return QStringLiteral("Leave All Conferences"); }
    QString nodeSuffix() const override { return QStringLiteral("leave-muc"); }
    XMPP::AHCommand execute(const XMPP::AHCommand &command, const XMPP::Jid &requester) override;

    void setRoomWindowCloser(const RoomWindowCloser &closer) { closer_ = closer; }

private:
    RoomWindowCloser closer_;
};

class RCSetOptionsServer : public RCCommandServer {
    Q_DECLARE_TR_FUNCTIONS(RCSetOptionsServer)
public:
    using RCCommandServer::RCCommandServer;

    QString name() const override { return QStringLiteral("Set Options"); }
    QString nodeSuffix() const override { return QStringLiteral("set-options"); }
    XMPP::AHCommand execute(const XMPP::AHCommand &command, const XMPP::Jid &requester) override;
};

// Keeps the four commands registered while "options.external-control.adhoc-remote-control.enable"
// is on, and none while it is off.
class RemoteControl : public QObject {
    Q_OBJECT
public:
    RemoteControl(KivAccount *account, XMPP::CommandServerRegistry *registry);
    ~RemoteControl() override;

    bool isOn() const { return setStatus_ != nullptr; }
    // How the leave command closes a room's window; without one it closes none.
    void setRoomWindowCloser(const RoomWindowCloser &closer);

public slots:
    void optionsUpdate();

private:
    void switchOn();
    void switchOff();

    KivAccount *account_;
    RemoteControlSettings *settings_;
    QPointer<XMPP::CommandServerRegistry> registry_;
    RoomWindowCloser roomWindowCloser_;
    std::unique_ptr<RCSetStatusServer> setStatus_;
    std::unique_ptr<RCForwardServer> forward_;
    std::unique_ptr<RCLeaveMucServer> leaveMuc_;
    std::unique_ptr<RCSetOptionsServer> setOptions_;
};
