/*
 * Provides tune controllers for two players that cannot be asked on this platform, so their
 * periodic checks report no tune. What does real work are two parsers that need no running player:
 * cleanTitle() takes the song out of a window title, and parseInfoBlock() reads a binary block of
 * track data.
 */
#include "playertunecontrollers.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QtEndian>

Q_LOGGING_CATEGORY(lcPlayerTunes, "kivora.tools.tunes")

namespace {

void logNoPlayer(const char *player)
{
    qCDebug(lcPlayerTunes) << player << "is not available on this platform";
}

} // namespace

WinAmpTuneController::WinAmpTuneController(QObject *parent)
    : PollingTuneController(parent)
{
    timer_.start();
    timer_.setInterval(3000);
    // Shared by all instances, so the message is logged once per process.
    static bool logged = false;
    if (!logged) {
        logged = true;
        logNoPlayer("WinAmp");
    }
}

Tune WinAmpTuneController::currentTune() const
{
    return tune_;
}

void WinAmpTuneController::check()
{
    // No player window to ask: nothing is playing.
    tune_ = Tune();
    timer_.setInterval(3000);
    PollingTuneController::check();
}

// No value means the title cannot be used, while an empty string is a valid answer for an empty
// title. "1. Artist - Song - Winamp" comes out as "Artist - Song".
std::optional<QString> WinAmpTuneController::cleanTitle(const QString &windowTitle)
{
    if (windowTitle.startsWith(QLatin1Char('*')) || windowTitle.endsWith(QLatin1Char('*')))
        return std::nullopt;
    if (windowTitle.isEmpty())
        return QString();
    QString title = windowTitle.trimmed();
    const QString marker = QStringLiteral(" - Winamp");
    const qsizetype markerAt = title.indexOf(marker);
    if (markerAt >= 0)
        title.remove(markerAt, marker.size() + markerAt);
    const qsizetype numberEnd = title.indexOf(QStringLiteral(". "));
    if (numberEnd == 0) {
        title.remove(0, 2);
    } else if (numberEnd > 0) {
        // Only a pure number counts as a playlist position: "12. Song" loses its first four
        // characters, but "Mr. Song" stays whole.
        bool digits = true;
        for (qsizetype i = 0; i < numberEnd && digits; ++i)
            digits = title.at(i).isDigit();
        if (digits)
            title.remove(0, numberEnd + 2);
    }
    // Removing the number can uncover more blanks, as in "3.  Song" with two spaces, so the ends
    // are trimmed again.
    qsizetype start = 0;
    qsizetype end = title.size();
    while (start < end && title.at(start) == QLatin1Char(' '))
        ++start;
    while (end > start && title.at(end - 1) == QLatin1Char(' '))
        --end;
    return title.mid(start, end - start);
}

AimpTuneController::AimpTuneController(QObject *parent)
    : PollingTuneController(parent)
{
    timer_.start(10000);
    static bool logged = false;
    if (!logged) {
        logged = true;
        logNoPlayer("AIMP");
    }
}

Tune AimpTuneController::currentTune() const
{
    return tune_;
}

void AimpTuneController::check()
{
    // The player never reports playing here, so only a tune seen before is cleared.
    if (playingSeen_) {
        tune_ = Tune();
        playingSeen_ = false;
    }
    PollingTuneController::check();
}

Tune AimpTuneController::parseInfoBlock(const QByteArray &block)
{
    constexpr int LengthOffset = 16;
    constexpr int TrackOffset = 36;
    constexpr int StringLengthsOffset = 40;
    constexpr int StringsOffset = 88;
    constexpr int StringCount = 6;
    // The fixed fields end before the strings begin, the last length at byte 63, so this one test
    // covers all the reads up to the loop.
    if (block.size() < StringsOffset)
        return Tune();
    const auto *data = reinterpret_cast<const uchar *>(block.constData());
    const qint32 length = qFromLittleEndian<qint32>(data + LengthOffset);
    const qint32 track = qFromLittleEndian<qint32>(data + TrackOffset);

    // The lengths come from another program: every string must lie inside the block.
    QString strings[StringCount];
    // The strings follow one another without separators, two bytes per unit. With lengths 5 and 3
    // the first takes bytes 88 to 97 and the second starts at 98. The 64-bit sum cannot overflow
    // on a huge length.
    qint64 offset = StringsOffset;
    for (int i = 0; i < StringCount; ++i) {
        const qint32 units = qFromLittleEndian<qint32>(data + StringLengthsOffset + 4 * i);
        if (units < 0 || offset + 2 * qint64(units) > block.size())
            return Tune();
        QString text(units, Qt::Uninitialized);
        for (qint32 u = 0; u < units; ++u)
            text[u] = QChar(qFromLittleEndian<quint16>(data + offset + 2 * u));
        strings[i] = text;
        offset += 2 * qint64(units);
    }
    const QString &album = strings[0];
    const QString &artist = strings[1];
    QString fileName = strings[3];
    QString title = strings[5];
    if (fileName.isEmpty())
        return Tune();
    // Without a title the file name serves: "C:\Music\song.mp3" gives "song". A name without a
    // directory is kept whole, extension included. The changed slashes also end up in the url.
    if (title.isEmpty()) {
        fileName.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const qsizetype slash = fileName.lastIndexOf(QLatin1Char('\\'));
        if (slash <= 0) {
            title = fileName;
        } else {
            title = fileName.mid(slash + 1);
            const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
            if (dot > 0)
                title.truncate(dot);
        }
    }
    Tune tune;
    tune.title = title;
    tune.artist = artist;
    tune.album = album;
    // Zero stands for unknown here and for the length below, so the field keeps its default.
    if (track != 0)
        tune.track = QString::number(track);
    if (length != 0)
        tune.time = quint32(length);
    tune.url = fileName;
    return tune;
}
