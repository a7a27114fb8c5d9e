#pragma once

#include <QtCore/QSize>

// Iconsets and emoticon themes come from outside: their pictures are bounded before anything
// is allocated for them.
namespace IconLimits {

// Longest side of a picture, as declared or as asked for.
constexpr int MaxSide = 1024;
// Frames of one animation, cut from a strip or read from the file.
constexpr int MaxFrames = 512;
// Pixels of all the frames of one animation together.
constexpr qint64 MaxAnimationPixels = qint64(32) * 1024 * 1024;

inline bool fits(const QSize &size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= MaxSide && size.height() <= MaxSide;
}

// The size asked for, brought within the bounds with its aspect kept.
inline QSize bounded(const QSize &size)
{
    if (size.width() <= MaxSide && size.height() <= MaxSide)
        return size;
    return size.scaled(MaxSide, MaxSide, Qt::KeepAspectRatio);
}

} // namespace IconLimits
