#pragma once

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QTransform>

// Reading and writing the SVG texts the whiteboard keeps in its document.
QTransform parseSvgTransform(const QString &text);
QString svgMatrixString(const QTransform &matrix);
// Numbers of a transform's argument list from position *pos on; *pos ends after them.
QList<qreal> parseNumberList(const QString &text, int *pos);
qreal parseSvgNumber(const QString &text, int *pos);
// "x y width height", each field truncated to an integer; missing fields are 0, and a
// field out of range gives an empty box.
QRect parseViewBox(const QString &text);
// The id of a new drawing object: "e" and a fresh UUID.
QString newWbElementId();
