#include "screenhelpers.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPaintDevice>
#include <QtGui/QScreen>

#include <cmath>

namespace {

double logicalDpi()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

} // namespace

int uiScaleFactor(const QPaintDevice *device)
{
    static int factor = 0;
    if (factor)
        return factor;
    if (device && device->devicePixelRatioF() > 1.0)
        factor = 1;
    else
        factor = qMax(1, static_cast<int>(logicalDpi() / 90.0));
    return factor;
}

int pointsToPixels(double points)
{
    return static_cast<int>(std::round(logicalDpi() * (1.0 / 72.0) * points));
}
