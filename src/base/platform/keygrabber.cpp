#include "keygrabber.h"

#include "x11display.h"

#include <QtCore/QList>
#include <QtCore/QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

struct KeySymEntry {
    int key;
    quint32 keySym;
};

// Keys outside Latin-1 by their X key symbols; those not listed are not grabbed.
const KeySymEntry SpecialKeys[] = {
    { Qt::Key_Escape, 0xff1b },
    { Qt::Key_Tab, 0xff09 },
    { Qt::Key_Backtab, 0xfe20 },
    { Qt::Key_Backspace, 0xff08 },
    { Qt::Key_Return, 0xff0d },
    { Qt::Key_Enter, 0xff8d },
    { Qt::Key_Insert, 0xff63 },
    { Qt::Key_Delete, 0xffff },
    { Qt::Key_Pause, 0xff13 },
    { Qt::Key_Print, 0xff61 },
    { Qt::Key_SysReq, 0xff15 },
    { Qt::Key_Clear, 0xff0b },
    { Qt::Key_Home, 0xff50 },
    { Qt::Key_End, 0xff57 },
    { Qt::Key_Left, 0xff51 },
    { Qt::Key_Up, 0xff52 },
    { Qt::Key_Right, 0xff53 },
    { Qt::Key_Down, 0xff54 },
    { Qt::Key_PageUp, 0xff55 },
    { Qt::Key_PageDown, 0xff56 },
    { Qt::Key_CapsLock, 0xffe5 },
    { Qt::Key_NumLock, 0xff7f },
    { Qt::Key_ScrollLock, 0xff14 },
    { Qt::Key_Menu, 0xff67 },
    { Qt::Key_Help, 0xff6a },
};

constexpr quint16 ShiftMask = 1 << 0;
constexpr quint16 LockMask = 1 << 1;
constexpr quint16 ControlMask = 1 << 2;
constexpr quint16 AltMask = 1 << 3;
constexpr quint16 NumLockMask = 1 << 4;
constexpr quint16 SuperMask = 1 << 6;
// Caps Lock and Num Lock must not keep a hot key from firing.
constexpr quint16 IgnoredMasks[] = { 0, LockMask, NumLockMask, LockMask | NumLockMask };

quint32 keySymFor(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint32(key - Qt::Key_A + 'a');
    // Latin-1 characters have the key symbols of their code points.
    if ((key >= 0x20 && key <= 0x7e) || (key >= 0xa0 && key <= 0xff))
        return quint32(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return quint32(0xffbe + (key - Qt::Key_F1));
    for (const KeySymEntry &entry : SpecialKeys) {
        if (entry.key == key)
            return entry.keySym;
    }
    return 0;
}

struct Grab {
    QKeyCombination keys;
    QList<xcb_keycode_t> keyCodes;
    quint16 modifiers = 0;
    int uses = 0;
};

} // namespace

struct X11KeyGrabber::Private {
    xcb_connection_t *connection = nullptr;
    xcb_key_symbols_t *symbols = nullptr;
    xcb_window_t root = 0;
    QSocketNotifier *notifier = nullptr;
    QList<Grab> grabs;
    bool valid = false;
};

X11Key X11KeyGrabber::keyFor(QKeyCombination keys)
{
    X11Key x11;
    x11.keySym = keySymFor(keys.key());
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers();
    if (modifiers & Qt::ShiftModifier)
        x11.modifiers |= ShiftMask;
    if (modifiers & Qt::ControlModifier)
        x11.modifiers |= ControlMask;
    if (modifiers & Qt::AltModifier)
        x11.modifiers |= AltMask;
    if (modifiers & Qt::MetaModifier)
        x11.modifiers |= SuperMask;
    return x11;
}

X11KeyGrabber::X11KeyGrabber(const QString &displayName, QObject *parent)
    : KeyGrabber(parent)
    , d(new Private)
{
    const X11Display display = connectToX11Display(displayName);
    d->connection = display.connection;
    if (!display.root)
        return;
    d->root = display.root;
    d->symbols = xcb_key_symbols_alloc(d->connection);
    d->notifier = new QSocketNotifier(xcb_get_file_descriptor(d->connection), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &X11KeyGrabber::readEvents);
    d->valid = d->symbols != nullptr;
}

