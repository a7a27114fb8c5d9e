/*
 * Wraps a private copy of an icon and keeps a current image that changes while the alert runs. The
 * alert style, one string shared by all alert icons, and the source decide what drives it: under
 * "animate" an animated source plays its own frames, a still source under "animate" or any source
 * under "blink" follows the shared clock, and any other style shows a still image. Changes after
 * construction go through setCurrent(), which signals the owner. activated() connects the driver
 * and stop() disconnects it.
 */
#include "alerticon.h"

#include "iconimage.h"
#include "kivoptions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtGui/QImage>

namespace {

QString alertStyle;

void readAlertStyle()
{
    alertStyle = KivOptions::instance()
                     ->getOption(QStringLiteral("options.ui.notifications.alert-style"), QStringLiteral("animate"))
                     .toString();
}

bool styleAnimate()
{
    return alertStyle == QLatin1String("animate");
}

bool styleBlink()
{
    return alertStyle == QLatin1String("blink");
}

// A QPointer, since the application object owns the clock and deletes it; instance() then sees
// null.
QPointer<MetaAlertIcon> metaAlertIcon;

} // namespace

MetaAlertIcon *MetaAlertIcon::instance()
{
    if (!metaAlertIcon)
        metaAlertIcon = new MetaAlertIcon;
    return metaAlertIcon;
}

MetaAlertIcon::MetaAlertIcon()
    : QObject(QCoreApplication::instance())
    , timer(new QTimer(this))
{
    readAlertStyle();
    timer->setInterval(600);
    connect(timer, &QTimer::timeout, this, &MetaAlertIcon::animTimeout);
    timer->start();
}

const IconImage &MetaAlertIcon::blank() const
{
    static const IconImage image = [] {
        QImage transparent(16, 16, QImage::Format_ARGB32);
        transparent.fill(0);
        return IconImage(transparent);
    }();
    return image;
}

void MetaAlertIcon::setInterval(int msecs)
{
    timer->setInterval(msecs);
}

void MetaAlertIcon::updateAlertStyle()
{
    emit update();
}

void MetaAlertIcon::animTimeout()
{
    // Flips 0 to 1 and back, so at 600 ms a tick a full blink takes 1200 ms.
    frame_ = 1 - frame_;
    emit updateFrame(frame_);
}

class AlertIcon::Private : public QObject {
    Q_OBJECT

public:
    Private(AlertIcon *owner, const KivIcon *source)
        : owner(owner)
        , source(source ? source->copy() : new KivIcon)
    {
    }

    ~Private() override
    {
        if (running)
            source->stop();
        delete source;
    }

    void init()
    {
        readAlertStyle();
        connect(MetaAlertIcon::instance(), &MetaAlertIcon::update, this, &Private::update);
        connect(source, &KivIcon::iconModified, this, &Private::pixmapChanged);
        if (styleAnimate() && source->isAnimated())
            current = source->frameIconImage();
        else
            current = source->iconImage();
    }

    void setCurrent(const IconImage &image)
    {
        current = image;
        emit owner->pixmapChanged();
    }

public slots:
    void update()
    {
        stop();
        activated(false);
    }

    void activated(bool playSound)
    {
        if (styleAnimate() && source->isAnimated()) {
            if (running)
                return;
            // Connected before the source starts, so that a frame it signals while starting isn't
            // missed; the running flag keeps a second call from connecting twice.
            connect(source, &KivIcon::pixmapChanged, this, &Private::pixmapChanged);
            source->activated(playSound);
            running = true;
            return;
        }
        // A still icon under "animate" doesn't return here: it goes on to blink with the clock.
        if (!styleAnimate() && !styleBlink()) {
            setCurrent(source->iconImage());
            return;
        }
        // UniqueConnection keeps repeated calls from delivering each tick several times.
        connect(
            MetaAlertIcon::instance(), &MetaAlertIcon::updateFrame, this, &Private::updateFrame, Qt::UniqueConnection);
    }

    void stop()
    {
        // Both drivers are dropped without asking for the style, which may have changed since
        // activated(); the running flag tells whether the source was started. Disconnecting from
        // the clock does nothing if no connection was made.
        disconnect(MetaAlertIcon::instance(), &MetaAlertIcon::updateFrame, this, &Private::updateFrame);
        if (running) {
            disconnect(source, &KivIcon::pixmapChanged, this, &Private::pixmapChanged);
            source->stop();
            running = false;
        }
    }

    void updateFrame(int frame) { setCurrent(frame == 1 ? MetaAlertIcon::instance()->blank() : source->iconImage()); }

    void pixmapChanged() { setCurrent(source->frameIconImage()); }

public:
    AlertIcon *owner;
    KivIcon *source;
    bool running = false;
    IconImage current;
};

AlertIcon::AlertIcon(const KivIcon *source)
    : d(new Private(this, source))
{
    MetaAlertIcon::instance();
    d->init();
}

AlertIcon::~AlertIcon()
{
    delete d;
}

bool AlertIcon::isAnimated() const
{
    return d->source->isAnimated();
}

QPixmap AlertIcon::pixmap(const QSize &) const
{
    return d->current.pixmap();
}

QImage AlertIcon::image(const QSize &) const
{
    return d->current.image();
}

QIcon AlertIcon::icon() const
{
    return d->source->icon();
}

const IconImage &AlertIcon::iconImage() const
{
    // The reference holds as long as this icon lives, but the image behind it changes with the
    // next frame.
    return d->current;
}

const IconImage &AlertIcon::frameIconImage() const
{
    return d->current;
}

int AlertIcon::frameNumber() const
{
    if (styleAnimate() && d->source->isAnimated())
        return d->source->frameNumber();
    if (styleAnimate() || styleBlink())
        return MetaAlertIcon::instance()->frame();
    return 0;
}

const QString &AlertIcon::name() const
{
    return d->source->name();
}

KivIcon *AlertIcon::copy() const
{
    // Wraps the source again and not this wrapper, so the new icon has its own state and starts
    // idle.
    return new AlertIcon(d->source);
}

void AlertIcon::updateAlertStyle()
{
    MetaAlertIcon *clock = MetaAlertIcon::instance();
    // The style has to be read before the signal goes out, because each icon's update() restarts
    // according to it.
    readAlertStyle();
    clock->updateAlertStyle();
}

void AlertIcon::activated(bool playSound)
{
    d->activated(playSound);
}

void AlertIcon::stop()
{
    d->stop();
}

#include "alerticon.moc"
