#pragma once

#include "optionsettings.h"

#include <QtCore/QStringList>

// What the program reads where it assembles itself: how the main window starts, how the
// accounts are set up, whether sounds play, and the lists it remembers between runs.
class ProgramSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit ProgramSettings(OptionsTree *options, QObject *parent = nullptr);

    bool usesTrayIcon() const;
    bool mainWindowOnTop() const;
    // With a tray icon: the main window is a tool window, and starts hidden.
    bool mainWindowIsToolWindow() const;
    bool hidesOnStart() const;
    // The profile keeps one account, and the domain every account's JID is in.
    bool singleAccount() const;
    QString accountDomain() const;
    bool playsSounds() const;
    // The chat windows' style sheet, which the emoticon picker takes too.
    QString chatStyleSheet() const;

    QStringList recentEmoticons() const;
    void setRecentEmoticons(const QStringList &emoticons);
    QStringList recentServiceJids() const;
    void setRecentServiceJids(const QStringList &jids);
    QStringList recentRooms() const;
    void setRecentRooms(const QStringList &jids);
    int recentRoomsMaximum() const;
};
