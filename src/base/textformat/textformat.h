#pragma once

#include <QtCore/QString>

class RichTextParser;

// Turns message text into the rich text the views show (links, emoticons, emoji runs,
// legacy markup) and back.
namespace TextFormat {

QString plainToRich(const QString &plain);
QString richToPlain(const QString &rich, bool collapseSpaces = true);
QString escapeHtml(const QString &text);
QString unescapeHtml(const QString &html);
// Expects the output of plainToRich: escaped text whose only markup is line breaks.
QString linkify(const QString &rich);
bool matchesAt(const QString &text, int position, QStringView needle);
QString emoticonsToIcons(const QString &rich);
void wrapEmojis(RichTextParser &parser, const QString &text);
QString applyLegacyMarkup(const QString &rich);
QString sizeUnit(qint64 bytes, qint64 *divisor = nullptr);
QString formatScaled(qint64 value, qint64 divisor);

} // namespace TextFormat
