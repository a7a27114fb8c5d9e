#pragma once

#include "conferencebookmark.h"
#include "urlbookmark.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class BookmarkSession;

namespace XMPP {
class Jid;
}

// Keeps one account's web-link and conference bookmarks from the server's private XML
// storage: reads them each time the account becomes available, tells whether the storage
// can be used, and writes the whole storage back on every change. It also keeps this
// computer's part of the auto-join modes in two account settings, and applies them to
// every list it reads.
class BookmarkManager : public QObject {
    Q_OBJECT

public:
    explicit BookmarkManager(BookmarkSession *session, QObject *parent = nullptr);
    ~BookmarkManager() override;

    // The storage was read and the account has stayed available since.
    bool isAvailable() const;
    const QList<URLBookmark> &urls() const;
    // In server order.
    const QList<ConferenceBookmark> &conferences() const;
    // The first bookmark of the room (resources not compared); -1 for none, and while the
    // storage is not available.
    int conferenceIndex(const XMPP::Jid &room) const;
    bool hasConference(const XMPP::Jid &room) const;
    QString conferenceName(const XMPP::Jid &room) const;

    // Each writes only while the storage is available: a write made without the list the
    // server holds would replace the bookmarks of other clients.
    // Adds a bookmark of a room that has none.
    void addConference(const ConferenceBookmark &bookmark);
    // Removes every bookmark of the room; saves even when none matched.
    void removeConference(const XMPP::Jid &room);
    // Writes exactly these lists; the held ones change when the server took them.
    void setBookmarks(const QList<URLBookmark> &urls, const QList<ConferenceBookmark> &conferences);
    void setBookmarks(const QList<ConferenceBookmark> &conferences);
    // Writes a list the user edited from the copy `loaded`: reads the storage again first
    // and writes the edits merged into what it holds now (mergeConferences), so that what
    // another client stored meanwhile stays.
    void saveEditedConferences(const QList<ConferenceBookmark> &loaded, const QList<ConferenceBookmark> &edited);

signals:
    void availabilityChanged();
    void urlsChanged(const QList<URLBookmark> &urls);
    void conferencesChanged(const QList<ConferenceBookmark> &conferences);
    void bookmarksSaved();

public slots:
    // The account's availability may have changed.
    void accountStateChanged();

private slots:
    void getBookmarks_finished();
    void setBookmarks_finished();

private:
    class Private;
    Private *d;
};
