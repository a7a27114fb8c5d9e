/*
 * Registers the command-line options, builds the help and version texts, and carries a URI from
 * one process to the next. For the last, main gives the raw bytes to relaunchArguments, which
 * packs them into a single "--encuri=" argument; the new process decodes that value before it
 * reaches KivMain. Encoder and decoder share one escape format and must change together.
 */
#include "kivcli.h"

#include "programinfo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>

// KivMain looks options up by these literal names, so a rename here must be matched there.
KivCli::KivCli()
{
    addValueOption("profile", tr("PROFILE", "translate in UPPER_CASE with no spaces"),
        tr("Activate program instance running specified profile. Otherwise, open new instance using this "
           "profile (unless used together with --remote).",
            "do not translate --remote"));
    addSwitch("receive-next-event", tr("Receive next pending event."));
    addSwitch("remote",
        tr("Force remote-control mode. If there is no running instance, or --profile was specified but there "
           "is no instance using it, exit without doing anything. Cannot be used with --choose-profile.",
            "do not translate --profile, --choose-profile"));
    addSwitch("choose-profile",
        tr("Display Choose Profile dialog on startup. Cannot be used together with --remote.",
            "do not translate --remote"));
    addValueOption("uri", tr("URI", "translate in UPPER_CASE with no spaces"),
        tr("Open XMPP URI. (e.g. xmpp:someone@example.org?chat) For security reasons, this must be the last "
           "option."));
    addValueOption("status", tr("STATUS", "translate in UPPER_CASE with no spaces"),
        tr("Set status. STATUS must be one of `online', `chat', `away', `xa', `dnd', `offline'.",
            "do not translate `online', `chat', etc; STATUS is the same as in previous string"));
    addValueOption("status-message", tr("MSG", "translate in UPPER_CASE with no spaces"),
        tr("Set status message. Must be used together with --status.", "do not translate --status"));
    addSwitch("swrender",
        tr("Use software widgets rendering. In some cases default hardware rendering may lead to graphical "
           "glitches and crashes. This option may help."));
    addSwitch("quit", tr("Quit the application"));
    addSwitch("debug", tr("Print the debug messages of the program and its network library."));
    addSwitch("help", tr("Show this help message and exit."));
    addAlias("h", "help");
    addAlias("?", "help");
    addSwitch("version", tr("Show version information and exit."));
    addAlias("v", "version");
}

QString KivCli::usageText(int width) const
{
    // When main answers help there is no application object yet for applicationFilePath() to ask,
    // so main sets programFile_ from argv[0] first. Only the last path component is shown:
    // ./bin/kiv prints as kiv.
    const QString program
        = QFileInfo(programFile_.isEmpty() ? QCoreApplication::applicationFilePath() : programFile_).fileName();
    const QString head = tr("Usage:") + QLatin1Char(' ') + program;
    const QString usage = QStringLiteral(
        "%1 [--profile=%2] [--remote|--choose-profile] [--status=%3\t[--status-message=%4]] [--uri=%5]")
                              .arg(head, tr("PROFILE"), tr("STATUS"), tr("MSG"), tr("URI"));
    // The tab keeps the status option and its message together on one line.
    QString wrapped = wrapText(usage, width, int(head.length()) + 1, 0);
    // Must follow the wrapping: an ordinary space put in earlier would be a place to break the
    // line.
    wrapped.replace(QLatin1Char('\t'), QLatin1Char(' '));

    QString text = wrapped;
    text += QLatin1Char('\n');
    text += tr("A desktop instant-messaging client for XMPP.");
    text += QStringLiteral("\n\n");
    text += tr("Options:");
    text += QLatin1Char('\n');
    text += helpText(width);
    text += QLatin1Char('\n');
    text += tr("Run %1 without options to start it; see its README for more information.")
                .arg(ProgramInfo::programName());
    text += QLatin1Char('\n');
    return text;
}

QString KivCli::versionText() const
{
    // qVersion() reports the Qt library loaded at run time, QT_VERSION_STR the one compiled
    // against; with shared libraries they can differ.
    return QStringLiteral("%1 %2\nQt %3\n")
               .arg(ProgramInfo::programName(), ProgramInfo::programVersion(), QString::fromLatin1(qVersion()))
        + tr("Compiled with Qt %1", "%1 will contain Qt version number").arg(QStringLiteral(QT_VERSION_STR))
        + QLatin1Char('\n');
}

void KivCli::showUsageBox(int width) const
{
    // The temporary stream flushes as it is destroyed at the end of the statement.
    QTextStream(stdout) << usageText(width);
}

void KivCli::showVersionBox() const
{
    QTextStream(stdout) << versionText();
}

QByteArray encodeUriArgument(const QByteArray &uri)
{
    QByteArray out;
    out.reserve(uri.size() * 2);
    for (const char c : uri) {
        // Where plain char is signed, byte 0xC3 would be negative and format as ffffffc3 instead
        // of c3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 32 || byte == '"' || byte == '-' || byte >= 127) {
            // Room for four characters and the terminating zero: a hyphen, byte 45, becomes \x2d.
            char escaped[5];
            qsnprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            out += escaped;
        } else if (byte == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

// One pass from left to right, so a doubled backslash is consumed before what follows it can look
// like an escape: \\x2d yields the text \x2d, not a hyphen. Malformed escapes are dropped without
// an error.
QString decodeEncodedUri(const QString &text)
{
    QByteArray bytes;
    const int length = int(text.length());
    int i = 0;
    while (i < length) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            // Lossless for main's input, which it builds with fromLatin1.
            bytes += char(c.toLatin1());
            ++i;
            continue;
        }
        if (i + 1 >= length)
            break;
        const QChar next = text.at(i + 1);
        if (next == QLatin1Char('\\')) {
            bytes += '\\';
            i += 2;
        } else if (next == QLatin1Char('x') && i + 3 < length) {
            // Both digits must be present to get here; a cut-off \x2 at the end loses its \x below
            // and keeps the 2.
            bool ok = false;
            const int value = text.mid(i + 2, 2).toInt(&ok, 16);
            // Digits that are not hexadecimal, as in \xzz, add nothing, yet all four characters
            // are skipped.
            if (ok)
                bytes += char(value);
            i += 4;
        } else {
            i += 2;
        }
    }
    // Converted only once all bytes are gathered, because one character may span several escapes:
    // \xc3\xa9 is a single é in a UTF-8 locale.
    return QString::fromLocal8Bit(bytes);
}

QStringList relaunchArguments(const QStringList &leadingArguments, const QByteArray &uri)
{
    QStringList arguments = leadingArguments;
    // The encoded form is plain ASCII, so fromLatin1 keeps it intact: xmpp:a-b gives
    // --encuri=xmpp:a\x2db.
    if (!uri.isEmpty())
        arguments.append(QStringLiteral("--encuri=") + QString::fromLatin1(encodeUriArgument(uri)));
    return arguments;
}

QStringList pluginPathsFromEnvironment()
{
    QStringList paths;
    const QString value = QString::fromLatin1(qgetenv("QT_PLUGIN_PATH"));
    // Linux lists paths with ':'.
    for (const QString &part : value.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        // Resolves symbolic links and gives an empty string for a missing path, so two spellings
        // of one folder compare equal.
        const QString canonical = QFileInfo(part).canonicalFilePath();
        if (!canonical.isEmpty() && !paths.contains(canonical))
            paths.append(canonical);
    }
    return paths;
}
