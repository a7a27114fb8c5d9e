/*
 * Keeps the plug-in's settings in one shared object, made at the first instance() call. The
 * constructor lists the known names with their defaults and lays the host's stored values over
 * them; later reads come from memory, and accepted writes go to memory and host alike. A host set
 * after that first call is not read until reset() has dropped the object.
 */
#include "options.h"

#include "interfaces/messaginghosts.h"

OptionAccessingHost *Options::optionHost = nullptr;
Options *Options::self = nullptr;

Options *Options::instance()
{
    if (!self)
        self = new Options;
    return self;
}

void Options::reset()
{
    delete self;
    self = nullptr;
}

Options::Options()
{
    values = {
        { QStringLiteral("dnddsbl"), false },
        { QStringLiteral("confdsbl"), false },
        { QStringLiteral("savewndpos"), false },
        { QStringLiteral("savewndwh"), false },
        { QStringLiteral("wndtop"), -1 },
        { QStringLiteral("wndleft"), -1 },
        { QStringLiteral("wndwidth"), -1 },
        { QStringLiteral("wndheight"), -1 },
        { QStringLiteral("defsndstngs"), false },
        { QStringLiteral("soundstart"), QStringLiteral("sound/chess_start.wav") },
        { QStringLiteral("soundfinish"), QStringLiteral("sound/chess_finish.wav") },
        { QStringLiteral("soundmove"), QStringLiteral("sound/chess_move.wav") },
        { QStringLiteral("sounderror"), QStringLiteral("sound/chess_error.wav") },
    };
    if (!optionHost)
        return;
    // The default's type decides the type kept: a stored string "120" for wndtop becomes the
    // integer 120.
    for (auto &entry : values) {
        const QVariant stored = optionHost->readPluginOption(entry.first, entry.second);
        if (stored.isValid() && stored.canConvert(entry.second.metaType())) {
            QVariant converted = stored;
            converted.convert(entry.second.metaType());
            entry.second = converted;
        }
    }
}

QVariant Options::getOption(const QString &name) const
{
    for (const auto &entry : values) {
        if (entry.first == name)
            return entry.second;
    }
    return QVariant();
}

// Window position and size are dropped while their switch is off, so savewndpos or savewndwh has
// to be set before the values it governs. A name missing from the constructor's list is ignored.
void Options::setOption(const QString &name, const QVariant &value)
{
    if (!getOption(QStringLiteral("savewndpos")).toBool()
        && (name == QLatin1String("wndtop") || name == QLatin1String("wndleft")))
        return;
    if (!getOption(QStringLiteral("savewndwh")).toBool()
        && (name == QLatin1String("wndwidth") || name == QLatin1String("wndheight")))
        return;
    for (auto &entry : values) {
        if (entry.first == name) {
            QVariant converted = value;
            converted.convert(entry.second.metaType());
            entry.second = converted;
            if (optionHost)
                optionHost->writePluginOption(name, converted);
            return;
        }
    }
}
