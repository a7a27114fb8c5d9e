/*
 * Holds one picture as QImage, QPixmap or both in a shared part, converting on demand. The
 * accessors look through constData(), which doesn't detach, and call data() only to store a
 * conversion, so a conversion made through a shared handle stays with that handle.
 */
#include "iconimage.h"

#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <memory>

class IconImage::Private : public QSharedData {
public:
    Private() = default;
    // Runs when a shared part detaches; both pictures are copied deeply, as the pixmap's
    // unique_ptr can't be shared.
    Private(const Private &other)
        : QSharedData(other)
        , image(other.image.copy())
        , pixmap(other.pixmap ? std::make_unique<QPixmap>(other.pixmap->copy()) : nullptr)
    {
    }

    QImage image;
    std::unique_ptr<QPixmap> pixmap;
};

IconImage::IconImage()
    : d(new Private)
{
}

IconImage::IconImage(const QImage &image)
    : d(new Private)
{
    d->image = image;
}

IconImage::IconImage(const QPixmap &pixmap)
    : d(new Private)
{
    d->pixmap = std::make_unique<QPixmap>(pixmap);
}

IconImage::IconImage(const IconImage &other) = default;
IconImage &IconImage::operator=(const IconImage &other) = default;
IconImage::~IconImage() = default;

const QPixmap &IconImage::pixmap() const
{
    if (!d.constData()->pixmap) {
        Private *p = d.data();
        p->pixmap = std::make_unique<QPixmap>();
        if (!p->image.isNull())
            *p->pixmap = QPixmap::fromImage(p->image);
    }
    return *d.constData()->pixmap;
}

const QImage &IconImage::image() const
{
    const Private *c = d.constData();
    if (c->image.isNull() && c->pixmap && !c->pixmap->isNull()) {
        Private *p = d.data();
        p->image = p->pixmap->toImage();
    }
    return d.constData()->image;
}

void IconImage::setImage(const QImage &image)
{
    // The old pixmap has to go, because pixmap() and size() prefer an existing one over the image.
    d->pixmap.reset();
    d->image = image;
}

QSize IconImage::size() const
{
    const Private *c = d.constData();
    if (c->pixmap)
        return c->pixmap->size();
    if (!c->image.isNull())
        return c->image.size();
    return QSize();
}
