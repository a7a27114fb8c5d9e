/*
 * Tests a Room without a server: RoomStanzas turns XML into presences and messages and feeds them
 * to the room, while RoomEvents records the signals that follow. Two tests are tables whose rows
 * give the stanzas fed beforehand, the one stanza under test and the exact lines expected from it,
 * so the order of the signals is checked as well as their content. The other tests walk through
 * one story each and also ask the room what it holds. Each run builds its own session and room,
 * but the options tree belongs to the test object and is shared, so option values carry over from
 * one run to the next.
 */
#include "testregistry.h"

#include "languagemanager.h"
#include "optionstree.h"
#include "room.h"
#include "roomevents.h"
#include "roomlogsettings.h"
#include "roomstanzas.h"
#include "roomview.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// An occupant's item in a room's presence.
QString item(const QString &attributes, const QString &children = {})
{
    // The attributes and children are pasted in as raw XML, so the caller writes the quotes and
    // any escaping.
    return children.isEmpty() ? QStringLiteral("<item %1/>").arg(attributes)
                              : QStringLiteral("<item %1>%2</item>").arg(attributes, children);
}

// A presence of the occupant, with its MUC item, the room's status codes, what else the
// room's element holds and what else the presence holds.
QString presence(const QString &nick, const QString &item, const QList<int> &codes = {}, const QString &more = {},
    const QString &type = {}, const QString &inRoomElement = {})
{
    // The codes are written in the order given, and some rows rely on that: { 321, 301 } arrives
    // with 321 first.
    QString statuses;
    for (int code : codes)
        statuses += QStringLiteral("<status code='%1'/>").arg(code);
    // The more part goes before the room's x element and inRoomElement inside it: show, status and
    // caps belong in the first, destroy in the second. An empty type leaves the attribute out,
    // which makes the presence an available one. All six texts go into one arg() call, so a
    // percent sign in one of them is not taken for a placeholder.
    return QStringLiteral("<presence from='%1'%2>%3<x xmlns='http://jabber.org/protocol/muc#user'>%4%5%6</x>"
                          "</presence>")
        .arg(RoomStanzas::occupant(nick).full(), type.isEmpty() ? QString() : QStringLiteral(" type='%1'").arg(type),
            more, item, statuses, inRoomElement);
}

// The parameters are those of presence() without the type, so here inRoomElement is the fifth
// argument, not the sixth.
QString unavailable(const QString &nick, const QString &item, const QList<int> &codes = {}, const QString &more = {},
    const QString &inRoomElement = {})
{
    return presence(nick, item, codes, more, QStringLiteral("unavailable"), inRoomElement);
}

// The plain occupant the rows start from. A row that expects a "roles" line gets it by differing
// from this item.
const QString participant = item(QStringLiteral("affiliation='none' role='participant'"));

// A room message from the nick (the room's own for an empty one) with the body.
QString message(const QString &nick, const QString &body, const QString &id = {}, const QString &more = {})
{
    // With an empty nick the address has no resource, which is how a room speaks for itself. An
    // empty body writes no body element at all; the subject rows need this, since a subject next
    // to a body is expected to count as an ordinary message.
    const XMPP::Jid from = nick.isEmpty() ? RoomStanzas::roomJid() : RoomStanzas::occupant(nick);
    return QStringLiteral("<message from='%1' type='groupchat'%2>%3%4</message>")
        .arg(from.full(), id.isEmpty() ? QString() : QStringLiteral(" id='%1'").arg(id),
            body.isEmpty() ? QString() : QStringLiteral("<body>%1</body>").arg(body), more);
}

// Marks a message as the room's history. theRoomKeepsWhatItWasTold compares the room's time with
// this stamp, so the two must change together.
const QString delayed = QStringLiteral(
    "<delay xmlns='urn:xmpp:delay' stamp='2026-03-01T10:00:00Z' from='lounge@conference.example.org'/>");

// The window that shows the room, looked at or not.
class SightView : public RoomView {
public:
    // Answers from a plain flag, so a test decides whether the room is in sight without a real
    // window.
    bool showsRoomInSight() override { return inSight; }
    bool inSight = false;
};

} // namespace

