/*
 * Checks how a Status value derives its type from show text, availability and an invisible flag,
 * and how setting a type rewrites those parts while message and priority stay. Further slots cover
 * room data, errors, photo hashes, copying and metatype registration. Qt Test fills the table of a
 * slot ending in _data, then calls the slot without that suffix once per row; the remaining slots
 * build their own objects, so no state passes between tests.
 */
#include "testregistry.h"

#include "status.h"

#include <QtTest/QTest>

using namespace XMPP;

class StatusTest : public QObject {
    Q_OBJECT

private slots:
    void defaultStatusIsOnline()
    {
        // Read before construction so the stamp can be bracketed by two clock readings; a check
        // for equality would fail whenever the clock ticked in between.
        const QDateTime before = QDateTime::currentDateTime();
        const Status s;
        QCOMPARE(s.type(), Status::Online);
        QCOMPARE(s.typeString(), QStringLiteral("online"));
        QCOMPARE(s.priority(), 0);
        QVERIFY(s.isAvailable());
        QVERIFY(s.timeStamp() >= before && s.timeStamp() <= QDateTime::currentDateTime());
        QCOMPARE(s.timeStamp().timeSpec(), Qt::LocalTime);
        QVERIFY(!s.photoHash().has_value());
        QCOMPARE(s.caps().hashAlgorithm(), CapsSpec::invalidAlgorithm);
        QCOMPARE(s.mucItem().affiliation(), MUCItem::UnknownAffiliation);
        QVERIFY(!s.hasError());
        QVERIFY(!s.isMUC());
    }

    // The rows fix the precedence: unavailable gives Offline, then the flag gives Invisible, and
    // show text counts last. Text that matches no known show, including "Away" with a capital,
    // ends as Online.
    void derivesType_data()
    {
        QTest::addColumn<QString>("show");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("invisible");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");

        QTest::newRow("away") << "away" << true << false << int(Status::Away) << "away";
        QTest::newRow("chat") << "chat" << true << false << int(Status::FreeForChat) << "chat";
        QTest::newRow("dnd") << "dnd" << true << false << int(Status::DND) << "dnd";
        QTest::newRow("unknown show") << "busy" << true << false << int(Status::Online) << "online";
        QTest::newRow("capital show") << "Away" << true << false << int(Status::Online) << "online";
        QTest::newRow("unavailable wins") << "away" << false << true << int(Status::Offline) << "offline";
        QTest::newRow("invisible over show") << "xa" << true << true << int(Status::Invisible) << "invisible";
    }

    void derivesType()
    {
        QFETCH(QString, show);
        QFETCH(bool, available);
        QFETCH(bool, invisible);
        QFETCH(int, type);
        QFETCH(QString, name);

        Status s(show, QString(), 0, available);
        s.setIsInvisible(invisible);
        QCOMPARE(int(s.type()), type);
        QCOMPARE(s.typeString(), name);
    }

    void typeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("show");

