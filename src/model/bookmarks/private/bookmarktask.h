#pragma once

#include "conferencebookmark.h"
#include "task.h"
#include "unknownxmlparts.h"
#include "urlbookmark.h"

#include <QtCore/QList>
#include <QtXml/QDomElement>

// Reads or writes the bookmark document of the user's private XML storage.
class BookmarkTask : public XMPP::Task {
    Q_OBJECT

public:
    explicit BookmarkTask(XMPP::Task *parent);

    void get();
    // Writes the lists, then the other children of the storage element that were read.
    void set(const QList<URLBookmark> &urls, const QList<ConferenceBookmark> &conferences,
        const UnknownXmlParts &otherChildren = UnknownXmlParts());

    const QList<URLBookmark> &urls() const { return m_urls; }
    const QList<ConferenceBookmark> &conferences() const { return m_conferences; }
    // What the storage element held besides the bookmarks.
    const UnknownXmlParts &otherChildren() const { return m_otherChildren; }

    bool take(const QDomElement &x) override;

protected:
    void onGo() override;

private:
    QDomElement storageQuery(const QString &type);
    void readStorage(const QList<QDomElement> &storages);

    QDomElement iq;
    bool writing = false;
    QList<URLBookmark> m_urls;
    QList<ConferenceBookmark> m_conferences;
    UnknownXmlParts m_otherChildren;
};
