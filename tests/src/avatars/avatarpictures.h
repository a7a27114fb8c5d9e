#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>

// Pictures the avatar tests send and compare.
namespace AvatarPictures {

// A picture of one colour in the format Qt names ("PNG", "JPEG", "BMP").
inline QByteArray bytes(int width, int height, const char *format = "PNG", QColor colour = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

inline QByteArray sha1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

inline QString hexOf(const QByteArray &data)
{
    return QString::fromLatin1(sha1(data).toHex());
}

} // namespace AvatarPictures
