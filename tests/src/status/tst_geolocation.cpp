/*
 * Feeds geoloc XML to GeoLocation and compares three results: whether the value counts as null,
 * the text it renders and the XML it writes. The first test then parses that written XML and
 * demands the same text and XML again, so an expected output in its table has to be stable under a
 * second pass. The other two tests start from setters, one for the digits that coordinates keep on
 * the wire, one for the difference between a field set to an empty or zero value and a field never
 * set.
 */
#include "testregistry.h"

#include "geolocation.h"
#include "valuexml.h"

#include <QtTest/QTest>

namespace {
const QString geolocNs = QStringLiteral("http://jabber.org/protocol/geoloc");

QString geolocXml(const QString &children)
{
    return QStringLiteral("<geoloc xmlns='%1'>%2</geoloc>").arg(geolocNs, children);
}

// Outgoing side. The tests compare text, not trees, so quotes and the short form have to match the
// writer exactly: no children means a self-closing element, not an open and close pair.
QString written(const QString &children)
{
    return children.isEmpty() ? QStringLiteral("<geoloc xmlns=\"%1\"/>").arg(geolocNs)
                              : QStringLiteral("<geoloc xmlns=\"%1\">%2</geoloc>").arg(geolocNs, children);
}
} // namespace

class GeoLocationTest : public QObject {
    Q_OBJECT

private slots:
    // Each row: what arrives, then what the contact's tooltip shows and what a republish sends.
    void readsRendersAndWritesBack_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("null");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("out");
        // Coordinates that did not arrive show as 0 in the text but are not written, so a
        // republish does not invent a longitude of 0.
        QTest::newRow("latitude only") << geolocXml(QStringLiteral("<lat>48.8566</lat>")) << false
                                       << QStringLiteral("Latitude/Longitude/Altitude: 48.8566/0/0")
                                       << written(QStringLiteral("<lat>48.8566</lat>"));
        QTest::newRow("altitude only") << geolocXml(QStringLiteral("<alt>1609</alt>")) << false
                                       << QStringLiteral("Latitude/Longitude/Altitude: 0/0/1609")
                                       << written(QStringLiteral("<alt>1609</alt>"));
        // The text rounds to six significant digits, so 1234567 becomes 1.23457e+06, while the XML
        // keeps each digit. Children arrive as lon, lat, alt and leave as alt, lat, lon: the
        // writer has its own fixed order.
        QTest::newRow("full precision out, six digits shown")
            << geolocXml(QStringLiteral("<lon>-122.41941</lon><lat>37.77493</lat><alt>1234567</alt>")) << false
            << QStringLiteral("Latitude/Longitude/Altitude: 37.7749/-122.419/1.23457e+06")
            << written(QStringLiteral("<alt>1234567</alt><lat>37.77493</lat><lon>-122.41941</lon>"));
        QTest::newRow("small number") << geolocXml(QStringLiteral("<error>0.00001</error>")) << false
                                      << QStringLiteral("\nError: 1e-05")
                                      << written(QStringLiteral("<error>1e-05</error>"));
        // A number that cannot be read still marks its field as set, with the value 0: the
        // location is not null and the 0 is sent on.
        QTest::newRow("not a number") << geolocXml(QStringLiteral("<lat>abc</lat>")) << false
                                      << QStringLiteral("Latitude/Longitude/Altitude: 0/0/0")
                                      << written(QStringLiteral("<lat>0</lat>"));
        QTest::newRow("infinity is not a number")
            << geolocXml(QStringLiteral("<bearing>inf</bearing>")) << false << QStringLiteral("\nBearing: 0")
            << written(QStringLiteral("<bearing>0</bearing>"));
        QTest::newRow("empty country") << geolocXml(QStringLiteral("<country/>")) << false << QString()
                                       << written(QString());
        QTest::newRow("wrapped geoloc")
            << QStringLiteral("<item><geoloc xmlns='%1'><lat>1</lat></geoloc></item>").arg(geolocNs) << true
            << QString() << written(QString());
        // The building has no line of its own. It follows the street after a comma, and in the XML
        // it stays a separate child.
        QTest::newRow("building with street")
            << geolocXml(QStringLiteral("<building>Tower 2</building><street>Main Road 5</street>")) << false
            << QStringLiteral("\nStreet: Main Road 5, Tower 2")
            << written(QStringLiteral("<street>Main Road 5</street><building>Tower 2</building>"));
        // With no street, the area line takes the building.
        QTest::newRow("building with area") << geolocXml(QStringLiteral("<area>Docks</area><building>B</building>"))
                                            << false << QStringLiteral("\nArea: Docks, B")
                                            << written(QStringLiteral("<area>Docks</area><building>B</building>"));
        // With neither street nor area the building is not shown at all, but a republish still
        // keeps it.
        QTest::newRow("building alone") << geolocXml(QStringLiteral("<building>Tower 2</building>")) << false
                                        << QString() << written(QStringLiteral("<building>Tower 2</building>"));
        QTest::newRow("unknown children")
            << geolocXml(QStringLiteral("<accuracy>10</accuracy><timestamp>2026-01-01T00:00:00Z</timestamp>")) << true
            << QString() << written(QString());
        QTest::newRow("repeated child") << geolocXml(QStringLiteral("<room>1</room><room>2</room>")) << false
                                        << QStringLiteral("\nRoom: 2") << written(QStringLiteral("<room>2</room>"));
        // Pins two different orders at once: the one of the text lines and the one of the written
        // children. The free text comes last in both and has no label in the rendered form.
        QTest::newRow("every field")
            << geolocXml(QStringLiteral("<text>Near the fountain</text><postalcode>75001</postalcode><room>12</room>"
                                        "<floor>3</floor><building>Annex</building><street>Rue Example</street>"
                                        "<area>Centre</area><locality>Paris</locality><region>IDF</region>"
                                        "<country>France</country><description>Office</description><datum>WGS84</datum>"
                                        "<lon>2.3522</lon><lat>48.8566</lat><error>5</error><bearing>90.5</bearing>"
                                        "<alt>35</alt>"))
            << false
            << QStringLiteral(
                   "Latitude/Longitude/Altitude: 48.8566/2.3522/35\nBearing: 90.5\nError: 5\nDatum: WGS84"
                   "\nCountry: France\nPostalcode: 75001\nRegion: IDF\nLocality: Paris\nArea: Centre"
                   "\nStreet: Rue Example, Annex\nFloor: 3\nRoom: 12\nDescription: Office\nNear the fountain")
            << written(QStringLiteral("<alt>35</alt><bearing>90.5</bearing><error>5</error><lat>48.8566</lat>"
                                      "<lon>2.3522</lon><datum>WGS84</datum><description>Office</description>"
                                      "<country>France</country><region>IDF</region><locality>Paris</locality>"
                                      "<area>Centre</area><street>Rue Example</street><building>Annex</building>"
                                      "<floor>3</floor><room>12</room><postalcode>75001</postalcode>"
                                      "<text>Near the fountain</text>"));
        // Remote texts stay plain text, neither interpreted nor escaped by the value.
        QTest::newRow("markup in texts") << geolocXml(
            QStringLiteral("<locality>&lt;b&gt;Big&lt;/b&gt; &amp; Small</locality>"))
                                         << false << QStringLiteral("\nLocality: <b>Big</b> & Small")
                                         << written(
                                                QStringLiteral("<locality>&lt;b>Big&lt;/b> &amp; Small</locality>"));
    }

    void readsRendersAndWritesBack()
    {
        QFETCH(QString, xml);
        QFETCH(bool, null);
        QFETCH(QString, text);
        QFETCH(QString, out);
        const GeoLocation location(ValueXml::parse(xml));
        QCOMPARE(location.isNull(), null);
        QCOMPARE(location.toString(), text);
        QCOMPARE(ValueXml::write(location), out);
        // What went out reads back as the same value.
        const GeoLocation again(ValueXml::parse(out));
        // isNull is not compared again, because it can change: the empty country row is set at
        // first, writes no child and so reads back as null.
        QCOMPARE(again.toString(), text);
        QCOMPARE(ValueXml::write(again), out);
    }

    void coordinatesKeepTheirPrecision_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("wire");
        QTest::newRow("longitude") << -122.41941 << QStringLiteral("-122.41941");
        QTest::newRow("eight decimals") << 48.85661234 << QStringLiteral("48.85661234");
        QTest::newRow("whole") << 7.0 << QStringLiteral("7");
        // The leading digit sits at the fourth decimal, where the number is still written in plain
        // decimals; the 0.00001 in the table above already turns into 1e-05.
        QTest::newRow("negative zero side") << -0.000123456789 << QStringLiteral("-0.000123456789");
    }

    void coordinatesKeepTheirPrecision()
    {
        QFETCH(double, value);
        QFETCH(QString, wire);
        GeoLocation location;
        location.setLat(value);
        location.setLon(value);
        // Both placeholders have the same number, so one arg() call fills the two elements. This
        // text comparison is what pins the digits, as QCOMPARE on doubles allows a small relative
        // difference.
        QCOMPARE(ValueXml::write(location), written(QStringLiteral("<lat>%1</lat><lon>%1</lon>").arg(wire)));
        const GeoLocation received(ValueXml::parse(ValueXml::write(location)));
        // The fallback 1.0 equals no value in the table, so a coordinate that got lost fails here.
        QCOMPARE(received.lat().value_or(1.0), value);
        QCOMPARE(received.lon().value_or(1.0), value);
    }

    void setValuesAreNotNull()
    {
        QVERIFY(GeoLocation().isNull());
        QCOMPARE(GeoLocation().toString(), QString());
        GeoLocation emptyText;
        emptyText.setCountry(QString());
        QVERIFY(!emptyText.isNull());
        QCOMPARE(ValueXml::write(emptyText), written(QString()));
        GeoLocation zero;
        zero.setBearing(0);
        QVERIFY(!zero.isNull());
        QCOMPARE(zero.bearing(), GeoLocation::Number(0.0));
        QVERIFY(!zero.lat().has_value());

        // Declared first and assigned afterwards, so that the assignment operator runs and not the
        // copy constructor.
        GeoLocation copy;
        copy = zero;
        QCOMPARE(copy.toString(), QStringLiteral("\nBearing: 0"));
    }
};

KIVORA_TEST(GeoLocationTest)
#include "tst_geolocation.moc"
