#pragma once

#include "languagemanager.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class ActionLineEdit;
class GroupchatTopicDlg;
class QWidget;
class Room;
class RoomLogSettings;

// The room's subject in the line above its log, on one line, with the whole text in the
// line's tip; and the dialog in which the user writes the subject in each language.
class RoomTopicBar : public QObject {
    Q_OBJECT

public:
    // The dialog opens over the window.
    RoomTopicBar(Room *room, ActionLineEdit *line, const RoomLogSettings *settings, QWidget *window);

    // The subject dialog with the room's subjects, raised when it is open already.
    void openDialog();

signals:
    // The user accepted the dialog with these subjects.
    void topicsChosen(const QMap<LanguageManager::LangId, QString> &topics);

private:
    void showSubject(const QString &topic);

    QPointer<Room> room;
    ActionLineEdit *line;
    const RoomLogSettings *settings;
    QWidget *window;
    QPointer<GroupchatTopicDlg> dialog;
};
