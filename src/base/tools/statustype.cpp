#include "statustype.h"

#include "activity.h"
#include "kivoptions.h"
#include "status.h"

#include <QtCore/QCoreApplication>

int statusTypeOf(const XMPP::Status &status)
{
    if (!status.isAvailable())
        return XMPP::Status::Offline;
    if (status.isInvisible())
        return XMPP::Status::Invisible;
    const QString show = status.show();
    if (show == QLatin1String("away"))
        return XMPP::Status::Away;
    if (show == QLatin1String("xa"))
        return XMPP::Status::XA;
    if (show == QLatin1String("dnd"))
        return XMPP::Status::DND;
    if (show == QLatin1String("chat"))
        return XMPP::Status::FreeForChat;
    return XMPP::Status::Online;
}

QString statusName(int type)
{
    switch (type) {
    case XMPP::Status::Offline:
        return QCoreApplication::translate("QObject", "Offline");
    case XMPP::Status::Away:
        return QCoreApplication::translate("QObject", "Away");
    case XMPP::Status::XA:
        return QCoreApplication::translate("QObject", "Not Available");
    case XMPP::Status::DND:
        return QCoreApplication::translate("QObject", "Do not Disturb");
    case XMPP::Status::Invisible:
        return QCoreApplication::translate("QObject", "Invisible");
    case XMPP::Status::FreeForChat:
        return QCoreApplication::translate("QObject", "Free for Chat");
    default:
        return QCoreApplication::translate("QObject", "Online");
    }
}

XMPP::Status makeStatus(int type, const QString &description)
{
    return XMPP::Status(static_cast<XMPP::Status::Type>(type), description, 0);
}

XMPP::Status makeStatus(int type, const QString &description, int priority)
{
    XMPP::Status status = makeStatus(type, description);
    status.setPriority(qBound(-128, priority, 127));
    return status;
}

bool hasLastPriority()
{
    return !KivOptions::instance()->getOption(QStringLiteral("options.status.last-priority")).toString().isEmpty();
}

XMPP::Status lastUsedStatus(int type)
{
    KivOptions *options = KivOptions::instance();
    const QString message = options->getOption(QStringLiteral("options.status.last-message")).toString();
    if (!hasLastPriority())
        return makeStatus(type, message);
    return makeStatus(type, message, options->getOption(QStringLiteral("options.status.last-priority")).toInt());
}

QString activityIconName(const Activity &activity)
{
    if (activity.type() == 0)
        return QString();
    if (activity.specificType() == Activity::SpecificOther)
        return QStringLiteral("pep/activities");
    QString name = QStringLiteral("activities/") + activity.typeValue();
    if (activity.specificType() != 0 && !activity.specificTypeValue().isEmpty())
        name += QLatin1Char('_') + activity.specificTypeValue();
    return name;
}
