/*
 * Tests the bookmark values and the merging of edited lists on XML strings and in-memory lists,
 * with no server or account involved. Most tests are table-driven: a _data() function fills rows,
 * and the function of the same name runs once for each row. Element tests pass through
 * roundTrip(), which hands back both the value read and the canonical text of what it writes.
 * Merge tests use a short room notation that conferences() turns into bookmarks and described()
 * turns back into text.
 */
#include "testregistry.h"

#include "bookmarkxml.h"
#include "conferencebookmark.h"
#include "conferencemerge.h"
#include "urlbookmark.h"

#include <QtTest/QTest>

namespace {

// Reads the element into a value and writes it back, as the storage does.
template<class Bookmark> QString roundTrip(const QString &xml, Bookmark *read)
{
    *read = Bookmark(BookmarkXml::parse(xml));
    QDomDocument document;
    return BookmarkXml::canonical(read->toXml(document));
}

// Puts expected XML through the same parse and canonical form as the written XML, so the two texts
// can be compared directly.
QString canonicalOf(const QString &xml)
{
    return BookmarkXml::canonical(BookmarkXml::parse(xml));
}

// Rooms of example.org written "node" or "node=name".
QList<ConferenceBookmark> conferences(const QString &rooms)
{
    QList<ConferenceBookmark> list;
    // Skipping empty parts makes an empty text give an empty list instead of one room without a
    // node. Since a space separates rooms, a name in this notation can't contain one.
    for (const QString &entry : rooms.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString node = entry.section(QLatin1Char('='), 0, 0);
        // For "a=Mine" the node is "a" and the name "Mine". For "b" there is no second section, so
        // the name is empty. All rooms get the mode Never and no nick or password.
        list.append(ConferenceBookmark(entry.section(QLatin1Char('='), 1),
            XMPP::Jid(node, QStringLiteral("example.org")), ConferenceBookmark::Never));
    }
    return list;
}

// The reverse of conferences(): a nameless room gives its node alone. Order, nodes and names are
// compared this way, but a difference in mode, nick, password or domain would not show.
QString described(const QList<ConferenceBookmark> &list)
{
    QStringList rooms;
    for (const ConferenceBookmark &bookmark : list)
        rooms.append(bookmark.name().isEmpty() ? bookmark.jid().node()
                                               : bookmark.jid().node() + QLatin1Char('=') + bookmark.name());
    return rooms.join(QLatin1Char(' '));
}

} // namespace

// The conference and web-link bookmarks as the server's storage holds them: read from
// their elements, written back with what other clients added kept.
class BookmarkValuesTest : public QObject {
    Q_OBJECT

private slots:
    void conferencesReadAndWriteTheirElement_data()
    {
        // The columns must have the names and types that QFETCH asks for. The mode travels as an
        // int, and QtTest stores the plain string literals of the rows as QString.
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("jid");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("written");

        const QString room = QStringLiteral("team@conference.example.org");
        QTest::newRow("named room with a nick")
            << "<conference jid='team@conference.example.org' name='Kivora Team'><nick>Alice</nick></conference>"
            << "Kivora Team" << room << int(ConferenceBookmark::Never) << "Alice" << QString()
            << "<conference jid='team@conference.example.org' name='Kivora Team'><nick>Alice</nick></conference>";
        // A conference without a name is written with an empty name attribute, unlike a link,
        // which leaves an empty name out.
        QTest::newRow("room without a name")
            << "<conference jid='team@conference.example.org'/>" << QString() << room << int(ConferenceBookmark::Never)
            << QString() << QString() << "<conference jid='team@conference.example.org' name=''/>";
        // Both "1" and "true" are read as Always, but "true" is the one spelling written.
        QTest::newRow("autojoin 1 is written as true")
            << "<conference jid='team@conference.example.org' name='T' autojoin='1'/>"
            << "T" << room << int(ConferenceBookmark::Always) << QString() << QString()
            << "<conference jid='team@conference.example.org' name='T' autojoin='true'/>";
        // The value is matched with regard to case, so "True" gives Never, and the attribute is
        // then dropped on writing because Never has none.
        QTest::newRow("autojoin True is no autojoin")
            << "<conference jid='team@conference.example.org' name='T' autojoin='True'/>"
            << "T" << room << int(ConferenceBookmark::Never) << QString() << QString()
            << "<conference jid='team@conference.example.org' name='T'/>";
        QTest::newRow("password") << "<conference jid='team@conference.example.org' name='T' autojoin='true'>"
                                     "<password>s3cret</password></conference>"
                                  << "T" << room << int(ConferenceBookmark::Always) << QString() << "s3cret"
                                  << "<conference jid='team@conference.example.org' name='T' autojoin='true'>"
                                     "<password>s3cret</password></conference>";
        // Of several nick children the last one is kept, and a single nick element is written
        // back.
        QTest::newRow("the later nick wins")
            << "<conference jid='team@conference.example.org' name='T'><nick>First</nick><nick>Second</nick>"
               "</conference>"
            << "T" << room << int(ConferenceBookmark::Never) << "Second" << QString()
            << "<conference jid='team@conference.example.org' name='T'><nick>Second</nick></conference>";
        // Neither the double space in the name nor the spaces around the nick may be trimmed or
        // collapsed.
        QTest::newRow("texts stay as written")
            << "<conference jid='team@conference.example.org' name='Kivora  &amp; Friends'><nick> Alice </nick>"
               "</conference>"
            << "Kivora  & Friends" << room << int(ConferenceBookmark::Never) << " Alice " << QString()
            << "<conference jid='team@conference.example.org' name='Kivora  &amp; Friends'><nick> Alice </nick>"
               "</conference>";
        // Unknown parts survive at each level: a plain attribute, one with a namespace prefix, and
        // a nested child with its own namespace. Losing them would wipe another client's data
        // whenever this one saves.
        QTest::newRow("other clients' attributes and children")
            << "<conference xmlns:k='urn:example:kivora' jid='team@conference.example.org' name='T' minimize='1'"
               " k:seen='2024'><nick>Alice</nick><extensions><state xmlns='urn:example:kivora:state' open='yes'/>"
               "</extensions></conference>"
            << "T" << room << int(ConferenceBookmark::Never) << "Alice" << QString()
            << "<conference xmlns:k='urn:example:kivora' jid='team@conference.example.org' name='T' minimize='1'"
               " k:seen='2024'><nick>Alice</nick><extensions><state xmlns='urn:example:kivora:state' open='yes'/>"
               "</extensions></conference>";
    }

