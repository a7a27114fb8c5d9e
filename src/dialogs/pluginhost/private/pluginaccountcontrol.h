#pragma once

#include "interfaces/servicehosts.h"

#include <QtCore/QObject>

class KivAccount;
class PluginHost;
class PluginManager;

// What a plug-in may do with an account: set its status, assign and forget OpenPGP keys,
// show a system line in a chat, hear of logins and logouts, override the client identity,
// raise an event in its queue and hand it a message as if received, and tell the chats
// which of their messages it holds back or gave up.
class PluginAccountControl : public QObject, public KivAccountControllingHost, public EventCreatingHost {
    Q_OBJECT
    Q_INTERFACES(KivAccountControllingHost EventCreatingHost)

public:
    // owner: the host of the plug-in served, null for none.
    explicit PluginAccountControl(PluginManager *manager, const PluginHost *owner = nullptr);

    // The plain name of a method given as a name or in the slot-macro string form.
    static QByteArray methodName(const char *slot);

    // KivAccountControllingHost
    void changeStatus(int account, const QString &status, const QString &message) override;
    void assignContactKey(int account, const QString &keyId) override;
    void forgetContactKey(int account, const QString &jid) override;
    bool showSystemHtml(int account, const QString &jid, const QString &html) override;
    bool showSystemText(int account, const QString &jid, const QString &text) override;
    void watchBeforeLogin(QObject *context, std::function<void(int)> callback) override;
    void watchLogout(QObject *context, std::function<void(int)> callback) override;
    void overrideClientVersion(int account, const QVariantMap &info) override;
    void watchChatOpenedByUser(QObject *context, std::function<void(int, const QString &)> callback) override;
    void messageHeld(int account, const QString &to, const QString &id) override;
    void heldMessageDropped(int account, const QString &to, const QString &id) override;

    // EventCreatingHost
    void raiseEvent(
        int account, const QString &jid, const QString &description, QObject *receiver, const char *slot) override;
    void raiseMessageEvent(int account, const QDomElement &message) override;

private:
    KivAccount *validAccount(int account) const;

    PluginManager *manager_;
    const PluginHost *owner_;
};
