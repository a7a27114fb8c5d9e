#pragma once

#include "conferencebookmark.h"

#include <QtCore/QList>
#include <QtCore/QString>

// The file that carries a list of conference bookmarks between accounts and computers:
// a "bookmarks" element of "conference" elements as the server keeps them, in UTF-8.
class BookmarkFile {
public:
    enum ReadResult { Read, CannotOpen, NotXml, NoBookmarks };

    // The document's text: indented by one blank, without an XML declaration. Passwords
    // are left out unless asked for.
    static QByteArray toXml(const QList<ConferenceBookmark> &bookmarks, bool withPasswords);
    // Written for the owner alone; false when the file cannot be written.
    static bool write(const QString &path, const QList<ConferenceBookmark> &bookmarks, bool withPasswords);

    // The bookmarks of the file, in order; errorText gets the parser's message for NotXml.
    static ReadResult read(const QString &path, QList<ConferenceBookmark> *bookmarks, QString *errorText);
    static ReadResult fromXml(const QByteArray &xml, QList<ConferenceBookmark> *bookmarks, QString *errorText);
};
