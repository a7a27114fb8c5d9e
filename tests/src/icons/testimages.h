#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtGui/QColor>

class KivIcon;
class QString;

namespace KivoraTest {

// PNG bytes of a picture of the given size, split into square cells of the given colours
// from left to right (one colour fills it all).
QByteArray pngStrip(int width, int height, const QList<QColor> &colours = { Qt::red });

// GIF bytes of frames of width × height pixels, each frame one colour of a two-colour
// table (0 black, 1 white), with delays in hundredths of a second and a loop count
// (none written when negative).
QByteArray gif(int width, int height, const QList<int> &frameColours, int delayCs, int loops);

// A square SVG drawing of the given size.
QByteArray svgSquare(int size, const QColor &colour = Qt::blue);

// Writes a fixture file, making its folder.
bool writeFile(const QString &path, const QByteArray &bytes);

// The colour at the top left of an icon's picture; invalid for no icon.
QColor colourOf(const KivIcon *icon);

} // namespace KivoraTest
