#pragma once

#include <QtCore/QSharedDataPointer>
#include <QtCore/QSize>

class QImage;
class QPixmap;

// The still picture under an icon or an animation frame: a QImage, a QPixmap or both,
// each made from the other on first use and then kept.
class IconImage {
public:
    IconImage();
    explicit IconImage(const QImage &image);
    explicit IconImage(const QPixmap &pixmap);
    IconImage(const IconImage &other);
    IconImage &operator=(const IconImage &other);
    ~IconImage();

    const QPixmap &pixmap() const;
    const QImage &image() const;
    void setImage(const QImage &image);
    QSize size() const;

private:
    class Private;
    // Mutable: the lazy conversions change the shared part from const accessors.
    mutable QSharedDataPointer<Private> d;
};