// The room as the account feeds it, on its own: presences and messages from XML in, what
// the room says they mean and what it then holds out.
class RoomTest : public QObject {
    Q_OBJECT

private:
    // Declared before settings, which takes its address, so it is built first and destroyed last.
    // What one test sets here stays set for the next.
    OptionsTree options;
    RoomLogSettings settings { &options };

    // Joined as juliet, with no one else yet.
    std::unique_ptr<Room> joinedRoom()
    {
        // Being joined does not list juliet herself; her own presence does that, as the row "we
        // come in" expects. The state change happens before a test attaches its recorder, so it
        // does not show up in the expected lines.
        auto room = std::make_unique<Room>(RoomStanzas::roomJid(), QStringLiteral("juliet"), &settings);
        room->setJoined();
        return room;
    }

private slots:
    // The subject rows choose between German and English texts, so the language is fixed here and
    // does not depend on the machine's locale.
    void initTestCase() { LanguageManager::setUiLanguages({ QStringLiteral("en") }); }
    // The setting is reached through a static call and outlives this object, so it is emptied
    // after the last test.
    void cleanupTestCase() { LanguageManager::setUiLanguages({}); }

    // Qt Test calls this first and then runs the test of the same name once per row. The column
    // names must match the QFETCH names there, and each row must give its values in column order
    // and with the column's exact type.
    void presencesTellWhoCameChangedAndWent_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("stanza");
        QTest::addColumn<QStringList>("events");
        // Used both as the stanza that brings bob in and as the earlier state of most rows about
        // him.
        const QString bob = presence(QStringLiteral("bob"), participant);
        const QString caps = QStringLiteral(
            "<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='https://kivora.im' ver='abc='/>");

