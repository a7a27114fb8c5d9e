#pragma once

#include <QtCore/QString>

class RichTextParser;

// The two program builds differ in how links and emoji are written; both forms are
// reachable here so that each can be tested from either build.
namespace TextFormatPrivate {

enum class View { WebEngine, PlainText };

QString linkify(const QString &rich, View view);
void wrapEmojis(RichTextParser &parser, const QString &text, View view);
QString emoticonsToIcons(const QString &rich, View view);

} // namespace TextFormatPrivate
