/*
 * Builds one sorted table from a fixed list of 80 moods and answers lookups in it by number,
 * element name or display text. instance() makes the table on the first call; the constructor
 * translates and sorts the rows, and nothing changes them afterwards. Lookups walk the list from
 * the front and give a default Entry, with type 0 and empty strings, when no row fits. The texts
 * keep the language in force at that first call, so translators have to be installed before it.
 */
#include "moodcatalog.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

namespace {
// Set by instance() and cleared by the destructor, so it never points at a deleted catalogue.
MoodCatalog *moodCatalog = nullptr;

// The row whose display text reads "Else" stays last in any language.
constexpr qint32 undefinedType = 78;

// Plain pointers to literals, so the table needs no construction at start-up; Entry holds the
// translated strings.
struct MoodRow {
    qint32 type;
    const char *value;
    const char *text;
};

// The numbers are what a Mood stores and the values are the element names it reads and writes, so
// changing either changes what existing moods mean. Each number and each value appears once, and 0
// is left out because it stands for no mood. QT_TRANSLATE_NOOP only marks a text for the
// translation tools and leaves the English literal in place; the constructor does the translating.
// The order of the rows here doesn't show, since the constructor sorts them.
const MoodRow moodRows[] = {
    { 1, "afraid", QT_TRANSLATE_NOOP("MoodCatalog", "Afraid") },
    { 2, "amazed", QT_TRANSLATE_NOOP("MoodCatalog", "Amazed") },
    { 3, "angry", QT_TRANSLATE_NOOP("MoodCatalog", "Angry") },
    { 4, "amorous", QT_TRANSLATE_NOOP("MoodCatalog", "Amorous") },
    { 5, "annoyed", QT_TRANSLATE_NOOP("MoodCatalog", "Annoyed") },
    { 6, "anxious", QT_TRANSLATE_NOOP("MoodCatalog", "Anxious") },
    { 7, "aroused", QT_TRANSLATE_NOOP("MoodCatalog", "Aroused") },
    { 8, "ashamed", QT_TRANSLATE_NOOP("MoodCatalog", "Ashamed") },
    { 9, "bored", QT_TRANSLATE_NOOP("MoodCatalog", "Bored") },
    { 10, "brave", QT_TRANSLATE_NOOP("MoodCatalog", "Brave") },
    { 11, "calm", QT_TRANSLATE_NOOP("MoodCatalog", "Calm") },
    { 12, "cautious", QT_TRANSLATE_NOOP("MoodCatalog", "Cautious") },
    { 13, "cold", QT_TRANSLATE_NOOP("MoodCatalog", "Cold") },
    { 14, "confident", QT_TRANSLATE_NOOP("MoodCatalog", "Confident") },
    { 15, "confused", QT_TRANSLATE_NOOP("MoodCatalog", "Confused") },
    { 16, "contemplative", QT_TRANSLATE_NOOP("MoodCatalog", "Contemplative") },
    { 17, "contented", QT_TRANSLATE_NOOP("MoodCatalog", "Contented") },
    { 18, "cranky", QT_TRANSLATE_NOOP("MoodCatalog", "Cranky") },
    { 19, "crazy", QT_TRANSLATE_NOOP("MoodCatalog", "Crazy") },
    { 20, "creative", QT_TRANSLATE_NOOP("MoodCatalog", "Creative") },
    { 21, "curious", QT_TRANSLATE_NOOP("MoodCatalog", "Curious") },
    { 22, "dejected", QT_TRANSLATE_NOOP("MoodCatalog", "Dejected") },
    { 23, "depressed", QT_TRANSLATE_NOOP("MoodCatalog", "Depressed") },
    { 24, "disappointed", QT_TRANSLATE_NOOP("MoodCatalog", "Disappointed") },
    { 25, "disgusted", QT_TRANSLATE_NOOP("MoodCatalog", "Disgusted") },
    { 26, "dismayed", QT_TRANSLATE_NOOP("MoodCatalog", "Dismayed") },
    { 27, "distracted", QT_TRANSLATE_NOOP("MoodCatalog", "Distracted") },
    { 28, "embarrassed", QT_TRANSLATE_NOOP("MoodCatalog", "Embarrassed") },
    { 29, "envious", QT_TRANSLATE_NOOP("MoodCatalog", "Envious") },
    { 30, "excited", QT_TRANSLATE_NOOP("MoodCatalog", "Excited") },
    { 31, "flirtatious", QT_TRANSLATE_NOOP("MoodCatalog", "Flirtatious") },
    { 32, "frustrated", QT_TRANSLATE_NOOP("MoodCatalog", "Frustrated") },
    { 33, "grumpy", QT_TRANSLATE_NOOP("MoodCatalog", "Grumpy") },
    { 34, "guilty", QT_TRANSLATE_NOOP("MoodCatalog", "Guilty") },
    { 35, "happy", QT_TRANSLATE_NOOP("MoodCatalog", "Happy") },
    { 36, "hopeful", QT_TRANSLATE_NOOP("MoodCatalog", "Hopeful") },
    { 37, "hot", QT_TRANSLATE_NOOP("MoodCatalog", "Hot") },
    { 38, "humbled", QT_TRANSLATE_NOOP("MoodCatalog", "Humbled") },
    { 39, "humiliated", QT_TRANSLATE_NOOP("MoodCatalog", "Humiliated") },
    { 40, "hungry", QT_TRANSLATE_NOOP("MoodCatalog", "Hungry") },
    { 41, "hurt", QT_TRANSLATE_NOOP("MoodCatalog", "Hurt") },
    { 42, "impressed", QT_TRANSLATE_NOOP("MoodCatalog", "Impressed") },
    { 43, "in_awe", QT_TRANSLATE_NOOP("MoodCatalog", "In Awe") },
    { 44, "in_love", QT_TRANSLATE_NOOP("MoodCatalog", "In Love") },
    { 45, "indignant", QT_TRANSLATE_NOOP("MoodCatalog", "Indignant") },
    { 46, "interested", QT_TRANSLATE_NOOP("MoodCatalog", "Interested") },
    { 47, "intoxicated", QT_TRANSLATE_NOOP("MoodCatalog", "Intoxicated") },
    { 48, "invincible", QT_TRANSLATE_NOOP("MoodCatalog", "Invincible") },
    { 49, "jealous", QT_TRANSLATE_NOOP("MoodCatalog", "Jealous") },
    { 50, "lonely", QT_TRANSLATE_NOOP("MoodCatalog", "Lonely") },
    { 51, "lucky", QT_TRANSLATE_NOOP("MoodCatalog", "Lucky") },
    { 52, "mean", QT_TRANSLATE_NOOP("MoodCatalog", "Mean") },
    { 53, "moody", QT_TRANSLATE_NOOP("MoodCatalog", "Moody") },
    { 54, "nervous", QT_TRANSLATE_NOOP("MoodCatalog", "Nervous") },
    { 55, "neutral", QT_TRANSLATE_NOOP("MoodCatalog", "Neutral") },
    { 56, "offended", QT_TRANSLATE_NOOP("MoodCatalog", "Offended") },
    { 57, "outraged", QT_TRANSLATE_NOOP("MoodCatalog", "Outraged") },
    { 58, "playful", QT_TRANSLATE_NOOP("MoodCatalog", "Playful") },
    { 59, "proud", QT_TRANSLATE_NOOP("MoodCatalog", "Proud") },
    { 60, "relaxed", QT_TRANSLATE_NOOP("MoodCatalog", "Relaxed") },
    { 61, "relieved", QT_TRANSLATE_NOOP("MoodCatalog", "Relieved") },
    { 62, "remorseful", QT_TRANSLATE_NOOP("MoodCatalog", "Remorseful") },
    { 63, "restless", QT_TRANSLATE_NOOP("MoodCatalog", "Restless") },
    { 64, "sad", QT_TRANSLATE_NOOP("MoodCatalog", "Sad") },
    { 65, "sarcastic", QT_TRANSLATE_NOOP("MoodCatalog", "Sarcastic") },
    { 66, "serious", QT_TRANSLATE_NOOP("MoodCatalog", "Serious") },
    { 67, "shocked", QT_TRANSLATE_NOOP("MoodCatalog", "Shocked") },
    { 68, "shy", QT_TRANSLATE_NOOP("MoodCatalog", "Shy") },
    { 69, "sick", QT_TRANSLATE_NOOP("MoodCatalog", "Sick") },
    { 70, "sleepy", QT_TRANSLATE_NOOP("MoodCatalog", "Sleepy") },
    { 71, "spontaneous", QT_TRANSLATE_NOOP("MoodCatalog", "Spontaneous") },
    { 72, "stressed", QT_TRANSLATE_NOOP("MoodCatalog", "Stressed") },
    { 73, "strong", QT_TRANSLATE_NOOP("MoodCatalog", "Strong") },
    { 74, "surprised", QT_TRANSLATE_NOOP("MoodCatalog", "Surprised") },
    { 75, "thankful", QT_TRANSLATE_NOOP("MoodCatalog", "Thankful") },
    { 76, "thirsty", QT_TRANSLATE_NOOP("MoodCatalog", "Thirsty") },
    { 77, "tired", QT_TRANSLATE_NOOP("MoodCatalog", "Tired") },
    { 78, "undefined", QT_TRANSLATE_NOOP("MoodCatalog", "Else") },
    { 79, "weak", QT_TRANSLATE_NOOP("MoodCatalog", "Weak") },
    { 80, "worried", QT_TRANSLATE_NOOP("MoodCatalog", "Worried") },
};
} // namespace

