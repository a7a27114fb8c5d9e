#pragma once

#include "simplecli.h"

#include <QtCore/QStringList>

// The program's command-line options, its usage and version texts.
class KivCli : public SimpleCli {
    Q_OBJECT

public:
    KivCli();

    // The program file named in the usage line; the running program's by default.
    void setProgramFile(const QString &path) { programFile_ = path; }

    // The usage line wrapped at width, the tagline, then the option list.
    QString usageText(int width) const;
    QString versionText() const;
    // On Linux these go to standard output, where a terminal user reads them.
    void showUsageBox(int width) const;
    void showVersionBox() const;

private:
    QString programFile_;
};

// A URI handed to a fresh copy of the program as "--encuri=": every byte that could make
// it look like an option or split it (controls, space, quote, hyphen, 8-bit) is written as
// \xNN and a backslash is doubled, so the copy reads it back exactly.
QByteArray encodeUriArgument(const QByteArray &uri);
QString decodeEncodedUri(const QString &text);

// The arguments of the copy that opens the URI: those before the URI option, then the
// encoded URI (nothing when it is empty).
QStringList relaunchArguments(const QStringList &leadingArguments, const QByteArray &uri);

// The distinct existing folders named by QT_PLUGIN_PATH, in order of first appearance.
QStringList pluginPathsFromEnvironment();
