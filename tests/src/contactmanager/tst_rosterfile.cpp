/*
 * Checks the text form of a contact list in three steps: rows written as XML, XML read back into
 * entries, and entries sorted into an import plan. The two sample rows and the sample text belong
 * together: the same bytes are expected in memory and on disk, and they are also fed to the
 * parser. Tests that need a file put it in a temporary directory of their own, so no test depends
 * on what another left behind.
 */
#include "testregistry.h"

#include "rosterfile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

namespace {

// The row is built from an XMPP::RosterItem, so the address has passed through XMPP::Jid before
// the writer sees it.
QSharedPointer<ContactManagerRow> row(const QString &jid, const QString &nick, const QStringList &groups)
{
    XMPP::RosterItem item { XMPP::Jid(jid) };
    item.setName(nick);
    item.setGroups(groups);
    return QSharedPointer<ContactManagerRow>::create(item);
}

// One row has everything, with a non-ASCII check mark and an ampersand that needs escaping; the
// other has neither nick nor groups. Any change here must be made in the expected text below as
// well.
ContactManagerRowList twoRows()
{
    return { row(QStringLiteral("ann@example.org"), QStringLiteral("Ann ✓"),
                 { QStringLiteral("Work"), QStringLiteral("Kivora & friends") }),
        row(QStringLiteral("bo@example.net"), QString(), {}) };
}

// Compared byte for byte, so the one-space indent per level and the final newline count. Groups
// come before the nick, the ampersand is escaped, the check mark stays plain text, and a contact
// without nick and groups shrinks to a single empty element.
const QByteArray twoContacts = "<roster>\n"
                               " <contact jid=\"ann@example.org\">\n"
                               "  <group>Work</group>\n"
                               "  <group>Kivora &amp; friends</group>\n"
                               "  <nick>Ann ✓</nick>\n"
                               " </contact>\n"
                               " <contact jid=\"bo@example.net\"/>\n"
                               "</roster>\n";

} // namespace

// The roster file of the Contacts Manager: its exact text, the lenient reader, and what
// an import makes of outside input before anything is sent.
class RosterFileTest : public QObject {
    Q_OBJECT

private slots:
    void writesTheTickedRowsInOrderWithoutDeclaration()
    {
        QCOMPARE(RosterFile::toXml(twoRows()), twoContacts);
        // With no rows the root element closes itself instead of becoming an opening and closing
        // pair.
        QCOMPARE(RosterFile::toXml({}), QByteArray("<roster/>\n"));
    }

