/*
 * Keeps two lists: the hot keys asked for, and those of them the current grabber obtained. Keys
 * can be registered without a grabber, and one set later tries them all again. A press goes from
 * the grabber through keysPressed to activate, matched by the first combination of a sequence
 * alone.
 */
#include "globalhotkeys.h"

#include "keygrabber.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>

Q_LOGGING_CATEGORY(lcHotKeys, "kivora.platform.hotkeys")

GlobalHotKeys::GlobalHotKeys(QObject *parent)
    : QObject(parent)
{
    std::unique_ptr<KeyGrabber> grabber;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto x11 = std::make_unique<X11KeyGrabber>();
        if (x11->isValid())
            grabber = std::move(x11);
    }
    if (!grabber)
        qCDebug(lcHotKeys) << "no desktop-wide hot keys on platform" << QGuiApplication::platformName();
    setKeyGrabber(std::move(grabber));
}

GlobalHotKeys::~GlobalHotKeys() = default;

void GlobalHotKeys::setKeyGrabber(std::unique_ptr<KeyGrabber> grabber)
{
    // grabbed_ speaks of the old grabber, so its keys are given back before it is replaced.
    if (grabber_) {
        for (const QKeySequence &keys : qAsConst(grabbed_))
            grabber_->ungrab(keys[0]);
    }
    grabbed_.clear();
    grabber_ = std::move(grabber);
    if (!grabber_)
        return;
    connect(grabber_.get(), &KeyGrabber::pressed, this, &GlobalHotKeys::keysPressed);
    for (const QKeySequence &keys : qAsConst(registered_)) {
        if (grabber_->grab(keys[0]))
            grabbed_.append(keys);
    }
}

bool GlobalHotKeys::registerHotKey(const QKeySequence &keys)
{
    if (keys.isEmpty() || registered_.contains(keys))
        return false;
    registered_.append(keys);
    if (grabber_ && grabber_->grab(keys[0]))
        grabbed_.append(keys);
    // True means registered, not obtained; isGrabbed tells the difference.
    return true;
}

void GlobalHotKeys::unregisterHotKey(const QKeySequence &keys)
{
    registered_.removeAll(keys);
    // An entry in grabbed_ implies a grabber, since setKeyGrabber empties the list whenever it
    // changes the grabber.
    if (grabbed_.removeAll(keys) > 0)
        grabber_->ungrab(keys[0]);
}

QList<QKeySequence> GlobalHotKeys::registeredHotKeys() const
{
    return registered_;
}

bool GlobalHotKeys::isGrabbed(const QKeySequence &keys) const
{
    return grabbed_.contains(keys);
}

void GlobalHotKeys::activate(const QKeySequence &keys)
{
    if (registered_.contains(keys))
        emit activated(keys);
}

void GlobalHotKeys::keysPressed(QKeyCombination keys)
{
    // A copy, because a listener may change the lists meanwhile; activate checks again, so a key
    // unregistered during the loop stays silent.
    const QList<QKeySequence> grabbed = grabbed_;
    for (const QKeySequence &sequence : grabbed) {
        if (sequence[0] == keys)
            activate(sequence);
    }
}
