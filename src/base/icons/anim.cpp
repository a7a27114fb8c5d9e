/*
 * Decodes animated icon data into frames with delays, or cuts one wide picture into square frames,
 * and plays them with a timer. Handles share one counted private part; a method that changes play
 * state, frames or connections calls detach() first, and playback is set going through arm(),
 * which takes the timer interval from the current frame's delay. Each timeout runs refresh(),
 * which steps the frame, emits areaChanged() and arms again. Data over a bound leaves no frames at
 * all.
 */
#include "anim.h"
#include "anim_p.h"
#include "iconlimits.h"

#include <QtCore/QBuffer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPixmap>

#include <atomic>

namespace {

// Atomic because objects built on other threads read it in init() while setMainThread() may be
// storing it.
std::atomic<QThread *> registeredMainThread { nullptr };

// Frames cut from a strip show for this long; the timer turns it into a 100 ms tick.
constexpr int stripFrameDelay = 120;

} // namespace

Anim::Private::Private(const QByteArray &data)
{
    init();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QByteArray());
    const auto refuse = [this](const char *reason) {
        qWarning("Anim: animation refused: %s", reason);
        frames.clear();
        refused = true;
    };
    qint64 pixels = 0;
    while (reader.canRead()) {
        // The declared size is checked before the frame is decoded; a strip is as wide as
        // its frames together and is checked again once cut.
        const QSize declared = reader.size();
        // A format that reports no size beforehand skips these checks and is held by the running
        // pixel total after decoding. The product is taken in 64 bits, since two large sides would
        // overflow an int.
        if (declared.isValid()) {
            if (declared.height() > IconLimits::MaxSide
                || qint64(declared.width()) * declared.height() > IconLimits::MaxAnimationPixels) {
                refuse("the picture is too large");
                return;
            }
            if (reader.supportsAnimation() && declared.width() > IconLimits::MaxSide) {
                refuse("a frame is too large");
                return;
            }
        }
        // Tested only when another picture can be read, so exactly MaxFrames frames are accepted
        // and one more refuses the whole animation.
        if (frames.size() >= IconLimits::MaxFrames) {
            refuse("too many frames");
            return;
        }
        const QImage image = reader.read();
        // A decoding failure ends the reading but keeps the frames decoded so far.
        if (image.isNull())
            break;
        pixels += qint64(image.width()) * image.height();
        if (pixels > IconLimits::MaxAnimationPixels) {
            refuse("the frames are too large together");
            return;
        }
        frames.append({ IconImage(image), reader.nextImageDelay() });
    }
    loopCount = reader.loopCount();

    if (!reader.supportsAnimation() && frames.size() == 1) {
        const QImage strip = frames.first().image.image();
        const int w = strip.width();
        const int h = strip.height();
        // The height test comes first to guard the divisions. A 64x16 picture gives 4 frames of
        // 16x16 and a 16x16 one a single frame; 60x16 stays whole because 60 % 16 is 12.
        if (h > 0 && w / h >= 1 && w % h == 0) {
            if (w / h > IconLimits::MaxFrames) {
                refuse("the strip has too many frames");
                return;
            }
            if (h > IconLimits::MaxSide) {
                refuse("a frame is too large");
                return;
            }
            QList<FrameEntry> cut;
            for (int k = 0; k < w / h; ++k)
                cut.append({ IconImage(strip.copy(k * h, 0, h, h)), stripFrameDelay });
            frames = cut;
            loopCount = 0;
        }
    }
}

// The copy starts with a reference count of zero, its own timer and no signal connections. A copy
// of a playing animation plays too, and its current frame gets its full delay again.
Anim::Private::Private(const Private &other)
    : QObject()
    , QSharedData()
{
    init();
    lastInterval = other.lastInterval;
    loopCount = other.loopCount;
    refused = other.refused;
    passes = other.passes;
    currentFrame = other.currentFrame;
    paused = other.paused;
    frames = other.frames;
    if (!paused)
        arm();
}

Anim::Private::~Private()
{
    delete timer;
}

void Anim::Private::init()
{
    timer = new QTimer;
    QThread *target = registeredMainThread.load();
    // The timer has no parent, so it doesn't follow this object to the other thread and has to be
    // moved by itself.
    if (target && target != QThread::currentThread()) {
        timer->moveToThread(target);
        moveToThread(target);
    }
    connect(timer, &QTimer::timeout, this, &Private::refresh);
}

