#pragma once

#include <QtCore/QString>

// At most lineCount lines of the text, each cut to width characters with "..." at the cut.
QString clipStatusText(const QString &text, int width, int lineCount);
// History lines are "|"-separated, so message texts escape "\", "|" and line feeds.
QString escapeHistoryText(const QString &text);
QString unescapeHistoryText(const QString &text);
