/*
 * Gives theme providers their defaults: preparing passes straight to loadCurrent(), loading is not
 * threaded and the screenshot width is 0.
 */
#include "kivthemeprovider.h"

KivThemeProvider::KivThemeProvider(QObject *controller)
    : QObject(controller)
    , controller(controller)
{
}

KivThemeProvider::LoadRestult KivThemeProvider::prepareCurrent()
{
    return loadCurrent();
}

bool KivThemeProvider::threadedLoading() const
{
    return false;
}

int KivThemeProvider::screenshotWidth() const
{
    return 0;
}
