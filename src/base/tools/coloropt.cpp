/*
 * Holds the user's colours for a fixed table of options, each with a palette role to fall back on.
 * The constructor reads them all from KivOptions; after that optionChanged updates one entry at a
 * time and passes the news on through changed. The single object is made at the first call of
 * instance and goes away with the options object, through reset.
 */
#include "coloropt.h"

#include "kivoptions.h"

#include <QtGui/QGuiApplication>

namespace {

ColorOpt *singleton = nullptr;

QColor colorFromOption(const QVariant &value)
{
    // Options of type colour come back as QColor, older files store them as text.
    if (value.canConvert<QColor>())
        return value.value<QColor>();
    // Text that names no colour gives an invalid QColor, which color() takes as a sign to use the
    // palette.
    return QColor(value.toString());
}

} // namespace

ColorOpt::ColorOpt()
{
    KivOptions *options = KivOptions::instance();
    connect(options, &OptionsTree::optionChanged, this, &ColorOpt::optionChanged);
    // The entries mirror this options object, so they are dropped with it; the next instance()
    // reads everything again.
    connect(options, &QObject::destroyed, this, &ColorOpt::reset);

    struct Known {
        const char *suffix;
        QPalette::ColorRole role;
    };
    // Only the options listed here are cached, get a palette colour and are announced by changed.
    static const Known known[] = {
        { "contactlist.status.online", QPalette::Text },
        { "contactlist.status.offline", QPalette::Text },
        { "contactlist.status.away", QPalette::Text },
        { "contactlist.status.do-not-disturb", QPalette::Text },
        { "contactlist.profile.header-foreground", QPalette::Text },
        { "contactlist.profile.header-background", QPalette::Dark },
        { "contactlist.grouping.header-foreground", QPalette::Text },
        { "contactlist.grouping.header-background", QPalette::Base },
        { "contactlist.background", QPalette::Base },
        { "contactlist.status-change-animation1", QPalette::Text },
        { "contactlist.status-change-animation2", QPalette::Base },
        { "contactlist.status-messages", QPalette::Text },
        { "muc.role-moderator", QPalette::Text },
        { "muc.role-participant", QPalette::Text },
        { "muc.role-visitor", QPalette::Text },
        { "muc.role-norole", QPalette::Text },
        { "tooltip.background", QPalette::ToolTipBase },
        { "tooltip.text", QPalette::ToolTipText },
        { "messages.received", QPalette::Text },
        { "messages.sent", QPalette::Text },
        { "messages.informational", QPalette::Text },
        { "messages.usertext", QPalette::Text },
        { "messages.highlighting", QPalette::Text },
        { "messages.link", QPalette::Link },
        { "messages.link-visited", QPalette::Link },
        { "passive-popup.border", QPalette::Window },
    };
    for (const Known &entry : known) {
        // The suffix "messages.link" becomes "options.ui.look.colors.messages.link", the full name
        // that color() and optionChanged look up.
        const QString name = QStringLiteral("options.ui.look.colors.%1").arg(QLatin1String(entry.suffix));
        colors.insert(name, { colorFromOption(options->getOption(name, QVariant())), entry.role, true });
    }
}

ColorOpt *ColorOpt::instance()
{
    if (!singleton)
        singleton = new ColorOpt;
    return singleton;
}

// A listed option gives its own colour if valid, else that of its role. The default colour counts
// only for options outside the table, which are read from KivOptions at each call.
QColor ColorOpt::color(const QString &opt, const QColor &defaultColor) const
{
    auto it = colors.constFind(opt);
    if (it == colors.constEnd())
        return colorFromOption(KivOptions::instance()->getOption(opt, defaultColor));
    if (it->color.isValid())
        return it->color;
    return QGuiApplication::palette().color(it->role);
}

QPalette::ColorRole ColorOpt::colorRole(const QString &opt) const
{
    // An option outside the table yields a default entry, hence QPalette::NoRole.
    return colors.value(opt).role;
}

void ColorOpt::optionChanged(const QString &opt)
{
    if (!opt.startsWith(QLatin1String("options.ui.look.colors")))
        return;
    auto it = colors.find(opt);
    if (it == colors.end())
        return;
    // Stored before the signal goes out, so a receiver that calls color() already gets the new
    // value.
    it->color = colorFromOption(KivOptions::instance()->getOption(opt, QVariant()));
    emit changed(opt);
}

void ColorOpt::reset()
{
    // The pointer is cleared before the delete, so instance() cannot hand out an object that is
    // being destroyed. Nothing may touch members after the delete, as the object deletes itself
    // here.
    ColorOpt *old = singleton;
    singleton = nullptr;
    delete old;
}
