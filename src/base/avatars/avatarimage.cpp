/*
 * Reads, scales and encodes pictures within fixed limits on bytes and side length. Data from peers
 * goes through decode, which refuses what is too large, before decoding where the header tells the
 * size and after it otherwise. Local files are shrunk instead of refused.
 */
#include "avatarimage.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtGui/QImageReader>

Q_LOGGING_CATEGORY(avatarsLog, "kivora.avatars")

namespace {

bool sizeWithinLimits(const QSize &size)
{
    return size.width() <= AvatarImage::maxSide && size.height() <= AvatarImage::maxSide;
}

QString tooLarge(const QSize &size)
{
    return QStringLiteral("%1x%2 pixels, larger than %3x%3")
        .arg(size.width())
        .arg(size.height())
        .arg(AvatarImage::maxSide);
}

} // namespace

namespace AvatarImage {

QString beyondLimits(const QByteArray &data)
{
    if (data.size() > maxBytes)
        return QStringLiteral("%1 bytes, more than %2").arg(data.size()).arg(maxBytes);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Taken from the header where the format allows, without decoding the pixels. An invalid size
    // counts as no problem here, so an empty text does not prove that the picture is small; decode
    // measures the result again.
    const QSize size = reader.size();
    if (size.isValid() && !sizeWithinLimits(size))
        return tooLarge(size);
    return QString();
}

bool withinLimits(const QByteArray &data, const QString &origin)
{
    const QString problem = beyondLimits(data);
    if (problem.isEmpty())
        return true;
    qCWarning(avatarsLog, "Picture from %s dropped: %s", qPrintable(origin), qPrintable(problem));
    return false;
}

QImage decode(const QByteArray &data, const QString &origin)
{
    if (data.isEmpty() || !withinLimits(data, origin))
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Formats whose header tells no size are decoded first and checked after.
    const QImage image = reader.read();
    if (!image.isNull() && !sizeWithinLimits(image.size())) {
        qCWarning(avatarsLog, "Picture from %s dropped: %s", qPrintable(origin), qPrintable(tooLarge(image.size())));
        return QImage();
    }
    return image;
}

QImage readLocalFile(const QString &fileName)
{
    QImageReader reader(fileName);
    const QSize size = reader.size();
    // Must be set before read, which then delivers the smaller picture directly. A file twice as
    // wide as maxSide and exactly maxSide high comes out at half that height.
    if (size.isValid() && !sizeWithinLimits(size))
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    return reader.read();
}

QImage fitted(const QImage &image)
{
    // Small pictures are not enlarged, and a null image, with sides of 0, comes back null.
    if (image.width() <= box && image.height() <= box)
        return image;
    return image.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QByteArray png(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Saving a null image fails, so callers get an empty array and must check for it. Quality 0
    // asks for the strongest compression; PNG stays lossless.
    if (!image.save(&buffer, "PNG", quality))
        return QByteArray();
    return bytes;
}

} // namespace AvatarImage
