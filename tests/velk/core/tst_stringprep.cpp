/*
 * Checks string preparation at three levels: complete shipped profiles, hand-made profiles that
 * isolate one step rule, and the character tables behind them. A profile is an array of steps
 * closed by a StringprepEnd step, and a table is an array of inclusive code point ranges closed by
 * an all-zero row. Shipped profiles are looked up by name and run on a copy of the input, then the
 * result code and the text are compared; a non-zero result must leave the text as it was.
 */
#include "testregistry.h"

#include <stringprep.h>
#include <stringprep_tables.h>

#include <QtTest/QTest>

using namespace XMPP;

namespace {

// Compares names case-sensitively and returns the steps of the first match, or null when the list
// has no such name.
const Stringprep_table *profileNamed(const char *name)
{
    for (const Stringprep_profiles *entry = stringprep_profiles; entry->name; ++entry) {
        if (qstrcmp(entry->name, name) == 0)
            return entry->profile;
    }
    return nullptr;
}

// Spells out characters that are invisible or lie above U+FFFF, where one code point takes two
// QChars.
QString fromUcs4(std::initializer_list<char32_t> codePoints)
{
    return QString::fromUcs4(codePoints.begin(), qsizetype(codePoints.size()));
}

// Linear search over inclusive ranges. rows must leave out the closing row, since { 0, 0 } would
// otherwise match code point 0. Returns null when no range holds cp.
const Stringprep_table_element *rowFor(const Stringprep_table_element *table, quint64 rows, quint32 cp)
{
    for (quint64 i = 0; i < rows; ++i) {
        if (cp >= table[i].first && cp <= table[i].last)
            return &table[i];
    }
    return nullptr;
}

// Small tables for hand-made profiles.
const Stringprep_table_element letterX[] = { { 'x', 'x', {} }, { 0, 0, {} } };
const Stringprep_table_element letterY[] = { { 'y', 'y', {} }, { 0, 0, {} } };
const Stringprep_table_element letterZ[] = { { 'z', 'z', {} }, { 0, 0, {} } };
const Stringprep_table_element aToB[] = { { 'a', 'a', { 'b' } }, { 0, 0, {} } };
// 'a' maps to text that contains 'a', so a mapper that scanned its own output again would never
// finish; 'q' becomes four characters at once.
const Stringprep_table_element growing[] = {
    { 'a', 'a', { 'a', 'a' } },
    { 'q', 'q', { 'w', 'x', 'y', 'z' } },
    { 0, 0, {} },
};

} // namespace

// Allows a list of steps as a test column. The macro specialises a Qt template, so it must stand
// outside any namespace.
Q_DECLARE_METATYPE(QList<XMPP::Stringprep_table>)

class StringprepTest : public QObject {
    Q_OBJECT

private slots:
    // Expected results in these rows: 0 for success, 1 for an unassigned code point, 2 for a
    // prohibited one, 3 for mixed directions, 4 for right-to-left text with a wrong first or last
    // character, and 102 for a refused flag. The output of a failing row is not used.
    void preparesWithShippedProfiles_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("output");

        const QString hebrew = fromUcs4({ 0x05D0, 0x05D1 });
        const QString lrm = fromUcs4({ 0x200E });

        for (const char *name :
            { "Nameprep", "KRBprep", "Nodeprep", "Resourceprep", "plain", "trace", "SASLprep", "ISCSIprep" }) {
            QTest::addRow("%s: empty stays empty", name) << name << 0u << QString() << 0 << QString();
        }

