#pragma once

#include <QtCore/QString>

// The markup a chat page may show of a text that came from outside: the XHTML-IM
// elements, attributes and style properties a message may carry, plus what our own
// formatting writes (icons, shared files, emoji spans, links). Scripts and active
// content go with their content, unknown elements leave their text behind, links keep
// only the schemes we open, and images only inline data; a remote image becomes a link.
namespace XhtmlSanitizer {

QString sanitize(const QString &html);

} // namespace XhtmlSanitizer
