/*
 * Copies a proxy's settings field by field between the struct and option tree entries; both
 * directions build the same key names, so a suffix changed in one must change in the other.
 */
#include "proxyitem.h"

#include "optionstree.h"

void ProxySettings::toOptions(OptionsTree *options, const QString &prefix) const
{
    options->setOption(prefix + QStringLiteral(".host"), host);
    options->setOption(prefix + QStringLiteral(".port"), port);
    options->setOption(prefix + QStringLiteral(".url"), url);
    options->setOption(prefix + QStringLiteral(".useAuth"), useAuth);
    options->setOption(prefix + QStringLiteral(".user"), user);
}

void ProxySettings::fromOptions(const OptionsTree *options, const QString &prefix)
{
    // The second argument stands in for an absent option: empty text, port 0, no authentication.
    host = options->getOption(prefix + QStringLiteral(".host"), QString()).toString();
    port = options->getOption(prefix + QStringLiteral(".port"), 0).toInt();
    url = options->getOption(prefix + QStringLiteral(".url"), QString()).toString();
    useAuth = options->getOption(prefix + QStringLiteral(".useAuth"), false).toBool();
    user = options->getOption(prefix + QStringLiteral(".user"), QString()).toString();
}