    void conferencesReadAndWriteTheirElement()
    {
        QFETCH(QString, xml);
        QFETCH(QString, name);
        QFETCH(QString, jid);
        QFETCH(int, mode);
        QFETCH(QString, nick);
        QFETCH(QString, password);
        QFETCH(QString, written);
        ConferenceBookmark read;
        // roundTrip() fills read, so this comparison has to come before the field checks below it.
        QCOMPARE(roundTrip(xml, &read), canonicalOf(written));
        QCOMPARE(read.name(), name);
        QCOMPARE(read.jid().full(), jid);
        QCOMPARE(int(read.autoJoin()), mode);
        QCOMPARE(read.nick(), nick);
        QCOMPARE(read.password(), password);
        QVERIFY(!read.isNull());
    }

    // A password and an autojoin flag do not make a bookmark: without a room and a name it still
    // counts as null.
    void conferencesWithoutRoomOrNameAreNull_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::newRow("empty") << "<conference/>";
        QTest::newRow("only a password") << "<conference autojoin='true'><password>x</password></conference>";
    }

    void conferencesWithoutRoomOrNameAreNull()
    {
        QFETCH(QString, xml);
        QVERIFY(ConferenceBookmark(BookmarkXml::parse(xml)).isNull());
        // A name alone is enough to be non-null, even with an empty address. The opposite case, a
        // room without a name, is covered by the rows of the round-trip test.
        QVERIFY(!ConferenceBookmark(QStringLiteral("Name only"), XMPP::Jid(), ConferenceBookmark::Never).isNull());
    }

    // The server copy says only "auto-join" or not: the local modes read back as the
    // server's half until the manager applies this computer's settings.
    void localModesWriteTheServersHalf_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("autojoin");
        QTest::addColumn<int>("readBack");
        QTest::addColumn<bool>("joinsHere");
        // Two questions are answered separately: what the server is told and whether this computer
        // joins. They agree for Never and Always and differ for the two local modes.
        QTest::newRow("never") << int(ConferenceBookmark::Never) << QString() << int(ConferenceBookmark::Never)
                               << false;
        QTest::newRow("always") << int(ConferenceBookmark::Always) << "true" << int(ConferenceBookmark::Always) << true;
        // The server gets no autojoin attribute, so the element reads back as Never, although
        // autoJoinsHere() is true.
        QTest::newRow("this computer only")
            << int(ConferenceBookmark::ThisComputerOnly) << QString() << int(ConferenceBookmark::Never) << true;
        // The mirror case: "true" is written and reads back as Always, although autoJoinsHere() is
        // false.
        QTest::newRow("except this computer")
            << int(ConferenceBookmark::ExceptThisComputer) << "true" << int(ConferenceBookmark::Always) << false;
    }

    void localModesWriteTheServersHalf()
    {
        QFETCH(int, mode);
        QFETCH(QString, autojoin);
        QFETCH(int, readBack);
        QFETCH(bool, joinsHere);
        const ConferenceBookmark bookmark(QStringLiteral("Team"),
            XMPP::Jid(QStringLiteral("team@conference.example.org")), ConferenceBookmark::AutoJoinMode(mode),
            QStringLiteral("Alice"));
        QCOMPARE(bookmark.autoJoinsHere(), joinsHere);
        QDomDocument document;
        const QDomElement element = bookmark.toXml(document);
        // attribute() returns an empty text for a missing attribute as well as for an empty one,
        // so presence is checked on its own: the attribute must be absent, not blank.
        QCOMPARE(element.hasAttribute(QStringLiteral("autojoin")), !autojoin.isEmpty());
        QCOMPARE(element.attribute(QStringLiteral("autojoin")), autojoin);
        // Reads the freshly written element back, which shows what is lost: ThisComputerOnly comes
        // back as Never and ExceptThisComputer as Always.
        QCOMPARE(int(ConferenceBookmark(element).autoJoin()), readBack);
    }

    // The extra minimize attribute and extensions child don't make two bookmarks differ, while a
    // password or another mode does. Code that compares bookmarks to find changes will therefore
    // not notice a change in other clients' parts.
    void equalityLeavesOutOtherClientsParts()
    {
        const XMPP::Jid room(QStringLiteral("team@conference.example.org"));
        const ConferenceBookmark plain(QStringLiteral("T"), room, ConferenceBookmark::Always, QStringLiteral("Alice"));
        QCOMPARE(ConferenceBookmark(BookmarkXml::parse(
                     "<conference jid='team@conference.example.org' name='T' autojoin='true' minimize='1'>"
                     "<nick>Alice</nick><extensions/></conference>")),
            plain);
        QVERIFY(plain
            != ConferenceBookmark(QStringLiteral("T"), room, ConferenceBookmark::Always, QStringLiteral("Alice"),
                QStringLiteral("s3cret")));
        // Always and ThisComputerOnly both join here, yet they must compare as different, or a
        // switch between them would look like no edit.
        QVERIFY(plain
            != ConferenceBookmark(
                QStringLiteral("T"), room, ConferenceBookmark::ThisComputerOnly, QStringLiteral("Alice")));
    }

    void modeNamesFollowTheModes()
    {
        const QStringList &names = ConferenceBookmark::autoJoinModeNames();
        // The whole list is compared, so the order of the names is fixed along with their wording.
        QCOMPARE(names,
            QStringList({ QStringLiteral("Never"), QStringLiteral("Always"), QStringLiteral("This computer only"),
                QStringLiteral("Except this computer") }));
        // Equal addresses show that each call returns a reference to one shared list, so a
        // reference kept by a caller stays usable.
        QCOMPARE(&ConferenceBookmark::autoJoinModeNames(), &names);
    }

    void editsMergeIntoTheServersCurrentList_data()
    {
        // A three-way merge: "loaded" is the list as first read, "edited" what the user made of
        // it, and "current" what the server holds at saving time. Comparing edited with loaded
        // tells which changes are the user's own.
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("merged");
        // Room c is missing from both loaded and edited, so the user never saw it and can't have
        // removed it. It has to stay.
        QTest::newRow("a room another client added is kept") << "a b"
                                                             << "a b"
                                                             << "a b c"
                                                             << "a b c";
        // Both sides renamed the room. Since edited differs from loaded, the user's name replaces
        // the server's.
        QTest::newRow("the user's change wins") << "a=A"
                                                << "a=Mine"
                                                << "a=Theirs"
                                                << "a=Mine";
        // The choice is made room by room: a is the same in loaded and edited, so "Theirs" is
        // taken, while b went from no name to "Mine" and keeps that.
        QTest::newRow("an untouched row takes the server's copy") << "a=A b"
                                                                  << "a=A b=Mine"
                                                                  << "a=Theirs b"
                                                                  << "a=Theirs b=Mine";
        // Room b was loaded but is gone from edited, which marks it as removed by the user. That
        // holds even though another client renamed it in the meantime.
        QTest::newRow("a room the user removed stays removed") << "a b"
                                                               << "a"
                                                               << "a b=Theirs"
                                                               << "a";
        // Room b is unchanged by the user and missing from current, so the removal made elsewhere
        // is followed instead of the room being added again.
        QTest::newRow("an untouched room gone from the server goes") << "a b"
                                                                     << "a b"
                                                                     << "a"
                                                                     << "a";
        // The result follows edited, "n b a", with the user's new room n in the place it was
        // given. Room c, known only to the server, goes to the end.
        QTest::newRow("the user's order, added rooms after it") << "a b"
                                                                << "n b a"
                                                                << "a b c"
                                                                << "n b a c";
        // Room c is in edited and current but not in loaded. It must come out once, not twice, and
        // with the user's name.
        QTest::newRow("an imported room the server gained too") << ""
                                                                << "c=Mine"
                                                                << "c=Theirs"
                                                                << "c=Mine";
        // Three empty lists must merge to an empty one.
        QTest::newRow("nothing read, nothing on the server") << ""
                                                             << ""
                                                             << ""
                                                             << "";
    }

    void editsMergeIntoTheServersCurrentList()
    {
        QFETCH(QString, loaded);
        QFETCH(QString, edited);
        QFETCH(QString, current);
        QFETCH(QString, merged);
        QCOMPARE(described(mergeConferences(conferences(loaded), conferences(edited), conferences(current))), merged);
    }

    // Covers what the room notation can't express: the edited copy has no extensions, so they have
    // to be brought over from the server's element.
    void anEditedRoomKeepsWhatOtherClientsStoredWithIt()
    {
        const ConferenceBookmark theirs(BookmarkXml::parse(QStringLiteral(
            "<conference jid='a@example.org' name='A'><extensions xmlns='urn:example:kivora'/></conference>")));
        // conferences() puts its rooms on example.org, so "a" has the same address as the stored
        // element. The new name makes it an edited room, and the merge must join that name with
        // the stored extension.
        const QList<ConferenceBookmark> merged
            = mergeConferences({ theirs }, conferences(QStringLiteral("a=Renamed")), { theirs });
        QCOMPARE(merged.size(), 1);
        QDomDocument document;
        QCOMPARE(BookmarkXml::canonical(merged.first().toXml(document)),
            canonicalOf(QStringLiteral("<conference jid='a@example.org' name='Renamed'>"
                                       "<extensions xmlns='urn:example:kivora'/></conference>")));
    }

    // A link consists of two attributes, name and url, and either may be missing. An empty one is
    // not written, so the rows with one attribute stay with one.
    void linksReadAndWriteTheirElement_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("written");
        QTest::newRow("name and address") << "<url name='Kivora' url='https://kivora.example.org/'/>"
                                          << "Kivora"
                                          << "https://kivora.example.org/"
                                          << "<url name='Kivora' url='https://kivora.example.org/'/>";
        QTest::newRow("address only") << "<url url='http://x'/>" << QString() << "http://x"
                                      << "<url url='http://x'/>";
        QTest::newRow("name only") << "<url name='Notes'/>"
                                   << "Notes" << QString() << "<url name='Notes'/>";
        // An empty name reads the same as a missing one, so the attribute disappears on writing.
        QTest::newRow("empty name is left out") << "<url name='' url='http://x'/>" << QString() << "http://x"
                                                << "<url url='http://x'/>";
        // As with conferences, foreign attributes and children are kept, here including a child
        // element that uses a namespace prefix declared on the link itself.
        QTest::newRow("other clients' parts")
            << "<url xmlns:k='urn:example:kivora' url='http://x' k:seen='2024' rel='home'><k:tag>a</k:tag></url>"
            << QString() << "http://x"
            << "<url xmlns:k='urn:example:kivora' url='http://x' k:seen='2024' rel='home'><k:tag>a</k:tag></url>";
    }

    void linksReadAndWriteTheirElement()
    {
        QFETCH(QString, xml);
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, written);
        URLBookmark read;
        // Comes first because it fills read for the checks that follow.
        QCOMPARE(roundTrip(xml, &read), canonicalOf(written));
        QCOMPARE(read.name(), name);
        QCOMPARE(read.url(), url);
        QVERIFY(!read.isNull());
        // What was written reads back as the same link.
        QDomDocument document;
        // Compares values rather than text, so it also exercises the equality of links.
        QCOMPARE(URLBookmark(read.toXml(document)), read);
    }

    // Null is decided by the name and url attributes: a child such as title does not turn the
    // element into a link.
    void aLinkWithoutAttributesIsNull()
    {
        QVERIFY(URLBookmark(BookmarkXml::parse(QStringLiteral("<url/>"))).isNull());
        QVERIFY(URLBookmark(BookmarkXml::parse(QStringLiteral("<url><title>x</title></url>"))).isNull());
    }
};

KIVORA_TEST(BookmarkValuesTest)

#include "tst_bookmarkvalues.moc"
