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

// Drops characters XML 1.0 forbids and escapes '>' outside tags.
QString sanitizeForStream(const QString &in);

} // namespace XMPP