        // Two signals for one arrival: "joined" tells of the event and "added" of the list, in
        // that order. Leaving mirrors it with "left" and "removed".
        QTest::newRow("someone comes") << QStringList() << bob << QStringList { "joined bob", "added bob" };
        // The item gives no real address, so the caps are announced for the address within the
        // room.
        QTest::newRow("someone comes with a client, under the room's address")
            << QStringList() << presence(QStringLiteral("bob"), participant, {}, caps)
            << QStringList { "joined bob", "caps lounge@conference.example.org/bob", "added bob" };
        QTest::newRow("under the real address where the room shows it")
            << QStringList { QStringLiteral(
                   "<presence from='lounge@conference.example.org'><x xmlns='http://jabber.org/protocol/muc#user'>"
                   "<status code='100'/></x></presence>") }
            << presence(QStringLiteral("bob"), item("affiliation='none' role='participant' jid='bob@example.net/home'"),
                   {}, caps)
            << QStringList { "joined bob", "caps bob@example.net/home", "added bob" };
        QTest::newRow("a new role") << QStringList { bob }
                                    << presence(QStringLiteral("bob"), item("affiliation='none' role='moderator'"))
                                    << QStringList { "roles bob role", "changed bob" };
        // Against the plain participant both values differ, none to admin and participant to
        // moderator, so both flags are set; the reason is taken from the item.
        QTest::newRow("a new role and affiliation, with a reason")
            << QStringList { bob }
            << presence(QStringLiteral("bob"), item("affiliation='admin' role='moderator'", "<reason>trusted</reason>"))
            << QStringList { "roles bob role,affiliation (trusted)", "changed bob" };
        // The role goes from participant to none here, yet only the affiliation is expected to be
        // reported.
        QTest::newRow("no role, a new affiliation")
            << QStringList { bob } << presence(QStringLiteral("bob"), item("affiliation='member' role='none'"))
            << QStringList { "roles bob affiliation", "changed bob" };
        QTest::newRow("a new status") << QStringList { bob }
                                      << presence(QStringLiteral("bob"), participant, {},
                                             QStringLiteral("<show>away</show>"))
                                      << QStringList { "status bob away", "changed bob" };
        // A repeated presence brings no "joined", "roles" or "status" line, but the list still
        // says that the entry changed.
        QTest::newRow("the same again") << QStringList { bob } << bob << QStringList { "changed bob" };
        // The farewell text is the status of the presence itself, outside the room's element, and
        // so not a removal reason.
        QTest::newRow("someone leaves") << QStringList { bob }
                                        << unavailable(QStringLiteral("bob"), participant, {},
                                               QStringLiteral("<status>bye</status>"))
                                        << QStringList { "left bob saying bye", "removed bob" };
        // With no entry to take out there is no "removed" line, but the departure is still told,
        // with the real address read from the leaving item.
        QTest::newRow("someone never listed leaves")
            << QStringList()
            << unavailable(
                   QStringLiteral("bob"), item("affiliation='none' role='participant' jid='bob@example.net/home'"))
            << QStringList { "left bob unlisted as bob@example.net/home" };
        // Code 303 with a nick in the item means that the occupant goes on under that name, so the
        // list reports "renamed" and not "removed".
        QTest::newRow("a nick change") << QStringList { bob }
                                       << unavailable(QStringLiteral("bob"),
                                              item("affiliation='none' role='participant' nick='bobby'"), { 303 })
                                       << QStringList { "left bob -> bobby", "renamed bob bobby" };
        QTest::newRow("kicked by a moderator, for a reason")
            << QStringList { bob }
            << unavailable(QStringLiteral("bob"),
                   item("affiliation='none' role='none'", "<actor nick='Alice'/><reason>noisy</reason>"), { 307 })
            << QStringList { "left bob kicked by Alice (noisy)", "removed bob" };
        // The actor has only an address here, so that stands where the row above shows a nick.
        QTest::newRow("banned by an address")
            << QStringList { bob }
            << unavailable(QStringLiteral("bob"),
                   item("affiliation='outcast' role='none'", "<actor jid='alice@example.net'/>"), { 301 })
            << QStringList { "left bob banned by alice@example.net", "removed bob" };
        // Both codes are present, but 333 overrides 307: the line says "technical" alone, without
        // "kicked".
        QTest::newRow("removed for a technical problem, the kick aside")
            << QStringList { bob } << unavailable(QStringLiteral("bob"), participant, { 307, 333 })
            << QStringList { "left bob technical", "removed bob" };
        QTest::newRow("removed by an affiliation change")
            << QStringList { bob } << unavailable(QStringLiteral("bob"), participant, { 321 })
            << QStringList { "left bob affiliation", "removed bob" };
        QTest::newRow("removed as the room became members-only")
            << QStringList { bob } << unavailable(QStringLiteral("bob"), participant, { 322 })
            << QStringList { "left bob members-only", "removed bob" };
        // Unlike the technical case, neither code hides the other. The words come in the
        // recorder's order, not in that of the codes.
        QTest::newRow("banned and removed at once")
            << QStringList { bob } << unavailable(QStringLiteral("bob"), participant, { 321, 301 })
            << QStringList { "left bob banned affiliation", "removed bob" };
        // Code 110 marks the presence as our own, and "own presence" is told before the occupant
        // is listed.
        QTest::newRow("we come in") << QStringList() << presence(QStringLiteral("juliet"), participant, { 110 })
                                    << QStringList { "own presence", "joined juliet", "added juliet" };
        QTest::newRow("we made the room")
            << QStringList()
            << presence(QStringLiteral("juliet"), item("affiliation='owner' role='moderator'"), { 110, 201 })
            << QStringList { "own presence", "created", "joined juliet", "added juliet" };
        // "forced out" comes before juliet is taken from the list, and "state Left" comes last.
        // The row "we leave" has the same 110 without a removal code and expects no "forced out".
        QTest::newRow("we are kicked") << QStringList { presence(QStringLiteral("juliet"), participant) }
                                       << unavailable(QStringLiteral("juliet"), participant, { 110, 307 })
                                       << QStringList { "own presence", "forced out", "left juliet kicked",
                                              "removed juliet", "state Left" };
        // No removal code is given: the destroy element alone forces us out. It belongs inside the
        // room's element, so it is passed last, with an empty more before it.
        QTest::newRow("the room is destroyed, with another to go to")
            << QStringList { presence(QStringLiteral("juliet"), participant) }
            << unavailable(QStringLiteral("juliet"), item("affiliation='none' role='none'"), { 110 }, {},
                   "<destroy jid='garden@conference.example.org'><reason>moved</reason></destroy>")
            << QStringList { "own presence", "destroyed for garden@conference.example.org (moved)", "forced out",
                   "left juliet", "removed juliet", "state Left" };
        QTest::newRow("we leave") << QStringList { presence(QStringLiteral("juliet"), participant) }
                                  << unavailable(QStringLiteral("juliet"), participant, { 110 })
                                  << QStringList { "own presence", "left juliet", "removed juliet", "state Left" };
        // Code 403 is reported as a plain error, with no change of nick or state. The conflict
        // code 409 is handled in aRefusedNickGivesBackThePreviousOne.
        QTest::newRow("a refusal other than the nick's")
            << QStringList()
            << QStringLiteral("<presence from='lounge@conference.example.org/juliet' type='error'>"
                              "<error code='403' type='auth'><forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                              "</error></presence>")
            << QStringList { "error 403" };
    }

