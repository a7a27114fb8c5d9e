/*
 * Checks how XMPP addresses are parsed, built from parts, compared and altered, then the string
 * preparation cache and the bounded memo beneath them. Most tests are pairs: the _data slot fills
 * a table and the slot of the same name runs once per row, fetching its columns by name. The
 * expectations share one rule: an address is either valid with its parts prepared, or it is the
 * empty JID, with no state in between. The cache is reached through one shared instance, so tests
 * that look into it also see entries left by earlier tests.
 */
#include "testregistry.h"

#include <jid.h>
#include <jid_p.h>
#include <stringprep.h>
#include <stringprep_tables.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

QString repeated(const QString &unit, int times)
{
    return unit.repeated(times);
}

// With an ASCII character the result has the same length in code units as in UTF-8 bytes, so times
// is the exact size the limit tests talk about.
QString repeated(char unit, int times)
{
    return QString(times, QLatin1Char(unit));
}

} // namespace

// Qt Test finds the cases through the meta-object, so a test has to stay among the private slots
// to run. A slot whose name ends in _data is not a case itself but supplies the rows of its
// namesake.
class JidTest : public QObject {
    Q_OBJECT

private slots:
    void parsesAddresses_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("valid");
        // The order of this list has to match the list of accessors built in parsesAddresses(),
        // because the two are compared as a whole.
        QTest::addColumn<QStringList>("parts"); // node, domain, resource, bare, full

        const auto parses = [](const char *name, const QString &input, const QStringList &parts) {
            QTest::newRow(name) << input << true << parts;
        };
        // A refused address still needs five entries, all empty, since the comparison always
        // builds a five-element list. An empty list here would fail on size alone.
        const auto fails = [](const char *name, const QString &input) {
            QTest::newRow(name) << input << false << QStringList { {}, {}, {}, {}, {} };
        };

        parses("full address", "user@example.com/home",
            { "user", "example.com", "home", "user@example.com", "user@example.com/home" });
        parses("node and domain fold case, resource keeps it", "User@Example.COM/Home",
            { "user", "example.com", "Home", "user@example.com", "user@example.com/Home" });
        parses("domain alone", "example.com", { "", "example.com", "", "example.com", "example.com" });
        // A slash with nothing after it means no resource, and full() does not write the slash
        // back.
        parses("domain and empty resource", "example.com/", { "", "example.com", "", "example.com", "example.com" });
        parses("leading at sign", "@example.com", { "", "example.com", "", "example.com", "example.com" });
        // The first slash ends the node and domain, so the later slash and the at sign after it
        // are plain resource text.
        parses("resource keeps slashes and at signs", "a@b.example/x/y@z",
            { "a", "b.example", "x/y@z", "a@b.example", "a@b.example/x/y@z" });
        // The first at sign splits the node from the rest. Because a node is present, full() gives
        // "a@b@c", which splits the same way when read again.
        parses("second at sign stays in the domain", "a@b@c", { "a", "b@c", "", "a@b@c", "a@b@c" });
        parses("resource accepts nodeprep's prohibitions", "user@example.com/a b&c:d",
            { "user", "example.com", "a b&c:d", "user@example.com", "user@example.com/a b&c:d" });
        // Folding turns the sharp s into "ss", so six letters become seven. Preparation can
        // lengthen a part, which is why limits have to be checked on its result.
        parses("node lengthened by folding", QStringLiteral("Stra\u00DFe@example.com"),
            { "strasse", "example.com", "", "strasse@example.com", "strasse@example.com" });
        // The space is kept, not trimmed, as long as something other than white space is in the
        // domain. The "only spaces" row below is the other side of this rule.
        parses("leading space kept in the domain", " example.com",
            { "", " example.com", "", " example.com", " example.com" });

