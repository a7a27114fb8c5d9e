/*
 * Implements an icon whose content sits in one private part: a still picture, an optional
 * animation, an optional SVG renderer and the raw bytes. loadFromData() fills it, and the drawing
 * methods pick whichever of these is present. Changes are signalled by the private part and
 * forwarded by the icon, so attach() has to follow each replacement of that part. activated() and
 * stop() keep a count that decides whether the animation runs.
 */
#include "kivicon.h"
#include "kivicon_p.h"

#include "iconlimits.h"
#include "iconsharedobject.h"
#include "svgiconengine.h"

#include <QtCore/QBuffer>
#include <QtCore/QLocale>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtSvg/QSvgRenderer>

namespace {

// Icons may be created on a loading worker. moveToThread() can only push an object out of the
// thread it lives in, so this is called from the constructors, while the new object still belongs
// to the current thread.
void moveObjectToMainThread(QObject *object)
{
    QThread *target = Anim::mainThread();
    if (target && target != QThread::currentThread())
        object->moveToThread(target);
}

} // namespace

KivIcon::Private::Private()
{
    moveObjectToMainThread(this);
}

// The animation is copied so that each icon plays on its own, while the SVG renderer is shared
// between copies. The cached QIcon is left out and gets built again on demand.
KivIcon::Private::Private(const Private &other)
    : QObject()
    , name(other.name)
    , regExp(other.regExp)
    , texts(other.texts)
    , sound(other.sound)
    , mime(other.mime)
    , image(other.image)
    , anim(other.anim ? std::make_unique<Anim>(*other.anim) : nullptr)
    , svgRenderer(other.svgRenderer)
    , rawData(other.rawData)
    , scalable(other.scalable)
    , activationCount(other.activationCount)
{
    moveObjectToMainThread(this);
}

KivIcon::Private::~Private() = default;

void KivIcon::Private::animUpdate()
{
    emit pixmapChanged();
}

KivIcon::KivIcon()
    : d(nullptr)
{
    moveToMainThread();
    attach(new Private);
}

KivIcon::KivIcon(const KivIcon &other)
    : QObject()
    , d(nullptr)
{
    moveToMainThread();
    attach(new Private(*other.d));
}

KivIcon &KivIcon::operator=(const KivIcon &other)
{
    if (this == &other)
        return *this;
    // The new part is built in full before the old one is deleted. Blocking is a state of the
    // part, so it is carried over by hand; otherwise an icon silenced by blockSignals() would
    // start to emit again.
    auto *part = new Private(*other.d);
    const bool blocked = d->signalsBlocked();
    disconnect(d, nullptr, this, nullptr);
    delete d;
    d = nullptr;
    attach(part);
    d->blockSignals(blocked);
    return *this;
}

KivIcon::~KivIcon()
{
    delete d;
}

void KivIcon::moveToMainThread()
{
    moveObjectToMainThread(this);
}

void KivIcon::attach(Private *part)
{
    d = part;
    connect(d, &Private::pixmapChanged, this, &KivIcon::pixmapChanged);
    connect(d, &Private::iconModified, this, &KivIcon::iconModified);
}

bool KivIcon::isAnimated() const
{
    return d->anim != nullptr;
}

QPixmap KivIcon::pixmap(const QSize &size) const
{
    if (d->svgRenderer) {
        const QSize natural = d->svgRenderer->defaultSize();
        // Proportions are kept: before the bounds apply, a 40x20 drawing asked for at 60x60
        // becomes 60x30.
        const QSize target = IconLimits::bounded(size.isEmpty() ? natural : natural.scaled(size, Qt::KeepAspectRatio));
        QPixmap result(target);
        result.fill(Qt::transparent);
        if (!result.isNull()) {
            QPainter painter(&result);
            d->svgRenderer->render(&painter);
        }
        return result;
    }
    const QPixmap base = d->anim ? d->anim->currentPixmap() : d->image.pixmap();
    if (d->scalable && !size.isEmpty() && !base.isNull())
        return base.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return base;
}