X11KeyGrabber::~X11KeyGrabber()
{
    if (d->valid) {
        for (const Grab &grab : qAsConst(d->grabs)) {
            for (xcb_keycode_t keyCode : grab.keyCodes)
                for (quint16 ignored : IgnoredMasks)
                    xcb_ungrab_key(d->connection, keyCode, d->root, grab.modifiers | ignored);
        }
        xcb_flush(d->connection);
    }
    if (d->symbols)
        xcb_key_symbols_free(d->symbols);
    xcb_disconnect(d->connection);
}

bool X11KeyGrabber::isValid() const
{
    return d->valid;
}

bool X11KeyGrabber::grab(QKeyCombination keys)
{
    if (!d->valid)
        return false;
    for (Grab &grab : d->grabs) {
        if (grab.keys == keys) {
            ++grab.uses;
            return true;
        }
    }
    const X11Key x11 = keyFor(keys);
    if (x11.keySym == 0)
        return false;
    xcb_keycode_t *keyCodes = xcb_key_symbols_get_keycode(d->symbols, x11.keySym);
    if (!keyCodes)
        return false;
    Grab grab;
    grab.keys = keys;
    grab.modifiers = x11.modifiers;
    grab.uses = 1;
    for (xcb_keycode_t *code = keyCodes; *code != XCB_NO_SYMBOL; ++code)
        grab.keyCodes.append(*code);
    std::free(keyCodes);

    QList<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t keyCode : qAsConst(grab.keyCodes)) {
        for (quint16 ignored : IgnoredMasks)
            cookies.append(xcb_grab_key_checked(d->connection, 1, d->root, grab.modifiers | ignored, keyCode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool failed = grab.keyCodes.isEmpty();
    for (const xcb_void_cookie_t &cookie : qAsConst(cookies)) {
        if (xcb_generic_error_t *error = xcb_request_check(d->connection, cookie)) {
            failed = true;
            std::free(error);
        }
    }
    if (failed) {
        for (xcb_keycode_t keyCode : qAsConst(grab.keyCodes))
            for (quint16 ignored : IgnoredMasks)
                xcb_ungrab_key(d->connection, keyCode, d->root, grab.modifiers | ignored);
        xcb_flush(d->connection);
        return false;
    }
    d->grabs.append(grab);
    // Waiting for the replies may have queued events the socket will not announce again.
    QMetaObject::invokeMethod(this, &X11KeyGrabber::readEvents, Qt::QueuedConnection);
    return true;
}

void X11KeyGrabber::ungrab(QKeyCombination keys)
{
    for (int i = 0; i < d->grabs.size(); ++i) {
        Grab &grab = d->grabs[i];
        if (grab.keys != keys)
            continue;
        if (--grab.uses > 0)
            return;
        for (xcb_keycode_t keyCode : qAsConst(grab.keyCodes))
            for (quint16 ignored : IgnoredMasks)
                xcb_ungrab_key(d->connection, keyCode, d->root, grab.modifiers | ignored);
        xcb_flush(d->connection);
        d->grabs.removeAt(i);
        return;
    }
}

void X11KeyGrabber::readEvents()
{
    constexpr quint16 relevant = ShiftMask | ControlMask | AltMask | SuperMask;
    while (xcb_generic_event_t *event = xcb_poll_for_event(d->connection)) {
        if ((event->response_type & ~0x80) == XCB_KEY_PRESS) {
            const auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
            QList<QKeyCombination> hits;
            for (const Grab &grab : qAsConst(d->grabs)) {
                if (grab.keyCodes.contains(press->detail) && (press->state & relevant) == grab.modifiers)
                    hits.append(grab.keys);
            }
            for (QKeyCombination keys : qAsConst(hits))
                emit pressed(keys);
        }
        std::free(event);
    }
}
