/*
 * Checks that an activity keeps its meaning between its XML form, its pair of numbers and the
 * names in the catalogue. Most cases are driven by data rows that give a general type, a specific
 * type and a text, with 0 standing for a missing or unknown type. Reading and writing are tested
 * apart against literal XML, then together by sending each catalogue entry through both. The
 * numbers are those of ActivityCatalog, so a renumbered catalogue breaks the rows here as well.
 */
#include "testregistry.h"

#include "activity.h"
#include "activitycatalog.h"
#include "valuexml.h"

#include <QtTest/QTest>

namespace {
const QString activityNs = QStringLiteral("http://jabber.org/protocol/activity");

// The three values are filled in by one arg() call, which replaces them in a single pass, so a
// percent sign within the children would not be taken for a place marker. The tag can be changed
// to build an element that is no activity.
QString activityXml(const QString &children, const QString &tag = QStringLiteral("activity"))
{
    return QStringLiteral("<%1 xmlns='%2'>%3</%1>").arg(tag, activityNs, children);
}
} // namespace

class ActivityTest : public QObject {
    Q_OBJECT

private slots:
    void readsPublishedActivities_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("specificType");
        QTest::addColumn<QString>("text");
        // Expected apart from the numbers, because 0 and 0 can be a null activity or, with a text,
        // a valid one.
        QTest::addColumn<bool>("null");
        QTest::newRow("lunch with text") << activityXml(
            QStringLiteral("<eating><having_lunch/></eating><text>Soup</text>"))
                                         << 3 << 15 << QStringLiteral("Soup") << false;
        // The enclosing element decides the general type: 10 for traveling, although the catalogue
        // finds cycling under exercising, type 4.
        QTest::newRow("cycling while traveling")
            << activityXml(QStringLiteral("<traveling><cycling/></traveling>")) << 10 << 17 << QString() << false;
        // A specific name in the place of a general one gives the general type it is listed under,
        // here 4, while the specific type stays 0.
        QTest::newRow("specific name as general")
            << activityXml(QStringLiteral("<cycling/>")) << 4 << 0 << QString() << false;
        QTest::newRow("other alone") << activityXml(QStringLiteral("<other/>")) << 0 << 0 << QString() << true;
        // The numbers equal those of the row before; the text alone makes the value count as set.
        QTest::newRow("other with text") << activityXml(QStringLiteral("<other/><text>Busy</text>")) << 0 << 0
                                         << QStringLiteral("Busy") << false;
        // Inside a general element "other" is a specific type with a number of its own, 67, unlike
        // at the top level, where it reads as 0.
        QTest::newRow("other within relaxing")
            << activityXml(QStringLiteral("<relaxing><other/></relaxing>")) << 8 << 67 << QString() << false;
        // Walking the dog is no way of eating, but the reader accepts the pair as sent: 3 from the
        // outer and 9 from the inner element.
        QTest::newRow("pairing not checked")
            << activityXml(QStringLiteral("<eating><walking_the_dog/></eating>")) << 3 << 9 << QString() << false;
        // An unknown inner name costs just the specific type; the general type 3 is kept.
        QTest::newRow("unknown specific")
            << activityXml(QStringLiteral("<eating><having_brunch/></eating>")) << 3 << 0 << QString() << false;
        QTest::newRow("unknown general") << activityXml(QStringLiteral("<napping/>")) << 0 << 0 << QString() << true;
        // With two general elements the later one sets the type, 11 in place of 3. As it has no
        // child, the specific type 15 from the first remains.
        QTest::newRow("later general keeps the specific")
            << activityXml(QStringLiteral("<eating><having_lunch/></eating><working/>")) << 11 << 15 << QString()
            << false;
        // With a wrong root tag nothing is read, not even the text, which would otherwise make the
        // value non-null.
        QTest::newRow("other tag") << activityXml(QStringLiteral("<eating/><text>x</text>"), QStringLiteral("mood"))
                                   << 0 << 0 << QString() << true;
        // The parser decodes the entities, so text() returns the characters themselves, angle
        // brackets included.
        QTest::newRow("markup in text") << activityXml(QStringLiteral("<working/><text>&lt;i&gt;late&lt;/i&gt;</text>"))
                                        << 11 << 0 << QStringLiteral("<i>late</i>") << false;
    }

    void readsPublishedActivities()
    {
        QFETCH(QString, xml);
        QFETCH(int, type);
        QFETCH(int, specificType);
        QFETCH(QString, text);
        QFETCH(bool, null);
        const Activity activity(ValueXml::parse(xml));
        QCOMPARE(activity.type(), type);
        QCOMPARE(activity.specificType(), specificType);
        QCOMPARE(activity.text(), text);
        QCOMPARE(activity.isNull(), null);
    }

    void writesActivities_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("specificType");
        QTest::addColumn<QString>("text");
        // Compared as a string, so the order of the elements, the double quotes and the
        // self-closing form of empty elements all matter.
        QTest::addColumn<QString>("xml");
        QTest::newRow("lunch with text") << 3 << 15 << QStringLiteral("Soup & bread")
                                         << QStringLiteral("<activity xmlns=\"%1\"><eating><having_lunch/></eating>"
                                                           "<text>Soup &amp; bread</text></activity>")
                                                .arg(activityNs);
        QTest::newRow("cycling while traveling")
            << 10 << 17 << QString()
            << QStringLiteral("<activity xmlns=\"%1\"><traveling><cycling/></traveling></activity>").arg(activityNs);
        QTest::newRow("other within relaxing")
            << 8 << 67 << QString()
            << QStringLiteral("<activity xmlns=\"%1\"><relaxing><other/></relaxing></activity>").arg(activityNs);
        QTest::newRow("general only")
            << 6 << 0 << QString()
            << QStringLiteral("<activity xmlns=\"%1\"><having_appointment/></activity>").arg(activityNs);
        // A specific element needs a general one around it. With type 0 there is none, so 5 is
        // left out and an empty activity is written.
        QTest::newRow("specific without general")
            << 0 << 5 << QString() << QStringLiteral("<activity xmlns=\"%1\"/>").arg(activityNs);
        QTest::newRow("text only")
            << 0 << 0 << QStringLiteral("Away")
            << QStringLiteral("<activity xmlns=\"%1\"><text>Away</text></activity>").arg(activityNs);
    }

    void writesActivities()
    {
        QFETCH(int, type);
        QFETCH(int, specificType);
        QFETCH(QString, text);
        QFETCH(QString, xml);
        QCOMPARE(ValueXml::write(Activity(type, specificType, text)), xml);
    }

    void emptyValueIsNullWhateverTheSpecificType()
    {
        QVERIFY(Activity().isNull());
        // The specific type has no say in isNull(): with type 0 and no text the value is null even
        // though 5 is set.
        QVERIFY(Activity(0, 5, QString()).isNull());
        QVERIFY(!Activity(1, 0, QString()).isNull());
    }

    void everyRowTravelsBack()
    {
        for (const ActivityCatalog::Entry &entry : ActivityCatalog::instance()->entries()) {
            // "other" has no general type of its own; it travels inside one.
            const int type = entry.type() == 0 ? 8 : entry.type();
            // The entry's own name is part of the text, so each row sends a different text and a
            // mixed-up one would be noticed.
            const Activity sent(type, entry.specificType(), QStringLiteral("now ") + entry.value());
            QDomDocument doc;
            const Activity received(sent.toXml(doc));
            QCOMPARE(received.type(), type);
            QCOMPARE(received.specificType(), entry.specificType());
            QCOMPARE(received.text(), sent.text());
            // For a specific row the names must match through the specific type. A general row has
            // none, so its names are compared through the type instead.
            if (entry.specificType() != 0) {
                QCOMPARE(received.specificTypeValue(), entry.value());
                QCOMPARE(received.specificTypeText(), entry.text());
            } else {
                QCOMPARE(received.typeValue(), entry.value());
                QCOMPARE(received.typeText(), entry.text());
            }
        }
    }

    void catalogueLookups_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("specificType");
        QTest::newRow("general") << QStringLiteral("doing_chores") << QStringLiteral("Doing Chores") << 1 << 0;
        QTest::newRow("several words") << QStringLiteral("doing_the_dishes") << QStringLiteral("Doing The Dishes") << 1
                                       << 5;
        // Cycling also occurs within traveling, but a lookup by name has no enclosing element to
        // go by and gives 4.
        QTest::newRow("cycling is found under exercising")
            << QStringLiteral("cycling") << QStringLiteral("Cycling") << 4 << 17;
        QTest::newRow("TV") << QStringLiteral("watching_tv") << QStringLiteral("Watching TV") << 8 << 50;
        QTest::newRow("no specific rows")
            << QStringLiteral("having_appointment") << QStringLiteral("Having Appointment") << 6 << 0;
        QTest::newRow("traveling") << QStringLiteral("traveling") << QStringLiteral("Traveling") << 10 << 0;
        QTest::newRow("walking") << QStringLiteral("walking") << QStringLiteral("Walking") << 10 << 62;
        QTest::newRow("writing") << QStringLiteral("writing") << QStringLiteral("Writing") << 11 << 66;
        QTest::newRow("other") << QStringLiteral("other") << QStringLiteral("Other") << 0 << 67;
        // Neither spelling exists: names are lower case and display texts capitalized. Both
        // lookups must return an empty entry, with zero numbers and empty strings.
        QTest::newRow("wrong case misses") << QStringLiteral("Eating") << QStringLiteral("eating") << 0 << 0;
    }

    void catalogueLookups()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(int, specificType);
        const ActivityCatalog *catalog = ActivityCatalog::instance();
        for (const ActivityCatalog::Entry &entry :
            { catalog->findEntryByValue(value), catalog->findEntryByText(text) }) {
            QCOMPARE(entry.type(), type);
            QCOMPARE(entry.specificType(), specificType);
            // A row whose numbers are both 0 stands for a miss, for which the names must be empty
            // and not an echo of the search.
            QCOMPARE(entry.value(), type || specificType ? value : QString());
            QCOMPARE(entry.text(), type || specificType ? text : QString());
        }
        // Looks the entry up the other way, by its most precise number. A miss has no number to
        // look for and is left out.
        if (specificType != 0)
            QCOMPARE(catalog->findEntryBySpecificType(specificType).value(), value);
        else if (type != 0)
            QCOMPARE(catalog->findEntryByType(type).value(), value);
    }

    void displayTextsOfValues()
    {
        // The general text follows the type given, 10, and not the catalogue's entry for cycling,
        // which belongs to 4.
        const Activity cycling(10, 17, QString());
        QCOMPARE(cycling.typeText(), QStringLiteral("Traveling"));
        QCOMPARE(cycling.specificTypeText(), QStringLiteral("Cycling"));
        QCOMPARE(cycling.specificTypeValue(), QStringLiteral("cycling"));
        // Type 0 is shown as "other", although the catalogue keeps that row with the specific type
        // 67.
        const Activity other(0, 0, QStringLiteral("Busy"));
        QCOMPARE(other.typeText(), QStringLiteral("Other"));
        QCOMPARE(other.typeValue(), QStringLiteral("other"));
    }

    void catalogueOrder()
    {
        const QList<ActivityCatalog::Entry> entries = ActivityCatalog::instance()->entries();
        // Made up of 11 general rows, 67 specific rows below them and the single "other" at the
        // end.
        QCOMPARE(entries.size(), 79);
        QCOMPARE(entries.last().type(), 0);
        QCOMPARE(entries.last().specificType(), 67);
        QCOMPARE(entries.last().value(), QStringLiteral("other"));
        // Each general row comes before its own specific rows, the general types ascending.
        int general = 0;
        // The last row is left out because its type 0 would break the ascending order. Starting
        // from 0, the first row must be general type 1; a specific row must repeat the type of the
        // general row before it.
        for (const ActivityCatalog::Entry &entry : entries.mid(0, entries.size() - 1)) {
            if (entry.specificType() == 0) {
                QCOMPARE(entry.type(), general + 1);
                general = entry.type();
            } else {
                QCOMPARE(entry.type(), general);
            }
        }
        // Reaching 11 in steps of one proves that no general type is missing or listed twice.
        QCOMPARE(general, 11);
    }

    void travelsInAVariant()
    {
        const QVariant variant = QVariant::fromValue(Activity(3, 15, QStringLiteral("Soup")));
        // The lookup by name works only if the type is registered under exactly this name.
        QCOMPARE(QMetaType::fromName("Activity"), QMetaType::fromType<Activity>());
        QCOMPARE(variant.value<Activity>().specificType(), 15);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc file has to be included here,
// after the class.
KIVORA_TEST(ActivityTest)
#include "tst_activity.moc"
