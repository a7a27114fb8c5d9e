#pragma once

#include <QtCore/QString>
#include <QtXml/QDomElement>

namespace XMPP {

// The text of an element as it is written inside a stream whose root element is
// streamRoot: a namespace that the root already declares is not declared again, and
// characters XML forbids are dropped. With clip, the text is cut after its last '>'.
QString xmlToString(const QDomElement &e, const QDomElement &streamRoot, bool clip);

// The same inside a client stream ("stream:stream" declaring "jabber:client").
// Keeps no state, so it may run on any thread.
QString xmlToString(const QDomElement &e, bool clip = false);

class ParsedElement;

// The same of an element as the stream parser read it, without building its DOM form
// where it can; attributes come in the order they were read.
QString xmlToString(const ParsedElement &e, bool clip = false);

// The text of xmlToString() kept to about maxLength characters: once that many are
// written no further element is started, and the text is cut before its last tag that
// starts within maxLength, so every tag and text it shows is whole. cut tells whether
// anything was left out (no line feed is then added at its end). Printing a large
// element so costs what the part kept costs, not the whole.
QString xmlExcerpt(const QDomElement &e, qsizetype maxLength, bool *cut);
QString xmlExcerpt(const ParsedElement &e, qsizetype maxLength, bool *cut);
// Where a printed text may be cut to keep at most maxLength characters: before its last
// tag that starts by then; text.size() when it is short enough or holds no such tag.
qsizetype xmlCutPosition(QStringView text, qsizetype maxLength);

// Drops characters XML 1.0 forbids and escapes '>' outside tags.
QString sanitizeForStream(const QString &in);

} // namespace XMPP
