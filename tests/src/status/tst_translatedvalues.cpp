/*
 * Checks the mood, activity and location texts with a German translation installed. initTestCase
 * loads the translator, which Qt Test runs before the other slots, so the catalogues are first
 * asked for after that. The remaining slots compare translated texts with the untranslated values
 * that stand beside them.
 */
#include "testregistry.h"

#include "activity.h"
#include "activitycatalog.h"
#include "geolocation.h"
#include "mood.h"
#include "moodcatalog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTranslator>
#include <QtTest/QTest>

// Runs in its own process: the catalogues take their texts from the translator present
// when they are first built.
class TranslatedValuesTest : public QObject {
    Q_OBJECT

    QTranslator translator;

private slots:
    void initTestCase()
    {
        QVERIFY(translator.load(QStringLiteral(KIVORA_STATUS_TRANSLATION)));
        QVERIFY(QCoreApplication::installTranslator(&translator));
    }

    void moodsSortByTranslatedTextWithElseLast()
    {
        const QList<MoodCatalog::Entry> entries = MoodCatalog::instance()->entries();
        QCOMPARE(entries.last().value(), QStringLiteral("undefined"));
        QCOMPARE(entries.last().text(), QStringLiteral("Anderes"));
        // A value that is not in the list gets entries.size(), a position behind all real ones.
        auto position = [&](const QString &value) {
            return std::find_if(entries.cbegin(), entries.cend(), [&](const auto &e) { return e.value() == value; })
                - entries.cbegin();
        };
        // The order worried, happy, afraid is the reverse of the alphabetical order of the values,
        // so a list sorted by value would fail here.
        QVERIFY(position(QStringLiteral("worried")) < position(QStringLiteral("happy")));
        QVERIFY(position(QStringLiteral("happy")) < position(QStringLiteral("afraid")));
        QCOMPARE(MoodCatalog::instance()->findEntryByText(QStringLiteral("Froh")).type(), 35);
        QCOMPARE(Mood(35, QString()).displayText(), QStringLiteral("Froh"));
        QCOMPARE(Mood(35, QString()).typeValue(), QStringLiteral("happy"));
    }

    void activitiesKeepTheirOrderWithTranslatedTexts()
    {
        const Activity cycling(10, 17, QString());
        QCOMPARE(cycling.specificTypeText(), QStringLiteral("Radfahren"));
        QCOMPARE(cycling.specificTypeValue(), QStringLiteral("cycling"));
        // Unlike the moods, the activities are checked by value at both ends of the list.
        QCOMPARE(ActivityCatalog::instance()->entries().first().value(), QStringLiteral("doing_chores"));
        QCOMPARE(ActivityCatalog::instance()->entries().last().value(), QStringLiteral("other"));
    }

    void locationLabelsAreTranslated()
    {
        GeoLocation location;
        location.setStreet(QStringLiteral("Hauptweg 1"));
        // The label brings its own leading line break, even when the street is the only field set.
        QCOMPARE(location.toString(), QStringLiteral("\nStrasse: Hauptweg 1"));
    }
};

KIVORA_TEST(TranslatedValuesTest)
#include "tst_translatedvalues.moc"
