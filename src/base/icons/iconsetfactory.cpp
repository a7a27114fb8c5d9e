/*
 * Keeps the registered iconsets in one object made on first use and answers name lookups by
 * walking its list. iconPtr() does the search; icon() copies what it finds and iconPixmap() takes
 * a picture from it, with a default icon or an empty pixmap on a miss. That object is a child of
 * the application and can be dropped and made anew, so lookups ask instance() for it each time.
 */
#include "iconsetfactory.h"

#include "iconimage.h"
#include "iconset.h"
#include "kivicon.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>

#include <memory>

namespace {

class IconsetFactoryPrivate : public QObject {
public:
    IconsetFactoryPrivate()
        : QObject(QCoreApplication::instance())
    {
    }

    // Deleted with the application, it may go before a reset that comes from another
    // child's destruction.
    ~IconsetFactoryPrivate() override
    {
        // After reset() a newer instance may hold the pointer, and the delayed deletion of the old
        // one must not clear it.
        if (self == this)
            self = nullptr;
    }

    static IconsetFactoryPrivate *instance()
    {
        if (!self)
            self = new IconsetFactoryPrivate;
        return self;
    }

    static void reset()
    {
        if (!self)
            return;
        self->deleteLater();
        // Clearing the pointer now lets the next call build an empty factory while the old one
        // still waits for deletion.
        self = nullptr;
    }

    const QPixmap &emptyPixmap()
    {
        if (!empty)
            empty = std::make_unique<QPixmap>();
        return *empty;
    }

    QList<Iconset> iconsets;

private:
    static IconsetFactoryPrivate *self;
    std::unique_ptr<QPixmap> empty;
};

IconsetFactoryPrivate *IconsetFactoryPrivate::self = nullptr;

} // namespace

void IconsetFactory::registerIconset(const Iconset &iconset)
{
    IconsetFactoryPrivate *factory = IconsetFactoryPrivate::instance();
    // Identity is shared data, not name: copies of one iconset count once, while separate iconsets
    // of equal name can both be listed.
    for (const Iconset &registered : std::as_const(factory->iconsets)) {
        if (registered.sharesDataWith(iconset))
            return;
    }
    factory->iconsets.append(iconset);
}

void IconsetFactory::unregisterIconset(const Iconset &iconset)
{
    IconsetFactoryPrivate *factory = IconsetFactoryPrivate::instance();
    for (qsizetype i = 0; i < factory->iconsets.size(); ++i) {
        if (factory->iconsets.at(i).sharesDataWith(iconset)) {
            const Iconset kept = factory->iconsets.takeAt(i);
            // The captured copy keeps a share of the icons until the zero timer has fired and its
            // lambda is destroyed.
            QTimer::singleShot(0, factory, [kept] { Q_UNUSED(kept) });
            return;
        }
    }
}

const KivIcon *IconsetFactory::iconPtr(const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    IconsetFactoryPrivate *factory = IconsetFactoryPrivate::instance();
    for (const Iconset &iconset : std::as_const(factory->iconsets)) {
        if (const KivIcon *icon = iconset.icon(name))
            return icon;
    }
    qDebug("WARNING: IconsetFactory::icon(\"%s\"): icon not found", name.toLocal8Bit().constData());
    return nullptr;
}

KivIcon IconsetFactory::icon(const QString &name)
{
    const KivIcon *found = iconPtr(name);
    return found ? KivIcon(*found) : KivIcon();
}

QPixmap IconsetFactory::iconPixmap(const QString &name, const QSize &desiredSize)
{
    const KivIcon *found = iconPtr(name);
    if (!found)
        return IconsetFactoryPrivate::instance()->emptyPixmap();
    if (desiredSize.isEmpty() || !found->isScalable())
        return found->iconImage().pixmap();
    return found->pixmap(desiredSize);
}

void IconsetFactory::reset()
{
    IconsetFactoryPrivate::reset();
}