void Anim::Private::arm()
{
    if (paused) {
        timer->stop();
        return;
    }
    const int delay = frames.value(currentFrame).delay;
    // Integer arithmetic: 120 becomes 100 and 50 becomes 41. A negative delay becomes 0.
    const int interval = delay < 0 ? 0 : delay * 100 / 120;
    // An active timer with the right interval is left alone, because start() would begin its wait
    // anew.
    if (interval != lastInterval || !timer->isActive()) {
        lastInterval = interval;
        timer->start(interval);
    }
}

void Anim::Private::refresh()
{
    if (frames.isEmpty())
        return;
    ++currentFrame;
    if (currentFrame >= frames.size()) {
        currentFrame = 0;
        ++passes;
        // With a loop count of 2 the second wrap stops playback, resting on frame 0. A count of
        // zero or less plays on without end.
        if (loopCount > 0 && passes >= loopCount) {
            paused = true;
            timer->stop();
        }
    }
    emit areaChanged();
    arm();
}

Anim::Anim(const QByteArray &data)
    : d(new Private(data))
{
    d->ref.ref();
}

Anim::Anim(const Anim &other)
    : d(other.d)
{
    d->ref.ref();
}

Anim &Anim::operator=(const Anim &other)
{
    if (d != other.d) {
        other.d->ref.ref();
        if (!d->ref.deref())
            delete d;
        d = other.d;
    }
    return *this;
}

Anim::~Anim()
{
    if (!d->ref.deref())
        delete d;
}

void Anim::detach()
{
    if (d->ref.loadRelaxed() == 1)
        return;
    // Copied before the old reference is released, since that release may delete the source.
    auto *copy = new Private(*d);
    copy->ref.ref();
    if (!d->ref.deref())
        delete d;
    d = copy;
}

bool Anim::isRefused() const
{
    return d->refused;
}

int Anim::frameCount() const
{
    return d->frames.size();
}

int Anim::currentFrameIndex() const
{
    return d->currentFrame;
}

const Anim::FrameEntry &Anim::frameAt(int index) const
{
    static const FrameEntry none;
    if (index < 0 || index >= d->frames.size())
        return none;
    return d->frames.at(index);
}

QImage Anim::currentImage() const
{
    return frameAt(d->currentFrame).image.image();
}

QPixmap Anim::currentPixmap() const
{
    return frameAt(d->currentFrame).image.pixmap();
}

void Anim::connectFrameChanged(QObject *receiver, const char *member)
{
    detach();
    QObject::connect(d, SIGNAL(areaChanged()), receiver, member);
}

void Anim::disconnectFrameChanged(QObject *receiver, const char *member)
{
    detach();
    QObject::disconnect(d, SIGNAL(areaChanged()), receiver, member);
}

void Anim::resume()
{
    // Leaving before detach() spares a copy when nothing would change.
    if (!d->hasFrames() || !d->paused)
        return;
    detach();
    d->paused = false;
    // A finished animation plays its loop count again from the start.
    d->passes = 0;
    d->arm();
}

void Anim::hold()
{
    if (!d->hasFrames() || d->paused)
        return;
    detach();
    d->paused = true;
    d->timer->stop();
}

void Anim::rewind()
{
    if (!d->hasFrames())
        return;
    // The finished passes stay counted and no areaChanged() is emitted. A held animation stays
    // held, since arm() then just stops the timer.
    detach();
    d->currentFrame = 0;
    d->arm();
}

void Anim::dropFirstFrame()
{
    detach();
    if (d->frames.size() < 2)
        return;
    d->frames.removeFirst();
    // A held animation keeps its index and so shows the following frame; if it stood on the last
    // frame it goes to 0. A playing one restarts at frame 0.
    if (d->currentFrame >= d->frames.size())
        d->currentFrame = 0;
    if (!d->paused) {
        d->currentFrame = 0;
        d->arm();
    }
}

void Anim::setMainThread(QThread *thread)
{
    // Read by init() when a private part is built, so existing animations stay on their thread.
    registeredMainThread.store(thread);
}

QThread *Anim::mainThread()
{
    return registeredMainThread.load();
}