        QTest::newRow("nameprep folds case") << "Nameprep" << 0u << "ExAmPle.COM" << 0 << "example.com";
        QTest::newRow("nameprep sharp s lengthens")
            << "Nameprep" << 0u << QStringLiteral("Stra\u00DFe") << 0 << "strasse";
        QTest::newRow("nameprep accepts ascii space") << "Nameprep" << 0u << "a b" << 0 << "a b";
        QTest::newRow("nameprep soft hyphen removed") << "Nameprep" << 0u << QStringLiteral("a\u00ADb") << 0 << "ab";
        QTest::newRow("nameprep soft hyphen removed at end")
            << "Nameprep" << 0u << QStringLiteral("ab\u00AD") << 0 << "ab";
        QTest::newRow("nameprep only soft hyphen") << "Nameprep" << 0u << QStringLiteral("\u00AD") << 0 << "";
        QTest::newRow("nameprep ligature normalised") << "Nameprep" << 0u << QStringLiteral("\uFB01x") << 0 << "fix";
        // Both inputs are surrogate pairs in UTF-16, so mapping has to work on whole code points:
        // bold capital A becomes 'a', and U+10400 becomes U+10428.
        QTest::newRow("nameprep maps outside the BMP")
            << "Nameprep" << 0u << fromUcs4({ 0x1D400, 0x10400 }) << 0 << fromUcs4({ 'a', 0x10428 });
        QTest::newRow("nameprep lone surrogate") << "Nameprep" << 0u << QString(QChar(0xD800)) << 2 << "";
        QTest::newRow("nameprep private use") << "Nameprep" << 0u << QStringLiteral("a\uE000") << 2 << "";

        QTest::newRow("resourceprep keeps case") << "Resourceprep" << 0u << "Home PC" << 0 << "Home PC";
        QTest::newRow("resourceprep soft hyphen removed at end")
            << "Resourceprep" << 0u << QStringLiteral("PC\u00AD") << 0 << "PC";
        QTest::newRow("resourceprep normalises without folding")
            << "Resourceprep" << 0u << QStringLiteral("\u2163") << 0 << "IV";
        QTest::newRow("resourceprep accepts nodeprep's characters")
            << "Resourceprep" << 0u << "a\"&'/:<>@" << 0 << "a\"&'/:<>@";
        QTest::newRow("resourceprep refuses controls") << "Resourceprep" << 0u << "a\tb" << 2 << "";

        // Each character is appended to "ab", which is acceptable alone, so the refusal can only
        // come from that character. Resourceprep accepts the same characters in the rows above.
        const char *nodeForbidden[] = { "\"", "&", "'", "/", ":", "<", ">", "@", " " };
        for (const char *c : nodeForbidden) {
            QTest::addRow("nodeprep refuses '%s'", c)
                << "Nodeprep" << 0u << QString(QStringLiteral("ab") + QLatin1String(c)) << 2 << "";
        }
        QTest::newRow("nodeprep folds case") << "Nodeprep" << 0u << "JuLiet" << 0 << "juliet";

        QTest::newRow("saslprep maps no-break space") << "SASLprep" << 0u << QStringLiteral("a\u00A0b") << 0 << "a b";
        QTest::newRow("saslprep maps a space range")
            << "SASLprep" << 0u << QStringLiteral("a\u2005b\u3000") << 0 << "a b ";
        QTest::newRow("saslprep keeps case") << "SASLprep" << 0u << "User" << 0 << "User";

        // B.3 has no compatibility mappings: the bold capital only normalises.
        QTest::newRow("kerberos folds without compatibility mappings")
            << "KRBprep" << 0u << fromUcs4({ 'X', 0x1D400 }) << 0 << "xA";
        // Unicode 3.2 folded the lunate sigma symbol; later versions made it a small letter.
        QTest::newRow("kerberos folds lunate sigma to small sigma")
            << "KRBprep" << 0u << fromUcs4({ 0x03F2, 0x03A3 }) << 0 << fromUcs4({ 0x03C3, 0x03C3 });

        QTest::newRow("plain leaves text alone") << "plain" << 0u << "A b" << 0 << "A b";
        QTest::newRow("trace refuses controls") << "trace" << 0u << "a\x01" << 2 << "";

