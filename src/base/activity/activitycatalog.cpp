/*
 * Holds the table that links activity numbers, XML element names and translated display texts. The
 * constant rows are copied once into a list of entries when instance() is first called, and the
 * texts are translated at that moment. The four find methods scan that list from the front and
 * return the first match, so the order of the rows is part of the behaviour. The application
 * object owns the catalog, and its destructor resets the shared pointer.
 */
#include "activitycatalog.h"

#include <QtCore/QCoreApplication>

namespace {
// Set by instance() and reset by the destructor; null means that no catalog exists at the moment.
ActivityCatalog *activityCatalog = nullptr;

// One constant row in a form that needs no construction at start-up; the constructor turns it into
// an Entry.
struct ActivityRow {
    qint32 type;
    // 0 marks the general row of its type.
    qint32 specificType;
    // The XML element name, which Activity writes and compares exactly, so it must never be
    // translated.
    const char *value;
    // The English source text, which is also the key for its translation.
    const char *text;
};

// A general row must stand before its specific rows, since a search by type takes the first hit.
// Specific numbers are unique across the whole table, not just within a type, because they are
// also searched without the type. The one exception is 17, cycling, listed under both 4 and 10
// with the same name and text. The last row is the only one with type 0. QT_TRANSLATE_NOOP merely
// marks a text for the translation tools and leaves the literal unchanged.
const ActivityRow activityRows[] = {
    { 1, 0, "doing_chores", QT_TRANSLATE_NOOP("ActivityCatalog", "Doing Chores") },
    { 1, 1, "buying_groceries", QT_TRANSLATE_NOOP("ActivityCatalog", "Buying Groceries") },
    { 1, 2, "cleaning", QT_TRANSLATE_NOOP("ActivityCatalog", "Cleaning") },
    { 1, 3, "cooking", QT_TRANSLATE_NOOP("ActivityCatalog", "Cooking") },
    { 1, 4, "doing_maintenance", QT_TRANSLATE_NOOP("ActivityCatalog", "Doing Maintenance") },
    { 1, 5, "doing_the_dishes", QT_TRANSLATE_NOOP("ActivityCatalog", "Doing The Dishes") },
    { 1, 6, "doing_the_laundry", QT_TRANSLATE_NOOP("ActivityCatalog", "Doing The Laundry") },
    { 1, 7, "gardening", QT_TRANSLATE_NOOP("ActivityCatalog", "Gardening") },
    { 1, 8, "running_an_errand", QT_TRANSLATE_NOOP("ActivityCatalog", "Running An Errand") },
    { 1, 9, "walking_the_dog", QT_TRANSLATE_NOOP("ActivityCatalog", "Walking The Dog") },
    { 2, 0, "drinking", QT_TRANSLATE_NOOP("ActivityCatalog", "Drinking") },
    { 2, 10, "having_a_beer", QT_TRANSLATE_NOOP("ActivityCatalog", "Having A Beer") },
    { 2, 11, "having_coffee", QT_TRANSLATE_NOOP("ActivityCatalog", "Having Coffee") },
    { 2, 12, "having_tea", QT_TRANSLATE_NOOP("ActivityCatalog", "Having Tea") },
    { 3, 0, "eating", QT_TRANSLATE_NOOP("ActivityCatalog", "Eating") },
    { 3, 13, "having_a_snack", QT_TRANSLATE_NOOP("ActivityCatalog", "Having A Snack") },
    { 3, 14, "having_breakfast", QT_TRANSLATE_NOOP("ActivityCatalog", "Having Breakfast") },
    { 3, 15, "having_lunch", QT_TRANSLATE_NOOP("ActivityCatalog", "Having Lunch") },
    { 3, 16, "having_dinner", QT_TRANSLATE_NOOP("ActivityCatalog", "Having Dinner") },
    { 4, 0, "exercising", QT_TRANSLATE_NOOP("ActivityCatalog", "Exercising") },
    { 4, 17, "cycling", QT_TRANSLATE_NOOP("ActivityCatalog", "Cycling") },
    { 4, 18, "dancing", QT_TRANSLATE_NOOP("ActivityCatalog", "Dancing") },
    { 4, 19, "hiking", QT_TRANSLATE_NOOP("ActivityCatalog", "Hiking") },
    { 4, 20, "jogging", QT_TRANSLATE_NOOP("ActivityCatalog", "Jogging") },
    { 4, 21, "playing_sports", QT_TRANSLATE_NOOP("ActivityCatalog", "Playing Sports") },
    { 4, 22, "running", QT_TRANSLATE_NOOP("ActivityCatalog", "Running") },
    { 4, 23, "skiing", QT_TRANSLATE_NOOP("ActivityCatalog", "Skiing") },
    { 4, 24, "swimming", QT_TRANSLATE_NOOP("ActivityCatalog", "Swimming") },
    { 4, 25, "working_out", QT_TRANSLATE_NOOP("ActivityCatalog", "Working Out") },
    { 5, 0, "grooming", QT_TRANSLATE_NOOP("ActivityCatalog", "Grooming") },
    { 5, 26, "at_the_spa", QT_TRANSLATE_NOOP("ActivityCatalog", "At The Spa") },
    { 5, 27, "brushing_teeth", QT_TRANSLATE_NOOP("ActivityCatalog", "Brushing Teeth") },
    { 5, 28, "getting_a_haircut", QT_TRANSLATE_NOOP("ActivityCatalog", "Getting A Haircut") },
    { 5, 29, "shaving", QT_TRANSLATE_NOOP("ActivityCatalog", "Shaving") },
    { 5, 30, "taking_a_bath", QT_TRANSLATE_NOOP("ActivityCatalog", "Taking A Bath") },
    { 5, 31, "taking_a_shower", QT_TRANSLATE_NOOP("ActivityCatalog", "Taking A Shower") },
    { 6, 0, "having_appointment", QT_TRANSLATE_NOOP("ActivityCatalog", "Having Appointment") },
    { 7, 0, "inactive", QT_TRANSLATE_NOOP("ActivityCatalog", "Inactive") },
    { 7, 32, "day_off", QT_TRANSLATE_NOOP("ActivityCatalog", "Day Off") },
    { 7, 33, "hanging_out", QT_TRANSLATE_NOOP("ActivityCatalog", "Hanging Out") },
    { 7, 34, "hiding", QT_TRANSLATE_NOOP("ActivityCatalog", "Hiding") },
    { 7, 35, "on_vacation", QT_TRANSLATE_NOOP("ActivityCatalog", "On Vacation") },
    { 7, 36, "praying", QT_TRANSLATE_NOOP("ActivityCatalog", "Praying") },
    { 7, 37, "scheduled_holiday", QT_TRANSLATE_NOOP("ActivityCatalog", "Scheduled Holiday") },
    { 7, 38, "sleeping", QT_TRANSLATE_NOOP("ActivityCatalog", "Sleeping") },
    { 7, 39, "thinking", QT_TRANSLATE_NOOP("ActivityCatalog", "Thinking") },
    { 8, 0, "relaxing", QT_TRANSLATE_NOOP("ActivityCatalog", "Relaxing") },
    { 8, 40, "fishing", QT_TRANSLATE_NOOP("ActivityCatalog", "Fishing") },
    { 8, 41, "gaming", QT_TRANSLATE_NOOP("ActivityCatalog", "Gaming") },
    { 8, 42, "going_out", QT_TRANSLATE_NOOP("ActivityCatalog", "Going Out") },
    { 8, 43, "partying", QT_TRANSLATE_NOOP("ActivityCatalog", "Partying") },
    { 8, 44, "reading", QT_TRANSLATE_NOOP("ActivityCatalog", "Reading") },
    { 8, 45, "rehearsing", QT_TRANSLATE_NOOP("ActivityCatalog", "Rehearsing") },
    { 8, 46, "shopping", QT_TRANSLATE_NOOP("ActivityCatalog", "Shopping") },
    { 8, 47, "smoking", QT_TRANSLATE_NOOP("ActivityCatalog", "Smoking") },
    { 8, 48, "socializing", QT_TRANSLATE_NOOP("ActivityCatalog", "Socializing") },
    { 8, 49, "sunbathing", QT_TRANSLATE_NOOP("ActivityCatalog", "Sunbathing") },
    { 8, 50, "watching_tv", QT_TRANSLATE_NOOP("ActivityCatalog", "Watching TV") },
    { 8, 51, "watching_a_movie", QT_TRANSLATE_NOOP("ActivityCatalog", "Watching A Movie") },
    { 9, 0, "talking", QT_TRANSLATE_NOOP("ActivityCatalog", "Talking") },
    { 9, 52, "in_real_life", QT_TRANSLATE_NOOP("ActivityCatalog", "In Real Life") },
    { 9, 53, "on_the_phone", QT_TRANSLATE_NOOP("ActivityCatalog", "On The Phone") },
    { 9, 54, "on_video_phone", QT_TRANSLATE_NOOP("ActivityCatalog", "On Video Phone") },
    { 10, 0, "traveling", QT_TRANSLATE_NOOP("ActivityCatalog", "Traveling") },
    { 10, 55, "commuting", QT_TRANSLATE_NOOP("ActivityCatalog", "Commuting") },
    { 10, 17, "cycling", QT_TRANSLATE_NOOP("ActivityCatalog", "Cycling") },
    { 10, 56, "driving", QT_TRANSLATE_NOOP("ActivityCatalog", "Driving") },
    { 10, 57, "in_a_car", QT_TRANSLATE_NOOP("ActivityCatalog", "In A Car") },
    { 10, 58, "on_a_bus", QT_TRANSLATE_NOOP("ActivityCatalog", "On A Bus") },
    { 10, 59, "on_a_plane", QT_TRANSLATE_NOOP("ActivityCatalog", "On A Plane") },
    { 10, 60, "on_a_train", QT_TRANSLATE_NOOP("ActivityCatalog", "On A Train") },
    { 10, 61, "on_a_trip", QT_TRANSLATE_NOOP("ActivityCatalog", "On A Trip") },
    { 10, 62, "walking", QT_TRANSLATE_NOOP("ActivityCatalog", "Walking") },
    { 11, 0, "working", QT_TRANSLATE_NOOP("ActivityCatalog", "Working") },
    { 11, 63, "coding", QT_TRANSLATE_NOOP("ActivityCatalog", "Coding") },
    { 11, 64, "in_a_meeting", QT_TRANSLATE_NOOP("ActivityCatalog", "In A Meeting") },
    { 11, 65, "studying", QT_TRANSLATE_NOOP("ActivityCatalog", "Studying") },
    { 11, 66, "writing", QT_TRANSLATE_NOOP("ActivityCatalog", "Writing") },
    { 0, 67, "other", QT_TRANSLATE_NOOP("ActivityCatalog", "Other") },
};
} // namespace

