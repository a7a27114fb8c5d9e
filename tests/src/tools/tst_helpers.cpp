/*
 * Checks a set of small helper functions and the shared ColorOpt and KivOptions objects against
 * fixed expected results. A slot with a partner named like it plus _data runs once for each row
 * the partner adds. The option tests write to KivOptions::instance() and then read through the
 * helper under test, so what they write stays visible to later slots. Slots run in the order they
 * are declared, and the colour tests depend on that: the first expects untouched values, the
 * second changes them, and the last resets the whole option tree.
 */
#include "testregistry.h"

#include "activity.h"
#include "coloropt.h"
#include "kivoptions.h"
#include "passwordscrambler.h"
#include "priorityvalidator.h"
#include "screenhelpers.h"
#include "status.h"
#include "statustype.h"
#include "texthelpers.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

class HelpersTest : public QObject {
    Q_OBJECT

private slots:
    void statusNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("offline") << 0 << QStringLiteral("Offline");
        QTest::newRow("online") << 1 << QStringLiteral("Online");
        QTest::newRow("away") << 2 << QStringLiteral("Away");
        QTest::newRow("xa") << 3 << QStringLiteral("Not Available");
        QTest::newRow("dnd") << 4 << QStringLiteral("Do not Disturb");
        QTest::newRow("invisible") << 5 << QStringLiteral("Invisible");
        QTest::newRow("chat") << 6 << QStringLiteral("Free for Chat");
        // A number outside the known types falls back to the name of type 1 instead of an empty
        // string.
        QTest::newRow("out of range") << 42 << QStringLiteral("Online");
    }

    void statusNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(statusName(type), name);
    }

    void statusesAreMadeWithClampedPriorities()
    {
        const XMPP::Status away = makeStatus(XMPP::Status::Away, QStringLiteral("lunch"), 500);
        QCOMPARE(statusTypeOf(away), int(XMPP::Status::Away));
        QCOMPARE(away.status(), QStringLiteral("lunch"));
        // Priorities are held to the range -128 to 127, so 500 becomes 127 and -500 becomes -128.
        // Leaving the argument out gives 0.
        QCOMPARE(away.priority(), 127);
        QCOMPARE(makeStatus(XMPP::Status::DND, QString(), -500).priority(), -128);
        QCOMPARE(makeStatus(XMPP::Status::Online, QString()).priority(), 0);
    }

    void lastUsedStatusReadsTheOptions()
    {
        KivOptions *options = KivOptions::instance();
        options->setOption(QStringLiteral("options.status.last-message"), QStringLiteral("back soon"));
        // The priority is stored as text, so it has to be converted as well as clamped: "500" is
        // read back as 127.
        options->setOption(QStringLiteral("options.status.last-priority"), QStringLiteral("500"));
        QVERIFY(hasLastPriority());
        XMPP::Status status = lastUsedStatus(XMPP::Status::XA);
        QCOMPARE(status.status(), QStringLiteral("back soon"));
        QCOMPARE(status.priority(), 127);
        QCOMPARE(statusTypeOf(status), int(XMPP::Status::XA));

        // An empty string means that no priority is stored. The status can still be made, with
        // priority 0.
        options->setOption(QStringLiteral("options.status.last-priority"), QString());
        QVERIFY(!hasLastPriority());
        QCOMPARE(lastUsedStatus(XMPP::Status::XA).priority(), 0);
    }

    void activityIconNames()
    {
        // The name is built from the general and the specific activity. With general 1, a specific
        // value of 0 adds nothing, 2 appends "_cleaning", and SpecificOther switches to the
        // generic icon. An activity with neither part has no icon name.
        QCOMPARE(activityIconName(Activity()), QString());
        QCOMPARE(activityIconName(Activity(1, 0, QString())), QStringLiteral("activities/doing_chores"));
        QCOMPARE(activityIconName(Activity(1, 2, QString())), QStringLiteral("activities/doing_chores_cleaning"));
        QCOMPARE(activityIconName(Activity(1, Activity::SpecificOther, QString())), QStringLiteral("pep/activities"));
    }

    void priorityValidator_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("state");
        // Empty input is Acceptable, not Intermediate, so a line edit using this validator can be
        // left blank.
        QTest::newRow("empty") << QString() << int(QValidator::Acceptable);
        // A lone minus is no number yet but can become one. Calling it Invalid would stop the user
        // from typing any negative priority.
        QTest::newRow("minus") << QStringLiteral("-") << int(QValidator::Intermediate);
        QTest::newRow("-128") << QStringLiteral("-128") << int(QValidator::Acceptable);
        QTest::newRow("127") << QStringLiteral("127") << int(QValidator::Acceptable);
        // More digits cannot bring 128 back into range, so it is Invalid at once and the keystroke
        // is refused.
        QTest::newRow("128") << QStringLiteral("128") << int(QValidator::Invalid);
        QTest::newRow("-129") << QStringLiteral("-129") << int(QValidator::Invalid);
        QTest::newRow("letters") << QStringLiteral("5a") << int(QValidator::Invalid);
    }

    void priorityValidator()
    {
        QFETCH(QString, input);
        QFETCH(int, state);
        PriorityValidator validator;
        int position = 0;
        QCOMPARE(int(validator.validate(input, position)), state);
    }

    void passwordScramblingRoundTrips_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("key");
        QTest::newRow("ascii") << QStringLiteral("secret") << QStringLiteral("romeo@example.org");
        // The euro sign does not fit in one byte and the emoji takes two UTF-16 units. The
        // password is therefore 7 units long and must scramble to 28 characters.
        QTest::newRow("beyond latin-1") << QStringLiteral("p\u00e4ss\u20ac\U0001F600") << QStringLiteral("k");
        QTest::newRow("empty key") << QStringLiteral("secret") << QString();
    }

    void passwordScramblingRoundTrips()
    {
        QFETCH(QString, password);
        QFETCH(QString, key);
        const QString scrambled = encodePassword(password, key);
        // Without a key the password passes through unchanged. With one, every UTF-16 unit becomes
        // four hex digits, so "secret" gives 24 characters.
        if (key.isEmpty())
            QCOMPARE(scrambled, password);
        else
            QCOMPARE(scrambled.length(), password.length() * 4);
        QCOMPARE(decodePassword(scrambled, key), password);
    }

    // Pins the stored format itself. The round trip alone would still pass if both functions
    // changed in the same way, yet passwords saved earlier would no longer decode.
    void passwordScramblingMatchesOldFiles()
    {
        // 'a' ^ 'k' = 0x0a, 'b' ^ 'k' = 0x09
        QCOMPARE(encodePassword(QStringLiteral("ab"), QStringLiteral("k")), QStringLiteral("000a0009"));
        // Decoding works in groups of four digits. The trailing "zz" does not fill a group and is
        // dropped, leaving 000a and 0009 for "ab".
        QCOMPARE(decodePassword(QStringLiteral("000a0009zz"), QStringLiteral("k")), QStringLiteral("ab"));
    }

    void keychainFollowsTheOption()
    {
        // Both values are tried, so a result that came from a default or was remembered from an
        // earlier call would fail one of the checks.
        KivOptions::instance()->setOption(QStringLiteral("options.keychain.enabled"), false);
        QVERIFY(!isKeychainEnabled());
        KivOptions::instance()->setOption(QStringLiteral("options.keychain.enabled"), true);
        QVERIFY(isKeychainEnabled());
    }

    void historyTextRoundTrips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << QStringLiteral("hello") << QStringLiteral("hello");
        // The pipe becomes \p, the backslash is doubled and the line break becomes \n, so the
        // escaped text holds no raw pipe or line break.
        QTest::newRow("specials") << QStringLiteral("a|b\\c\nd") << QStringLiteral("a\\pb\\\\c\\nd");
        // The text already contains a backslash followed by n. Doubling the backslash keeps it
        // from being read back as a line break.
        QTest::newRow("escape lookalikes") << QStringLiteral("\\n|\\p") << QStringLiteral("\\\\n\\p\\\\p");
    }

    void historyTextRoundTrips()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(escapeHistoryText(text), escaped);
        QCOMPARE(unescapeHistoryText(escaped), text);
    }

    void unescapeHistoryDropsUnknownEscapes()
    {
        QCOMPARE(unescapeHistoryText(QStringLiteral("a\\xb\\")), QStringLiteral("ab"));
    }

    void clipStatusText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("clipped");
        QTest::newRow("empty") << QString() << 10 << 2 << QString();
        QTest::newRow("exact width") << QStringLiteral("abcde") << 5 << 1 << QStringLiteral("abcde");
        // The dots count towards the width: six characters do not fit in five, so two are kept and
        // three dots follow.
        QTest::newRow("one more") << QStringLiteral("abcdef") << 5 << 1 << QStringLiteral("ab...");
        // Cutting by line count keeps the line break after the last kept line and adds no dots.
        QTest::newRow("line count") << QStringLiteral("a\nb\nc") << 5 << 2 << QStringLiteral("a\nb\n");
    }

    void clipStatusText()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, lines);
        QFETCH(QString, clipped);
        // The leading :: is required, because this slot has the same name and would hide the free
        // function.
        QCOMPARE(::clipStatusText(text, width, lines), clipped);
    }

    void pointsFollowTheScreenResolution()
    {
        // A point is 1/72 inch, so 72 points must equal the dots per inch of the screen, rounded.
        const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
        QCOMPARE(pointsToPixels(72), qRound(dpi));
        QCOMPARE(pointsToPixels(0), 0);
    }

    void colorsFallBackToThePalette()
    {
        ColorOpt *colors = ColorOpt::instance();
        const QPalette palette = QGuiApplication::palette();
        QCOMPARE(colors->color(QStringLiteral("options.ui.look.colors.contactlist.background")),
            palette.color(QPalette::Base));
        QCOMPARE(colors->color(QStringLiteral("options.ui.look.colors.contactlist.status.online")),
            palette.color(QPalette::Text));
        // This option has a colour of its own, so the palette is not used. The next slot
        // overwrites it, so this check must run first.
        QCOMPARE(colors->color(QStringLiteral("options.ui.look.colors.contactlist.status.away")), QColor("#004bb4"));
        QCOMPARE(colors->colorRole(QStringLiteral("options.ui.look.colors.messages.link-visited")), QPalette::Link);
        QCOMPARE(colors->colorRole(QStringLiteral("options.ui.look.colors.chat.composing-color")), QPalette::NoRole);
    }

    void colorChangesAreAnnouncedForKnownOptions()
    {
        ColorOpt *colors = ColorOpt::instance();
        QSignalSpy changed(colors, &ColorOpt::changed);
        KivOptions *options = KivOptions::instance();
        const QString away = QStringLiteral("options.ui.look.colors.contactlist.status.away");
        options->setOption(away, QColor(Qt::magenta));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), away);
        QCOMPARE(colors->color(away), QColor(Qt::magenta));

        // An empty value removes the colour, and the lookup falls back to the palette.
        options->setOption(away, QString());
        QCOMPARE(colors->color(away), QGuiApplication::palette().color(QPalette::Text));

        // Drops the signals recorded so far, so the count below covers just the composing colour.
        // That option has no palette role: its change is not announced, though color() does return
        // the new value.
        changed.clear();
        const QString composing = QStringLiteral("options.ui.look.colors.chat.composing-color");
        options->setOption(composing, QColor(Qt::cyan));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(colors->color(composing), QColor(Qt::cyan));
        QCOMPARE(colors->color(QStringLiteral("options.ui.no-such-colour"), QColor(Qt::yellow)), QColor(Qt::yellow));
    }

    void colorsAreRebuiltWithANewOptionTree()
    {
        // A QPointer turns null when its object is deleted. Comparing addresses would prove
        // nothing, since a new object may get the old address. Plain ColorOpt pointers must not be
        // kept across a reset.
        QPointer<ColorOpt> old = ColorOpt::instance();
        KivOptions::reset();
        QVERIFY(old.isNull());
        QVERIFY(ColorOpt::instance());
    }
};

KIVORA_TEST(HelpersTest)
#include "tst_helpers.moc"
