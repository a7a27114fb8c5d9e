#pragma once

#include <QtCore/QString>

// Starts the program with the user's desktop session: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/<program name>.desktop", that runs one program file.
class AutoStart {
public:
    AutoStart(const QString &programName, const QString &programPath);

    QString entryPath() const;
    // True when the entry exists and runs exactly this program file; an entry left by
    // another copy of the program does not count.
    bool isEnabled() const;
    bool enable();
    // Removes the entry; true when none is left.
    bool disable();

    // The Exec= value that runs the file: quoted and escaped as the Desktop Entry format
    // asks, so blanks, quotes and "%" in the path stay part of it and nothing is ever
    // read as a shell command.
    static QString execLine(const QString &programPath);

private:
    QString name_;
    QString path_;
};
