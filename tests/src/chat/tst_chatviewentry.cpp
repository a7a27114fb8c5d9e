/*
 * Checks ChatViewEntry and ContactResource as plain values, with no window and no connection.
 * Entries are built from plain text or HTML or by the factories, and the cases then look at three
 * layers: the flags, the stored text, which is already escaped and linked, and formattedText(),
 * which is worked out on demand. The resource cases cover the client description, the UTC offset
 * and the state after construction and assignment. Two options influence the formatting, so init()
 * sets both before each case.
 */
#include "testregistry.h"

#include "chatviewentry.h"
#include "kivoptions.h"
#include "userlistitem.h"

#include <QtTest/QTest>

// The chat view entry and the contact resource record: values the windows build.
class ChatViewEntryTest : public QObject {
    Q_OBJECT

private slots:
    // Emoticon pictures would alter the expected texts, so they are off. Legacy formatting is
    // switched on again here because legacyFormattingFollowsOption leaves it off.
    void init()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.ui.emoticons.use-emoticons"), false);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.legacy-formatting"), true);
    }

    // The command counts in a message when it is lower case and followed by a blank. In HTML, the
    // tags around it and blanks before it are ignored, and the emote's text comes out without its
    // markup.
    void emotesOnlyInMessages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("emote");
        QTest::addColumn<QString>("formatted");

        // The column holds int, so the enum values are converted here and turned back into
        // ChatViewEntry::Type in the test.
        const int message = ChatViewEntry::Message;
        const int system = ChatViewEntry::System;
        QTest::newRow("message emote") << message << false << "/me waves" << true << "waves";
        QTest::newRow("system keeps command") << system << false << "/me waves" << false << "/me waves";
        QTest::newRow("capitals are text") << message << false << "/ME waves" << false << "/ME waves";
        QTest::newRow("no blank is text") << message << false << "/mewaves" << false << "/mewaves";
        QTest::newRow("html emote loses markup") << message << true << "<b>/me</b> waves" << true << "waves";
        QTest::newRow("html emote after blanks") << message << true << "  /me <i>nods</i>" << true << "nods";
        QTest::newRow("html without command unchanged")
            << message << true << "<b>bold</b> text" << false << "<b>bold</b> text";
        QTest::newRow("system html unchanged") << system << true << "<b>/me</b> x" << false << "<b>/me</b> x";
    }

    void emotesOnlyInMessages()
    {
        QFETCH(int, type);
        QFETCH(bool, html);
        QFETCH(QString, input);
        QFETCH(bool, emote);
        QFETCH(QString, formatted);

        const auto kind = ChatViewEntry::Type(type);
        const ChatViewEntry entry
            = html ? ChatViewEntry::fromHtml(input, kind) : ChatViewEntry::fromPlainText(input, kind);
        // The flag is set while the entry is built, whereas the stored text keeps "/me " and
        // formattedText() drops it.
        QCOMPARE(entry.flags.testFlag(ChatViewEntry::Emote), emote);
        QCOMPARE(entry.formattedText(), formatted);
        if (emote)
            QVERIFY(entry.text.contains(QLatin1String("/me ")));
    }

    void emptyPlainTextChangesNothing()
    {
        ChatViewEntry entry = ChatViewEntry::fromPlainText(QStringLiteral("/me waves"), ChatViewEntry::Message);
        // An empty text is ignored and does not clear the entry: both the flag and the earlier
        // text survive.
        entry.setPlainText(QString());
        QVERIFY(entry.flags.testFlag(ChatViewEntry::Emote));
        QCOMPARE(entry.text, QStringLiteral("/me waves"));
    }

    void linksOnlyInMessages()
    {
        // The ampersand in the query has to be escaped inside the link's href as well, so
        // "b=1&c=2" is stored as "b=1&amp;c=2".
        const QString text = QStringLiteral("see https://example.org/a?b=1&c=2 now");
        const ChatViewEntry message = ChatViewEntry::fromPlainText(text, ChatViewEntry::Message);
        QVERIFY(message.text.contains(QLatin1String("<a href=\"https://example.org/a?b=1&amp;c=2\"")));
        const ChatViewEntry system = ChatViewEntry::fromPlainText(text, ChatViewEntry::System);
        QVERIFY(!system.text.contains(QLatin1String("<a ")));
        QVERIFY(system.text.contains(QLatin1String("&amp;")));
    }

    void markupInPlainTextIsEscaped()
    {
        // Escaping comes with the line break's own tag: the sender's "<script>" turns into text,
        // while "\n" becomes a real "<br".
        const ChatViewEntry entry
            = ChatViewEntry::fromPlainText(QStringLiteral("<script>x</script>\nline"), ChatViewEntry::System);
        QVERIFY(!entry.text.contains(QLatin1String("<script>")));
        QVERIFY(entry.text.contains(QLatin1String("&lt;script&gt;")));
        QVERIFY(entry.text.contains(QLatin1String("<br")));
    }

    void legacyFormattingFollowsOption()
    {
        const ChatViewEntry entry
            = ChatViewEntry::fromPlainText(QStringLiteral("a *bold* word"), ChatViewEntry::Message);
        QVERIFY(entry.formattedText().contains(QLatin1String("<b>")));
        // The entry is const and built only once, so the changed result shows that the option is
        // read when formattedText() is called.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.legacy-formatting"), false);
        QCOMPARE(entry.formattedText(), QStringLiteral("a *bold* word"));
    }

    void factoriesFillTheirFields()
    {
        const ChatViewEntry nick = ChatViewEntry::nickChange(QStringLiteral("old"), QStringLiteral("new"));
        QCOMPARE(nick.type, ChatViewEntry::NickChange);
        QCOMPARE(nick.text, QStringLiteral("old is now known as new"));
        QCOMPARE(nick.nick, QStringLiteral("old"));
        QCOMPARE(nick.userText, QStringLiteral("new"));

        // A subject without a text of its own leaves text empty; the topic goes into userText and
        // is escaped on the way out.
        const ChatViewEntry subject = ChatViewEntry::subject(QStringLiteral("Tea & <cake>"), QString());
        QVERIFY(subject.text.isEmpty());
        QCOMPARE(subject.formattedUserText(), QStringLiteral("Tea &amp; &lt;cake&gt;"));

        // The number 2 selects the wording "Away"; the contact's own message stays apart in
        // userText.
        const ChatViewEntry status = ChatViewEntry::statusChange(QStringLiteral("Bob"), 2, QStringLiteral("out"), 5);
        QCOMPARE(status.text, QStringLiteral("Bob is now Away"));
        QCOMPARE(status.userText, QStringLiteral("out"));
        QCOMPARE(status.priority, 5);

        const ChatViewEntry reactions = ChatViewEntry::reactions(
            QString(), XMPP::Reactions { QStringLiteral("m1"), {} }, QSet<QString> { QStringLiteral("+1") });
        QCOMPARE(reactions.reactionsTarget, QStringLiteral("m1"));
        QCOMPARE(reactions.reactionSet, QSet<QString> { QStringLiteral("+1") });
        QCOMPARE(ChatViewEntry::typeName(ChatViewEntry::MessageRetraction), QStringLiteral("msgretract"));
    }

    void freshEntryCarriesItsConstructionTime()
    {
        const QDateTime before = QDateTime::currentDateTime();
        const ChatViewEntry entry(ChatViewEntry::System);
        QVERIFY(entry.time.isValid());
        // One second of slack for the clock reading.
        QVERIFY(entry.time >= before.addSecs(-1));
        QCOMPARE(int(entry.flags), 0);
    }

    void clientDescription_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("description");
        QTest::newRow("no os") << "Foo"
                               << "1.0"
                               << ""
                               << "Foo 1.0";
        QTest::newRow("with os") << "Foo"
                                 << "1.0"
                                 << "Linux"
                                 << "Foo 1.0 / Linux";
        // The blank after the name stays even when the version is empty, which gives "Foo ".
        QTest::newRow("name only") << "Foo"
                                   << ""
                                   << ""
                                   << "Foo ";
        // Without a name the description is empty, although version and OS can still be read one
        // by one.
        QTest::newRow("no name") << ""
                                 << "1.0"
                                 << "Linux"
                                 << "";
    }

    void clientDescription()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, os);
        QFETCH(QString, description);
        ContactResource resource;
        resource.setClient(name, version, os);
        QCOMPARE(resource.versionString(), description);
        QCOMPARE(resource.clientVersion(), version);
        QCOMPARE(resource.clientOS(), os);
    }

    // Minutes east of UTC. 345 is 5 * 60 + 45 and gives "+5:45"; -210 is 3 hours 30 to the west,
    // with the sign written once. Whole hours go without minutes.
    void utcOffsetText_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("half hour east") << 330 << "UTC+5:30";
        QTest::newRow("quarter east") << 345 << "UTC+5:45";
        QTest::newRow("west") << -300 << "UTC-5";
        QTest::newRow("west half") << -210 << "UTC-3:30";
        QTest::newRow("zero") << 0 << "UTC+0";
    }

    void utcOffsetText()
    {
        QFETCH(int, minutes);
        QFETCH(QString, text);
        ContactResource resource;
        resource.setTimezone(minutes);
        QCOMPARE(resource.timezoneOffsetString(), text);
        // No known offset gives an empty text, which differs from an offset of 0, shown as
        // "UTC+0".
        resource.setTimezone(std::nullopt);
        QVERIFY(resource.timezoneOffsetString().isEmpty());
    }

    void defaultAndCopiedResources()
    {
        const ContactResource fresh;
        QVERIFY(fresh.name().isEmpty());
        QVERIFY(fresh.status().isAvailable());
        QCOMPARE(fresh.priority(), 0);
        QCOMPARE(fresh.pgpVerifyStatus(), 0);
        QVERIFY(fresh.sigTimestamp().isNull());

        ContactResource target(XMPP::Resource(QStringLiteral("desk"), XMPP::Status(QString(), QString(), 7)));
        target.setTimezone(60);
        // Assignment has to replace the offset of 60 with the absent one, not keep it beside the
        // new values.
        target = fresh;
        QVERIFY(!target.timezoneOffset().has_value());
        QVERIFY(target.timezoneOffsetString().isEmpty());
        QVERIFY(target.name().isEmpty());
    }
};

KIVORA_TEST(ChatViewEntryTest)
#include "tst_chatviewentry.moc"
