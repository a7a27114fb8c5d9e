#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

namespace TextUtil {

// Quotes a message for a reply, re-wrapped at width; with quoteEmpty false, empty lines stay unquoted.
QString quote(const QString &text, int width = 60, bool quoteEmpty = false);
// Replaces the named entities amp, lt, gt, quot, apos and nbsp and numeric ones; an "&"
// that starts no entity stays as it is.
QString resolveEntities(QStringView text);

} // namespace TextUtil