    // The earlier stanzas are fed before the recorder exists, so the lines compared are those of
    // the one stanza under test. The recorder is declared after the room and is therefore
    // destroyed before it.
    void presencesTellWhoCameChangedAndWent()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, stanza);
        QFETCH(QStringList, events);
        RoomStanzas stanzas;
        std::unique_ptr<Room> room = joinedRoom();
        stanzas.feed(*room, before);
        RoomEvents told(room.get());
        stanzas.feed(*room, stanza);
        QCOMPARE(told.take(), events);
    }

    // The requested nick counts as ours at once, while the old one is kept aside. A conflict error
    // from the new address then has to bring the old one back.
    void aRefusedNickGivesBackThePreviousOne()
    {
        RoomStanzas stanzas;
        std::unique_ptr<Room> room = joinedRoom();
        stanzas.feed(*room, presence(QStringLiteral("juliet"), participant));
        room->requestOwnNick(QStringLiteral("Romeo"));
        QCOMPARE(room->ownNick(), QStringLiteral("Romeo"));
        QCOMPARE(room->previousOwnNick(), QStringLiteral("juliet"));
        // Attached after the request, so that only the signals caused by the refusal are compared.
        RoomEvents told(room.get());
        stanzas.feed(*room,
            QStringLiteral("<presence from='lounge@conference.example.org/Romeo' type='error'>"
                           "<error code='409' type='cancel'><conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                           "</error></presence>"));
        // The extra parentheses are needed: QCOMPARE is a macro, and the comma inside the braces
        // would otherwise split the list into two arguments.
        QCOMPARE(told.take(), (QStringList { "nick refused", "own nick juliet" }));
        QCOMPARE(room->ownNick(), QStringLiteral("juliet"));
        // The refusal lists no one.
        QCOMPARE(room->occupantNicks(), QStringList { QStringLiteral("juliet") });
    }

    void presencesAnnounceTheRoomsAndTheOccupantsPictures()
    {
        RoomStanzas stanzas;
        std::unique_ptr<Room> room = joinedRoom();
        // RoomEvents does not follow this signal, and the arguments matter here, so a spy keeps
        // them: the address first, then the status.
        QSignalSpy announced(room.get(), &Room::avatarAnnounced);
        const QString photo = QStringLiteral(
            "<x xmlns='vcard-temp:x:update'><photo>0123456789abcdef0123456789abcdef01234567</photo></x>");
        // Checked before anything is fed, so that the later true must come from the stanzas.
        QVERIFY(!room->announcesAvatar());
        stanzas.feed(*room, QStringLiteral("<presence from='lounge@conference.example.org'>%1</presence>").arg(photo));
        stanzas.feed(*room, presence(QStringLiteral("bob"), participant, {}, photo));
        stanzas.feed(*room, unavailable(QStringLiteral("bob"), participant));
        // One for the room, one for bob's arrival and one for his leaving: the last is announced
        // too, although it carries no picture hash.
        QCOMPARE(announced.size(), 3);
        QCOMPARE(announced.at(0).at(0).value<XMPP::Jid>().full(), QStringLiteral("lounge@conference.example.org"));
        // The hash is optional; without one the comparison fails against an empty array instead of
        // reading a missing value.
        QCOMPARE(announced.at(0).at(1).value<XMPP::Status>().photoHash().value_or(QByteArray()).toHex(),
            QByteArray("0123456789abcdef0123456789abcdef01234567"));
        QCOMPARE(announced.at(1).at(0).value<XMPP::Jid>().full(), QStringLiteral("lounge@conference.example.org/bob"));
        QCOMPARE(announced.at(2).at(0).value<XMPP::Jid>().full(), QStringLiteral("lounge@conference.example.org/bob"));
        // From then on the room's information names its picture no more.
        QVERIFY(room->announcesAvatar());
        // The room's own presence lists no occupant.
        QVERIFY(room->occupantNicks().isEmpty());
    }

    // The columns highlighting, words and everyMessageSounds become options, and inSight goes to
    // the view. The events column holds the lines of the last stanza only, but counts include what
    // the earlier stanzas left behind.
    void messagesTellWhatToShowAndToSound_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("stanza");
        QTest::addColumn<bool>("highlighting");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("everyMessageSounds");
        QTest::addColumn<bool>("inSight");
        QTest::addColumn<QStringList>("events");
        const QStringList noWords;
        const QString bob = presence(QStringLiteral("bob"), participant);
        // The message has two ids: b1, given by its sender, and s1, given by the room. Rows that
        // feed it first start with one unread message, so a further one reads "unread 2 0".
        const QString bobSays = message(QStringLiteral("bob"), QStringLiteral("mine"), QStringLiteral("b1"),
            QStringLiteral("<stanza-id xmlns='urn:xmpp:sid:0' id='s1' by='lounge@conference.example.org'/>"));

        QTest::newRow("another's message")
            << QStringList() << message(QStringLiteral("bob"), QStringLiteral("hello"), "m1") << true << noWords
            << false << false << QStringList { "received from bob", "message bob as m1", "unread 1 0" };
        // The nick in the text sets off highlight, sound and alert, although everyMessageSounds is
        // off. The two numbers of the last line are messages and highlights, so one message that
        // names us gives "unread 1 1".
        QTest::newRow("one that names us")
            << QStringList() << message(QStringLiteral("bob"), QStringLiteral("juliet: look"), "m1") << true << noWords
            << false << false
            << QStringList { "highlighted", "sound message", "received from bob", "message bob as m1 alert",
                   "unread 1 1" };
        // The nick is matched by case: "Juliet" is not "juliet", so the message stays an ordinary
        // one.
        QTest::newRow("our nick in another case names no one")
            << QStringList() << message(QStringLiteral("bob"), QStringLiteral("Juliet: look"), "m1") << true << noWords
            << false << false << QStringList { "received from bob", "message bob as m1", "unread 1 0" };
        // Words are looser than the nick: "plans" is found at the start of "PLANSHEET", whatever
        // the case and without a word boundary.
        QTest::newRow("a highlight word inside another, in any case")
            << QStringList() << message(QStringLiteral("bob"), QStringLiteral("our PLANSHEET"), "m1") << true
            << QStringList { QStringLiteral("plans") } << false << false
            << QStringList { "highlighted", "sound message", "received from bob", "message bob as m1 alert",
                   "unread 1 1" };
        // The text holds both the nick and a word. With highlighting off the nick still highlights
        // and sounds, but the message has no alert and the highlight count stays 0. The next row
        // has the word alone and shows that it adds nothing.
        QTest::newRow("without highlighting: our nick still counts, words do not, nothing alerts")
            << QStringList() << message(QStringLiteral("bob"), QStringLiteral("juliet has plans"), "m1") << false
            << QStringList { QStringLiteral("plans") } << false << false
            << QStringList { "highlighted", "sound message", "received from bob", "message bob as m1", "unread 1 0" };
        QTest::newRow("without highlighting, a highlight word is nothing")
            << QStringList() << message(QStringLiteral("bob"), QStringLiteral("our plans"), "m1") << false
            << QStringList { QStringLiteral("plans") } << false << false
            << QStringList { "received from bob", "message bob as m1", "unread 1 0" };
        QTest::newRow("every message sounds")
            << QStringList() << message(QStringLiteral("bob"), QStringLiteral("hello"), "m1") << true << noWords << true
            << false << QStringList { "sound message", "received from bob", "message bob as m1", "unread 1 0" };
        // Both reasons for a sound are given, the nick and everyMessageSounds, but a delayed
        // message stays silent. It still highlights and counts as unread.
        QTest::newRow("the room's history is read, not heard")
            << QStringList() << message(QStringLiteral("bob"), QStringLiteral("juliet: look"), "m1", delayed) << true
            << noWords << true << false
            << QStringList { "highlighted", "received from bob", "message bob as m1 alert", "unread 1 1" };
        // The text holds our nick and a highlight word, yet our own message neither highlights,
        // nor is reported as received, nor counts as unread.
        QTest::newRow("our own echo") << QStringList()
                                      << message(QStringLiteral("juliet"), QStringLiteral("hi juliet"), "j1") << true
                                      << QStringList { QStringLiteral("hi") } << true << false
                                      << QStringList { "sound own", "message juliet as j1 own" };
        QTest::newRow("our own echo from the history")
            << QStringList() << message(QStringLiteral("juliet"), QStringLiteral("hi"), "j1", delayed) << true
            << noWords << false << false << QStringList { "message juliet as j1 own" };
        // Lines of the room become notices, not messages: no unread count follows, and there is no
        // sound even though everyMessageSounds is on.
        QTest::newRow("a line of the room itself")
            << QStringList() << message(QString(), QStringLiteral("The room is now logged")) << true << noWords << true
            << false << QStringList { "received from the room", "notice The room is now logged" };
        // Our nick makes the difference for a notice too: it highlights and sounds, but still
        // leaves the unread count alone.
        QTest::newRow("a line of the room naming us")
            << QStringList() << message(QString(), QStringLiteral("juliet was given voice")) << true << noWords << false
            << false
            << QStringList { "highlighted", "sound message", "received from the room",
                   "notice juliet was given voice" };
        // Being in sight only stops the counting, so no "unread" line follows; the highlight, the
        // sound and the alert stay.
        QTest::newRow("in sight, nothing is unread")
            << QStringList() << message(QStringLiteral("bob"), QStringLiteral("juliet: look"), "m1") << true << noWords
            << false << true
            << QStringList { "highlighted", "sound message", "received from bob in sight", "message bob as m1 alert" };
        QTest::newRow("a subject by an occupant")
            << QStringList() << message(QStringLiteral("bob"), {}, {}, QStringLiteral("<subject>Plans</subject>"))
            << true << noWords << false << false << QStringList { "subject Plans", "subject set Plans by bob" };
        // The comparison is with the text, not with who set it: alice repeating bob's subject
        // brings no signal at all.
        QTest::newRow("the same subject again says nothing")
            << QStringList { message(QStringLiteral("bob"), {}, {}, QStringLiteral("<subject>Plans</subject>")) }
            << message(QStringLiteral("alice"), {}, {}, QStringLiteral("<subject>Plans</subject>")) << true << noWords
            << false << false << QStringList();
        // An empty subject element clears the subject, which is not the same as having none. The
        // trailing space in "subject " and the double space in "subject set  by bob" are what the
        // empty text leaves in the lines.
        QTest::newRow("a subject taken away")
            << QStringList { message(QStringLiteral("bob"), {}, {}, QStringLiteral("<subject>Plans</subject>")) }
            << message(QStringLiteral("bob"), {}, {}, QStringLiteral("<subject/>")) << true << noWords << false << false
            << QStringList { "subject ", "subject set  by bob" };
        QTest::newRow("the room's subject")
            << QStringList() << message(QString(), {}, {}, QStringLiteral("<subject>Plans</subject>")) << true
            << noWords << false << false << QStringList { "subject Plans", "subject set Plans by the room" };
        // The German text comes first in the stanza, so picking the first one would fail; the
        // choice follows the English set in initTestCase.
        QTest::newRow("the subject in the user's language")
            << QStringList()
            << message(QStringLiteral("bob"), {}, {},
                   QStringLiteral("<subject xml:lang='de'>Pläne</subject><subject xml:lang='en'>Plans</subject>"))
            << true << noWords << false << false << QStringList { "subject Plans", "subject set Plans by bob" };
        // There is no falling back to a foreign language: the stanza changes nothing that is told.
        QTest::newRow("a subject in no language of the user's is none")
            << QStringList()
            << message(QStringLiteral("bob"), {}, {}, QStringLiteral("<subject xml:lang='de'>Pläne</subject>")) << true
            << noWords << false << false << QStringList();
        // With a body present the subject is not applied, and the stanza is told and counted as a
        // message.
        QTest::newRow("a subject with a body is a message")
            << QStringList()
            << message(
                   QStringLiteral("bob"), QStringLiteral("new plans"), "m1", QStringLiteral("<subject>Plans</subject>"))
            << true << noWords << false << false
            << QStringList { "received from bob", "message bob as m1", "unread 1 0" };
        QTest::newRow("reactions") << QStringList { bob, bobSays }
                                   << message(QStringLiteral("alice"), {}, "r1",
                                          QStringLiteral("<reactions xmlns='urn:xmpp:reactions:0' id='b1'>"
                                                         "<reaction>+1</reaction></reactions>"))
                                   << true << noWords << false << false << QStringList { "reactions alice to b1" };
        // A sender names the message by the id it gave itself, b1.
        QTest::newRow("the sender takes a message back")
            << QStringList { bob, bobSays }
            << message(QStringLiteral("bob"), {}, "x1",
                   QStringLiteral("<retract xmlns='urn:xmpp:message-retract:1' id='b1'/>"))
            << true << noWords << false << false << QStringList { "retracted b1" };
        // The same stanza from another nick is dropped without a signal, as the sender does not
        // match that of b1.
        QTest::newRow("no one else may") << QStringList { bob, bobSays }
                                         << message(QStringLiteral("mallory"), {}, "x1",
                                                QStringLiteral("<retract xmlns='urn:xmpp:message-retract:1' id='b1'/>"))
                                         << true << noWords << false << false << QStringList();
        // The room names the message by its own id s1, but the signal carries b1, the id under
        // which the message was added.
        QTest::newRow("the room takes back by its own id")
            << QStringList { bob, bobSays }
            << message(QString(), {}, "x1", QStringLiteral("<retract xmlns='urn:xmpp:message-retract:1' id='s1'/>"))
            << true << noWords << false << false << QStringList { "retracted b1" };
        // A correction keeps its own id b2 and names the one it replaces. It counts as unread too:
        // one from the earlier message and one from this make 2.
        QTest::newRow("the sender corrects a message")
            << QStringList { bob, bobSays }
            << message(QStringLiteral("bob"), QStringLiteral("mine!"), "b2",
                   QStringLiteral("<replace xmlns='urn:xmpp:message-correct:0' id='b1'/>"))
            << true << noWords << false << false
            << QStringList { "received from bob", "message bob as b2 replacing b1", "unread 2 0" };
        // The sender does not match, so the replaced id is left empty and the text is shown as a
        // message of its own instead of being lost.
        QTest::newRow("a correction of another's message is a new one")
            << QStringList { bob, bobSays }
            << message(QStringLiteral("mallory"), QStringLiteral("yours"), "m2",
                   QStringLiteral("<replace xmlns='urn:xmpp:message-correct:0' id='b1'/>"))
            << true << noWords << false << false
            << QStringList { "received from mallory", "message mallory as m2", "unread 2 0" };
        QTest::newRow("the room's configuration changed")
            << QStringList()
            << message(QString(), {}, {},
                   QStringLiteral("<x xmlns='http://jabber.org/protocol/muc#user'><status code='104'/>"
                                  "</x>"))
            << true << noWords << false << false << QStringList { "configuration changed" };
    }

    void messagesTellWhatToShowAndToSound()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, stanza);
        QFETCH(bool, highlighting);
        QFETCH(QStringList, words);
        QFETCH(bool, everyMessageSounds);
        QFETCH(bool, inSight);
        QFETCH(QStringList, events);
        // The options outlive the row, so all three are set each time; one left out would keep the
        // value of the row before.
        options.setOption(QStringLiteral("options.ui.muc.use-highlighting"), highlighting);
        options.setOption(QStringLiteral("options.ui.muc.highlight-words"), words);
        options.setOption(
            QStringLiteral("options.ui.notifications.sounds.notify-every-muc-message"), everyMessageSounds);
        RoomStanzas stanzas;
        std::unique_ptr<Room> room = joinedRoom();
        SightView view;
        view.inSight = inSight;
        // Set before any stanza is fed, because whether a message counts as unread depends on the
        // view.
        room->setView(&view);
        // Fed with the row's options and view already in place, but before the recorder, so its
        // signals are not compared while its effect on the room remains.
        stanzas.feed(*room, before);
        RoomEvents told(room.get());
        stanzas.feed(*room, stanza);
        QCOMPARE(told.take(), events);
    }

    void theRoomKeepsWhatItWasTold()
    {
        RoomStanzas stanzas;
        std::unique_ptr<Room> room = joinedRoom();
        stanzas.feed(*room,
            presence(QStringLiteral("bob"), item("affiliation='none' role='participant' jid='bob@example.net/home'")));
        // A presence is not a message, so there is no time to go by yet.
        QVERIFY(!room->lastMessageTime().isValid());
        // The time kept is the stamp of the delay, not the moment of reading.
        stanzas.feed(*room, message(QStringLiteral("bob"), QStringLiteral("juliet: look"), "m1", delayed));
        const QDateTime sent(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
        // A join asks the room for what came after the newest message shown.
        QCOMPARE(room->lastMessageTime().toUTC(), sent);
        stanzas.feed(*room, message(QStringLiteral("bob"), QStringLiteral("and this"), "m2"));
        // This message has no delay, so its time is expected to be later than the stamp of the
        // first.
        QVERIFY(room->lastMessageTime() > sent);
        // Both messages count as unread, but only m1 names juliet, so the highlights are 1 of 2.
        QCOMPARE(room->unreadCount(), 2);
        QCOMPARE(room->unreadHighlights(), 1);
        QCOMPARE(room->lastReferrer(), QStringLiteral("bob"));
        // The last message named no one.
        QVERIFY(!room->lastMessageHighlighted());

        // The room's subjects in each language, the default one under the empty language.
        stanzas.feed(*room,
            message(
                QString(), {}, {}, QStringLiteral("<subject>Plans</subject><subject xml:lang='de'>Pläne</subject>")));
        // The interface is in English and the stanza has no English text marked as such, so the
        // one without a language is used.
        QCOMPARE(room->subject(), QStringLiteral("Plans"));
        QCOMPARE(room->subjects().value(LanguageManager::LangId()), QStringLiteral("Plans"));
        QCOMPARE(room->subjects().value(LanguageManager::fromString(QStringLiteral("de"))), QStringLiteral("Pläne"));

        // Whether the room shows who is who, as its codes say; the later code wins.
        QVERIFY(!room->showsRealJids());
        // Bob's item gave his real address earlier, and that alone did not count as the room
        // showing addresses. Here 173 comes first and 172 last, so the result is the one of 172,
        // that addresses are shown.
        stanzas.feed(*room,
            message(QString(), {}, {},
                QStringLiteral("<x xmlns='http://jabber.org/protocol/muc#user'><status code='173'/>"
                               "<status code='172'/></x>")));
        QVERIFY(room->showsRealJids());
        // Code 174 makes the room anonymous again, so an earlier yes does not stick.
        stanzas.feed(*room,
            message(QString(), {}, {},
                QStringLiteral("<x xmlns='http://jabber.org/protocol/muc#user'><status code='174'/></x>")));
        QVERIFY(!room->showsRealJids());

        // Attached only now, to leave out the signals of all the stanzas above.
        RoomEvents told(room.get());
        // Called twice on purpose: the first call sets the counts to zero and tells it, the second
        // finds nothing unread and must stay silent.
        room->markRead();
        room->markRead();
        QCOMPARE(told.take(), (QStringList { "unread 0 0", "read" }));
    }

    // The list is not emptied on leaving but on the way back in, so that a new join does not mix
    // the old occupants with those the room then sends.
    void aJoinAfterLeavingStartsFromNoOne()
    {
        RoomStanzas stanzas;
        std::unique_ptr<Room> room = joinedRoom();
        stanzas.feed(*room, presence(QStringLiteral("bob"), participant));
        room->setLeft();
        // The last occupants stay listed while we are out.
        QCOMPARE(room->occupantNicks(), QStringList { QStringLiteral("bob") });
        RoomEvents told(room.get());
        room->setJoining();
        room->setJoined();
        // "cleared" has to come before "state Joined", so whoever hears of the join already finds
        // an empty list.
        QCOMPARE(told.take(), (QStringList { "state Joining", "cleared", "state Joined" }));
        QVERIFY(room->occupantNicks().isEmpty());
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included here,
// after the full definition.
KIVORA_TEST(RoomTest)
#include "tst_room.moc"