MoodCatalog::Entry::Entry(qint32 type, const QString &value, const QString &text)
    : type_(type)
    , value_(value)
    , text_(text)
{
}

MoodCatalog::MoodCatalog(QObject *parent)
    : QObject(parent)
    , entries_(new QList<Entry>)
{
    // The context passed here has to be the "MoodCatalog" that marks the rows; under another name
    // the lookup would miss their translations and give the English text back.
    for (const MoodRow &row : moodRows)
        entries_->append(
            Entry(row.type, QString::fromLatin1(row.value), QCoreApplication::translate("MoodCatalog", row.text)));
    // The order is strict, as std::sort requires: row 78 never comes before anything, itself
    // included, and every other row comes before it. So (78, 79) gives false and (79, 78) gives
    // true without comparing texts, while (1, 2) in English compares "Afraid" with "Amazed" and
    // gives true. For two rows with equal translations neither comes first, and std::sort leaves
    // their mutual order open.
    std::sort(entries_->begin(), entries_->end(), [](const Entry &a, const Entry &b) {
        return a.type() != undefinedType
            && (b.type() == undefinedType || QString::localeAwareCompare(a.text(), b.text()) < 0);
    });
}

MoodCatalog::~MoodCatalog()
{
    delete entries_;
    // Lets a later instance() build a new catalogue instead of returning a dangling pointer.
    if (moodCatalog == this)
        moodCatalog = nullptr;
}

