/*
 * Renders a shared SVG into pixmaps and derives the selected and disabled looks from the normal
 * one. A request goes through pixmap(), which first searches two short lists of keys into
 * QPixmapCache and renders only on a miss. Entries are filed under the size that was asked for,
 * not the size that was drawn. Clones share the renderer but start with empty lists of their own.
 */
#include "svgiconengine.h"

#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>
#include <QtSvg/QSvgRenderer>

#include <cmath>
#include <limits>

namespace {

// Clamps before converting, because casting a floating-point value outside the range of int is
// undefined. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundedToInt(qreal value)
{
    const qreal rounded = std::round(value);
    if (rounded >= qreal(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= qreal(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(rounded);
}

} // namespace

SvgIconEngine::SvgIconEngine(const QString &name, const QSharedPointer<QSvgRenderer> &renderer)
    : name(name)
    , renderer(renderer)
{
}

SvgIconEngine::~SvgIconEngine() = default;

// Fits the SVG's own size into the asked one without distortion: a 32x16 drawing asked for at
// 64x64 gives 64x32. An empty request gets the natural size.
QSize SvgIconEngine::targetSize(const QSize &size) const
{
    const QSize natural = renderer ? renderer->defaultSize() : QSize();
    if (size.isEmpty())
        return natural;
    return natural.scaled(size, Qt::KeepAspectRatio);
}

void SvgIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State)
{
    if (!renderer)
        return;
    if (rect.isEmpty()) {
        const QPaintDevice *device = painter->device();
        renderer->render(painter, QRectF(0, 0, device->width(), device->height()));
    } else {
        renderer->render(painter, rect);
    }
}

QSize SvgIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    return targetSize(size);
}

// QPixmapCache may drop a pixmap at any time, so a listed key can be stale. Such an entry is
// erased, which lets the caller insert the size again without a duplicate; the loop must end
// there, as the iterator is no longer valid.
bool SvgIconEngine::findCached(QList<CacheEntry> &cache, const QSize &size, QPixmap *pixmap)
{
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->size != size)
            continue;
        if (QPixmapCache::find(it->key, pixmap))
            return true;
        cache.erase(it);
        return false;
    }
    return false;
}

// Drops the oldest insertion, not the least recently used: the sixth entry pushes the first out of
// both the list and the process-wide cache.
void SvgIconEngine::insertCached(QList<CacheEntry> &cache, const QSize &size, const QPixmap &pixmap)
{
    cache.append({ QPixmapCache::insert(pixmap), size });
    if (cache.size() > cacheSize)
        QPixmapCache::remove(cache.takeFirst().key);
}

QPixmap SvgIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State)
{
    QPixmap result;
    if (mode == QIcon::Disabled && findCached(disabledCache, size, &result))
        return result;
    // The lookup must come before the mode test: for Selected and Disabled it still fills result,
    // which then skips rendering and serves as the base for the tint or the grey below.
    if (findCached(normalCache, size, &result) && (mode == QIcon::Normal || mode == QIcon::Active))
        return result;

    if (result.isNull()) {
        result = QPixmap(targetSize(size));
        result.fill(Qt::transparent);
        if (renderer && !result.isNull()) {
            QPainter painter(&result);
            renderer->render(&painter);
        }
        insertCached(normalCache, size, result);
    }

    if (mode == QIcon::Selected) {
        QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
        highlight.setAlpha(128);
        // Painting detaches result from the cached pixmap, so the tint never reaches the normal
        // look. This look is not cached but tinted anew on each call.
        QPainter painter(&result);
        painter.fillRect(result.rect(), highlight);
    } else if (mode == QIcon::Disabled) {
        // Unpremultiplied ARGB lets each pixel be read as a plain QRgb. Zero saturation keeps
        // value and alpha: (200, 50, 50) becomes (200, 200, 200).
        QImage image = result.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = QColor::fromRgba(line[x]);
                QColor grey = QColor::fromHsv(colour.hsvHue(), 0, colour.value(), qAlpha(line[x]));
                line[x] = grey.rgba();
            }
        }
        result = QPixmap::fromImage(image);
        insertCached(disabledCache, size, result);
    }
    return result;
}

QIconEngine *SvgIconEngine::clone() const
{
    return new SvgIconEngine(name, renderer);
}

void SvgIconEngine::virtual_hook(int id, void *data)
{
    if (id == QIconEngine::IsNullHook) {
        *static_cast<bool *>(data) = !renderer || !renderer->isValid();
    } else if (id == QIconEngine::ScaledPixmapHook) {
        auto *arg = static_cast<QIconEngine::ScaledPixmapArgument *>(data);
        // A 16x16 request at scale 1.5 asks pixmap() for 24x24.
        const QSize scaled(roundedToInt(arg->size.width() * arg->scale), roundedToInt(arg->size.height() * arg->scale));
        arg->pixmap = pixmap(scaled, arg->mode, arg->state);
    }
}
