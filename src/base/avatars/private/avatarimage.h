#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtGui/QImage>

Q_DECLARE_LOGGING_CATEGORY(avatarsLog)

// Pictures as contacts send them: read only within limits, so that a peer cannot make the
// program spend its memory on one (a small file can announce a huge image), and scaled
// into the box the program shows them in.
namespace AvatarImage {

constexpr qint64 maxBytes = 8 * 1024 * 1024;
constexpr int maxSide = 4096;
constexpr int box = 96;

// Why the bytes are beyond the limits, as far as the image's header tells without decoding
// it; empty when they are within.
QString beyondLimits(const QByteArray &data);
// The same, logging why not and naming where the bytes came from.
bool withinLimits(const QByteArray &data, const QString &origin);
// Null when the bytes are beyond the limits or do not decode.
QImage decode(const QByteArray &data, const QString &origin);
// A file the user chose: read scaled down where it is larger than the limits, so that a
// photograph from a camera still gives a picture. Null when it is not an image.
QImage readLocalFile(const QString &fileName);
// The image within the box, aspect kept; a smaller one unchanged.
QImage fitted(const QImage &image);
QByteArray png(const QImage &image, int quality = -1);

} // namespace AvatarImage
