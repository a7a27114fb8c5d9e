/*
 * Builds one request for the bookmark storage, sends it and turns the reply into lists. get() or
 * set() must come before go(), because they build the stanza that onGo() sends; take() then
 * matches the reply by id and ends the task. After a read the lists come from the reply, after a
 * write they are the ones passed to set().
 */
#include "bookmarktask.h"

#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace {

const QString privateNamespace = QStringLiteral("jabber:iq:private");
const QString bookmarksNamespace = QStringLiteral("storage:bookmarks");
const QString urlTag = QStringLiteral("url");
const QString conferenceTag = QStringLiteral("conference");

} // namespace

BookmarkTask::BookmarkTask(XMPP::Task *parent)
    : XMPP::Task(parent)
{
}

// Returns the inner element, still empty but already linked into iq. A DOM element is a handle, so
// what set() appends to it afterwards lands in the stanza.
QDomElement BookmarkTask::storageQuery(const QString &type)
{
    // No "to": the request goes to the user's own account.
    iq = XMPP::createIQ(*doc(), type, XMPP::Jid(), id());
    QDomElement query = doc()->createElementNS(privateNamespace, QStringLiteral("query"));
    QDomElement storage = doc()->createElementNS(bookmarksNamespace, QStringLiteral("storage"));
    query.appendChild(storage);
    iq.appendChild(query);
    return storage;
}

void BookmarkTask::get()
{
    writing = false;
    storageQuery(QStringLiteral("get"));
}

void BookmarkTask::set(
    const QList<URLBookmark> &urls, const QList<ConferenceBookmark> &conferences, const UnknownXmlParts &otherChildren)
{
    writing = true;
    m_urls = urls;
    m_conferences = conferences;
    m_otherChildren = otherChildren;
    QDomElement storage = storageQuery(QStringLiteral("set"));
    for (const URLBookmark &url : urls)
        storage.appendChild(url.toXml(*doc()));
    for (const ConferenceBookmark &conference : conferences)
        storage.appendChild(conference.toXml(*doc()));
    otherChildren.writeTo(storage);
}

void BookmarkTask::onGo()
{
    send(iq);
}

bool BookmarkTask::take(const QDomElement &x)
{
    // False leaves the stanza to others; an error reply is still taken, as it ends this task.
    if (!isReplyFor(x, XMPP::Jid(), id()))
        return false;
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }
    QList<QDomElement> storages;
    const QDomElement query = x.firstChildElement(QStringLiteral("query"));
    for (QDomElement child = query.firstChildElement(QStringLiteral("storage")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("storage"))) {
        if (child.namespaceURI() == bookmarksNamespace)
            storages.append(child);
    }
    // A write keeps what it sent, whatever the reply carries.
    if (!writing)
        readStorage(storages);
    // A result without a matching storage element also counts as success, and a read then has
    // empty lists.
    setSuccess();
    return true;
}

// Adds to the lists without clearing them, so it relies on their being empty before the reply.
void BookmarkTask::readStorage(const QList<QDomElement> &storages)
{
    for (const QDomElement &storage : storages) {
        for (QDomElement child = storage.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() == urlTag) {
                const URLBookmark url(child);
                if (!url.isNull())
                    m_urls.append(url);
            } else if (child.tagName() == conferenceTag) {
                const ConferenceBookmark conference(child);
                if (!conference.isNull())
                    m_conferences.append(conference);
            }
        }
    }
    // The two bookmark tags are left out here, else set() would write those entries twice.
    m_otherChildren = UnknownXmlParts::ofChildren(storages, { urlTag, conferenceTag });
}
