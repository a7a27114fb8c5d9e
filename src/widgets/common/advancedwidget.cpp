/*
 * Saves and restores a window's geometry, and handles its flashing and its showing without
 * activation. Setting an option path restores what is stored there and then installs Private as
 * the window's event filter; from then on moves and resizes restart a single-shot timer, whose
 * timeout writes five options. The bare path holds the normal rectangle and four suffixed paths
 * hold the rest. Restoring accepts three stored forms, of which only the lone rectangle goes
 * through fitOnScreen.
 */
#include "advancedwidget.h"
#include "advancedwidget_p.h"

#include "kivoptions.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

namespace {

// Appended to the option path, so a path "main" also uses "main-frame", "main-screen" and so on.
// Changing a suffix orphans the values already stored under it.
const QString frameSuffix = QStringLiteral("-frame");
const QString screenSuffix = QStringLiteral("-screen");
const QString maximizedSuffix = QStringLiteral("-maximized");
const QString fullScreenSuffix = QStringLiteral("-fullscreen");

// The toolkit's own saved-geometry record, version 1.0, from the stored values.
QByteArray geometryRecord(const QRect &frame, const QRect &normal, int screen, bool maximized, bool fullScreen)
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    // QWidget::restoreGeometry reads its record with this stream version, and the fields must
    // follow in exactly the order and widths it expects.
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(1) << quint16(0);
    // Edges are written, not sizes, and QRect's right and bottom are inclusive: a frame at 0 with
    // width 100 gives a right edge of 99.
    stream << qint32(frame.left()) << qint32(frame.top()) << qint32(frame.right()) << qint32(frame.bottom());
    stream << qint32(normal.left()) << qint32(normal.top()) << qint32(normal.right()) << qint32(normal.bottom());
    stream << qint32(screen) << quint8(maximized ? 1 : 0) << quint8(fullScreen ? 1 : 0);
    return record;
}

} // namespace

GAdvancedWidget::Private::Private(QWidget *window)
    : QObject(window)
    , window(window)
    , saveTimer(new QTimer(this))
{
    saveTimer->setSingleShot(true);
    saveTimer->setInterval(100);
    connect(saveTimer, &QTimer::timeout, this, &Private::saveGeometry);
}

bool GAdvancedWidget::Private::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // While the window is maximized or full screen the last normal rectangle is kept, so that
        // saveGeometry can still store it.
        if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            normalGeometry = window->normalGeometry();
        // Starting a running timer begins its wait again, so a drag with many move events ends in
        // one save.
        saveTimer->start();
    }
    // The filter only observes; returning true would keep the window from getting its own event.
    return false;
}

void GAdvancedWidget::Private::saveGeometry()
{
    if (geometryOptionPath.isEmpty())
        return;
    const Qt::WindowStates state = window->windowState();
    // For a maximized window the rectangle remembered by the event filter is stored; in the other
    // states the widget is asked directly.
    const QRect normal = (state & Qt::WindowMaximized) ? normalGeometry : window->normalGeometry();
    OptionsTree *options = KivOptions::instance();
    const QString &path = geometryOptionPath;
    options->setOption(path, normal);
    options->setOption(path + frameSuffix, window->frameGeometry());
    // The index is -1 if the window's screen is not in the list.
    options->setOption(path + screenSuffix, int(QGuiApplication::screens().indexOf(window->screen())));
    options->setOption(path + maximizedSuffix, bool(state & Qt::WindowMaximized));
    options->setOption(path + fullScreenSuffix, bool(window->windowState() & Qt::WindowFullScreen));
}

