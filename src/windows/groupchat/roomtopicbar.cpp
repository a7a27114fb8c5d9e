/*
 * Mirrors the room's subject into the line and its tip, and keeps at most one subject dialog open,
 * whose accepted texts leave through topicsChosen().
 */
#include "roomtopicbar.h"

#include "actionlineedit.h"
#include "groupchattopicdlg.h"
#include "room.h"
#include "roomlogsettings.h"
#include "textformat.h"

#include <QtCore/QRegularExpression>

RoomTopicBar::RoomTopicBar(Room *room, ActionLineEdit *line, const RoomLogSettings *settings, QWidget *window)
    : QObject(window)
    , room(room)
    , line(line)
    , settings(settings)
    , window(window)
{
    connect(room, &Room::subjectChanged, this, &RoomTopicBar::showSubject);
    // subjectChanged() reports later changes, so a subject the room already has is shown by hand.
    if (!room->subject().isEmpty())
        showSubject(room->subject());
}

void RoomTopicBar::showSubject(const QString &topic)
{
    QString rich = TextFormat::linkify(TextFormat::plainToRich(topic));
    if (settings->usesEmoticons())
        rich = TextFormat::emoticonsToIcons(rich);
    QString shown = topic;
    // Double breaks go first: "a\n\nb" becomes "a || b", whereas replacing single breaks first
    // would end as "a | | b".
    shown.replace(QStringLiteral("\n\n"), QStringLiteral(" || "))
        .replace(QLatin1Char('\n'), QStringLiteral(" | "))
        .replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QRegularExpression(QStringLiteral("\\s{2,}")), QStringLiteral(" "));
    line->setText(shown);
    line->setCursorPosition(0);
    line->setToolTip(QStringLiteral("<qt><p>%1</p></qt>").arg(rich));
}

void RoomTopicBar::openDialog()
{
    // The dialog deletes itself on close, which nulls this QPointer, so the next call builds a new
    // one.
    if (dialog) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    dialog = new GroupchatTopicDlg(window);
    dialog->setTopics(room ? room->subjects() : QMap<LanguageManager::LangId, QString>());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    GroupchatTopicDlg *shown = dialog;
    connect(shown, &QDialog::accepted, this, [this, shown] { emit topicsChosen(shown->topics()); });
    shown->show();
}
