#pragma once

#include <QtCore/QStringList>
#include <QtCore/QVariantHash>
#include <QtCore/QtPlugin>

class QDomElement;
class QWidget;

// Optional plug-in interfaces through which a plug-in watches or changes traffic,
// chat windows and encryption. Slot order is the contract with separately built plug-ins.

class StanzaFilter {
public:
    virtual ~StanzaFilter() { }

    // True consumes the stanza: no other plug-in and no session task sees it.
    virtual bool filterIncoming(int account, const QDomElement &stanza) = 0;
    // The element may be changed in place; true ends the offer to further plug-ins.
    virtual bool filterOutgoing(int account, QDomElement &stanza) = 0;
};

// Beside StanzaFilter: the only messages the filter is to see are those with a child in
// one of these namespaces; the rest reach the session as read, without their tree.
class IncomingMessageScope {
public:
    virtual ~IncomingMessageScope() { }

    virtual QStringList filteredMessageNamespaces() const = 0;
};

class EventFilter {
public:
    virtual ~EventFilter() { }

    // Never called by the host.
    virtual bool onEvent(int account, QDomElement &event) = 0;
    // True drops the incoming message event.
    virtual bool onIncomingMessage(int account, const QString &fromJid, const QString &body, const QString &subject)
        = 0;
    // True keeps the message from being sent.
    virtual bool onOutgoingMessage(
        int account, const QString &toJid, QString &body, const QString &type, QString &subject)
        = 0;
    virtual void onAccountLogout(int account) = 0;
};

class ChatTabAccessor {
public:
    virtual ~ChatTabAccessor() { }

    virtual void prepareChatTab(QWidget *tab, int account, const QString &contact) = 0;
    virtual void prepareRoomTab(QWidget *tab, int account, const QString &contact) = 0;
    virtual bool beforeShowMessage(int account, const QString &contact, QString &body, QDomElement &html, bool local)
        = 0;
};

class EncryptionSupport {
public:
    virtual ~EncryptionSupport() { }

    // Both rewrite the element in place; true means the plug-in handled it.
    virtual bool decryptElement(int account, QDomElement &message) = 0;
    virtual bool encryptElement(int account, QDomElement &message) = 0;
};

// A request from another plug-in; the keys are the implementer's.
class CommandExecutor {
public:
    virtual ~CommandExecutor() { }

    virtual bool runCommand(int account, const QVariantHash &args, QVariantHash *result) = 0;
};

Q_DECLARE_INTERFACE(StanzaFilter, "org.kivteam.StanzaFilter/0.1")
Q_DECLARE_INTERFACE(IncomingMessageScope, "org.kivteam.IncomingMessageScope/0.1")
Q_DECLARE_INTERFACE(EventFilter, "org.kivteam.EventFilter/0.1")
Q_DECLARE_INTERFACE(ChatTabAccessor, "org.kivteam.ChatTabAccessor/0.1")
Q_DECLARE_INTERFACE(EncryptionSupport, "org.kivteam.EncryptionSupport/0.1")
Q_DECLARE_INTERFACE(CommandExecutor, "org.kivteam.CommandExecutor/0.1")
