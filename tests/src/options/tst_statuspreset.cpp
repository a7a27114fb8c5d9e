/*
 * Checks how StatusPreset is stored in and read from an options tree, how it reads a priority
 * typed as text, and which status it offers when the menu switches rule out its own. toOptions()
 * writes a preset into the numbered map entry whose key is the preset's name, and fromOptions()
 * finds it again by that name. Numbers are given out lowest free first, so paths such as .m0 in
 * the checks depend on the order of the stores before them. Most tests fill a tree of their own,
 * while the test of the switches uses the shared KivOptions instance.
 */
#include "testregistry.h"

#include "kivoptions.h"
#include "optionstree.h"
#include "statuspreset.h"

#include <QtTest/QTest>

#include <optional>

// The data tables carry optional priorities as column values, which travel by meta type. The macro
// has to stand at global scope, so it cannot move into the anonymous namespace below.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Root of the map: a preset lives in a child m0, m1 and so on, with its name in that child's .key.
const QString presetsMap = QStringLiteral("options.status.presets");

// Lists the full paths of the entries, not their leaves. The sort is by text, which would put m10
// before m2, so an expected list has to be sorted in the same way.
QStringList entryNames(const OptionsTree &tree)
{
    QStringList entries = tree.childOptionNames(presetsMap, true, true);
    entries.sort();
    return entries;
}

// The order is that of the entry numbers, not of the alphabet: a preset in m0 comes before one in
// m1 whatever the two are called.
QStringList sortedPresetNames(const OptionsTree &tree)
{
    QStringList names;
    for (const QVariant &key : tree.mapKeyList(presetsMap, true))
        names.append(key.toString());
    return names;
}

// Starts from a default preset, so when the name is not found the caller gets the default values
// back and must check the name to notice the miss.
StatusPreset loaded(const OptionsTree &tree, const QString &name)
{
    StatusPreset preset;
    preset.fromOptions(&tree, name);
    return preset;
}

} // namespace

class StatusPresetTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { KivOptions::reset(); }

    void newProfileHoldsTheTenPresets_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        const char *const rows[][3] = {
            { "Away from desk", "away", "I am away from my desk.  Leave a message." },
            { "Showering", "away", "I'm in the shower.  You'll have to wait for me to get out." },
            { "Eating", "away", "Out eating.  Mmmm.. food." },
            { "Sleep", "dnd", "Sleep is good.  Zzzzz" },
            { "Work", "dnd", "Can't chat.  Gotta work." },
            { "Air", "away", "Stepping out to get some fresh air." },
            { "Movie", "away", "Out to a movie.  Is that OK with you?" },
            { "Secret", "xa", "I'm not available right now and that's all you need to know." },
            { "Out for the night", "away", "Out for the night." },
            { "Greece", "xa", "I have gone to a far away place.  I will be back someday!" },
        };
        // The position in the table is the entry number, so "Away from desk" is expected in m0 and
        // "Greece" in m9. Reordering the rows changes what the test demands of a new profile.
        int number = 0;
        for (const auto &row : rows) {
            const QString entry = QStringLiteral("m%1").arg(number++);
            QTest::newRow(qPrintable(entry))
                << entry << QString::fromUtf8(row[0]) << QString::fromLatin1(row[1]) << QString::fromUtf8(row[2]);
        }
    }

    // Each preset sits in its own numbered entry, in order, and nothing else is in the map.
    void newProfileHoldsTheTenPresets()
    {
        QFETCH(QString, entry);
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(QString, message);

        // A separate KivOptions object is filled here instead of the shared one. Qt Test runs this
        // function once per row, so each preset is checked in a freshly made profile.
        KivOptions options;
        QVERIFY(options.newProfile());
        QStringList expectedEntries;
        for (int i = 0; i < 10; ++i)
            expectedEntries.append(presetsMap + QStringLiteral(".m%1").arg(i));
        // Sorted as text to match entryNames().
        expectedEntries.sort();
        QCOMPARE(entryNames(options), expectedEntries);

        const QString path = presetsMap + QLatin1Char('.') + entry;
        const QStringList children = options.childOptionNames(path, true, true);
        // Compared as sets because the order of the leaves does not matter. A .priority leaf would
        // fail the check: a preset that forces no priority has just the flag, set to false.
        QCOMPARE(QSet<QString>(children.begin(), children.end()),
            QSet<QString>({ path + QStringLiteral(".key"), path + QStringLiteral(".message"),
                path + QStringLiteral(".status"), path + QStringLiteral(".force-priority") }));
        QCOMPARE(options.getOption(path + QStringLiteral(".key")), QVariant(name));
        QCOMPARE(options.getOption(path + QStringLiteral(".status")), QVariant(status));
        QCOMPARE(options.getOption(path + QStringLiteral(".message")), QVariant(message));
        QCOMPARE(options.getOption(path + QStringLiteral(".force-priority")), QVariant(false));

        const StatusPreset preset = loaded(options, name);
        QCOMPARE(preset.name(), name);
        QCOMPARE(preset.message(), message);
        QCOMPARE(preset.status(), XMPP::Status::typeFromString(status));
        // The flag is false, so the preset reads back without a priority, which is not the same as
        // priority 0.
        QVERIFY(!preset.priority().has_value());
    }

    void roundTrip_data()
    {
        QTest::addColumn<XMPP::Status::Type>("status");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<std::optional<int>>("priority");

        QTest::newRow("offline") << XMPP::Status::Offline << "offline" << std::optional<int>();
        // Priority 0 is a real value and must not be confused with none. The optional keeps the
        // two apart, and the stored flag does the same in the tree.
        QTest::newRow("online, priority 0") << XMPP::Status::Online << "online" << std::optional<int>(0);
        QTest::newRow("away") << XMPP::Status::Away << "away" << std::optional<int>();
        QTest::newRow("xa, priority -12") << XMPP::Status::XA << "xa" << std::optional<int>(-12);
        // 127 is the highest priority that XMPP allows.
        QTest::newRow("dnd, priority 127") << XMPP::Status::DND << "dnd" << std::optional<int>(127);
        QTest::newRow("invisible") << XMPP::Status::Invisible << "invisible" << std::optional<int>();
        QTest::newRow("chat, priority 5") << XMPP::Status::FreeForChat << "chat" << std::optional<int>(5);
    }

    void roundTrip()
    {
        QFETCH(XMPP::Status::Type, status);
        QFETCH(QString, statusText);
        QFETCH(std::optional<int>, priority);

        OptionsTree tree;
        // The name and message hold markup characters and a line break, and both must come back
        // exactly as given. The name is also the lookup key, so any change to it would make the
        // preset impossible to find.
        StatusPreset written(QStringLiteral("Kivora & co"), QStringLiteral("Back <soon>\nsecond line"), status);
        if (priority)
            written.setPriority(*priority);
        written.toOptions(&tree);

        // The tree was empty, so the first preset stored lands in m0.
        const QString entry = presetsMap + QStringLiteral(".m0");
        QCOMPARE(tree.getOption(entry + QStringLiteral(".key")), QVariant(QStringLiteral("Kivora & co")));
        QCOMPARE(tree.getOption(entry + QStringLiteral(".status")), QVariant(statusText));
        // The flag is written in either case, as true with a priority and as false without one.
        QCOMPARE(tree.getOption(entry + QStringLiteral(".force-priority")), QVariant(priority.has_value()));
        // Without a forced priority nothing is checked here, since the flag alone decides whether
        // the number counts.
        if (priority)
            QCOMPARE(tree.getOption(entry + QStringLiteral(".priority")), QVariant(*priority));

        const StatusPreset read = loaded(tree, QStringLiteral("Kivora & co"));
        QCOMPARE(read.name(), written.name());
        QCOMPARE(read.message(), written.message());
        QCOMPARE(read.status(), status);
        // Comparing the optionals covers both the number and its absence: -12 must come back as
        // -12, and none as none.
        QCOMPARE(read.priority(), priority);
    }

    // A stale priority may stay in the tree, but the flag decides.
    void droppingThePriorityKeepsTheOldValueButReadsWithout()
    {
        OptionsTree tree;
        StatusPreset preset(QStringLiteral("Lab"), QStringLiteral("In the lab."), XMPP::Status::DND);
        preset.setPriority(5);
        preset.toOptions(&tree);
        QCOMPARE(loaded(tree, QStringLiteral("Lab")).priority(), std::optional<int>(5));

        // The same name leads to the same entry, so this store goes over m0 instead of adding m1.
        StatusPreset without(QStringLiteral("Lab"), QStringLiteral("In the lab."), XMPP::Status::DND);
        without.toOptions(&tree);
        const QString entry = presetsMap + QStringLiteral(".m0");
        // The store without a priority turns the flag off but leaves the old 5 behind. Code that
        // reads .priority directly has to look at .force-priority first.
        QCOMPARE(tree.getOption(entry + QStringLiteral(".priority")), QVariant(5));
        QCOMPARE(tree.getOption(entry + QStringLiteral(".force-priority")), QVariant(false));
        QVERIFY(!loaded(tree, QStringLiteral("Lab")).priority().has_value());
    }

    void loadingOddEntries_data()
    {
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<bool>("forcePriority");
        QTest::addColumn<XMPP::Status::Type>("status");
        QTest::addColumn<std::optional<int>>("priority");

        // An unknown word falls back to Away, and the rest of the entry is still used: the
        // priority 7 comes through.
        QTest::newRow("unknown word") << "busy" << true << XMPP::Status::Away << std::optional<int>(7);
        // Status words are matched with their case, so "DND" is as unknown as "busy".
        QTest::newRow("type name in capitals") << "DND" << false << XMPP::Status::Away << std::optional<int>();
        QTest::newRow("empty status") << "" << false << XMPP::Status::Away << std::optional<int>();
        // The number 7 is in the tree, but with the flag off the preset has no priority.
        QTest::newRow("priority without flag") << "xa" << false << XMPP::Status::XA << std::optional<int>();
    }

    void loadingOddEntries()
    {
        QFETCH(QString, statusText);
        QFETCH(bool, forcePriority);
        QFETCH(XMPP::Status::Type, status);
        QFETCH(std::optional<int>, priority);

        OptionsTree tree;
        // mapPut() creates the entry and its key; the other leaves are then written by hand, which
        // allows status words that a StatusPreset would not write itself.
        const QString entry = tree.mapPut(presetsMap, QStringLiteral("Odd"));
        tree.setOption(entry + QStringLiteral(".message"), QStringLiteral("odd"));
        tree.setOption(entry + QStringLiteral(".status"), statusText);
        tree.setOption(entry + QStringLiteral(".force-priority"), forcePriority);
        // The number is the same in each row, so a difference in the priority read back can come
        // from the flag alone.
        tree.setOption(entry + QStringLiteral(".priority"), 7);

        const StatusPreset preset = loaded(tree, QStringLiteral("Odd"));
        QCOMPARE(preset.status(), status);
        QCOMPARE(preset.priority(), priority);
    }

    // Names are looked up exactly; a miss leaves the record untouched, whatever it held.
    void missingNameLeavesTheRecordAsItWas()
    {
        OptionsTree tree;
        StatusPreset(QStringLiteral("Work"), QStringLiteral("Working."), XMPP::Status::DND).toOptions(&tree);

        // "work" differs from the stored "Work" in case alone, and that is enough for a miss.
        const StatusPreset fresh = loaded(tree, QStringLiteral("work"));
        QVERIFY(fresh.name().isEmpty());
        QVERIFY(fresh.message().isEmpty());
        // Away is the status a new preset starts with, so it shows that nothing was taken over
        // from the entry, which holds DND.
        QCOMPARE(fresh.status(), XMPP::Status::Away);
        QVERIFY(!fresh.priority().has_value());

        StatusPreset filled(QStringLiteral("Mine"), QStringLiteral("mine"), XMPP::Status::XA);
        filled.setPriority(3);
        // The trailing space is not trimmed, so this is a miss too. The filled preset must keep
        // all four of its values, not fall back to defaults.
        filled.fromOptions(&tree, QStringLiteral("Work "));
        QCOMPARE(filled.name(), QStringLiteral("Mine"));
        QCOMPARE(filled.message(), QStringLiteral("mine"));
        QCOMPARE(filled.status(), XMPP::Status::XA);
        QCOMPARE(filled.priority(), std::optional<int>(3));
    }

    // The same name overwrites its entry; names differing only in case are two presets.
    void duplicateNamesShareOneEntry()
    {
        OptionsTree tree;
        StatusPreset first(QStringLiteral("Work"), QStringLiteral("Working."), XMPP::Status::DND);
        first.setPriority(9);
        first.toOptions(&tree);
        // Gets m1 beside "Work" in m0, because keys are compared with their case.
        StatusPreset(QStringLiteral("work"), QStringLiteral("lower case"), XMPP::Status::Online).toOptions(&tree);
        StatusPreset again(QStringLiteral("Work"), QStringLiteral("Still working."), XMPP::Status::XA);
        again.setPriority(-1);
        // Goes back into m0, where it replaces the message, turns DND into XA and changes the
        // priority from 9 to -1.
        again.toOptions(&tree);

        QCOMPARE(sortedPresetNames(tree), QStringList({ QStringLiteral("Work"), QStringLiteral("work") }));
        QCOMPARE(
            tree.mapLookup(presetsMap, QStringLiteral("Work")).value_or(QString()), presetsMap + QStringLiteral(".m0"));
        const StatusPreset work = loaded(tree, QStringLiteral("Work"));
        QCOMPARE(work.message(), QStringLiteral("Still working."));
        QCOMPARE(work.status(), XMPP::Status::XA);
        QCOMPARE(work.priority(), std::optional<int>(-1));
        // The second store of "Work" must not have touched m1.
        QCOMPARE(loaded(tree, QStringLiteral("work")).message(), QStringLiteral("lower case"));
    }

    // A removed preset is gone for lookups, and its entry number is the first to be reused.
    void removedPresetFreesItsEntry()
    {
        OptionsTree tree;
        StatusPreset(QStringLiteral("Air"), QStringLiteral("Fresh air."), XMPP::Status::Away).toOptions(&tree);
        StatusPreset(QStringLiteral("Movie"), QStringLiteral("At the movies."), XMPP::Status::Away).toOptions(&tree);
        QCOMPARE(
            entryNames(tree), QStringList({ presetsMap + QStringLiteral(".m0"), presetsMap + QStringLiteral(".m1") }));

        // The lookup can be dereferenced because Air was stored above. The true is needed since an
        // entry is a subtree, and the tree refuses to remove one without it.
        QVERIFY(tree.removeOption(*tree.mapLookup(presetsMap, QStringLiteral("Air")), true));
        QCOMPARE(sortedPresetNames(tree), QStringList({ QStringLiteral("Movie") }));
        QVERIFY(loaded(tree, QStringLiteral("Air")).name().isEmpty());

        // Removing Air left m0 free while Movie stays in m1, so Greece takes m0. Entry paths are
        // therefore no lasting handle for a preset: the same path can later hold another one.
        StatusPreset(QStringLiteral("Greece"), QStringLiteral("Far away."), XMPP::Status::XA).toOptions(&tree);
        QCOMPARE(tree.mapLookup(presetsMap, QStringLiteral("Greece")).value_or(QString()),
            presetsMap + QStringLiteral(".m0"));
        // Greece comes first because of its entry number, although it was stored last.
        QCOMPARE(sortedPresetNames(tree), QStringList({ QStringLiteral("Greece"), QStringLiteral("Movie") }));
        QCOMPARE(loaded(tree, QStringLiteral("Greece")).message(), QStringLiteral("Far away."));
    }

    void priorityText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<int>>("priority");

        QTest::newRow("number") << "12" << std::optional<int>(12);
        QTest::newRow("negative") << "-5" << std::optional<int>(-5);
        // "0" sets a priority of 0, whereas the empty text below means no priority at all.
        QTest::newRow("zero") << "0" << std::optional<int>(0);
        QTest::newRow("empty") << "" << std::optional<int>();
        QTest::newRow("word") << "x" << std::optional<int>();
        // The whole text has to be a number; the leading 12 is not picked out.
        QTest::newRow("number and word") << "12x" << std::optional<int>();
        // Numbers are read as decimal, so the prefix makes this invalid. Letting the parser guess
        // the base would give 16.
        QTest::newRow("hexadecimal") << "0x10" << std::optional<int>();
    }

    // Text that does not parse clears an earlier priority rather than keeping it.
    void priorityText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<int>, priority);

        StatusPreset preset;
        // An earlier value is set first, so that text which fails to parse must clear it. Starting
        // without a priority, the test could not tell clearing from doing nothing.
        preset.setPriority(99);
        preset.setPriorityText(text);
        QCOMPARE(preset.priority(), priority);
    }

    void offeredStatus_data()
    {
        QTest::addColumn<XMPP::Status::Type>("stored");
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<QVariant>("switchValue");
        QTest::addColumn<XMPP::Status::Type>("offered");

        // An invalid variant marks the rows that leave the switches as they are, so those rows
        // show the built-in settings.
        const QVariant builtIn;
        // Invisible is not offered unless it is switched on, and DND takes its place. The rows
        // below show the other two substitutes: Away for xa and Online for chat.
        QTest::newRow("invisible, built-in") << XMPP::Status::Invisible << QString() << builtIn << XMPP::Status::DND;
        QTest::newRow("invisible, switched on")
            << XMPP::Status::Invisible << "invisible" << QVariant(true) << XMPP::Status::Invisible;
        QTest::newRow("xa, built-in") << XMPP::Status::XA << QString() << builtIn << XMPP::Status::XA;
        QTest::newRow("xa, switched off") << XMPP::Status::XA << "xa" << QVariant(false) << XMPP::Status::Away;
        QTest::newRow("chat, built-in") << XMPP::Status::FreeForChat << QString() << builtIn
                                        << XMPP::Status::FreeForChat;
        QTest::newRow("chat, switched off")
            << XMPP::Status::FreeForChat << "chat" << QVariant(false) << XMPP::Status::Online;
        // The star turns off all three switches. DND, Away and Offline have no switch of their own
        // among them, so they must come through unchanged.
        QTest::newRow("dnd, every switch off") << XMPP::Status::DND << "*" << QVariant(false) << XMPP::Status::DND;
        QTest::newRow("away, every switch off") << XMPP::Status::Away << "*" << QVariant(false) << XMPP::Status::Away;
        QTest::newRow("offline, every switch off")
            << XMPP::Status::Offline << "*" << QVariant(false) << XMPP::Status::Offline;
    }

    // The offered type follows the menu switches, in memory only: the stored preset keeps its type.
    void offeredStatus()
    {
        QFETCH(XMPP::Status::Type, stored);
        QFETCH(QString, switchName);
        QFETCH(QVariant, switchValue);
        QFETCH(XMPP::Status::Type, offered);

        OptionsTree *options = KivOptions::instance();
        // The star stands for the three switch names; any other text is taken as a single name.
        const QStringList switches = switchName == QLatin1String("*")
            ? QStringList({ QStringLiteral("xa"), QStringLiteral("invisible"), QStringLiteral("chat") })
            : QStringList(switchName);
        // The switches are set before the preset is asked for its status, since offeredStatus()
        // goes by the options it is given.
        if (switchValue.isValid()) {
            for (const QString &name : switches)
                options->setOption(QStringLiteral("options.ui.menu.status.") + name, switchValue);
        }

        StatusPreset(QStringLiteral("Kivora"), QStringLiteral("message"), stored).toOptions(options);
        // Taken from the original type, so the later check compares the tree with what was stored
        // and not with what is offered.
        const QString storedText = XMPP::Status(stored).typeString();
        StatusPreset preset = loaded(*options, QStringLiteral("Kivora"));
        // Changes the loaded copy in place. The type alone may change; the name and message must
        // stay.
        preset.offeredStatus(options);
        QCOMPARE(preset.status(), offered);
        QCOMPARE(preset.name(), QStringLiteral("Kivora"));
        QCOMPARE(preset.message(), QStringLiteral("message"));

        const QString entry = *options->mapLookup(presetsMap, QStringLiteral("Kivora"));
        QCOMPARE(options->getOption(entry + QStringLiteral(".status")), QVariant(storedText));
        // Loading again gives the original type. Saving the changed copy would make the substitute
        // permanent, and switching the status on again would not bring the old type back.
        QCOMPARE(loaded(*options, QStringLiteral("Kivora")).status(), stored);
    }

    // A tree without the switches falls back on the built-in defaults.
    void offeredStatusWithoutSwitchesUsesBuiltInDefaults()
    {
        // No switch is stored here, so a missing one has to count as its built-in setting: off for
        // invisible, on for chat and xa. Treating missing as off would turn chat into Online and
        // xa into Away.
        OptionsTree bare;
        StatusPreset invisible(QStringLiteral("Hidden"), QString(), XMPP::Status::Invisible);
        invisible.offeredStatus(&bare);
        QCOMPARE(invisible.status(), XMPP::Status::DND);
        StatusPreset chat(QStringLiteral("Chatty"), QString(), XMPP::Status::FreeForChat);
        chat.offeredStatus(&bare);
        QCOMPARE(chat.status(), XMPP::Status::FreeForChat);
        StatusPreset xa(QStringLiteral("Gone"), QString(), XMPP::Status::XA);
        xa.offeredStatus(&bare);
        QCOMPARE(xa.status(), XMPP::Status::XA);
        // Asking for the offered status must not write the missing switches into the tree, so it
        // is still empty at the end.
        QVERIFY(bare.childOptionNames().isEmpty());
    }
};

KIVORA_TEST(StatusPresetTest)
#include "tst_statuspreset.moc"
