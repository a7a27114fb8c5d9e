#pragma once

#include "kivevent.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QSet>

#include <functional>

class KivAccount;
class QDomDocument;
class QDomElement;
class QTimer;

// The unread events of one account, highest priority first, equal priorities in arrival
// order, each with a run-time id. Once it has a file, changes are saved once per
// event-loop turn: a short queue rewrites its file, a long one appends what changed to a
// journal beside it ("<file>.journal"), which is folded into the file when it has grown
// as long as the queue, when the queue has been quiet for a while and on every load. So a
// change costs the same however long the queue is.
class EventQueue : public QObject {
    Q_OBJECT

public:
    struct Item {
        KivEvent::Ptr event;
        int id;
        // Its number in the file and the journal.
        qint64 key = -1;
    };

    // The moments of a save at which a test may stop the program.
    enum class WriteStep {
        // Records are about to be appended to the journal (the bytes are given).
        JournalAppend,
        // They were appended.
        JournalAppended,
        // The whole queue is about to be written to the file (the bytes are given).
        FileWrite,
        // The file was replaced; the journal of the file before is still there.
        FileReplaced
    };
    using WriteHook = std::function<void(WriteStep step, const QByteArray &bytes)>;
    static void setWriteHook(const WriteHook &hook);

    // The queue file of the account of that id: "events-<id>.xml" in the profile's data
    // folder.
    static QString fileNameFor(const QString &accountId);
    // The journal kept beside a queue file.
    static QString journalFileName(const QString &fileName);
    // A long queue is journalled; one this short is written whole.
    static constexpr int wholeFileLimit = 64;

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
    void extractByType(KivEvent::Type type, QList<KivEvent::Ptr> *events);
    // The events of a kind in queue order; they stay queued.
    QList<KivEvent::Ptr> eventsOfKind(KivEvent::Type type) const;
    void extractMessages(QList<KivEvent::Ptr> *events);
    void extractChats(QList<KivEvent::Ptr> *events, const XMPP::Jid &jid, bool compareResource, bool remove);
    void clear();
    void clear(const XMPP::Jid &jid, bool compareResource = false);

    QDomElement toXml(QDomDocument *doc) const;
    bool fromXml(const QDomElement *element);
    // Writes the whole queue to the file, readable by the owner only; the file's journal
    // goes, as the file now holds everything.
    bool toFile(const QString &fileName);
    // Reads the file and replays its journal.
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
    // Folds the journal into the file now.
    bool compact();
    // How long the queue stays unchanged before its journal is folded into the file.
    void setQuietInterval(int ms);
    // Tells `done` once whether a queued event is safe from a crash of the program: true
    // when the file or its journal holds it, and at once when the queue keeps no copy of
    // it (an event kept in memory only, or one no longer queued); false when the save
    // that was to hold it failed. Before the queue has a file, or while it reads it, the
    // answer waits for the save that follows; dropping the file ends the wait.
    void whenWritten(const KivEvent::Ptr &event, const std::function<void(bool ok)> &done);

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
    // An event as written, with the account name it was written under: queued events do
    // not change, so each is turned into XML once.
    struct Text {
        QByteArray xml;
        QString accountName;
    };

    void readEvent(const QDomElement &element);
    void scheduleSave();
    void quietSave();
    void added(const Item &item);
    void removed(const Item &item);
    QDomElement itemXml(QDomDocument *doc, const KivEvent::Ptr &event) const;
    const QByteArray &itemText(qint64 key, const KivEvent::Ptr &event);
    QByteArray fileContent();
    void answerWriteWaiters(bool saved);
    bool appendToJournal();
    bool writeJournal(const QByteArray &bytes);
    void closeJournal();

    QList<Item> items_;
    QString fileName_;
    bool loading_ = false;
    KivAccount *account_;
    QTimer *saveTimer_;
    QTimer *quietTimer_;
    bool enabled_ = false;

    // What changed since the last save: new items in arrival order, and the keys of
    // removed ones that are in the file or the journal.
    QList<QPair<qint64, KivEvent::Ptr>> pendingAdds_;
    QList<qint64> pendingRemovals_;
    QSet<qint64> onDisk_;
    QHash<qint64, Text> texts_;
    qint64 nextKey_ = 0;
    // The journal in use: its descriptor (-1 while none is open), the digest of the file
    // it belongs to and its length in records.
    int journalFd_ = -1;
    QByteArray fileDigest_;
    qint64 journalRecords_ = 0;
    QByteArray journalBuffer_;
    // Until the whole queue has been written (and after a failed write) the journal
    // cannot be trusted to extend the file.
    bool wholeFileNeeded_ = true;
    // Who waits for the next save to hold an event.
    QList<QPair<KivEvent::Ptr, std::function<void(bool)>>> writeWaiters_;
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
