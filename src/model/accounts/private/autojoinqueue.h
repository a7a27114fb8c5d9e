#pragma once

#include "conferencebookmark.h"
#include "jid.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

class AccountGroupChat;
class AccountState;
class QTimer;

// Joins the rooms the account joins by itself a few at a time, without a dialog each:
// however many bookmarks the storage holds (another client of the user, or the server,
// writes it), the program stays responsive. Past AskAbove rooms at once it asks the user,
// once, whether to join them all, the first AskAbove or none.
class AutoJoinQueue : public QObject {
    Q_OBJECT

public:
    static constexpr int MaxInFlight = 3;
    static constexpr int AskAbove = 50;
    // A room that says nothing this long no longer holds up the others.
    static constexpr int DefaultJoinTimeoutMs = 60000;
    // Rooms named in the one message about those that could not be joined.
    static constexpr int MaxFailuresNamed = 10;

    AutoJoinQueue(AccountState &state, AccountGroupChat &groupChat, QObject *parent = nullptr);
    ~AutoJoinQueue() override;

    // Rooms to join; those already waiting or being joined are left out.
    void add(const QList<ConferenceBookmark> &bookmarks);
    // The session went: nothing more is joined, an open question is forgotten.
    void clear();
    int waiting() const { return int(queue.size()); }
    int joining() const { return int(inFlight.size()); }
    bool isAsking() const { return asking; }
    void setJoinTimeoutMs(int ms) { joinTimeoutMs = ms; }

private:
    void enqueue(const QList<ConferenceBookmark> &bookmarks);
    void ask();
    void startNext();
    void joinEnded(const XMPP::Jid &room, bool joined, const QString &error);
    void tellFailures();

    AccountState &state;
    AccountGroupChat &groupChat;
    QList<ConferenceBookmark> queue;
    // Bare JIDs waiting, being joined or held for the user's answer.
    QSet<QString> known;
    QHash<QString, QTimer *> inFlight;
    QList<ConferenceBookmark> held;
    bool asking = false;
    // Counts the clear()s, so that an answer to a question asked before one is not taken.
    int generation = 0;
    QStringList failures;
    int failureCount = 0;
    int joinTimeoutMs = DefaultJoinTimeoutMs;
};
