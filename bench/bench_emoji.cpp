/*
 * Times the emoji table's construction, then its matching and its per-position classification. The
 * sequences collected from the table serve twice: each is searched alone, and they are also the
 * emoji mixed into the long text. Each measurement is a closure run nine times by the median
 * helper, which leaves its match count in a captured variable for the report. The table must first
 * be touched under the construction clock, so nothing may use it earlier.
 */
#include "emojitable.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QString>

#include <algorithm>
#include <cstdio>

namespace {

// Surrogate pairs count once: a single emoji outside the BMP has size 2 as a QString but gives 1
// here.
int codePointCount(const QString &text)
{
    return int(text.toUcs4().size());
}

// Every match the way the text utilities ask for them: from 0, then after each match.
int walkMatches(const QString &text)
{
    int matches = 0;
    int from = 0;
    for (;;) {
        const EmojiTable::Match match = EmojiTable::findEmoji(text, from);
        if (match.text.isEmpty())
            return matches;
        ++matches;
        // Continues after the whole sequence, in UTF-16 units: a match at 6 that is 2 units long
        // resumes at 8.
        from = match.start + int(match.text.size());
    }
}

// About 1 MB of UTF-16 text: mostly Latin and Cyrillic words, with emoji sequences of
// every kind from the table mixed in (about one in ten words).
QString mixedText(const QStringList &emoji)
{
    const QStringList words = { QStringLiteral("hello"), QStringLiteral("world"), QStringLiteral("chat"),
        QStringLiteral("привет"), QStringLiteral("message"), QStringLiteral("#1"), QStringLiteral("(c)"),
        QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u4f60\u597d") };
    // The fixed seed gives the same text on each run as long as the table and the words stay the
    // same, so figures can be compared.
    QRandomGenerator random(20261217);
    QString text;
    // The size is tested before appending, so the last word and its space may pass the limit; the
    // extra 64 units leave room for that.
    text.reserve(512 * 1024 + 64);
    while (text.size() < 512 * 1024) {
        if (random.bounded(10) == 0)
            text += emoji.at(int(random.bounded(int(emoji.size()))));
        else
            text += words.at(int(random.bounded(int(words.size()))));
        text += QLatin1Char(' ');
    }
    return text;
}

// Needs at least one run. With nine, index 4 of the sorted times is the middle one, so a few slow
// outliers don't shift the result.
template<typename Work> double medianNs(int runs, Work work)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.append(double(clock.nsecsElapsed()));
    }
    std::sort(times.begin(), times.end());
    return times.at(runs / 2);
}

} // namespace

// What the emoji finder costs per code point: over every sequence of the table, and over
// a long mixed text. Prints the median of several runs.
int main()
{
    QElapsedTimer firstUse;
    firstUse.start();
    const EmojiTable &table = EmojiTable::instance();
    const double buildMs = firstUse.nsecsElapsed() / 1e6;

    QStringList sequences;
    for (const EmojiTable::Group &group : table.groups)
        for (const EmojiTable::SubGroup &subGroup : group.subGroups)
            for (const EmojiTable::Entry &entry : subGroup.entries)
                sequences.append(entry.code);
    int sequencePoints = 0;
    for (const QString &sequence : sequences)
        sequencePoints += codePointCount(sequence);

    constexpr int runs = 9;
    int found = 0;
    const double tableNs = medianNs(runs, [&]() {
        // The closure runs nine times; without this reset the count would add up over all runs.
        found = 0;
        for (const QString &sequence : sequences)
            found += walkMatches(sequence);
    });

    const QString text = mixedText(sequences);
    const int textPoints = codePointCount(text);
    int textMatches = 0;
    const double textNs = medianNs(runs, [&]() { textMatches = walkMatches(text); });

    int emojiStarts = 0;
    const double classifyNs = medianNs(runs, [&]() {
        emojiStarts = 0;
        const QStringView view(text);
        // Steps by UTF-16 unit, so it also classifies from the middle of surrogate pairs and
        // sequences; hence the cost is divided by units, not code points.
        for (qsizetype i = 0; i < view.size(); ++i)
            emojiStarts += EmojiTable::category(view.mid(i)) != EmojiTable::NotEmoji;
    });

    std::printf("first use (building the table): %.2f ms\n", buildMs);
    std::printf("findEmoji over the %lld table sequences (%d code points, %d matches): %.1f ns per code point\n",
        static_cast<long long>(sequences.size()), sequencePoints, found, tableNs / sequencePoints);
    // Two bytes per unit: 524,288 units print as 1.05 MB.
    std::printf("findEmoji over %.2f MB of mixed text (%d code points, %d matches): %.1f ns per code point\n",
        text.size() * 2 / 1e6, textPoints, textMatches, textNs / textPoints);
    std::printf("category at every UTF-16 unit of that text: %.1f ns per unit\n", classifyNs / text.size());
    return 0;
}