void GAdvancedWidget::Private::restoreGeometry()
{
    if (geometryOptionPath.isEmpty())
        return;
    OptionsTree *options = KivOptions::instance();
    const QString &path = geometryOptionPath;
    const QVariant stored = options->getOption(path);
    // A byte array is taken as a complete toolkit record and handed over as it is; the suffixed
    // options are not consulted.
    if (stored.typeId() == QMetaType::QByteArray) {
        window->restoreGeometry(stored.toByteArray());
        return;
    }
    // Written with the geometry on the first save; a window never shown before has none.
    const QRect frame = options->getOption(path + frameSuffix, QRect()).toRect();
    if (frame != QRect()) {
        // Remembered here because a window restored as maximized may be saved before any event
        // refreshes normalGeometry, and saveGeometry reads it in that state.
        normalGeometry = stored.toRect();
        window->restoreGeometry(geometryRecord(frame, normalGeometry, options->getOption(path + screenSuffix).toInt(),
            options->getOption(path + maximizedSuffix).toBool(), options->getOption(path + fullScreenSuffix).toBool()));
        return;
    }
    // With only a rectangle stored, position and size are applied by hand. An empty one leaves the
    // window as it is.
    const QRect normal = options->getOption(path).toRect();
    if (!normal.isEmpty())
        restoreGeometry(normal);
}

bool GAdvancedWidget::Private::fitOnScreen(QRect &geometry)
{
    // The top left corner alone picks the screen. If it lies on none, for instance after a monitor
    // was unplugged, the caller leaves the window untouched.
    QScreen *screen = QGuiApplication::screenAt(geometry.topLeft());
    if (!screen) {
        qWarning("Failed to find screen for coords %dx%d", geometry.x(), geometry.y());
        return false;
    }
    const QRect s = screen->geometry();
    // The size is fitted first, so that moving the edges afterwards can keep every edge on
    // the screen; fixing the right edge before shrinking would leave the window hanging off
    // the left side.
    if (geometry.width() + 20 > s.width())
        geometry.setWidth(s.width() - 20);
    if (geometry.height() + 20 > s.height())
        geometry.setHeight(s.height() - 20);
    if (geometry.left() < s.left())
        geometry.moveLeft(s.left());
    // On a screen 1920 wide starting at 0, a width of 1910 has become 1900 by now; the right edge
    // then moves to 1918 and the left edge lands at 19, still on the screen.
    if (geometry.right() >= s.right())
        geometry.moveRight(s.right() - 1);
    if (geometry.top() < s.top())
        geometry.moveTop(s.top());
    if (geometry.bottom() >= s.bottom())
        geometry.moveBottom(s.bottom() - 1);
    return true;
}

void GAdvancedWidget::Private::restoreGeometry(QRect savedGeometry)
{
    if (!fitOnScreen(savedGeometry))
        return;
    window->move(savedGeometry.topLeft());
    window->resize(savedGeometry.size());
}

GAdvancedWidget::GAdvancedWidget(QWidget *window)
    : QObject(window)
    , d(new Private(window))
{
}

QString GAdvancedWidget::geometryOptionPath() const
{
    return d->geometryOptionPath;
}

void GAdvancedWidget::setGeometryOptionPath(const QString &path)
{
    d->geometryOptionPath = path;
    // Restoring comes before the filter is installed, so move and resize events delivered during
    // it do not start a save. Installing the same filter again on a later call does not make it
    // run twice.
    d->restoreGeometry();
    d->window->installEventFilter(d);
}

bool GAdvancedWidget::flashing() const
{
    return d->flashing;
}

void GAdvancedWidget::doFlash(bool on)
{
    // The flag is kept even when the window is embedded and no alert can be raised. Switching off
    // clears only this flag.
    d->flashing = on;
    // X11 has no flash with a count; the urgency hint that QApplication::alert sets is the
    // desktop's way of asking for attention, and it ends when the window is activated.
    if (on && d->window->isWindow())
        QApplication::alert(d->window, 0);
}

void GAdvancedWidget::changeEvent(QEvent *event)
{
    // An activation change is also reported when the window loses activation, hence the check that
    // it is active now.
    if ((event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
        && d->window->isActiveWindow())
        d->flashing = false;
}

void GAdvancedWidget::showWithoutActivation()
{
    if (d->window->isVisible())
        return;
    // The previous attribute value is put back after showing, so later calls of show() activate
    // the window as they did before.
    const bool wasSet = d->window->testAttribute(Qt::WA_ShowWithoutActivating);
    d->window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    d->window->show();
    d->window->setAttribute(Qt::WA_ShowWithoutActivating, wasSet);
}

void GAdvancedWidget::setSaveDelay(int msecs)
{
    d->saveTimer->setInterval(msecs);
}
