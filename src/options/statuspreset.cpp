#include "statuspreset.h"

#include "optionstree.h"

namespace {

QString statusTypeName(int type)
{
    switch (type) {
    case 0:
        return QStringLiteral("offline");
    case 2:
        return QStringLiteral("away");
    case 3:
        return QStringLiteral("xa");
    case 4:
        return QStringLiteral("dnd");
    case 5:
        return QStringLiteral("invisible");
    case 6:
        return QStringLiteral("chat");
    default:
        return QStringLiteral("online");
    }
}

} // namespace

StatusPreset::StatusPreset(const QString &name, const QString &message, int statusType)
    : name(name)
    , message(message)
    , statusType(statusType)
{
}

void StatusPreset::toOptions(OptionsTree *options) const
{
    const QString entry = options->mapPut(QStringLiteral("options.status.presets"), name);
    options->setOption(entry + QLatin1String(".message"), message);
    options->setOption(entry + QLatin1String(".status"), statusTypeName(statusType));
    options->setOption(entry + QLatin1String(".force-priority"), hasPriority);
    if (hasPriority)
        options->setOption(entry + QLatin1String(".priority"), priority);
}
