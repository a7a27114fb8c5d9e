#include "pgpsettings.h"

namespace {

const QString enabledKey = QStringLiteral("options.pgp.enabled-by-default");
const QString autoAssignKey = QStringLiteral("options.pgp.auto-assign");

} // namespace

PgpSettings::PgpSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options, { enabledKey, autoAssignKey }, parent)
{
}

bool PgpSettings::enabledByDefault() const
{
    return value(enabledKey, false).toBool();
}

bool PgpSettings::assignsKeysAutomatically() const
{
    return value(autoAssignKey, true).toBool();
}