MoodCatalog *MoodCatalog::instance()
{
    // The application object becomes the parent and deletes the catalogue with itself, so callers
    // must not delete it, and the first call belongs after the application has been created.
    if (!moodCatalog)
        moodCatalog = new MoodCatalog(QCoreApplication::instance());
    return moodCatalog;
}

QList<MoodCatalog::Entry> MoodCatalog::entries() const
{
    // A copy of the list, cheap because QList shares its data until one side writes; a caller that
    // changes its copy leaves the catalogue alone.
    return *entries_;
}

MoodCatalog::Entry MoodCatalog::findEntryByType(qint32 type) const
{
    // std::as_const picks the const iterators, so the loop doesn't detach the list while copies
    // from entries() share its data.
    for (const Entry &entry : std::as_const(*entries_)) {
        if (entry.type() == type)
            return entry;
    }
    // Also the answer for type 0, as the rows start at 1.
    return Entry();
}

MoodCatalog::Entry MoodCatalog::findEntryByValue(const QString &value) const
{
    for (const Entry &entry : std::as_const(*entries_)) {
        // An exact, case-sensitive match: "in_awe" finds row 43, "In_Awe" finds nothing.
        if (entry.value() == value)
            return entry;
    }
    return Entry();
}

MoodCatalog::Entry MoodCatalog::findEntryByText(const QString &text) const
{
    for (const Entry &entry : std::as_const(*entries_)) {
        // Compares with the translated text, so "In Awe" finds row 43 only if the catalogue was
        // built with that text for it. Should two moods share a translation, the one sorted first
        // is returned.
        if (entry.text() == text)
            return entry;
    }
    return Entry();
}