ActivityCatalog::Entry::Entry(qint32 type, qint32 specificType, const QString &value, const QString &text)
    : type_(type)
    , specificType_(specificType)
    , value_(value)
    , text_(text)
{
}

ActivityCatalog::ActivityCatalog(QObject *parent)
    : QObject(parent)
    , entries_(new QList<Entry>)
{
    // The context given to translate() must equal the one in the QT_TRANSLATE_NOOP marks, or no
    // translation is found and the English text is used. Translators have to be installed before
    // the catalog is first used, as the texts are not refreshed afterwards.
    for (const ActivityRow &row : activityRows)
        entries_->append(Entry(row.type, row.specificType, QString::fromLatin1(row.value),
            QCoreApplication::translate("ActivityCatalog", row.text)));
}

ActivityCatalog::~ActivityCatalog()
{
    delete entries_;
    // Without this reset, a call to instance() after the application object is gone would return a
    // dangling pointer. The comparison leaves the pointer alone if it refers to a different
    // catalog.
    if (activityCatalog == this)
        activityCatalog = nullptr;
}

ActivityCatalog *ActivityCatalog::instance()
{
    // The application object must exist by now; with a null parent nothing would delete the
    // catalog.
    if (!activityCatalog)
        activityCatalog = new ActivityCatalog(QCoreApplication::instance());
    return activityCatalog;
}