        // Each refusal has to yield the empty JID. A row covers one reason: a missing domain, a
        // character the part's profile prohibits, or a prepared domain that would change the
        // meaning of the text.
        fails("empty", "");
        fails("only spaces", "   ");
        fails("node without domain", "user@");
        fails("node and spaces as domain", "user@  /res");
        fails("starts with slash", "/home");
        fails("space in node", "us er@example.com");
        fails("ampersand in node", "a&b@example.com");
        fails("colon in node", "a:b@example.com");
        fails("control in resource", "a@example.com/x\ty");
        // U+200E is an invisible direction mark, which stringprep prohibits rather than maps away,
        // so the domain is refused and not silently shortened.
        fails("mark in domain", QStringLiteral("a@exa\u200Emple.com"));
        // U+05D0 is a right-to-left letter and "a" a left-to-right one. Stringprep's bidirectional
        // rule forbids both in one string.
        fails("mixed directions in node", QStringLiteral("\u05D0a@example.com"));
        // The domain is not empty as written but prepares to nothing.
        fails("domain that prepares to nothing", QStringLiteral("user@\u00AD/res"));
        // Read back from full(), these would name another address.
        fails("domain that prepares to white space", QStringLiteral("user@\u00AD\u000C/res"));
        // Compatibility normalization turns U+FF0F into a plain slash. The full address would be
        // "user@a/b", which reads back as domain "a" with resource "b".
        fails("domain that prepares to a slash", QStringLiteral("user@a\uFF0Fb"));
        // Without a node the full address would be "a@b", which reads back as node "a" at domain
        // "b". The same domain after a node is accepted, as in the "a@b@c" row.
        fails("at sign in the domain without a node", "@a@b");
        fails("domain that prepares to an at sign without a node", QStringLiteral("a\uFF20b/res"));
    }

    void parsesAddresses()
    {
        QFETCH(QString, input);
        QFETCH(bool, valid);

        // The same text goes in as UTF-16 and as UTF-8, so both constructors are held to the same
        // results, the non-ASCII rows included.
        for (const Jid &jid : { Jid(input), Jid(input.toUtf8().constData()) }) {
            QCOMPARE(jid.isValid(), valid);
            QCOMPARE(jid.isNull(), !valid);
            // QTEST compares with the row's "parts" column directly, which is why that column is
            // not fetched above.
            QTEST((QStringList { jid.node(), jid.domain(), jid.resource(), jid.bare(), jid.full() }), "parts");
            QCOMPARE(jid.isEmpty(), !valid);
        }

        // Assignment starts from a valid address with all three parts set, so a part left over
        // from the old value would show up in full().
        Jid assigned = Jid(QStringLiteral("old@example.org/res"));
        assigned = input;
        QCOMPARE(assigned.full(), Jid(input).full());
        QCOMPARE(assigned.isValid(), valid);
    }

    void limitsEachPartAfterPreparation_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("valid");

        // The pair of lengths sits on both sides of the boundary: 1024 is the last size accepted,
        // 1025 the first refused, and each part is counted on its own.
        for (int length : { 1024, 1025 }) {
            const bool fits = length == 1024;
            QTest::addRow("node of %d", length) << QString(repeated('n', length) + "@example.com") << fits;
            QTest::addRow("domain of %d", length) << QString("user@" + repeated('d', length)) << fits;
            QTest::addRow("resource of %d", length) << QString("user@example.com/" + repeated('r', length)) << fits;
        }
        // The limit counts the prepared text, not the input.
        QTest::newRow("node shrinks to the limit")
            << QString(repeated('n', 1024) + QStringLiteral("\u00AD@example.com")) << true;
        // Each sharp s becomes two letters: 512 of them give exactly 1024, while the 513 in the
        // next row give 1026. A check made on the raw input would let both through.
        QTest::newRow("node grows to the limit")
            << QString(repeated(QStringLiteral("\u00DF"), 512) + "@example.com") << true;
        QTest::newRow("node grows past the limit")
            << QString(repeated(QStringLiteral("\u00DF"), 513) + "@example.com") << false;
        QTest::newRow("domain grows past the limit")
            << QString("user@" + repeated(QStringLiteral("\u00DF"), 513)) << false;
    }

    void limitsEachPartAfterPreparation()
    {
        QFETCH(QString, input);
        QFETCH(bool, valid);

        const Jid jid(input);
        QCOMPARE(jid.isValid(), valid);
        QCOMPARE(jid.isNull(), !valid);
        QCOMPARE(jid.full().isEmpty(), !valid);
    }

    // These rows bypass the splitting of text: the parts arrive separately, so separators inside a
    // part have to be caught by the constructor itself.
    void buildsFromParts_data()
    {
        QTest::addColumn<QStringList>("parts"); // node, domain, resource
        QTest::addColumn<QString>("full"); // empty: the empty JID

        QTest::newRow("all parts") << QStringList { "Alice", "Example.COM", "Phone" } << "alice@example.com/Phone";
        QTest::newRow("domain only") << QStringList { "", "example.com", "" } << "example.com";
        QTest::newRow("no domain") << QStringList { "alice", "", "phone" } << "";
        QTest::newRow("bad node") << QStringList { "a b", "example.com", "" } << "";
        QTest::newRow("bad resource") << QStringList { "alice", "example.com", "x\ty" } << "";
        QTest::newRow("long resource") << QStringList { "alice", "example.com", repeated('r', 1025) } << "";
        // With node "a" the text "a@b@c" still splits at the first at sign into the same parts, so
        // this one is allowed.
        QTest::newRow("at sign in the domain") << QStringList { "a", "b@c", "" } << "a@b@c";
        // Written out this would be "b@c/r", which names node "b" at domain "c", so the
        // constructor refuses it.
        QTest::newRow("at sign in the domain without a node") << QStringList { "", "b@c", "r" } << "";
        // The text "a@b/c" would turn the end of the domain into a resource, so a slash is refused
        // with or without a node.
        QTest::newRow("slash in the domain") << QStringList { "a", "b/c", "" } << "";
    }

    void buildsFromParts()
    {
        QFETCH(QStringList, parts);
        QFETCH(QString, full);

        const Jid jid(parts.at(0), parts.at(1), parts.at(2));
        QCOMPARE(jid.full(), full);
        QCOMPARE(jid.isValid(), !full.isEmpty());
        QCOMPARE(jid.isNull(), full.isEmpty());
        // Round trip: parsing the text of a built address has to give an equal address. The empty
        // JID is left out because its text is no address at all.
        if (!full.isEmpty())
            QCOMPARE(jid, Jid(full));
    }

    // Each row holds two verdicts for the same pair: one with the resource taken into account, one
    // without it.
    void comparesPreparedForms_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("withResource");
        QTest::addColumn<bool>("withoutResource");

        const auto row
            = [](const char *name, const QString &a, const QString &b, bool withResource, bool withoutResource) {
                  QTest::newRow(name) << a << b << withResource << withoutResource;
              };
        row("two empty", "", "", true, true);
        row("empty and valid", "", "example.com", false, false);
        // A failed parse keeps nothing of its input, so two different bad texts compare equal to
        // each other and to the empty JID.
        row("two failed parses are both empty", "a b@x", "", true, true);
        row("same address", "a@b/c", "a@b/c", true, true);
        row("node and domain case", "ALICE@EXAMPLE.com/Phone", "alice@example.COM/Phone", true, true);
        // Resource preparation keeps case, so these differ as full addresses and match as bare
        // ones.
        row("resource case", "alice@example.com/Phone", "alice@example.com/phone", false, true);
        row("different resources", "alice@example.com/a", "alice@example.com/b", false, true);
        row("bare and full", "alice@example.com", "alice@example.com/b", false, true);
        row("different nodes", "alice@example.com", "bob@example.com", false, false);
        // U+FB01 is the single-character "fi" ligature. Normalization splits it into two letters
        // and folding lowers "FI", so both nodes become "fi".
        row("compatibility forms", QStringLiteral("\uFB01@example.com"), "FI@example.com", true, true);
    }

    void comparesPreparedForms()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, withResource);
        QFETCH(bool, withoutResource);

        const Jid left(a), right(b);
        QCOMPARE(left.compare(right), withResource);
        // The comparison has to be symmetric, so it is asked from both sides.
        QCOMPARE(right.compare(left), withResource);
        QCOMPARE(left.compare(right, false), withoutResource);
        // The operators take the resource into account; ignoring it has to be requested through
        // compare() with false.
        QCOMPARE(left == right, withResource);
        QCOMPARE(left != right, !withResource);
    }

    void replacesResource_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("full"); // empty: the empty JID

        const auto row = [](const char *name, const QString &jid, const QString &resource, const QString &full) {
            QTest::newRow(name) << jid << resource << full;
        };
        row("adds a resource", "alice@example.com", "Phone", "alice@example.com/Phone");
        row("replaces a resource", "alice@example.com/Desk", "Phone", "alice@example.com/Phone");
        row("empty gives the bare address", "alice@example.com/Desk", "", "alice@example.com");
        row("same resource", "alice@example.com/Desk", "Desk", "alice@example.com/Desk");
        // The new resource is prepared like a parsed one: the soft hyphen disappears and "Phone"
        // remains.
        row("prepared resource", "alice@example.com/Desk", QStringLiteral("Ph\u00ADone"), "alice@example.com/Phone");
        // A refused resource does not fall back to the bare address or the old resource. The whole
        // result becomes the empty JID, so a caller has to check validity before using it.
        row("rejected resource gives the empty JID", "alice@example.com/Desk", "x\ty", "");
        row("too long resource gives the empty JID", "alice@example.com/Desk", repeated('r', 1025), "");
        // A valid resource cannot revive a failed address, because there is no domain left to
        // attach it to.
        row("invalid stays invalid", "a b@example.com", "Phone", "");
    }

    void replacesResource()
    {
        QFETCH(QString, jid);
        QFETCH(QString, resource);
        QFETCH(QString, full);
        const bool valid = !full.isEmpty();

        const Jid original(jid);
        const Jid changed = original.withResource(resource);
        QCOMPARE(changed.full(), full);
        QCOMPARE(changed.isValid(), valid);
        QCOMPARE(changed.isNull(), !valid);
        // Changing the resource must leave node and domain untouched. A refused change gives an
        // empty JID, whose bare form would not match.
        if (valid)
            QCOMPARE(changed.bare(), original.bare());
        QCOMPARE(original, Jid(jid)); // the original is a value and stays as it was
    }

    // Copies share what they hold; none of them changes another, nor the parsed ones
    // remembered for the next parse of the same text.
    void copiesStayValues()
    {
        const QString text = QStringLiteral("alice@example.com/Desk");
        Jid a(text);
        Jid b = a;
        QVERIFY(a == b);
        // Setting one copy must not reach the other, even though both came from the same parse.
        b.set(QStringLiteral("bob@example.org"));
        QCOMPARE(a.full(), text);
        QCOMPARE(b.full(), QStringLiteral("bob@example.org"));

        QCOMPARE(a.withResource(QStringLiteral("Phone")).full(), QStringLiteral("alice@example.com/Phone"));
        QCOMPARE(a.withDomain(QStringLiteral("example.net")).full(), QStringLiteral("alice@example.net/Desk"));
        // The failing change is made on purpose between the good ones: it has to empty the
        // returned value and leave its source alone.
        QCOMPARE(a.withResource(QStringLiteral("x\ty")).full(), QString());
        QCOMPARE(a.full(), text);
        // Parsing the same text again shows that the remembered result was not altered by the
        // changes made to its copies.
        QCOMPARE(Jid(text).full(), text);

        // The copies are made equal once more so that the failing assignment hits shared contents:
        // b has to become empty without clearing a.
        b = a;
        b = QStringLiteral("a b@example.com");
        QVERIFY(!b.isValid());
        QVERIFY(b.isNull());
        QVERIFY(a.isValid());
        QVERIFY(b == Jid());
        QVERIFY(a != b);
    }

    void replacesDomain_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("full"); // empty: the empty JID

        const auto row = [](const char *name, const QString &jid, const QString &domain, const QString &full) {
            QTest::newRow(name) << jid << domain << full;
        };
        row("prepares the new domain", "alice@example.com/Desk", "Example.ORG", "alice@example.org/Desk");
        // A domain is mandatory, so a blank one empties the whole address instead of keeping the
        // old domain.
        row("blank domain gives the empty JID", "alice@example.com/Desk", "  ", "");
        row("domain that prepares to nothing", "alice@example.com/Desk", QStringLiteral("\u00AD"), "");
        row("invalid stays invalid", "a b@example.com", "example.org", "");
        row("slash in the domain gives the empty JID", "alice@example.com/Desk", "example.org/x", "");
        // The address has no node, so "a@b/Desk" would read back as node "a" at domain "b". With a
        // node present an at sign in the domain is accepted elsewhere in these tests.
        row("at sign in the domain without a node", "example.com/Desk", "a@b", "");
    }

    void replacesDomain()
    {
        QFETCH(QString, jid);
        QFETCH(QString, domain);
        QFETCH(QString, full);

        const Jid changed = Jid(jid).withDomain(domain);
        QCOMPARE(changed.full(), full);
        QCOMPARE(changed.isValid(), !full.isEmpty());
        QCOMPARE(changed.isNull(), full.isEmpty());
    }

    void remembersFailedPreparation()
    {
        // The space makes nodeprep refuse this node. The wording is unlike the other nodes here,
        // so the entry found below comes from this test's own parse.
        const QString badNode = QStringLiteral("remembered failure");
        const QString input = badNode + QStringLiteral("@example.com");

        QVERIFY(!Jid(input).isValid());
        const PreparedStringMemo &nodes = StringPrepCache::Private::instance()->nodeprep;
        // The memo has two kinds of negative answer: a null pointer means the text is unknown,
        // while a pointer to a null string means it was prepared before and refused. Mixing them
        // up would turn failures into misses or misses into failures.
        const QString *verdict = nodes.find(badNode);
        QVERIFY(verdict);
        QVERIFY(verdict->isNull());
        // The count is taken between the two parses. If it stays the same after the second one,
        // the known failure added no further entry.
        const int entries = nodes.count();

        const Jid again(input);
        QVERIFY(!again.isValid());
        QVERIFY(again.isNull());
        QCOMPARE(nodes.count(), entries);
    }

    void cacheChecksTheLimitOnEveryCall()
    {
        // A SASL user name may be 1024 units and a password 1023; one string can be both.
        const QString text = repeated('p', 1024);
        QString out;
        QVERIFY(StringPrepCache::saslprep(text, 1024, out));
        QCOMPARE(out, text);
        // The text was accepted and may be remembered by now, yet a smaller limit has to refuse
        // it. The verdict on length therefore belongs to the call, not to the remembered entry.
        QVERIFY(!StringPrepCache::saslprep(text, 1023, out));

        const QString other = repeated('q', 1024);
        // Here the order is reversed: a refusal for length comes first and must not be remembered
        // as a failed preparation, or the next call with the larger limit would fail too.
        QVERIFY(!StringPrepCache::saslprep(other, 1023, out));
        QVERIFY(StringPrepCache::saslprep(other, 1024, out));
        QCOMPARE(out, other);
    }

    void cacheHandlesEmptyInput()
    {
        // The output starts with leftover text so that a path which forgets to write it is
        // noticed, on failure as well as on success.
        QString out = QStringLiteral("stale");
        QVERIFY(!StringPrepCache::nameprep(QStringLiteral(" \t"), 1024, out));
        QVERIFY(out.isNull());
        // For these three an empty string is acceptable input and gives a null result, in contrast
        // to nameprep, for which a blank domain is a failure.
        for (auto prep : { &StringPrepCache::nodeprep, &StringPrepCache::resourceprep, &StringPrepCache::saslprep }) {
            out = QStringLiteral("stale");
            QVERIFY(prep(QString(), 1024, out));
            QVERIFY(out.isNull());
        }
        // Only nameprep trims for its emptiness test: spaces are a resource of their own.
        QVERIFY(StringPrepCache::resourceprep(QStringLiteral("  "), 1024, out));
        QCOMPARE(out, QStringLiteral("  "));
    }

    // Plain ASCII skips the tables: the result must be the tables' own, for every
    // character, alone and among others, in each part of an address.
    void asciiPreparesAsTheTablesSay_data()
    {
        using Prep = bool (*)(const QString &, int, QString &);
        // Function and table pointers are carried as integers because a test column needs a type
        // known to Qt's meta-type system. The test casts them back to the same types before use.
        QTest::addColumn<quintptr>("prep");
        QTest::addColumn<quintptr>("profile");
        QTest::newRow("node") << quintptr(Prep(&StringPrepCache::nodeprep)) << quintptr(stringprep_xmpp_nodeprep);
        QTest::newRow("resource") << quintptr(Prep(&StringPrepCache::resourceprep))
                                  << quintptr(stringprep_xmpp_resourceprep);
        QTest::newRow("domain") << quintptr(Prep(&StringPrepCache::nameprep)) << quintptr(stringprep_nameprep);
    }

    void asciiPreparesAsTheTablesSay()
    {
        using Prep = bool (*)(const QString &, int, QString &);
        QFETCH(quintptr, prep);
        QFETCH(quintptr, profile);
        const Prep prepare = reinterpret_cast<Prep>(prep);
        const auto *table = reinterpret_cast<const Stringprep_table *>(profile);
        // Runs over U+0001 to U+007F. A character is tried between two letters and alone, since a
        // rule may depend on what surrounds it.
        for (char16_t u = 1; u < 0x80; ++u) {
            // A domain must not be blank: only characters among others.
            for (const QString &text : { QStringLiteral("a%1b").arg(QChar(u)), QString(QChar(u)) }) {
                // For a domain this skips the blank texts along with the single characters, so
                // nameprep is judged on the "a?b" form, with the character in the middle.
                if (table == stringprep_nameprep && text.trimmed().size() < 2)
                    continue;
                // stringprep() rewrites its argument in place, so the reference works on a copy
                // and the cache gets the untouched text.
                QString expected = text;
                const bool accepted = stringprep(expected, StringprepNoFlags, table) == StringprepOk;
                QString out = QStringLiteral("stale");
                // The verdicts are compared before the texts, and a failure prints the character's
                // number. The text is compared only when accepted, as a refusal has no prepared
                // form to compare.
                QVERIFY2(prepare(text, 1024, out) == accepted, qPrintable(QString::number(u)));
                if (accepted)
                    QCOMPARE(out, expected);
            }
        }
        QString out;
        // Skipping the tables must not skip the limit: three characters fit a limit of 3 and four
        // do not.
        QVERIFY(prepare(QStringLiteral("abc"), 3, out));
        QVERIFY(!prepare(QStringLiteral("abcd"), 3, out));
    }

    void memoStaysWithinItsBounds()
    {
        PreparedStringMemo memo;
        // Goes ten entries past the bound and checks the count after each insertion, so even a
        // brief overshoot is caught.
        for (int i = 0; i < PreparedStringMemo::maxEntries + 10; ++i) {
            memo.insert(QString::number(i), QString::number(i));
            QVERIFY(memo.count() <= PreparedStringMemo::maxEntries);
        }
        // The last key inserted is maxEntries + 9. Making room must drop older entries, not the
        // one just added.
        QVERIFY(memo.find(QString::number(PreparedStringMemo::maxEntries + 9)));

        // The second bound is on total text. Fifty entries with keys and values of about 100,000
        // units each press on it long before the number of entries matters.
        PreparedStringMemo large;
        const QString chunk = repeated('x', 100000);
        for (int i = 0; i < 50; ++i) {
            large.insert(QString::number(i) + chunk, chunk);
            QVERIFY(large.codeUnits() <= PreparedStringMemo::maxCodeUnits);
        }
        QVERIFY(large.find(QString::number(49) + chunk));

        // An entry too large to ever fit is not remembered and does not flush the others.
        large.insert(repeated('y', int(PreparedStringMemo::maxCodeUnits) + 1), QString());
        QVERIFY(large.find(QString::number(49) + chunk));
    }

    void cacheStaysCorrectPastItsBound()
    {
        // The soft hyphen makes the text non-ASCII, so it does not take the path that skips the
        // tables. The number makes each key distinct: i = 7 gives "R", the hyphen and "7",
        // prepared to "R7".
        const auto resourceFor = [](int i) {
            return QStringLiteral("R\u00AD%1").arg(i);
        };
        QString out;
        for (int i = 0; i < PreparedStringMemo::maxEntries + 500; ++i) {
            QVERIFY(StringPrepCache::resourceprep(resourceFor(i), 1024, out));
            QCOMPARE(out, QStringLiteral("R%1").arg(i));
        }
        QVERIFY(StringPrepCache::Private::instance()->resourceprep.count() <= PreparedStringMemo::maxEntries);

        // Dropped entries are prepared again, with the same results and verdicts.
        QVERIFY(StringPrepCache::resourceprep(resourceFor(0), 1024, out));
        QCOMPARE(out, QStringLiteral("R0"));
        QVERIFY(!StringPrepCache::resourceprep(QStringLiteral("x\ty"), 1024, out));
        QCOMPARE(Jid(QStringLiteral("a@example.com/") + resourceFor(1)).full(), QStringLiteral("a@example.com/R1"));
    }

    // Addresses parsed again come from the memo of recent results: with thousands of
    // them in turn (the occupants of busy rooms), each reads back as itself, and an
    // invalid one stays invalid.
    void manyAddressesParseAlikeTheSecondTime()
    {
        const auto text = [](int i) {
            return QStringLiteral("room%1@conference.example.com/Occupant\u00AD %2").arg(i % 7).arg(i);
        };
        // The first round prepares the addresses and the second meets the same texts again. A
        // result filed under the wrong text would show as another room or occupant number.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 6000; ++i) {
                const Jid j(text(i));
                QVERIFY(j.isValid());
                QCOMPARE(j.full(), QStringLiteral("room%1@conference.example.com/Occupant %2").arg(i % 7).arg(i));
                // Now and then a bad address is mixed in, so that a refusal is repeated among
                // thousands of successes and must neither turn valid nor disturb its neighbours.
                if (i % 1000 == 0)
                    QVERIFY(!Jid(QStringLiteral("bad\tnode@example.com")).isValid());
            }
        }
        // A text of over 300 characters has to give the same result both times, whether or not one
        // of that length is remembered.
        const QString longText = QStringLiteral("a@example.com/") + repeated('r', 300);
        QCOMPARE(Jid(longText).full(), longText);
        QCOMPARE(Jid(longText).full(), longText);
    }

    // A sender chooses the length of every address; characters that preparation maps
    // away must not make parsing cost the square of it.
    void preparesLongMappedAwayTextInLinearTime()
    {
        // The resource is 500,001 units long but prepares to the single letter "r", so it is
        // within the limit and has to be accepted.
        const QString resource = QString(500000, QChar(0x00AD)) + QLatin1Char('r');
        QElapsedTimer timer;
        timer.start();
        const Jid jid(QStringLiteral("a@example.com/") + resource);
        QVERIFY(jid.isValid());
        QCOMPARE(jid.resource(), QStringLiteral("r"));
        // The allowance is generous so that slow machines pass. Work growing with the square of
        // 500,000 would mean some 250 billion steps, far beyond it.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    }

    // Worker threads parse addresses too (file transfers, archive queries): they share
    // the memo with the GUI thread, while it fills up and starts afresh.
    void parsesOnSeveralThreadsAtOnce()
    {
        constexpr int threadCount = 4;
        // Three node spellings per input: more than one memo holds, so it starts afresh.
        constexpr int inputs = PreparedStringMemo::maxEntries / 2;
        // Each run visits all inputs once, beginning at first and wrapping round, so the threads
        // meet the same addresses at different moments. Mismatches are counted, not asserted,
        // because a failed QVERIFY merely returns from the function it is in.
        const auto check = [](int first, int *mismatches) {
            for (int k = 0; k < inputs; ++k) {
                const int i = (first + k) % inputs;
                const Jid jid(QStringLiteral("User%1@Host%2.Example/Res\u00AD%1").arg(i).arg(i % 50));
                const Jid same(QStringLiteral("user%1").arg(i), QStringLiteral("host%1.example").arg(i % 50),
                    QStringLiteral("Res%1").arg(i));
                // One input is checked from several sides: parsed text against parts, the exact
                // full form, a refused node, a different resource that must not match, and another
                // spelling that must match as a bare address.
                const bool ok = jid.isValid() && jid == same
                    && jid.full() == QStringLiteral("user%1@host%2.example/Res%1").arg(i).arg(i % 50)
                    && !Jid(QStringLiteral("bad node%1@example.com").arg(i)).isValid()
                    && !jid.compare(Jid(QStringLiteral("user%1@host%2.example/Other").arg(i).arg(i % 50)), true)
                    && jid.compare(Jid(QStringLiteral("USER%1@host%2.example").arg(i).arg(i % 50)), false);
                if (!ok)
                    ++*mismatches;
            }
        };

        // Each thread has a counter of its own, so no lock is needed; the values are read after
        // the threads have been waited for.
        int mismatches[threadCount] = {};
        QList<QThread *> threads;
        // The starting points are spread evenly over the inputs: with four threads they are 0, one
        // quarter, one half and three quarters.
        for (int t = 0; t < threadCount; ++t)
            threads.append(QThread::create(check, t * inputs / threadCount, &mismatches[t]));
        for (QThread *thread : std::as_const(threads))
            thread->start();
        int onThisThread = 0;
        // The test's own thread joins in with a different starting point, standing for the GUI
        // thread that parses alongside the workers.
        check(inputs / 3, &onThisThread);
        for (QThread *thread : std::as_const(threads)) {
            QVERIFY(thread->wait(QDeadlineTimer(120000)));
            delete thread;
        }
        for (int t = 0; t < threadCount; ++t)
            QCOMPARE(mismatches[t], 0);
        QCOMPARE(onThisThread, 0);
        // Filling the memo from several threads must respect the same bound as filling it from
        // one.
        QVERIFY(StringPrepCache::Private::instance()->nodeprep.count() <= PreparedStringMemo::maxEntries);
    }
};

KIVORA_TEST(JidTest)

#include "tst_jid.moc"