// The requested size counts only for SVG icons; an animation gives its current frame and other
// icons their still picture, both unscaled.
QImage KivIcon::image(const QSize &size) const
{
    if (d->anim)
        return d->anim->currentImage();
    const QImage still = d->image.image();
    if (!d->svgRenderer)
        return still;
    const QSize natural = d->svgRenderer->defaultSize();
    const QSize target = IconLimits::bounded(size.isEmpty() ? natural : natural.scaled(size, Qt::KeepAspectRatio));
    if (!still.isNull() && still.size() == target)
        return still;
    QImage rendered(target, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    if (!rendered.isNull()) {
        QPainter painter(&rendered);
        d->svgRenderer->render(&painter);
    }
    return rendered;
}

QIcon KivIcon::icon() const
{
    if (d->cachedIcon)
        return *d->cachedIcon;
    if (d->svgRenderer)
        return QIcon(new SvgIconEngine(d->name, d->svgRenderer));
    d->cachedIcon = std::make_unique<QIcon>(d->image.pixmap());
    return *d->cachedIcon;
}

const IconImage &KivIcon::iconImage() const
{
    return d->image;
}

const IconImage &KivIcon::frameIconImage() const
{
    if (d->anim)
        return d->anim->frameAt(d->anim->currentFrameIndex()).image;
    return d->image;
}

int KivIcon::frameNumber() const
{
    return d->anim ? d->anim->currentFrameIndex() : 0;
}

const QString &KivIcon::name() const
{
    return d->name;
}

KivIcon *KivIcon::copy() const
{
    return new KivIcon(*this);
}

void KivIcon::setName(const QString &name)
{
    d->name = name;
}

const QList<IconText> &KivIcon::texts() const
{
    return d->texts;
}

void KivIcon::setTexts(const QList<IconText> &texts)
{
    d->texts = texts;
}

const QRegularExpression &KivIcon::regExp() const
{
    return d->regExp;
}

void KivIcon::setRegExp(const QRegularExpression &regExp)
{
    d->regExp = regExp;
}

const QString &KivIcon::sound() const
{
    return d->sound;
}

void KivIcon::setSound(const QString &sound)
{
    d->sound = sound;
}

const QString &KivIcon::mime() const
{
    return d->mime;
}

bool KivIcon::isScalable() const
{
    return d->scalable;
}

QSize KivIcon::size(const QSize &desired) const
{
    if (!d->scalable)
        return d->image.size();
    const QSize natural = d->svgRenderer ? d->svgRenderer->defaultSize() : d->image.size();
    if (!desired.isValid() || (desired.width() == 0 && desired.height() == 0))
        return natural;
    // With one side zero, the natural size limits the other: from 40x20, a request of 20x0 gives
    // 20x10, but 80x0 stays at 40x20.
    if (desired.height() == 0)
        return natural.scaled(desired.width(), natural.height(), Qt::KeepAspectRatio);
    if (desired.width() == 0)
        return natural.scaled(natural.width(), desired.height(), Qt::KeepAspectRatio);
    return natural.scaled(desired, Qt::KeepAspectRatio);
}

void KivIcon::setImage(const IconImage &image)
{
    d->image = image;
    d->cachedIcon.reset();
    emit d->pixmapChanged();
    emit d->iconModified();
}

void KivIcon::setAnim(const Anim &anim)
{
    d->anim = std::make_unique<Anim>(anim);
    if (d->anim->frameCount() > 0) {
        // The first frame becomes the still picture, so it remains when an animation of a single
        // frame is dropped below.
        d->image = d->anim->frameAt(0).image;
        d->cachedIcon.reset();
        emit d->pixmapChanged();
        emit d->iconModified();
    }
    if (d->anim->frameCount() < 2)
        d->anim.reset();
    // An icon that was active starts the new animation at once, without its sound. The count is
    // cleared first because activated() raises it to 1 again.
    if (d->anim && d->activationCount > 0) {
        d->activationCount = 0;
        activated(false);
    }
    emit d->pixmapChanged();
    emit d->iconModified();
}

void KivIcon::removeAnim()
{
    if (!d->anim)
        return;
    // stop() halts only when its decrement leaves no activation, so the count is cleared first: 0
    // becomes -1, which stop() sets back to 0.
    d->activationCount = 0;
    stop();
    d->anim.reset();
    emit d->pixmapChanged();
}

void KivIcon::dropFirstAnimationFrame()
{
    if (d->anim)
        d->anim->dropFirstFrame();
}

// Tries SVG when isScalable is set, then an animation when isAnimation is set, then whatever
// QImageReader can decode. Data that isn't valid SVG falls through to the next form, while content
// over the size bounds ends the load with false. The mime type is only stored and plays no part in
// the choice.
bool KivIcon::loadFromData(const QString &mime, const QByteArray &data, bool isAnimation, bool isScalable)
{
    if (data.isEmpty())
        return false;
    d->rawData = data;
    d->scalable = isScalable;
    d->svgRenderer.reset();
    if (isScalable) {
        d->svgRenderer = QSharedPointer<QSvgRenderer>::create(data);
        if (!d->svgRenderer->isValid()) {
            d->svgRenderer.reset();
        } else if (!IconLimits::fits(d->svgRenderer->defaultSize())) {
            // Its still picture would be drawn at that size.
            const QSize declared = d->svgRenderer->defaultSize();
            qWarning("KivIcon: %s refused: its declared size %dx%d is over %d pixels a side", qPrintable(d->name),
                declared.width(), declared.height(), IconLimits::MaxSide);
            d->svgRenderer.reset();
            return false;
        } else {
            // The still picture is the drawing at its own size, so views that ask for the
            // plain pixmap show it too.
            QImage still(d->svgRenderer->defaultSize(), QImage::Format_ARGB32_Premultiplied);
            still.fill(Qt::transparent);
            QPainter painter(&still);
            d->svgRenderer->render(&painter);
            painter.end();
            d->image.setImage(still);
            d->cachedIcon.reset();
        }
    }
    bool loaded = !d->svgRenderer.isNull();
    if (!loaded && isAnimation) {
        // One frame leaves a still icon showing it.
        const Anim anim(data);
        if (anim.isRefused()) {
            qWarning("KivIcon: %s refused: its animation is over the size or frame bounds", qPrintable(d->name));
            return false;
        }
        setAnim(anim);
        loaded = anim.frameCount() > 0;
    }
    if (!loaded) {
        d->image.setImage(QImage());
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The declared size is checked before anything is decoded.
        const QSize declared = reader.size();
        if (declared.isValid() && !IconLimits::fits(declared)) {
            qWarning("KivIcon: %s refused: its size %dx%d is over %d pixels a side", qPrintable(d->name),
                declared.width(), declared.height(), IconLimits::MaxSide);
            return false;
        }
        const QImage decoded = reader.read();
        // Some formats don't give a size before decoding, so the decoded picture is checked as
        // well.
        if (decoded.isNull() || !IconLimits::fits(decoded.size()))
            return false;
        d->image.setImage(decoded);
    }
    d->mime = mime;
    emit d->pixmapChanged();
    emit d->iconModified();
    return true;
}

QString KivIcon::defaultText() const
{
    if (d->texts.isEmpty())
        return QString();
    // A locale such as "de_AT" is cut to "de". Texts for "de", texts without a language and texts
    // for "en" are then tried in that order, and after them the first text that isn't empty.
    const QString uiLanguage = QLocale().name().section(QLatin1Char('_'), 0, 0);
    for (const QString &lang : { uiLanguage, QString(), QStringLiteral("en") }) {
        for (const IconText &text : d->texts) {
            if (text.lang == lang)
                return text.text;
        }
    }
    for (const IconText &text : d->texts) {
        if (!text.text.isEmpty())
            return text.text;
    }
    return QString();
}

const QByteArray &KivIcon::pngData() const
{
    // Encodes only when no bytes are stored, and keeps the result; bytes given to loadFromData()
    // are returned as they came, whatever their format.
    if (d->rawData.isEmpty() && !d->image.pixmap().isNull()) {
        QBuffer buffer(&d->rawData);
        buffer.open(QIODevice::WriteOnly);
        d->image.pixmap().save(&buffer, "PNG");
    }
    return d->rawData;
}

// Hides QObject::blockSignals(), which isn't virtual, so a call through a QObject pointer doesn't
// come here. The result is the private part's earlier blocking state.
bool KivIcon::blockSignals(bool block)
{
    return d->blockSignals(block);
}

void KivIcon::activated(bool playSound)
{
    ++d->activationCount;
    if (playSound && !d->sound.isNull())
        emit IconSharedObject::instance()->playSound(d->sound);
    if (d->anim) {
        d->anim->resume();
        // Disconnecting first keeps repeated activations from connecting animUpdate() twice, which
        // would emit pixmapChanged() twice for each frame.
        d->anim->disconnectFrameChanged(d, SLOT(animUpdate()));
        d->anim->connectFrameChanged(d, SLOT(animUpdate()));
    }
}

void KivIcon::activated()
{
    activated(true);
}

// Activations are counted: after two, the first stop() lowers the count to 1 and playing goes on,
// and the second holds and rewinds the animation. A surplus call reaches -1 and is set back to 0,
// so the next activation counts from there.
void KivIcon::stop()
{
    --d->activationCount;
    if (d->activationCount > 0)
        return;
    d->activationCount = 0;
    if (d->anim) {
        d->anim->hold();
        d->anim->rewind();
    }
}