QList<ActivityCatalog::Entry> ActivityCatalog::entries() const
{
    // Copies the list object only; Qt shares the rows until one side changes them.
    return *entries_;
}

// Returns the general row for types 1 to 11: type 10 meets traveling before commuting. Type 0 runs
// through to the last row, "other", and an unknown type such as 12 gives the empty entry, whose
// type is 0 as well. To tell these two apart, look at value(), which is empty only in the second
// case.
ActivityCatalog::Entry ActivityCatalog::findEntryByType(qint32 type) const
{
    for (const Entry &entry : std::as_const(*entries_)) {
        if (entry.type() == type)
            return entry;
    }
    return Entry();
}

// Meant for numbers other than 0, since 0 matches doing_chores, the first general row. For 17 the
// result is the row under exercising, so its type() does not show whether the activity belonged to
// traveling.
ActivityCatalog::Entry ActivityCatalog::findEntryBySpecificType(qint32 specificType) const
{
    for (const Entry &entry : std::as_const(*entries_)) {
        if (entry.specificType() == specificType)
            return entry;
    }
    return Entry();
}

// Matches general and specific names alike, with case respected: "cooking" gives type 1 and
// specific type 3, while "Cooking" gives the empty entry. For "cycling" the type is 4, so a caller
// that knows the parent element should take the type from there.
ActivityCatalog::Entry ActivityCatalog::findEntryByValue(const QString &value) const
{
    for (const Entry &entry : std::as_const(*entries_)) {
        if (entry.value() == value)
            return entry;
    }
    return Entry();
}

// Compares with the translated text, so the same string may match in one language and not in
// another. If two rows are translated alike, the earlier one is returned.
ActivityCatalog::Entry ActivityCatalog::findEntryByText(const QString &text) const
{
    for (const Entry &entry : std::as_const(*entries_)) {
        if (entry.text() == text)
            return entry;
    }
    return Entry();
}
