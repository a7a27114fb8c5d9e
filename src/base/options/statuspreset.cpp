/*
 * Holds one status preset in memory and moves it to and from its entry in the options map.
 * fromOptions() and toOptions() look the entry up by name and then address its children by
 * appending to the entry's path, so both must agree on the child names and on the text form of the
 * status. offeredStatus() is a separate step for after loading, since it changes the type held
 * here. The tree pointers are used unchecked and must not be null.
 */
#include "statuspreset.h"

#include "optionstree.h"

namespace {

const QString presetsMap = QStringLiteral("options.status.presets");

// Gives the text that fromOptions() reads back with typeFromString(); a temporary Status is built
// only to get it.
QString typeName(XMPP::Status::Type type)
{
    return XMPP::Status(type).typeString();
}

} // namespace

StatusPreset::StatusPreset() = default;

StatusPreset::StatusPreset(const QString &name, const QString &message, XMPP::Status::Type status)
    : name_(name)
    , message_(message)
    , status_(status)
{
}

QString StatusPreset::name() const
{
    return name_;
}

void StatusPreset::setName(const QString &name)
{
    name_ = name;
}

QString StatusPreset::message() const
{
    return message_;
}

void StatusPreset::setMessage(const QString &message)
{
    message_ = message;
}

XMPP::Status::Type StatusPreset::status() const
{
    return status_;
}

void StatusPreset::setStatus(XMPP::Status::Type status)
{
    status_ = status;
}

std::optional<int> StatusPreset::priority() const
{
    return priority_;
}

void StatusPreset::setPriority(int priority)
{
    priority_ = priority;
}

void StatusPreset::setPriorityText(const QString &text)
{
    bool ok = false;
    // Base 10 is fixed, so "12" gives 12 while "0x10" is refused and clears the priority.
    const int value = text.toInt(&ok, 10);
    if (ok)
        priority_ = value;
    else
        priority_.reset();
}

void StatusPreset::fromOptions(const OptionsTree *options, const QString &name)
{
    const std::optional<QString> entry = options->mapLookup(presetsMap, name);
    if (!entry)
        return;
    name_ = name;
    // This flag decides whether the priority child is read at all, since a number alone may be a
    // leftover.
    const bool forcePriority = options->getOption(*entry + QLatin1String(".force-priority")).toBool();
    message_ = options->getOption(*entry + QLatin1String(".message")).toString();
    status_ = XMPP::Status::typeFromString(options->getOption(*entry + QLatin1String(".status")).toString());
    if (forcePriority)
        priority_ = options->getOption(*entry + QLatin1String(".priority")).toInt();
}

void StatusPreset::toOptions(OptionsTree *options) const
{
    // mapPut() comes first because its result is the path the children are written under.
    const QString entry = options->mapPut(presetsMap, name_);
    options->setOption(entry + QLatin1String(".message"), message_);
    options->setOption(entry + QLatin1String(".status"), typeName(status_));
    options->setOption(entry + QLatin1String(".force-priority"), priority_.has_value());
    // Without a priority an older "priority" child stays; "force-priority" false hides it.
    if (priority_)
        options->setOption(entry + QLatin1String(".priority"), *priority_);
}

void StatusPreset::offeredStatus(const OptionsTree *options)
{
    // The defaults are those of the built-in options, for trees that lack the switches.
    switch (status_) {
    case XMPP::Status::XA:
        if (!options->getOption(QStringLiteral("options.ui.menu.status.xa"), true).toBool())
            status_ = XMPP::Status::Away;
        break;
    case XMPP::Status::Invisible:
        if (!options->getOption(QStringLiteral("options.ui.menu.status.invisible"), false).toBool())
            status_ = XMPP::Status::DND;
        break;
    case XMPP::Status::FreeForChat:
        if (!options->getOption(QStringLiteral("options.ui.menu.status.chat"), true).toBool())
            status_ = XMPP::Status::Online;
        break;
    default:
        break;
    }
}