        QTest::newRow("offline") << "offline" << int(Status::Offline) << "";
        QTest::newRow("xa") << "xa" << int(Status::XA) << "xa";
        QTest::newRow("chat") << "chat" << int(Status::FreeForChat) << "chat";
        QTest::newRow("invisible") << "invisible" << int(Status::Invisible) << "";
        // An unknown type name becomes Away, whereas an unknown show text in derivesType_data()
        // becomes Online; the two lookups have different defaults.
        QTest::newRow("capital falls back to away") << "Online" << int(Status::Away) << "away";
        QTest::newRow("empty falls back to away") << "" << int(Status::Away) << "away";
    }

    void typeNames()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QString, show);

        QCOMPARE(int(Status::typeFromString(name)), type);
        // Starting from dnd lets rows with an empty expected show prove that the old text is
        // cleared; the message and priority 5 must come through unchanged.
        Status s(QStringLiteral("dnd"), QStringLiteral("message"), 5);
        s.setType(name);
        QCOMPARE(int(s.type()), type);
        QCOMPARE(s.show(), show);
        QCOMPARE(s.status(), QStringLiteral("message"));
        QCOMPARE(s.priority(), 5);
    }

    void settingTypeReplacesShowAndFlags()
    {
        Status s(Status::Invisible, QStringLiteral("gone"), 3);
        QVERIFY(s.isInvisible());
        QVERIFY(s.isAvailable());
        QVERIFY(s.show().isEmpty());
        s.setType(Status::Online);
        QVERIFY(!s.isInvisible());
        s.setType(Status::Away);
        s.setType(Status::Offline);
        QVERIFY(!s.isAvailable());
        QVERIFY(s.show().isEmpty());
        QCOMPARE(s.status(), QStringLiteral("gone"));
        s.setType(Status::Type(Status::FreeForChat + 1)); // unnamed, but a value the type holds
        // The object was Offline just before, so Online also means the unnamed value made it
        // available again.
        QCOMPARE(s.type(), Status::Online);
    }

    void awayDoesNotLookAtAvailability()
    {
        QVERIFY(Status(QStringLiteral("dnd")).isAway());
        QVERIFY(!Status(QStringLiteral("chat")).isAway());
        // Still away although unavailable, where type() would give Offline: isAway() follows the
        // show text.
        QVERIFY(Status(QStringLiteral("xa"), QString(), 0, false).isAway());
    }

    void roomJoinData()
    {
        Status s;
        QVERIFY(!s.hasMUCHistory());
        // For the numbers, -1 means not given while 0 is a real request; a null date likewise
        // counts as absent. Setting all parts to absent takes the history away again.
        s.setMUCHistory(-1, 0, -1, QDateTime());
        QVERIFY(s.hasMUCHistory());
        QVERIFY(s.isMUC());
        s.setMUCHistory(-1, -1, -1, QDateTime());
        QVERIFY(!s.hasMUCHistory());
        s.setMUCHistory(-1, -1, -1, QDateTime::currentDateTime());
        QVERIFY(s.hasMUCHistory());

        Status password;
        password.setMUCPassword(QStringLiteral("secret"));
        QVERIFY(password.isMUC());

        Status codes;
        codes.addMUCStatus(110);
        codes.addMUCStatus(110);
        // Repeated codes are kept; the list is not a set.
        QCOMPARE(codes.mucStatusCodes(), QList<int>({ 110, 110 }));
        codes.setMUCItem(MUCItem(MUCItem::Moderator, MUCItem::Owner));
        QVERIFY(codes.hasMUCItem());
        QCOMPARE(codes.mucItem().role(), MUCItem::Moderator);
        QVERIFY(!codes.hasMUCDestroy());
    }

    void errorAndPhoto()
    {
        Status s;
        // Code 0 still counts as an error, so presence cannot be judged by a non-zero code.
        s.setError(0, QStringLiteral("x"));
        QVERIFY(s.hasError());
        s.setPhotoHash(QByteArray());
        // An empty hash is a value of its own, distinct from the absent hash of a default object.
        QVERIFY(s.photoHash().has_value());
        QVERIFY(s.photoHash()->isEmpty());
    }

    void copiesDetachOnWrite()
    {
        Status a(QStringLiteral("away"), QStringLiteral("out"), 4);
        Status b = a;
        b.setPriority(9);
        b.setCaps(CapsSpec(QStringLiteral("n"), 2, QStringLiteral("v")));
        // Writing to the copy must leave the source at priority 4 and without valid caps, while b
        // keeps the text it was copied with.
        QCOMPARE(a.priority(), 4);
        QVERIFY(!a.caps().isValid());
        QCOMPARE(b.priority(), 9);
        QCOMPARE(b.status(), QStringLiteral("out"));
    }

    void travelsInQueuedSignals()
    {
        // Queued connections copy arguments through the metatype system; fromName() finds a type
        // by its registered name, so the namespace is part of the string.
        QVERIFY(QMetaType::fromName("XMPP::Status").isValid());
        QVERIFY(QMetaType::fromName("XMPP::Status::Type").isValid());
    }
};

KIVORA_TEST(StatusTest)

#include "tst_status.moc"
