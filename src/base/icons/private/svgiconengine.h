#pragma once

#include <QtCore/QList>
#include <QtCore/QSharedPointer>
#include <QtCore/QSize>
#include <QtGui/QIconEngine>
#include <QtGui/QPixmapCache>

class QSvgRenderer;

// Lets a scalable icon appear as a QIcon: renders the shared SVG at each asked size,
// keeps the latest few in the process-wide pixmap cache and derives the other looks.
class SvgIconEngine : public QIconEngine {
public:
    SvgIconEngine(const QString &name, const QSharedPointer<QSvgRenderer> &renderer);
    ~SvgIconEngine() override;

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    void virtual_hook(int id, void *data) override;

    static constexpr int cacheSize = 5;

private:
    struct CacheEntry {
        QPixmapCache::Key key;
        QSize size;
    };

    static bool findCached(QList<CacheEntry> &cache, const QSize &size, QPixmap *pixmap);
    static void insertCached(QList<CacheEntry> &cache, const QSize &size, const QPixmap &pixmap);
    QSize targetSize(const QSize &size) const;

    QString name;
    QSharedPointer<QSvgRenderer> renderer;
    QList<CacheEntry> normalCache;
    QList<CacheEntry> disabledCache;
};
