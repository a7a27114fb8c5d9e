/*
 * Turns conference bookmarks into XML and back, in memory or on disk. write() and read() deal with
 * the file and leave the format to toXml() and fromXml(), which share the tag names below.
 */
#include "bookmarkfile.h"

#include <QtCore/QFile>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString rootTag = QStringLiteral("bookmarks");
const QString conferenceTag = QStringLiteral("conference");

} // namespace

QByteArray BookmarkFile::toXml(const QList<ConferenceBookmark> &bookmarks, bool withPasswords)
{
    QDomDocument document;
    QDomElement root = document.createElement(rootTag);
    document.appendChild(root);
    for (const ConferenceBookmark &bookmark : bookmarks) {
        // Without passwords a new bookmark is built from these four fields alone, so anything else
        // the original holds is left out of the XML.
        const ConferenceBookmark written = withPasswords
            ? bookmark
            : ConferenceBookmark(bookmark.name(), bookmark.jid(), bookmark.autoJoin(), bookmark.nick());
        root.appendChild(written.toXml(document));
    }
    // Without a declaration the text is UTF-8 to every reader, this one included.
    return document.toString(1).toUtf8();
}

bool BookmarkFile::write(const QString &path, const QList<ConferenceBookmark> &bookmarks, bool withPasswords)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Narrowed before anything is written, also for a file that was there before.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const QByteArray xml = toXml(bookmarks, withPasswords);
    // QFile buffers its data, so a full disk may show only at flush(); a short write counts as a
    // failure as well.
    return file.write(xml) == xml.size() && file.flush();
}

BookmarkFile::ReadResult BookmarkFile::read(
    const QString &path, QList<ConferenceBookmark> *bookmarks, QString *errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CannotOpen;
    return fromXml(file.readAll(), bookmarks, errorText);
}

BookmarkFile::ReadResult BookmarkFile::fromXml(
    const QByteArray &xml, QList<ConferenceBookmark> *bookmarks, QString *errorText)
{
    QDomDocument document;
    QString error;
    if (!document.setContent(xml, false, &error)) {
        if (errorText)
            *errorText = error;
        return NotXml;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != rootTag)
        return NoBookmarks;
    // Only direct children of the root count. They are added to what the caller's list already
    // holds, and a file without any still gives Read.
    for (QDomElement child = root.firstChildElement(conferenceTag); !child.isNull();
         child = child.nextSiblingElement(conferenceTag))
        bookmarks->append(ConferenceBookmark(child));
    return Read;
}
