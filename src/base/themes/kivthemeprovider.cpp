/*
 * Gives the fallback behaviour of a theme provider: preparing the current theme loads it in full,
 * and its features are known only while current() is valid.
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

std::optional<QStringList> KivThemeProvider::currentFeatures() const
{
    const Theme theme = current();
    // No value means the features are not known, which differs from a known but empty list.
    if (!theme.isValid())
        return std::nullopt;
    return theme.features();
}

bool KivThemeProvider::threadedLoading() const
{
    return false;
}

int KivThemeProvider::screenshotWidth() const
{
    return 0;
}
