#include "programsettings.h"

#include "optionstree.h"

namespace {

const QString programTrayKey = QStringLiteral("options.ui.systemtray.enable");
const QString programOnTopKey = QStringLiteral("options.ui.contactlist.always-on-top");
const QString programToolWindowKey = QStringLiteral("options.contactlist.use-toolwindow");
const QString programHideOnStartKey = QStringLiteral("options.contactlist.hide-on-start");
const QString programSingleAccountKey = QStringLiteral("options.ui.account.single");
const QString programDomainKey = QStringLiteral("options.account.domain");
const QString programSoundsKey = QStringLiteral("options.ui.notifications.sounds.enable");
const QString programChatStyleSheetKey = QStringLiteral("options.ui.chat.css");
const QString programRecentEmoticonsKey = QStringLiteral("options.ui.emoticons.recent");
const QString programRecentServicesKey = QStringLiteral("options.ui.service-discovery.recent-jids");
const QString programRecentRoomsKey = QStringLiteral("options.muc.recent-joins.jids");
const QString programRecentRoomsMaximumKey = QStringLiteral("options.muc.recent-joins.maximum");

} // namespace

ProgramSettings::ProgramSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { programTrayKey, programOnTopKey, programToolWindowKey, programHideOnStartKey, programSingleAccountKey,
            programDomainKey, programSoundsKey, programChatStyleSheetKey, programRecentEmoticonsKey,
            programRecentServicesKey, programRecentRoomsKey, programRecentRoomsMaximumKey },
        parent)
{
}

bool ProgramSettings::usesTrayIcon() const
{
    return value(programTrayKey).toBool();
}

bool ProgramSettings::mainWindowOnTop() const
{
    return value(programOnTopKey).toBool();
}

bool ProgramSettings::mainWindowIsToolWindow() const
{
    return value(programToolWindowKey).toBool();
}

bool ProgramSettings::hidesOnStart() const
{
    return value(programHideOnStartKey).toBool();
}

bool ProgramSettings::singleAccount() const
{
    return value(programSingleAccountKey).toBool();
}

QString ProgramSettings::accountDomain() const
{
    return value(programDomainKey).toString();
}

bool ProgramSettings::playsSounds() const
{
    return value(programSoundsKey).toBool();
}

QString ProgramSettings::chatStyleSheet() const
{
    return value(programChatStyleSheetKey).toString();
}

QStringList ProgramSettings::recentEmoticons() const
{
    return value(programRecentEmoticonsKey).toStringList();
}

void ProgramSettings::setRecentEmoticons(const QStringList &emoticons)
{
    if (OptionsTree *tree = options())
        tree->setOption(programRecentEmoticonsKey, emoticons);
}

QStringList ProgramSettings::recentServiceJids() const
{
    return value(programRecentServicesKey).toStringList();
}

void ProgramSettings::setRecentServiceJids(const QStringList &jids)
{
    if (OptionsTree *tree = options())
        tree->setOption(programRecentServicesKey, jids);
}

QStringList ProgramSettings::recentRooms() const
{
    return value(programRecentRoomsKey).toStringList();
}

void ProgramSettings::setRecentRooms(const QStringList &jids)
{
    if (OptionsTree *tree = options())
        tree->setOption(programRecentRoomsKey, jids);
}

int ProgramSettings::recentRoomsMaximum() const
{
    return value(programRecentRoomsMaximumKey).toInt();
}
