#pragma once

#include "jid.h"
#include "pubsubitem.h"
#include "task.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtXml/QDomElement>

#include <optional>

namespace XMPP {
class Client;
class Message;
class ServerInfoManager;
} // namespace XMPP

class PEPGetTask;
class PEPPublishTask;

// Personal eventing of one account: publishes items on the user's own nodes, fetches
// the items of anyone's node, and turns event notifications into signals. Fetched and
// pushed items both arrive as itemPublished, so a listener handles them alike.
class PEPManager : public QObject {
    Q_OBJECT
public:
    // Written on the wire as "open", "presence", "roster", "authorize", "whitelist".
    enum Access { Open, Presence, Roster, Authorize, Whitelist };

    PEPManager(XMPP::Client *client, XMPP::ServerInfoManager *serverInfo);

    // Null, with nothing sent, while the server is not known to offer personal eventing.
    PEPPublishTask *publish(const QString &node, const XMPP::PubSubItem &item,
        std::optional<Access> access = std::nullopt, bool persistItems = false);
    // Publishes an empty <tagName/> in the node's namespace as the item itemId.
    void clearNode(const QString &tagName, const QString &node, const QString &itemId);
    // Asks the bare form of jid; an empty itemId asks for all items of the node.
    PEPGetTask *get(const XMPP::Jid &jid, const QString &node, const QString &itemId);

    static QString accessString(Access access);

signals:
    void publish_success(const QString &node, const XMPP::PubSubItem &item);
    void publish_error(const QString &node, const XMPP::PubSubItem &item);
    void itemPublished(const XMPP::Jid &jid, const QString &node, const XMPP::PubSubItem &item);
    void itemRetracted(const XMPP::Jid &jid, const QString &node, const XMPP::PubSubRetraction &retraction);

private slots:
    void messageReceived(const XMPP::Message &message);
    void getFinished();
    void publishFinished();

private:
    XMPP::Client *client_;
    XMPP::ServerInfoManager *serverInfo_;
};

// Fetches the items of one node of a contact's (or the own) account.
class PEPGetTask : public XMPP::Task {
    Q_OBJECT
public:
    PEPGetTask(XMPP::Task *parent, const QString &jid, const QString &node, const QString &itemId);

    const QList<XMPP::PubSubItem> &items() const { return items_; }
    const QString &jid() const { return jid_; }
    const QString &node() const { return node_; }

    bool take(const QDomElement &x) override;
    bool takesMessages() const override { return false; }

protected:
    void onGo() override;

private:
    QDomElement request_;
    QString jid_;
    QString node_;
    QList<XMPP::PubSubItem> items_;
};

// Publishes one item on one of the user's own nodes.
class PEPPublishTask : public XMPP::Task {
    Q_OBJECT
public:
    PEPPublishTask(XMPP::Task *parent, const QString &node, const XMPP::PubSubItem &item,
        std::optional<PEPManager::Access> access, bool persistItems);

    const QString &node() const { return node_; }
    const XMPP::PubSubItem &item() const { return item_; }

    bool take(const QDomElement &x) override;
    bool takesMessages() const override { return false; }

protected:
    void onGo() override;

private:
    QDomElement request_;
    QString node_;
    XMPP::PubSubItem item_;
};
