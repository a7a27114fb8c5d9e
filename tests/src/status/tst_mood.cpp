/*
 * Checks Mood and the MoodCatalog table it draws on. Moods are read from XML, written to XML and
 * sent through both steps for each catalogue entry; the catalogue is searched by number, by wire
 * name and by display text, with hits and misses. The type numbers in the tables are the
 * catalogue's own, and 0 stands for no mood. Numbers, wire names and display order are pinned
 * separately, because the numbering does not follow the display order.
 */
#include "testregistry.h"

#include "mood.h"
#include "moodcatalog.h"
#include "valuexml.h"

#include <QtTest/QTest>

namespace {
const QString moodNs = QStringLiteral("http://jabber.org/protocol/mood");

// The tag name fills both the opening and the closing element, so rows can try a wrong name with
// one argument.
QString moodXml(const QString &children, const QString &tag = QStringLiteral("mood"))
{
    return QStringLiteral("<%1 xmlns='%2'>%3</%1>").arg(tag, moodNs, children);
}
} // namespace

class MoodTest : public QObject {
    Q_OBJECT

private slots:
    void readsPublishedMoods_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("null");
        QTest::newRow("mood and text") << moodXml(QStringLiteral("<happy/><text>Sunny at last</text>")) << 35
                                       << QStringLiteral("Sunny at last") << false;
        QTest::newRow("undefined") << moodXml(QStringLiteral("<undefined/>")) << 78 << QString() << false;
        QTest::newRow("unknown mood") << moodXml(QStringLiteral("<glum/>")) << 0 << QString() << true;
        // The element name must match exactly; otherwise nothing is taken over, not even the text.
        QTest::newRow("capital tag") << moodXml(QStringLiteral("<happy/><text>x</text>"), QStringLiteral("Mood")) << 0
                                     << QString() << true;
        QTest::newRow("other tag") << moodXml(QStringLiteral("<happy/>"), QStringLiteral("activity")) << 0 << QString()
                                   << true;
        // Happy is 35 and sad is 64. Each mood child replaces the one before it.
        QTest::newRow("last mood decides") << moodXml(QStringLiteral("<happy/><sad/>")) << 64 << QString() << false;
        // An unknown name replaces too: the earlier 35 is lost and the result is 0, so the mood is
        // null.
        QTest::newRow("unknown after known") << moodXml(QStringLiteral("<happy/><glum/>")) << 0 << QString() << true;
        QTest::newRow("text only") << moodXml(QStringLiteral("<text>Just a note</text>")) << 0
                                   << QStringLiteral("Just a note") << false;
        QTest::newRow("value names are case-sensitive")
            << moodXml(QStringLiteral("<Happy/>")) << 0 << QString() << true;
        // The namespace is not looked at, so a known child in a foreign one still counts.
        QTest::newRow("any namespace") << QStringLiteral("<mood xmlns='urn:example:other'><in_love/></mood>") << 44
                                       << QString() << false;
        // A remote text is plain text: markup in it is neither interpreted nor dropped.
        QTest::newRow("markup in text") << moodXml(
            QStringLiteral("<bored/><text>&lt;b&gt;dull&lt;/b&gt; &amp; grey</text>"))
                                        << 9 << QStringLiteral("<b>dull</b> & grey") << false;
    }

    void readsPublishedMoods()
    {
        QFETCH(QString, xml);
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, null);
        const Mood mood(ValueXml::parse(xml));
        QCOMPARE(mood.type(), type);
        QCOMPARE(mood.text(), text);
        QCOMPARE(mood.isNull(), null);
    }

    void writesMoods_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("xml");
        // In character data the writer escapes the less-than sign and the ampersand, but leaves
        // the greater-than sign as it is.
        QTest::newRow("mood and text")
            << 35 << QStringLiteral("Sunny <again> & warm")
            << QStringLiteral("<mood xmlns=\"%1\"><happy/><text>Sunny &lt;again> &amp; warm</text></mood>").arg(moodNs);
        QTest::newRow("two words") << 43 << QString()
                                   << QStringLiteral("<mood xmlns=\"%1\"><in_awe/></mood>").arg(moodNs);
        QTest::newRow("text without mood")
            << 0 << QStringLiteral("Note") << QStringLiteral("<mood xmlns=\"%1\"><text>Note</text></mood>").arg(moodNs);
        QTest::newRow("empty") << 0 << QString() << QStringLiteral("<mood xmlns=\"%1\"/>").arg(moodNs);
        // 81 is one past the last number. It has no wire name, so the element stays empty, just as
        // with type 0.
        QTest::newRow("type outside the table")
            << 81 << QString() << QStringLiteral("<mood xmlns=\"%1\"/>").arg(moodNs);
    }

    void writesMoods()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, xml);
        QCOMPARE(ValueXml::write(Mood(type, text)), xml);
    }

    void everyMoodTravelsBack()
    {
        for (const MoodCatalog::Entry &entry : MoodCatalog::instance()->entries()) {
            const Mood sent(entry.type(), QStringLiteral("why: ") + entry.value());
            // The element goes straight from toXml to the constructor, with no text form in
            // between; the serialised form is covered by the tables above.
            QDomDocument doc;
            const Mood received(sent.toXml(doc));
            QCOMPARE(received.type(), entry.type());
            QCOMPARE(received.text(), sent.text());
            QCOMPARE(received.typeValue(), entry.value());
            QCOMPARE(received.displayText(), entry.text());
        }
    }

    void catalogueRows_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("first") << 1 << QStringLiteral("afraid") << QStringLiteral("Afraid");
        // Numbers are identifiers and not places in the display order, where amorous has to come
        // before angry, as checked further down.
        QTest::newRow("angry before amorous") << 3 << QStringLiteral("angry") << QStringLiteral("Angry");
        QTest::newRow("happy") << 35 << QStringLiteral("happy") << QStringLiteral("Happy");
        QTest::newRow("in awe") << 43 << QStringLiteral("in_awe") << QStringLiteral("In Awe");
        QTest::newRow("in love") << 44 << QStringLiteral("in_love") << QStringLiteral("In Love");
        QTest::newRow("sad") << 64 << QStringLiteral("sad") << QStringLiteral("Sad");
        // The one row here whose display text is a different word from its wire name. Number 78 is
        // also listed last, although worried has 80.
        QTest::newRow("undefined reads Else") << 78 << QStringLiteral("undefined") << QStringLiteral("Else");
        QTest::newRow("last") << 80 << QStringLiteral("worried") << QStringLiteral("Worried");
    }

    void catalogueRows()
    {
        QFETCH(int, type);
        QFETCH(QString, value);
        QFETCH(QString, text);
        const MoodCatalog *catalog = MoodCatalog::instance();
        // Each of the three searches has to find the same row. The braced list keeps its copies
        // alive for the whole loop, so the reference stays valid.
        for (const MoodCatalog::Entry &entry :
            { catalog->findEntryByType(type), catalog->findEntryByValue(value), catalog->findEntryByText(text) }) {
            QCOMPARE(entry.type(), type);
            QCOMPARE(entry.value(), value);
            QCOMPARE(entry.text(), text);
        }
        const Mood mood(type, QString());
        QCOMPARE(mood.typeValue(), value);
        QCOMPARE(mood.displayText(), text);
    }

    void catalogueMissesGiveTheEmptyEntry_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QString() << QString();
        // Value and text are swapped in case: happy is a wire name and Happy a display text, and
        // neither search ignores case.
        QTest::newRow("wrong case") << 81 << QStringLiteral("Happy") << QStringLiteral("happy");
        // The wire name needs its underscore, in_awe, and the display text both capitals, In Awe.
        QTest::newRow("negative") << -1 << QStringLiteral("in awe") << QStringLiteral("In awe");
    }

    void catalogueMissesGiveTheEmptyEntry()
    {
        QFETCH(int, type);
        QFETCH(QString, value);
        QFETCH(QString, text);
        const MoodCatalog *catalog = MoodCatalog::instance();
        for (const MoodCatalog::Entry &entry :
            { catalog->findEntryByType(type), catalog->findEntryByValue(value), catalog->findEntryByText(text) }) {
            QCOMPARE(entry.type(), 0);
            QVERIFY(entry.value().isEmpty());
            QVERIFY(entry.text().isEmpty());
        }
        const Mood mood(type, QString());
        QVERIFY(mood.typeValue().isEmpty());
        QVERIFY(mood.displayText().isEmpty());
    }

    void catalogueIsInDisplayOrderWithElseLast()
    {
        const QList<MoodCatalog::Entry> entries = MoodCatalog::instance()->entries();
        QCOMPARE(entries.size(), 80);
        QCOMPARE(entries.last().value(), QStringLiteral("undefined"));
        QSet<int> types;
        for (int i = 0; i < entries.size(); ++i) {
            types.insert(entries.at(i).type());
            // The first entry has no predecessor, and the last one is Else, which would sort among
            // the E names. With 80 entries this compares the pairs from 0 and 1 up to 77 and 78.
            if (i > 0 && i + 1 < entries.size())
                QVERIFY2(QString::localeAwareCompare(entries.at(i - 1).text(), entries.at(i).text()) < 0,
                    qPrintable(entries.at(i).text()));
        }
        // 80 different numbers with 1 as the smallest and 80 as the largest leave no gap, so each
        // number from 1 to 80 occurs once.
        QCOMPARE(types.size(), 80);
        QCOMPARE(*std::min_element(types.cbegin(), types.cend()), 1);
        QCOMPARE(*std::max_element(types.cbegin(), types.cend()), 80);
        // Index of a wire name in the list, or the list's size when it is absent.
        auto position = [&](const QString &value) {
            return std::find_if(entries.cbegin(), entries.cend(), [&](const auto &e) { return e.value() == value; })
                - entries.cbegin();
        };
        QVERIFY(position(QStringLiteral("amorous")) < position(QStringLiteral("angry")));
    }

    void travelsInAVariant()
    {
        const QVariant variant = QVariant::fromValue(Mood(64, QStringLiteral("rain")));
        QCOMPARE(QMetaType::fromName("Mood"), QMetaType::fromType<Mood>());
        QCOMPARE(variant.value<Mood>().type(), 64);
        QCOMPARE(variant.value<Mood>().text(), QStringLiteral("rain"));
    }
};

KIVORA_TEST(MoodTest)
#include "tst_mood.moc"
