/*
 * Builds picture bytes in memory for the icon tests, and writes or samples pictures. PNG goes
 * through QImage, while GIF bytes are put together by hand so that frame delays and the loop count
 * come out exactly as asked. The makers return plain bytes, which a test can pass on directly or
 * store with writeFile().
 */
#include "testimages.h"

#include "kivicon.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

QByteArray KivoraTest::pngStrip(int width, int height, const QList<QColor> &colours)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // Covers what the cells leave free, such as the last 4 columns of a 20 × 16 picture with one
    // colour. The list must not be empty.
    image.fill(colours.first());
    QPainter painter(&image);
    for (int k = 0; k < colours.size(); ++k)
        painter.fillRect(k * height, 0, height, height, colours.at(k));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray KivoraTest::gif(int width, int height, const QList<int> &frameColours, int delayCs, int loops)
{
    QByteArray out("GIF89a");
    const auto put16 = [&out](int v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    put16(width);
    put16(height);
    out.append(char(0x80)); // a global table of two colours
    out.append(char(0));
    out.append(char(0));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    out.append(QByteArray("\x00\x00\x00\xff\xff\xff", 6));
    if (loops >= 0) {
        out.append(QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16));
        put16(loops);
        out.append(char(0));
    }
    for (int colour : frameColours) {
        out.append(QByteArray("\x21\xf9\x04\x00", 4));
        put16(delayCs);
        out.append(QByteArray("\x00\x00", 2));
        out.append(char(0x2c));
        put16(0);
        put16(0);
        put16(width);
        put16(height);
        out.append(char(0));
        // LZW with a clear code before every pixel keeps every code 3 bits wide.
        QList<int> codes;
        for (int i = 0; i < width * height; ++i)
            codes << 4 << colour;
        // Code 4 clears and 5 ends. One pixel of colour 1 gives 4, 1, 5, packed low bits first as
        // 4 + (1 << 3) + (5 << 6) = 0x14C, so the data bytes are 4C 01.
        codes << 5;
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        for (int code : codes) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                data.append(char(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        }
        if (count > 0)
            data.append(char(bits & 0xff));
        out.append(char(2));
        // GIF data comes in blocks whose length is a single byte, so at most 255; the zero length
        // after the loop ends the frame's data.
        for (int i = 0; i < data.size(); i += 255) {
            const QByteArray block = data.mid(i, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3b));
    return out;
}

QByteArray KivoraTest::svgSquare(int size, const QColor &colour)
{
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%1' viewBox='0 0 %1 %1'>"
                          "<rect width='%1' height='%1' fill='%2'/></svg>")
        .arg(size)
        .arg(colour.name())
        .toUtf8();
}

bool KivoraTest::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QColor KivoraTest::colourOf(const KivIcon *icon)
{
    return icon ? icon->pixmap().toImage().pixelColor(0, 0) : QColor();
}