    void aLargeRosterReadsBackWhole()
    {
        ContactManagerRowList rows;
        // The angle brackets in the nick have to be escaped on the way out and restored on the way
        // in. The group number is i % 7, so the last row, 2999 = 7 * 428 + 3, belongs to "Group
        // 3".
        for (int i = 0; i < 3000; ++i)
            rows << row(QStringLiteral("c%1@example.org").arg(i), QStringLiteral("Contact <%1>").arg(i),
                { QStringLiteral("Group %1").arg(i % 7) });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("large.xml"));
        QCOMPARE(RosterFile::write(path, rows), RosterFile::WriteResult::Written);
        QList<RosterFile::Entry> entries;
        QCOMPARE(RosterFile::read(path, &entries), RosterFile::ReadResult::Read);
        QCOMPARE(entries.size(), rows.size());
        QCOMPARE(entries.last().jid, QStringLiteral("c2999@example.org"));
        QCOMPARE(entries.last().nick, QStringLiteral("Contact <2999>"));
        QCOMPARE(entries.last().groups, QStringList { QStringLiteral("Group 3") });
        // The reader accepts other roots and depths, so a successful read doesn't prove the
        // layout. The start and the end of the raw text are therefore checked too, the end also
        // showing that the file isn't cut short.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("<roster>\n <contact"));
        QVERIFY(text.endsWith(" </contact>\n</roster>\n"));
    }

    void readsContactsAnywhereWithTheirOwnNickAndGroups_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("written file") << twoContacts
                                      << QStringList { QStringLiteral("ann@example.org|Ann ✓|Work,Kivora & friends"),
                                             QStringLiteral("bo@example.net||") };
        QTest::newRow("other root, deeper contacts")
            << QByteArray("<backup><list><contact jid='c@example.org'><nick>C</nick></contact></list></backup>")
            << QStringList { QStringLiteral("c@example.org|C|") };
        // A second nick replaces the first, while groups add up in document order: "one" is lost
        // to "two", but G1 and G2 both stay.
        QTest::newRow("nick and group in any order, later nick wins") << QByteArray(
            "<roster><contact jid='d@example.org'><nick>one</nick><group>G1</group><nick>two</nick>"
            "<group>G2</group></contact></roster>") << QStringList { QStringLiteral("d@example.org|two|G1,G2") };
        // "Nick" differs in case and the inner nick and group are grandchildren of the contact, so
        // none of them may reach the entry.
        QTest::newRow("tag names exact, direct children only")
            << QByteArray("<roster><contact jid='e@example.org'><Nick>no</Nick><x><nick>deep</nick>"
                          "<group>deep</group></x><note>n</note></contact></roster>")
            << QStringList { QStringLiteral("e@example.org||") };
        // The parser keeps such an entry; it is the import plan that later sorts an empty address
        // out as invalid.
        QTest::newRow("missing jid reads as empty") << QByteArray("<roster><contact><nick>F</nick></contact></roster>")
                                                    << QStringList { QStringLiteral("|F|") };
        // The byte f6 is "ö" in ISO-8859-1 but malformed as UTF-8 before an "r", so the row passes
        // only if the reader follows the encoding in the declaration.
        QTest::newRow("declared encoding") << QByteArray(
            "<?xml version='1.0' encoding='ISO-8859-1'?><roster><contact jid='g@example.org'><nick>J\xf6rg"
            "</nick></contact></roster>") << QStringList { QStringLiteral("g@example.org|Jörg|") };
    }
    void readsContactsAnywhereWithTheirOwnNickAndGroups()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        bool isXml = false;
        QStringList got;
        for (const RosterFile::Entry &entry : RosterFile::parse(xml, &isXml))
            got << entry.jid + QLatin1Char('|') + entry.nick + QLatin1Char('|') + entry.groups.join(QLatin1Char(','));
        QVERIFY(isXml);
        QCOMPARE(got, expected);
    }

    void refusesWhatIsNotXml()
    {
        // Starts as true so that the parser must clear it. The empty result alone would not tell
        // broken text from well-formed XML without contacts.
        bool isXml = true;
        QVERIFY(RosterFile::parse("contact jid=a@example.org", &isXml).isEmpty());
        QVERIFY(!isXml);
    }

    void importKeepsValidBareJidsOnceAndSaysWhatItLeftOut()
    {
        const QList<RosterFile::Entry> entries {
            { QStringLiteral("Ann@Example.ORG"), QStringLiteral("Ann"), { QStringLiteral("Work") } },
            { QString(), QStringLiteral("nobody"), {} },
            { QStringLiteral("bad name@example.org"), QString(), {} },
            { QStringLiteral("res@example.org/desk"), QString(), {} },
            { QStringLiteral("me@example.org"), QStringLiteral("myself"), {} },
            { QStringLiteral("ann@example.org"), QStringLiteral("Annie"),
                { QStringLiteral("Work"), QStringLiteral("Kivora") } },
            { QStringLiteral("bo@example.net"), QString(), {} },
        };
        const RosterFile::ImportPlan plan(entries, XMPP::Jid(QStringLiteral("me@example.org/desk")));
        QCOMPARE(plan.contacts().size(), 2);
        QCOMPARE(plan.contacts().at(0).jid.full(), QStringLiteral("ann@example.org"));
        // The contact keeps the place of its first mention, but the nick comes from the later one:
        // "Annie", not "Ann".
        QCOMPARE(plan.contacts().at(0).nick, QStringLiteral("Annie"));
        QCOMPARE(plan.contacts().at(0).groups, QStringList({ QStringLiteral("Work"), QStringLiteral("Kivora") }));
        QCOMPARE(plan.contacts().at(1).jid.full(), QStringLiteral("bo@example.net"));
        QCOMPARE(plan.invalid(),
            QStringList({ QString(), QStringLiteral("bad name@example.org"), QStringLiteral("res@example.org/desk") }));
        QCOMPARE(plan.duplicates(), QStringList { QStringLiteral("Ann@Example.ORG") });
        QVERIFY(plan.listsOwnJid());
        // The lines follow a fixed order: contacts to import, invalid addresses, duplicates, own
        // address. An empty nick shows as "()" and an empty address as "(empty)".
        QCOMPARE(plan.detailLines(),
            QStringList({ QStringLiteral("Ann@Example.ORG (Annie)"), QStringLiteral("bo@example.net ()"),
                QStringLiteral("Not a valid JID, left out: (empty)"),
                QStringLiteral("Not a valid JID, left out: bad name@example.org"),
                QStringLiteral("Not a valid JID, left out: res@example.org/desk"),
                QStringLiteral("Listed more than once, imported once: Ann@Example.ORG"),
                QStringLiteral("Your own JID, left out") }));
    }

    void writesOwnerOnlyAndReplacesAnOldFileWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("roster.xml"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old content is longer than the new text, so a write over it without truncation would
        // leave a visible tail.
        old.write(QByteArray(4096, 'x'));
        old.close();
        // The old file is readable by group and others, so the later check shows that the new file
        // doesn't inherit its permissions.
        QVERIFY(QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

        QCOMPARE(RosterFile::write(path, twoRows()), RosterFile::WriteResult::Written);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), twoContacts);
        // Owner, group and others; the "user" bits repeat whichever applies to the caller.
        const int everyone = 0x7077;
        // The mask keeps the owner, group and others digits and drops the user digit, 0x0700. Read
        // and write for the owner alone is 0x6000.
        QCOMPARE(int(QFileInfo(path).permissions()) & everyone, int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // A temporary file left behind by the write would show up in this listing.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("roster.xml") });

        QString reason;
        // The directory "missing" doesn't exist and the writer must not create it, so opening
        // fails and the reason is filled in.
        QCOMPARE(RosterFile::write(dir.filePath(QStringLiteral("missing/roster.xml")), twoRows(), &reason),
            RosterFile::WriteResult::OpenFailed);
        QVERIFY(!reason.isEmpty());
    }
};

KIVORA_TEST(RosterFileTest)

#include "tst_rosterfile.moc"