        QTest::newRow("iscsi keeps colons and dots")
            << "iSCSI" << 0u << "iqn.2001-04.com.Example:disk" << 0 << "iqn.2001-04.com.example:disk";
        QTest::newRow("iscsi refuses slash") << "ISCSIprep" << 0u << "a/b" << 2 << "";
        QTest::newRow("iscsi refuses ideographic stop") << "ISCSIprep" << 0u << QStringLiteral("a\u3002b") << 2 << "";

        // The trailing 'a' breaks two rules, mixing directions and ending right-to-left text with
        // the wrong character; the expected 3 shows that mixing is reported first.
        QTest::newRow("bidi mixed directions") << "Nameprep" << 0u << QString(hebrew + "a") << 3 << "";
        // Digits are not left-to-right letters (table D.2 lacks '1'), so they pass the mixing rule
        // and fail only as first or last character.
        QTest::newRow("bidi ends with a digit") << "Nodeprep" << 0u << QString(hebrew + "1") << 4 << "";
        QTest::newRow("bidi starts with a digit") << "Resourceprep" << 0u << QString("1" + hebrew) << 4 << "";
        QTest::newRow("bidi right to left only") << "Nameprep" << 0u << hebrew << 0 << hebrew;
        const QString innerDigit = hebrew.left(1) + "1" + hebrew.right(1);
        QTest::newRow("bidi right to left with inner digit") << "Nameprep" << 0u << innerDigit << 0 << innerDigit;

        for (const char *name :
            { "Nameprep", "KRBprep", "Nodeprep", "Resourceprep", "plain", "trace", "SASLprep", "ISCSIprep" }) {
            QTest::addRow("%s: left-to-right mark prohibited", name) << name << 0u << QString("a" + lrm) << 2 << "";
        }

