#include "slowcalltimer.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>

SlowCallTimer::SlowCallTimer(const QString &file, int line, int threshold, const QString &text)
    : file(QDir::fromNativeSeparators(file))
    , line(line)
    , text(text)
    , threshold(threshold)
{
    timer.start();
}

SlowCallTimer::~SlowCallTimer()
{
    const QString warning = message(file, line, text, static_cast<int>(timer.elapsed()), threshold);
    if (!warning.isEmpty())
        qWarning().noquote() << "[slow]" << warning;
}

QString SlowCallTimer::message(const QString &file, int line, const QString &text, int elapsed, int threshold)
{
    if (elapsed < threshold)
        return QString();
    // Callers pass paths under a build prefix of 13 characters that says nothing.
    const QString shown = file.length() < 14 ? file : file.mid(13);
    if (text.isEmpty())
        return QStringLiteral("%1:%2 %3 milliseconds").arg(shown, QString::number(line), QString::number(elapsed));
    return QStringLiteral("%1:%2 %3 %4 milliseconds").arg(shown, QString::number(line), text, QString::number(elapsed));
}
