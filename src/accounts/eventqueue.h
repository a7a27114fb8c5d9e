#pragma once

#include "kivevent.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>

class KivAccount;
class KivCon;
class QDomDocument;
class QDomElement;

// The unread events of one account, highest priority first, equal priorities in arrival
// order, each with a run-time id. The account saves it to its file on every change.
class EventQueue : public QObject {
    Q_OBJECT

public:
    struct Item {
        KivEvent::Ptr event;
        int id;
    };

    explicit EventQueue(KivAccount *account);
    ~EventQueue() override;

    KivAccount *account() const { return account_; }

    void enqueue(const KivEvent::Ptr &event);
    void dequeue(const KivEvent::Ptr &event);
    KivEvent::Ptr dequeue(const XMPP::Jid &jid, bool compareResource);
    KivEvent::Ptr peek(const XMPP::Jid &jid, bool compareResource) const;
    KivEvent::Ptr peekNext() const;
    KivEvent::Ptr peekFirstChat(const XMPP::Jid &jid, bool compareResource) const;
    bool hasChats(const XMPP::Jid &jid, bool compareResource) const;
    int count() const;
    int count(const XMPP::Jid &jid, bool compareResource) const;
    bool isEmpty() const { return items_.isEmpty(); }
    int nextId() const;
    QList<QPair<int, KivEvent::Ptr>> eventsFor(const XMPP::Jid &jid, bool compareResource) const;
    void extractByType(int type, QList<KivEvent::Ptr> *events);
    void extractMessages(QList<KivEvent::Ptr> *events);
    void extractChats(QList<KivEvent::Ptr> *events, const XMPP::Jid &jid, bool compareResource, bool remove);
    void clear();
    void clear(const XMPP::Jid &jid, bool compareResource = false);

    QDomElement toXml(QDomDocument *doc) const;
    bool fromXml(const QDomElement *element);
    // Writes the file readable by the owner only.
    bool toFile(const QString &fileName);
    bool fromFile(const QString &fileName);

    // From now on every change is saved to that file (the account's queue file).
    void setFileName(const QString &fileName);
    QString fileName() const { return fileName_; }
    // Reads the file back with sounds off; its events come out through eventFromXml while
    // saving waits, then the queue is saved once.
    bool loadFile();

    // Whether the account may hand events to the user (it is enabled).
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

signals:
    void queueChanged();
    void eventFromXml(const KivEvent::Ptr &event);

private:
    void save();

    QList<Item> items_;
    QString fileName_;
    bool loading_ = false;
    KivCon *controller_;
    KivAccount *account_;
    bool enabled_ = false;
};

// Hands out the queue's run-time ids: from 0 at every start, wrapping after the largest int.
class EventIdGenerator : public QObject {
    Q_OBJECT

public:
    static EventIdGenerator *instance();
    int getId();

private:
    explicit EventIdGenerator(QObject *parent);
    int nextId_ = 0;
};
