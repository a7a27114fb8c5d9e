#pragma once

#include "kivevent.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>

class KivAccount;
class KivCon;
class QDomDocument;
class QDomElement;
class QTimer;

// The unread events of one account, highest priority first, equal priorities in arrival
// order, each with a run-time id. Once it has a file, changes are written to it once per
// event-loop turn, so a burst of incoming messages costs one write instead of one each.
class EventQueue : public QObject {
    Q_OBJECT

public:
    struct Item {
        KivEvent::Ptr event;
        int id;
        // The event as last written to the file, with the account name it was written
        // under: queued events do not change, so each is turned into XML once.
        mutable QByteArray savedXml;
        mutable QString savedAccountName;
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
    // The events of a kind in queue order; they stay queued.
    QList<KivEvent::Ptr> eventsOfKind(int type) const;
    void extractMessages(QList<KivEvent::Ptr> *events);
    void extractChats(QList<KivEvent::Ptr> *events, const XMPP::Jid &jid, bool compareResource, bool remove);
    void clear();
    void clear(const XMPP::Jid &jid, bool compareResource = false);

    QDomElement toXml(QDomDocument *doc) const;
    bool fromXml(const QDomElement *element);
    // Writes the file readable by the owner only.
    bool toFile(const QString &fileName);
    bool fromFile(const QString &fileName);

    // From now on changes are saved to that file (the account's queue file); an empty
    // name stops saving and drops a pending write.
    void setFileName(const QString &fileName);
    QString fileName() const { return fileName_; }
    // Reads the file back with sounds off; its events come out through eventFromXml while
    // saving waits, then the queue is saved once. The account does this from the event
    // loop, right after it was created.
    bool loadFile();
    // Writes a pending change now instead of at the end of the event-loop turn.
    void save();
    bool savePending() const;

    // Whether the account may hand events to the user (it is enabled).
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

signals:
    void queueChanged();
    void eventFromXml(const KivEvent::Ptr &event);
    // loadFile() is done, whether there was a file or not.
    void fileLoaded();
    // The file was written (or failed to be).
    void saved(bool ok);

private:
    void scheduleSave();
    QDomElement itemXml(QDomDocument *doc, const Item &item) const;
    QByteArray fileContent() const;

    QList<Item> items_;
    QString fileName_;
    bool loading_ = false;
    KivCon *controller_;
    KivAccount *account_;
    QTimer *saveTimer_;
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
