#pragma once

#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QSize>

// Where the parts of an audio note's box go, in the element's own coordinates; every
// element of one controller shares it.
struct AudioElementGeometry {
    QSize size;
    QRect frame;
    QRect histogram;
    int penWidth = 0;
    double scale = 0;
    double cornerRadius = 0;
    double playX = 0;
    double playY = 0;
    int playRadius = 0;
    int iconSize = 0;
    int progressPenWidth = 0;
    QRectF progressTrack;
    QRectF progressFillBase;

    // Everything grows with the font: a 12 pixel high font gives a 133 x 28 box.
    static AudioElementGeometry forFontHeight(int fontHeight);
};
