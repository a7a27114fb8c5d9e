/*
 * Stores what is learned about a resource's client and clock, and rebuilds the matching text in
 * the same call, so values and text stay in step.
 */
#include "contactresource.h"

ContactResource::ContactResource()
    : XMPP::Resource(QString(), XMPP::Status(QString(), QString(), 0, true))
{
}

ContactResource::ContactResource(const XMPP::Resource &resource)
    : XMPP::Resource(resource)
{
}

void ContactResource::setClient(const QString &name, const QString &version, const QString &os)
{
    clientName_ = name;
    clientVersion_ = version;
    clientOs_ = os;
    // Without a name there is no description, though version and system are still kept.
    if (name.isEmpty()) {
        clientDescription_.clear();
        return;
    }
    clientDescription_ = name + QLatin1Char(' ') + version;
    if (!os.isEmpty())
        clientDescription_ += QLatin1String(" / ") + os;
}

void ContactResource::setUtcOffset(const std::optional<int> &minutes)
{
    utcOffset_ = minutes;
    if (!minutes) {
        utcOffsetText_.clear();
        return;
    }
    const int value = *minutes;
    // The sign is written apart, as -30 / 60 is 0 and would lose it: -30 gives "UTC-0:30", 330
    // gives "UTC+5:30".
    const int absolute = value < 0 ? -value : value;
    utcOffsetText_ = QLatin1String("UTC") + QLatin1Char(value < 0 ? '-' : '+') + QString::number(absolute / 60);
    if (absolute % 60)
        utcOffsetText_ += QLatin1Char(':') + QString::number(absolute % 60);
}