        const QString unassigned = fromUcs4({ 0x0221 }); // assigned only after Unicode 3.2
        // Flag 1 fails where a profile normalises; plain has no such step, so the same flag passes
        // there.
        QTest::newRow("flag 1 refused") << "Nameprep" << 1u << "a" << 102 << "";
        QTest::newRow("flag 1 with plain has no normalisation to refuse") << "plain" << 1u << "a" << 0 << "a";
        QTest::newRow("unassigned checked on request") << "Nameprep" << 4u << unassigned << 1 << "";
        QTest::newRow("unassigned accepted by default") << "Nameprep" << 0u << unassigned << 0 << unassigned;
        // 6 is 4 plus 2: bit 4 is still set, yet the extra bit skips the check, so 4 has to come
        // without it.
        QTest::newRow("other bits switch the unassigned check off")
            << "Nameprep" << 6u << unassigned << 0 << unassigned;
        QTest::newRow("unassigned check with assigned text") << "Nodeprep" << 4u << "Bob" << 0 << "bob";
        // Normalised as Unicode 3.2 did: a later compatibility mapping would give upper
        // case that a second preparation folds, so the result would not be stable.
        QTest::newRow("unassigned facsimile sign not normalised")
            << "Nameprep" << 0u << QStringLiteral("\u213B") << 0 << QStringLiteral("\u213B");
    }

    void preparesWithShippedProfiles()
    {
        QFETCH(QString, profile);
        QFETCH(uint, flags);
        QFETCH(QString, input);
        QFETCH(int, result);
        QFETCH(QString, output);

        const Stringprep_table *steps = profileNamed(profile.toLatin1().constData());
        QVERIFY(steps);
        QString text = input;
        QCOMPARE(stringprep(text, Stringprep_profile_flags(flags), steps), result);
        QCOMPARE(text, result == 0 ? output : input); // untouched on failure
    }

    void profileListNamesEveryProfile()
    {
        QCOMPARE(profileNamed("Nameprep"), stringprep_nameprep);
        QCOMPARE(profileNamed("KRBprep"), stringprep_kerberos5);
        QCOMPARE(profileNamed("Nodeprep"), stringprep_xmpp_nodeprep);
        QCOMPARE(profileNamed("Resourceprep"), stringprep_xmpp_resourceprep);
        QCOMPARE(profileNamed("plain"), stringprep_plain);
        QCOMPARE(profileNamed("trace"), stringprep_trace);
        QCOMPARE(profileNamed("SASLprep"), stringprep_saslprep);
        QCOMPARE(profileNamed("ISCSIprep"), stringprep_iscsi);
        QCOMPARE(profileNamed("iSCSI"), stringprep_iscsi);
        // Eight profiles and the extra iSCSI name fill entries 0 to 8, so entry 9 must be the null
        // name that profileNamed() stops at. A further entry moves this index.
        QCOMPARE(stringprep_profiles[9].name, nullptr);
    }

    void runsHandMadeProfiles_data()
    {
        QTest::addColumn<QList<Stringprep_table>>("steps");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("output");

        const Stringprep_table end { StringprepEnd, 0, nullptr, 0 };
        // The bidi step carries no table itself; it takes its forbidden, right-to-left and
        // left-to-right characters from the three steps below: x, y and z.
        const Stringprep_table bidi { StringprepBidi, 0, nullptr, 0 };
        const Stringprep_table forbidX { StringprepBidiProhibit, 0, letterX, 1 };
        const Stringprep_table randALY { StringprepBidiRandALCat, 0, letterY, 1 };
        const Stringprep_table lCatZ { StringprepBidiLCat, 0, letterZ, 1 };

        QTest::newRow("unknown first kind")
            << QList<Stringprep_table> { { 9, 0, nullptr, 0 }, end } << 0u << "a" << 101 << "";
        QTest::newRow("negative kind") << QList<Stringprep_table> { { -1, 0, nullptr, 0 }, end } << 0u << "a" << 101
                                       << "";
        // The text "a" breaks no rule; 101 comes from the missing table alone.
        QTest::newRow("bidi without RandALCat table")
            << QList<Stringprep_table> { bidi, forbidX, lCatZ, end } << 0u << "a" << 101 << "";
        QTest::newRow("bidi without forbidden table")
            << QList<Stringprep_table> { bidi, randALY, lCatZ, end } << 0u << "a" << 101 << "";
        QTest::newRow("bidi forbidden code point")
            << QList<Stringprep_table> { bidi, forbidX, randALY, lCatZ, end } << 0u << "axa" << 5 << "";
        // The bidi tables come after the bidi step, so it must look through the rest of the
        // profile before judging. "yay" begins and ends with y, and a has no direction here.
        QTest::newRow("bidi tables found after the bidi step")
            << QList<Stringprep_table> { bidi, forbidX, randALY, lCatZ, end } << 0u << "yay" << 0 << "yay";
        QTest::newRow("bidi mixed in hand-made tables")
            << QList<Stringprep_table> { bidi, forbidX, randALY, lCatZ, end } << 0u << "yzy" << 3 << "";

        // Each input character is replaced once: a gives aa, q gives wxyz, a gives aa, eight
        // characters from three.
        QTest::newRow("mapping grows text without remapping")
            << QList<Stringprep_table> { { StringprepMap, 0, growing, 2 }, end } << 0u << "aqa" << 0 << "aawxyzaa";
        // ~2 sets all bits but 2. Flags 4 share a bit with it, so the step is skipped; flags 2 in
        // the next row share none, so it runs.
        QTest::newRow("mapping step off for a shared low bit")
            << QList<Stringprep_table> { { StringprepMap, ~quint32(2), aToB, 1 }, end } << 4u << "a" << 0 << "a";
        QTest::newRow("mapping step on without shared bits")
            << QList<Stringprep_table> { { StringprepMap, ~quint32(2), aToB, 1 }, end } << 2u << "a" << 0 << "b";
        // A word holding just the top bit works the other way round: the step runs when the caller
        // sets that bit and is skipped otherwise.
        QTest::newRow("top-bit step off without the caller's top bit")
            << QList<Stringprep_table> { { StringprepMap, 0x80000000u, aToB, 1 }, end } << 0u << "a" << 0 << "a";
        QTest::newRow("top-bit step on with the caller's top bit")
            << QList<Stringprep_table> { { StringprepMap, 0x80000000u, aToB, 1 }, end } << 0x80000000u << "a" << 0
            << "b";
        // A mapping step with this word and these flags would be skipped; the prohibition still
        // runs and returns 2.
        QTest::newRow("prohibition ignores flags")
            << QList<Stringprep_table> { { StringprepProhibit, ~quint32(0), letterX, 1 }, end } << 0xffffffffu << "x"
            << 2 << "";
        // Flags 1 share bit 1 with ~2, so normalisation is skipped: the ligature stays, and the
        // result is 0 instead of the 102 that flag 1 brings in Nameprep.
        QTest::newRow("normalisation with a non-zero word may be skipped")
            << QList<Stringprep_table> { { StringprepNormalizeKC, ~quint32(2), nullptr, 0 }, end } << 1u
            << QStringLiteral("\uFB01") << 0 << QStringLiteral("\uFB01");
    }

    void runsHandMadeProfiles()
    {
        QFETCH(QList<Stringprep_table>, steps);
        QFETCH(uint, flags);
        QFETCH(QString, input);
        QFETCH(int, result);
        QFETCH(QString, output);

        QString text = input;
        // No length is passed, so each list above has to close with the end step.
        QCOMPARE(stringprep_4i(text, Stringprep_profile_flags(flags), steps.constData()), result);
        QCOMPARE(text, result == 0 ? output : input);
    }

    void tablesAreSortedAndTerminated_data()
    {
        QTest::addColumn<quintptr>("table");
        QTest::addColumn<quint64>("rows");
// #name gives the row name and ## joins the table and its _rows constant, so one argument keeps
// the three in step.
#define ADD_TABLE(name) QTest::newRow(#name) << quintptr(stringprep_rfc3454_##name) << stringprep_rfc3454_##name##_rows
        ADD_TABLE(A_1);
        ADD_TABLE(B_1);
        ADD_TABLE(B_2);
        ADD_TABLE(B_3);
        ADD_TABLE(C_1_1);
        ADD_TABLE(C_1_2);
        ADD_TABLE(C_2_1);
        ADD_TABLE(C_2_2);
        ADD_TABLE(C_3);
        ADD_TABLE(C_4);
        ADD_TABLE(C_5);
        ADD_TABLE(C_6);
        ADD_TABLE(C_7);
        ADD_TABLE(C_8);
        ADD_TABLE(C_9);
        ADD_TABLE(D_1);
        ADD_TABLE(D_2);
#undef ADD_TABLE
        // These counts are written by hand: if a table gains a row, the closing-row check below
        // reads that row and fails.
        QTest::newRow("nodeprep prohibit") << quintptr(stringprep_xmpp_nodeprep_prohibit) << quint64(8);
        QTest::newRow("saslprep space map") << quintptr(stringprep_saslprep_space_map) << quint64(6);
        QTest::newRow("iscsi prohibit") << quintptr(stringprep_iscsi_prohibit) << quint64(6);
    }

    void tablesAreSortedAndTerminated()
    {
        QFETCH(quintptr, table);
        QFETCH(quint64, rows);
        const auto *rowsPtr = reinterpret_cast<const Stringprep_table_element *>(table);
        for (quint64 i = 0; i < rows; ++i) {
            QVERIFY(rowsPtr[i].first <= rowsPtr[i].last);
            // Strictly less rules out overlap and duplicates as well as wrong order. The first row
            // has no predecessor, and i - 1 would wrap for an unsigned 0.
            if (i > 0)
                QVERIFY2(rowsPtr[i - 1].last < rowsPtr[i].first, qPrintable(QString::number(i)));
        }
        // rows leaves out the closing row, so this index is the last element of the array and not
        // past its end.
        const Stringprep_table_element &terminator = rowsPtr[rows];
        QCOMPARE(terminator.first, 0u);
        QCOMPARE(terminator.last, 0u);
        QCOMPARE(terminator.map[0], 0u);
    }

    void tablesHoldTheStandardRows()
    {
        // Row counts that do not depend on how ranges are laid out.
        QCOMPARE(stringprep_rfc3454_A_1_rows, quint64(396));
        QCOMPARE(stringprep_rfc3454_B_1_rows, quint64(27));
        QCOMPARE(stringprep_rfc3454_B_2_rows, quint64(1371));
        QCOMPARE(stringprep_rfc3454_B_3_rows, quint64(838));
        QCOMPARE(stringprep_rfc3454_D_1_rows, quint64(34));
        QCOMPARE(stringprep_rfc3454_D_2_rows, quint64(360));

        // A mapping whose first entry is 0 deletes the character, as with the soft hyphen rows
        // above.
        for (quint64 i = 0; i < stringprep_rfc3454_B_1_rows; ++i)
            QCOMPARE(stringprep_rfc3454_B_1[i].map[0], 0u);

        // Replacements end at the first zero entry: sharp s gives 's', 's', 0, which is why the
        // Nameprep row above grows to "strasse".
        const Stringprep_table_element *sharpS = rowFor(stringprep_rfc3454_B_2, stringprep_rfc3454_B_2_rows, 0xDF);
        QVERIFY(sharpS);
        QCOMPARE(sharpS->map[0], quint32('s'));
        QCOMPARE(sharpS->map[1], quint32('s'));
        QCOMPARE(sharpS->map[2], 0u);

        // B.2 holds the compatibility mappings that B.3 lacks.
        QVERIFY(rowFor(stringprep_rfc3454_B_2, stringprep_rfc3454_B_2_rows, 0x20A8)); // RUPEE SIGN -> "rs"
        QVERIFY(!rowFor(stringprep_rfc3454_B_3, stringprep_rfc3454_B_3_rows, 0x20A8));
        QVERIFY(rowFor(stringprep_rfc3454_B_3, stringprep_rfc3454_B_3_rows, 'A'));
        // Case mappings of later Unicode versions are not part of the tables.
        QVERIFY(!rowFor(stringprep_rfc3454_B_2, stringprep_rfc3454_B_2_rows, 0x13A0)); // CHEROKEE A
        QVERIFY(!rowFor(stringprep_rfc3454_B_2, stringprep_rfc3454_B_2_rows, 0x10A0)); // GEORGIAN CAPITAL AN

        QVERIFY(rowFor(stringprep_rfc3454_C_8, stringprep_rfc3454_C_8_rows, 0x200E));
        // ASCII space stands apart from the other spaces, so a profile can accept it and still
        // refuse or map the rest.
        QVERIFY(rowFor(stringprep_rfc3454_C_1_1, stringprep_rfc3454_C_1_1_rows, 0x20));
        QVERIFY(!rowFor(stringprep_rfc3454_C_1_2, stringprep_rfc3454_C_1_2_rows, 0x20));
        QVERIFY(rowFor(stringprep_rfc3454_C_1_2, stringprep_rfc3454_C_1_2_rows, 0x200B));
        QVERIFY(rowFor(stringprep_rfc3454_C_5, stringprep_rfc3454_C_5_rows, 0xDC00));
        QVERIFY(rowFor(stringprep_rfc3454_D_1, stringprep_rfc3454_D_1_rows, 0x05D0));
        QVERIFY(rowFor(stringprep_rfc3454_D_2, stringprep_rfc3454_D_2_rows, 'a'));
        QVERIFY(!rowFor(stringprep_rfc3454_D_2, stringprep_rfc3454_D_2_rows, '1'));
        QVERIFY(rowFor(stringprep_rfc3454_A_1, stringprep_rfc3454_A_1_rows, 0x0221));
        QVERIFY(!rowFor(stringprep_rfc3454_A_1, stringprep_rfc3454_A_1_rows, 'a'));
    }
};

KIVORA_TEST(StringprepTest)

#include "tst_stringprep.moc"
