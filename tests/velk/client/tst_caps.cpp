/*
 * Feeds presences and disco#info answers to an in-memory session and checks what CapsManager asks,
 * believes and remembers, and what CapsRegistry keeps in memory and in its file. The registry is
 * reached through a static instance: init() installs a new one before a test runs and cleanup()
 * takes it away again. The usual path is a roster push, a presence with a version hash, the query
 * taken from the written stanzas, an answer with that query's id, and then a look at the manager.
 * Tests of limits compute their sizes from the limit constants, so they follow when a constant
 * changes.
 */
#include "capsmanager.h"
#include "capsregistry.h"
#include "capsspec.h"
#include "client.h"
#include "discoinfotask.h"
#include "filecapsregistry.h"
#include "jid.h"
#include "sessionstream.h"
#include "testregistry.h"
#include "xdata.h"
#include "xmppfeatures.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

// A small answer that fits the bounds. Tests recognise it by the urn:xmpp:ping feature and by the
// identity's name, which is what clientName() returns once the answer is accepted.
DiscoItem romeoSoftware()
{
    DiscoItem item;
    DiscoItem::Identity id;
    id.category = QStringLiteral("client");
    id.type = QStringLiteral("pc");
    id.name = QStringLiteral("Kivora");
    item.setIdentities({ id });
    item.setFeatures(Features(
        QStringList({ QStringLiteral("http://jabber.org/protocol/disco#info"), QStringLiteral("urn:xmpp:ping") })));
    return item;
}

// The node is fixed, so two announcements name the same software exactly when their version
// strings are equal. The registry's key joins the two as node#version.
QString capsElement(const QString &ver)
{
    return QStringLiteral(
        "<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='https://kivora.example.org/caps' ver='%1'/>")
        .arg(ver);
}

QString discoAnswer(const QString &id, const DiscoItem &item)
{
    QDomDocument doc;
    QDomElement iq = doc.createElement(QStringLiteral("iq"));
    iq.setAttribute(QStringLiteral("type"), QStringLiteral("result"));
    iq.setAttribute(QStringLiteral("id"), id);
    iq.setAttribute(QStringLiteral("from"), QStringLiteral("romeo@example.net/a"));
    iq.appendChild(item.toDiscoInfoResult(&doc));
    QString s;
    QTextStream ts(&s);
    iq.save(ts, -1);
    return s;
}

// Puts the peer in the session's roster: only contacts' caps are asked about.
void addContact(SessionFixture &f, const QString &bare = QStringLiteral("romeo@example.net"))
{
    // A roster push is enough to make the contact known, without a full roster request first.
    f.stream.receive(QStringLiteral("<iq type='set' id='push-%1'><query xmlns='jabber:iq:roster'>"
                                    "<item jid='%1' subscription='both'/></query></iq>")
                         .arg(bare));
    // Drops whatever the session wrote in reply to the push, so that tests can count caps queries
    // from zero.
    f.stream.written.clear();
}

// Romeo's software grown past one of the registry's bounds.
DiscoItem oversized(const QString &what)
{
    // Starts from the small answer and changes one thing, so that a test can tell which limit
    // refused it.
    DiscoItem item = romeoSoftware();
    if (what == QLatin1String("features")) {
        QStringList features = item.features().list();
        // Stops as soon as the list is one longer than the limit, counting the features that were
        // there before.
        for (int i = 0; features.size() <= CapsRegistry::MaxFeatures; ++i)
            features += QStringLiteral("urn:kivora:feature:%1").arg(i);
        item.setFeatures(Features(features));
    } else if (what == QLatin1String("identities")) {
        DiscoItem::Identities identities;
        // Counting from 0 up to and including the limit gives one identity too many. They differ
        // in name, so none is a repeat of another.
        for (int i = 0; i <= CapsRegistry::MaxIdentities; ++i)
            identities += { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("K%1").arg(i) };
        item.setIdentities(identities);
    } else if (what == QLatin1String("forms") || what == QLatin1String("fields")) {
        // One dimension at a time passes its limit. For "forms" there are MaxForms + 1 forms with
        // a single field; for "fields" there is one form with MaxFormFields + 1 fields.
        const int forms = what == QLatin1String("forms") ? CapsRegistry::MaxForms + 1 : 1;
        const int fields = what == QLatin1String("fields") ? CapsRegistry::MaxFormFields + 1 : 1;
        QList<XData> extensions;
        for (int f = 0; f < forms; ++f) {
            XData form;
            form.setType(XData::Result);
            XData::FieldList list;
            XData::Field type;
            type.setType(XData::Field::Hidden);
            type.setVar(QStringLiteral("FORM_TYPE"));
            // The forms get different types, so that the answer is not malformed through two forms
            // of the same FORM_TYPE.
            type.setValue({ QStringLiteral("urn:kivora:form:%1").arg(f) });
            list += type;
            // Starts at 1 because FORM_TYPE is already the first field; with a target of 4 this
            // adds three more.
            for (int i = 1; i < fields; ++i) {
                XData::Field field;
                field.setType(XData::Field::TextSingle);
                field.setVar(QStringLiteral("field%1").arg(i));
                field.setValue({ QStringLiteral("value") });
                list += field;
            }
            form.setFields(list);
            extensions += form;
        }
        item.setExtensions(extensions);
    } else {
        // Taken for "bytes" and for any name not handled above. A single feature is longer than
        // the byte limit by itself, so the size is exceeded with just one feature added.
        QStringList features = item.features().list();
        features += QStringLiteral("urn:kivora:") + QString(CapsRegistry::MaxAnswerBytes, QLatin1Char('x'));
        item.setFeatures(Features(features));
    }
    return item;
}

} // namespace

// The temporary directory lives as long as the test object and is shared by the tests, while the
// registry is made anew for each of them.
class CapsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Owned by the test object. The static instance in CapsRegistry merely points to it, so it
    // must outlive its time as the instance.
    FileCapsRegistry *registry = nullptr;

private slots:
    void init()
    {
        // The directory is shared, so a caps.xml left by an earlier test could otherwise supply
        // entries to this one.
        QFile::remove(dir.path() + QStringLiteral("/caps.xml"));
        registry = new FileCapsRegistry(dir.path() + QStringLiteral("/caps.xml"));
        CapsRegistry::setInstance(registry);
    }

    void cleanup()
    {
        // Taken out before it is deleted, so that the static instance does not point to a dead
        // object between tests.
        CapsRegistry::setInstance(nullptr);
        delete registry;
    }

    void resolvesOnceWithOneQueryAndVerifies()
    {
        SessionFixture f;
        addContact(f);
        const DiscoItem item = romeoSoftware();
        // Computed from the very item that answers later, which is what lets the genuine answer
        // pass the verification.
        const QString ver = item.capsHash(QCryptographicHash::Sha1);
        QSignalSpy changed(f.client.capsManager(), &CapsManager::capsChanged);
        QSignalSpy registered(registry, &CapsRegistry::registered);

        const QString pres = QStringLiteral("<presence from='romeo@example.net/a'>%1</presence>").arg(capsElement(ver));
        f.stream.receive(pres);
        // The repeat arrives while the first query is still unanswered. It must cause neither a
        // second query nor another change signal.
        f.stream.receive(pres);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.stream.written.size(), 1);
        const QDomElement query = f.stream.takeWritten();
        QCOMPARE(query.attribute(QStringLiteral("to")), QStringLiteral("romeo@example.net/a"));
        // The query asks for one particular version by putting node#version in its node attribute.
        QCOMPARE(query.firstChildElement().attribute(QStringLiteral("node")),
            QStringLiteral("https://kivora.example.org/caps#") + ver);

        // An answer that does not hash to the announced version is not believed.
        DiscoItem forged = item;
        // The sender and stanza id are right and the features are not, so the hash of this answer
        // differs from the announced one.
        forged.setFeatures(Features(QStringLiteral("urn:evil")));
        f.stream.receive(discoAnswer(query.attribute(QStringLiteral("id")), forged));
        // The refused answer must leave no trace, neither an entry in the registry nor features
        // shown for the contact.
        QCOMPARE(registered.count(), 0);
        QVERIFY(f.client.capsManager()->features(Jid(QStringLiteral("romeo@example.net/a"))).isEmpty());

        // The key is still unresolved, so the next announcement asks again.
        f.stream.receive(pres);
        const QDomElement retry = f.stream.takeWritten();
        QVERIFY(!retry.isNull());
        f.stream.receive(discoAnswer(retry.attribute(QStringLiteral("id")), item));
        QCOMPARE(registered.count(), 1);
        QVERIFY(f.client.capsManager()
                    ->features(Jid(QStringLiteral("romeo@example.net/a")))
                    .test(QStringLiteral("urn:xmpp:ping")));
        QCOMPARE(
            f.client.capsManager()->clientName(Jid(QStringLiteral("romeo@example.net/a"))), QStringLiteral("Kivora"));

        // Known now: further holders and repeats send nothing.
        f.stream.receive(pres);
        // Another resource with the same version uses the entry already learnt, since entries
        // belong to a version and not to an address.
        f.stream.receive(QStringLiteral("<presence from='romeo@example.net/b'>%1</presence>").arg(capsElement(ver)));
        QVERIFY(f.stream.written.isEmpty());

        // And a disco#info query for such a contact is answered from the cache.
        auto *task = new DiscoInfoTask(f.client.rootTask());
        task->get(Jid(QStringLiteral("romeo@example.net/b")));
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        // Even an answer from the cache is delivered through the event loop and not inside go(),
        // so callers can rely on the signal coming later. Hence zero first and then the wait.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(1000));
        QVERIFY(f.stream.written.isEmpty());
        // The data was learnt from resource a, but the item must carry the address that was asked
        // about.
        QCOMPARE(task->item().jid().full(), QStringLiteral("romeo@example.net/b"));
        QVERIFY(task->item().features().test(QStringLiteral("urn:xmpp:ping")));
    }

    void failedQueryIsRetriedLater()
    {
        SessionFixture f;
        addContact(f);
        const QString ver = romeoSoftware().capsHash(QCryptographicHash::Sha1);
        const QString pres = QStringLiteral("<presence from='romeo@example.net/a'>%1</presence>").arg(capsElement(ver));
        f.stream.receive(pres);
        const QDomElement query = f.stream.takeWritten();
        f.stream.receive(
            QStringLiteral("<iq type='error' id='%1' from='romeo@example.net/a'><error type='cancel'>"
                           "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                .arg(query.attribute(QStringLiteral("id"))));
        // The error itself must not set off another query, or a peer that keeps failing would be
        // asked in a loop. The next announcement does that.
        QVERIFY(f.stream.written.isEmpty());
        f.stream.receive(pres);
        QCOMPARE(f.stream.written.size(), 1);
    }

    void queriesOnTheWayAreBounded()
    {
        SessionFixture f;
        addContact(f);
        // A peer that announces a new version with every presence and answers nothing.
        const int announced = 3 * CapsManager::MaxPendingQueries;
        // Each number is a new version, so none of these can share a query already sent.
        for (int i = 0; i < announced; ++i)
            f.stream.receive(QStringLiteral("<presence from='romeo@example.net/a'>%1</presence>")
                                 .arg(capsElement(QString::number(i))));
        // Three times the limit was announced, so two thirds of the versions went without a query.
        QCOMPARE(f.stream.written.size(), CapsManager::MaxPendingQueries);

        // Once a query is answered, the next announcement is asked for again.
        const QDomElement first = f.stream.takeWritten();
        // An error ends a query just as an answer does and frees one place under the limit.
        f.stream.receive(
            QStringLiteral("<iq type='error' id='%1' from='romeo@example.net/a'><error type='cancel'>"
                           "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                .arg(first.attribute(QStringLiteral("id"))));
        // Removes the remaining first queries from the list; they are still unanswered as far as
        // the session is concerned.
        f.stream.written.clear();
        f.stream.receive(QStringLiteral("<presence from='romeo@example.net/b'>%1</presence>")
                             .arg(capsElement(QStringLiteral("fresh"))));
        QCOMPARE(f.stream.written.size(), 1);
    }

    void registryKeepsTheMostRecentEntries()
    {
        // With room for three, adding v0 to v4 must push out v0 and v1 and leave v2, v3 and v4.
        registry->setMaxEntries(3);
        QSignalSpy registered(registry, &CapsRegistry::registered);
        QStringList keys;
        for (int i = 0; i < 5; ++i) {
            const CapsSpec spec(QStringLiteral("https://kivora.example.org/caps"), QCryptographicHash::Sha1,
                QStringLiteral("v%1").arg(i));
            registry->addEntry(spec, romeoSoftware());
            keys += spec.flatten();
        }
        // Entries that were pushed out later had been reported as registered too.
        QCOMPARE(registered.count(), 5);
        QVERIFY(!registry->hasEntry(keys.at(0)));
        QVERIFY(!registry->hasEntry(keys.at(1)));
        QVERIFY(registry->hasEntry(keys.at(4)));

        // A file written with more entries than the bound loads only the newest.
        QString infos;
        const QString query = QStringLiteral(
            "<query xmlns='http://jabber.org/protocol/disco#info'><feature var='urn:xmpp:ping'/></query>");
        // The times rise with the number, from 100 seconds ago for n#0 to 91 seconds ago for n#9.
        // With a limit of 4 the newest are n#6 to n#9, so n#5 is the first to be left out.
        for (int i = 0; i < 10; ++i)
            infos += QStringLiteral("<info node='n#%1'><atime>%2</atime>%3</info>")
                         .arg(i)
                         .arg(QDateTime::currentDateTime().addSecs(i - 100).toString(Qt::ISODate), query);
        // Writes the file directly and leaves the entries in memory alone; a second registry on
        // the same path then reads it.
        registry->writeData(QStringLiteral("<capabilities>%1</capabilities>").arg(infos).toUtf8());
        FileCapsRegistry loaded(registry->path);
        // Set before load(), since it is the loading that has to respect the limit.
        loaded.setMaxEntries(4);
        loaded.load();
        QVERIFY(!loaded.hasEntry(QStringLiteral("n#5")));
        for (int i = 6; i < 10; ++i)
            QVERIFY(loaded.hasEntry(QStringLiteral("n#%1").arg(i)));
    }

    void ownAccountAndUnavailablePresencesAreIgnored()
    {
        SessionFixture f;
        addContact(f);
        const QString ver = romeoSoftware().capsHash(QCryptographicHash::Sha1);
        f.stream.receive(
            QStringLiteral("<presence from='juliet@example.com/phone'>%1</presence>").arg(capsElement(ver)));
        // The sender is a contact and the caps are in order, so the unavailable type is the one
        // reason to ignore this.
        f.stream.receive(QStringLiteral("<presence type='unavailable' from='romeo@example.net/a'>%1</presence>")
                             .arg(capsElement(ver)));
        QVERIFY(f.stream.written.isEmpty());
        // Beyond sending no query, the manager must not have noted the announcement either.
        QVERIFY(!f.client.capsManager()->hasCapsSpec(Jid(QStringLiteral("juliet@example.com/phone"))));
        QVERIFY(!f.client.capsManager()->hasCapsSpec(Jid(QStringLiteral("romeo@example.net/a"))));
    }

    // Nobody in the roster: a stranger's presence, or a room's the account is not in,
    // makes the session ask nothing and keep nothing.
    void strangersAreNotAskedAbout()
    {
        SessionFixture f;
        // Someone else is in the roster, so the presences below are refused for who sent them and
        // not because the roster is empty.
        addContact(f, QStringLiteral("nurse@example.net"));
        const QString ver = romeoSoftware().capsHash(QCryptographicHash::Sha1);
        // The second address has the form of a room occupant. It is treated as a stranger as long
        // as the session has not joined the room.
        for (const QString &from :
            { QStringLiteral("romeo@example.net/a"), QStringLiteral("hall@rooms.example.net/Romeo") })
            f.stream.receive(QStringLiteral("<presence from='%1'>%2</presence>").arg(from, capsElement(ver)));
        QVERIFY(f.stream.written.isEmpty());
        QVERIFY(!f.client.capsManager()->hasCapsSpec(Jid(QStringLiteral("romeo@example.net/a"))));
        QVERIFY(!f.client.capsManager()->hasCapsSpec(Jid(QStringLiteral("hall@rooms.example.net/Romeo"))));
    }

    // A correct answer past a bound is not kept, the contact keeps what its earlier
    // version announced, and the version is not asked about again; nor is one whose
    // answer the stream read past (it ends the query with resource-constraint).
    void answerPastTheBoundsIsNotKept_data()
    {
        // The words double as row names and as the argument of oversized(), except "read past",
        // which the test handles itself.
        QTest::addColumn<QString>("what");
        for (const char *what : { "features", "identities", "forms", "fields", "bytes", "read past" })
            QTest::newRow(what) << QString::fromLatin1(what);
    }

    void answerPastTheBoundsIsNotKept()
    {
        QFETCH(QString, what);
        SessionFixture f;
        addContact(f);
        const Jid romeo(QStringLiteral("romeo@example.net/a"));
        CapsManager *caps = f.client.capsManager();
        const DiscoItem before = romeoSoftware();
        const auto presence = [](const DiscoItem &item) {
            return QStringLiteral("<presence from='romeo@example.net/a'>%1</presence>")
                .arg(capsElement(item.capsHash(QCryptographicHash::Sha1)));
        };
        // First the contact gets a version that is accepted. It is the state that must survive the
        // oversized one.
        f.stream.receive(presence(before));
        f.stream.receive(discoAnswer(f.stream.takeWritten().attribute(QStringLiteral("id")), before));
        QVERIFY(caps->features(romeo).test(QStringLiteral("urn:xmpp:ping")));

        // For "read past" the content never arrives, so any oversized item will do; its hash is
        // needed for the announcement.
        const DiscoItem big
            = what == QLatin1String("read past") ? oversized(QStringLiteral("features")) : oversized(what);
        // Guards the test itself: if the item did fit, the checks below would be testing an
        // ordinary answer.
        QVERIFY(!CapsRegistry::fitsBounds(big));
        // The spies are made after the first version was learnt, so a count of zero refers to the
        // oversized one alone.
        QSignalSpy changed(caps, &CapsManager::capsChanged);
        QSignalSpy registered(registry, &CapsRegistry::registered);
        f.stream.receive(presence(big));
        const QDomElement query = f.stream.takeWritten();
        QVERIFY(!query.isNull());
        const QString id = query.attribute(QStringLiteral("id"));
        // Stands for the stream giving up on an answer that is too long: the query then ends with
        // this error instead of a result.
        if (what == QLatin1String("read past"))
            f.stream.receive(QStringLiteral("<iq type='error' id='%1' from='romeo@example.net/a'><error type='wait'>"
                                            "<resource-constraint xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                                            "</error></iq>")
                                 .arg(id));
        else
            f.stream.receive(discoAnswer(id, big));
        QCOMPARE(registered.count(), 0);
        // The one entry is the earlier version, still present and not replaced.
        QCOMPARE(registry->entryCount(), 1);
        QCOMPARE(changed.count(), 0);
        // Although the newer presence announced another version, the manager goes on reporting the
        // old one, so version, features and name still belong together.
        QCOMPARE(caps->capsSpecOf(romeo).version(), before.capsHash(QCryptographicHash::Sha1));
        QVERIFY(caps->features(romeo).test(QStringLiteral("urn:xmpp:ping")));
        QCOMPARE(caps->clientName(romeo), QStringLiteral("Kivora"));

        // Unlike an ordinary error, which allows a retry, this outcome is remembered. It is
        // remembered for the version, so a second resource announcing it causes no query either.
        f.stream.receive(presence(big));
        f.stream.receive(QStringLiteral("<presence from='romeo@example.net/b'>%1</presence>")
                             .arg(capsElement(big.capsHash(QCryptographicHash::Sha1))));
        QVERIFY(f.stream.written.isEmpty());
    }

    // A contact moving to a version not known yet shows the new one once it is learnt.
    void newVersionTakesOverOnceLearnt()
    {
        SessionFixture f;
        addContact(f);
        const Jid romeo(QStringLiteral("romeo@example.net/a"));
        CapsManager *caps = f.client.capsManager();
        const DiscoItem before = romeoSoftware();
        DiscoItem after = before;
        // Adds urn:xmpp:time, the feature that tells the two versions apart in the checks below.
        after.setFeatures(Features(QStringList { QStringLiteral("urn:xmpp:ping"), QStringLiteral("urn:xmpp:time") }));
        // The first pass starts from a contact nothing is known about, the second from one with a
        // known version. Both must show a change exactly when the answer arrives.
        for (const DiscoItem &item : { before, after }) {
            f.stream.receive(QStringLiteral("<presence from='romeo@example.net/a'>%1</presence>")
                                 .arg(capsElement(item.capsHash(QCryptographicHash::Sha1))));
            // Before the answer the new feature must be absent: nothing is known in the first
            // pass, and the second still shows the old version.
            QVERIFY(!caps->features(romeo).test(QStringLiteral("urn:xmpp:time")));
            // Made after the presence, because an announcement can signal a change of its own.
            QSignalSpy changed(caps, &CapsManager::capsChanged);
            f.stream.receive(discoAnswer(f.stream.takeWritten().attribute(QStringLiteral("id")), item));
            QCOMPARE(changed.count(), 1);
        }
        QVERIFY(caps->features(romeo).test(QStringLiteral("urn:xmpp:time")));
        QCOMPARE(caps->capsSpecOf(romeo).version(), after.capsHash(QCryptographicHash::Sha1));
    }

    void registryBoundsItsBytes()
    {
        // The entries added below have equal content and so equal weight. A limit of three times
        // that weight holds exactly three, and of n#0 to n#4 the last three stay.
        const qint64 one = CapsRegistry::weightOf(romeoSoftware());
        registry->setMaxBytes(3 * one);
        for (int i = 0; i < 5; ++i)
            registry->addEntry(
                CapsSpec(QStringLiteral("n"), QCryptographicHash::Sha1, QString::number(i)), romeoSoftware());
        QCOMPARE(registry->entryCount(), 3);
        QCOMPARE(registry->totalBytes(), 3 * one);
        QVERIFY(!registry->hasEntry(QStringLiteral("n#0")));
        QVERIFY(registry->hasEntry(QStringLiteral("n#4")));
        // One entry larger than the whole cache would push out everything else.
        const DiscoItem large = oversized(QStringLiteral("fields"));
        // Now there is room for two. The large item must be refused rather than admitted by
        // evicting the others, and the count of 2 shows that the lowered limit took effect on the
        // existing entries as well.
        registry->setMaxBytes(2 * one);
        registry->addEntry(CapsSpec(QStringLiteral("n"), QCryptographicHash::Sha1, QStringLiteral("large")), large);
        QVERIFY(!registry->hasEntry(QStringLiteral("n#large")));
        QCOMPARE(registry->entryCount(), 2);
    }

    // A file of an earlier, unbounded version: its oversized entries are not loaded and
    // leave the file at once; one far larger than the cache may be is not read at all.
    void registryLoadLeavesOutWhatPassesTheBounds()
    {
        // Builds the file by hand, with one entry that fits and one that does not, since
        // addEntry() is not the way to get an oversized one into it.
        QDomDocument doc;
        QDomElement root = doc.createElement(QStringLiteral("capabilities"));
        doc.appendChild(root);
        CapsRegistryEntry entry;
        entry.lastSeen = QDateTime::currentDateTime();
        entry.disco = romeoSoftware();
        root.appendChild(entry.toXml(&doc, QStringLiteral("n#small")));
        entry.disco = oversized(QStringLiteral("features"));
        root.appendChild(entry.toXml(&doc, QStringLiteral("n#big")));
        const QByteArray written = doc.toByteArray();
        registry->writeData(written);
        registry->load();
        QVERIFY(registry->hasEntry(QStringLiteral("n#small")));
        QVERIFY(!registry->hasEntry(QStringLiteral("n#big")));
        // The rewrite may come some time after load(), so the file is polled. The oversized entry
        // makes up most of the text, and losing it brings the size below half.
        QVERIFY(QTest::qWaitFor([&] { return registry->readData().size() < written.size() / 2; }, 5000));
        // A further registry on the same file shows that the rewrite kept the entry that fits.
        FileCapsRegistry reloaded(registry->path);
        reloaded.load();
        QVERIFY(reloaded.hasEntry(QStringLiteral("n#small")));

        FileCapsRegistry small(registry->path);
        small.writeData(written);
        // Chooses a limit just too small for the file. If the factor were 4, a file of 1000 bytes
        // would give 1000 / 4 - 1 = 249, and 249 times 4 is 996, less than the file's size.
        small.setMaxBytes(written.size() / CapsRegistry::FileBytesPerEntryByte - 1);
        // Must come before load(). It also makes the warning compulsory, as QTest fails a test in
        // which an expected message does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("larger than its limits")));
        small.load();
        // Even n#small is missing, although it would fit alone: the file is refused as a whole,
        // without picking out entries.
        QCOMPARE(small.entryCount(), 0);
    }

    void clientNameFromNode_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("name");
        QTest::newRow("https www caps") << "https://www.kivora.example/caps"
                                        << "kivora.example";
        QTest::newRow("bare") << "kivora.example/caps"
                              << "kivora.example";
        // The ending "/caps" overlaps the slashes of the scheme here. They must not be cut twice:
        // with the scheme gone, "caps" is what remains as the name.
        QTest::newRow("overlap") << "https://caps"
                                 << "caps";
    }

    void clientNameFromNode()
    {
        QFETCH(QString, node);
        QFETCH(QString, name);
        SessionFixture f;
        // Disabled, the manager sends no query, so no identity can be learnt and the name has to
        // come from the node.
        f.client.capsManager()->setEnabled(false);
        const Jid jid(QStringLiteral("romeo@example.net/a"));
        // Hands the caps to the manager directly, which is why no contact has to be added first.
        f.client.capsManager()->updateCaps(jid, CapsSpec(node, QCryptographicHash::Sha1, QStringLiteral("v")));
        QVERIFY(f.stream.written.isEmpty());
        QCOMPARE(f.client.capsManager()->clientName(jid), name);
    }

    void registrySavesAndLoadsCapsXml()
    {
        const DiscoItem item = romeoSoftware();
        const CapsSpec spec(QStringLiteral("https://kivora.example.org/caps"), QCryptographicHash::Sha1,
            item.capsHash(QCryptographicHash::Sha1));
        // Saves on every registration, so the file must be complete by the time addEntry() returns
        // and can be opened right after it.
        connect(registry, &CapsRegistry::registered, registry, &CapsRegistry::save);
        registry->addEntry(spec, item);

        QFile file(registry->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDomDocument doc;
        QVERIFY(doc.setContent(file.readAll(), true));
        const QDomElement root = doc.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("capabilities"));
        // From here on the file layout is pinned down, since files already saved must stay
        // readable: an info element with the key as its node, the time first and the disco#info
        // query after it.
        const QDomElement info = root.firstChildElement(QStringLiteral("info"));
        QCOMPARE(info.attribute(QStringLiteral("node")), spec.flatten());
        QCOMPARE(info.firstChildElement().tagName(), QStringLiteral("atime"));
        QVERIFY(QDateTime::fromString(info.firstChildElement().text(), Qt::ISODate).isValid());
        QCOMPARE(info.firstChildElement().nextSiblingElement().tagName(), QStringLiteral("query"));

        FileCapsRegistry reloaded(registry->path);
        reloaded.load();
        QVERIFY(reloaded.hasEntry(spec.flatten()));
        // Hashing the reloaded item again proves that nothing relevant to the version was lost on
        // the way through the file.
        QCOMPARE(reloaded.discoFor(spec.flatten()).capsHash(QCryptographicHash::Sha1), spec.version());
    }

    void registryLoadSkipsStaleAndBrokenEntries()
    {
        const QString query = QStringLiteral(
            "<query xmlns='http://jabber.org/protocol/disco#info'><feature var='urn:xmpp:ping'/></query>");
        // Four months without being seen is long enough for an entry to count as stale.
        const QString old = QDateTime::currentDateTime().addMonths(-4).toString(Qt::ISODate);
        // One case per element: a fresh entry without a time, which is accepted; an old one; one
        // without features; one whose key has an empty node; then a comment and a foreign element,
        // neither of which is an entry.
        const QString doc
            = QStringLiteral("<capabilities>"
                             "<info node='n#fresh'>%1</info>"
                             "<info node='n#old'><atime>%2</atime>%1</info>"
                             "<info node='n#nofeatures'><query xmlns='http://jabber.org/protocol/disco#info'/></info>"
                             "<info node='#x'>%1</info>"
                             "<!-- note -->"
                             "<other/>"
                             "</capabilities>")
                  .arg(query, old);
        registry->writeData(doc.toUtf8());
        // The three expected warnings belong to the empty node, the comment, which is no element,
        // and the foreign tag. The stale entry and the one without features are dropped with no
        // warning expected here.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("capsregistry: Node.*#x.*invalid")));
        QTest::ignoreMessage(QtWarningMsg, "capsregistry: Null element");
        QTest::ignoreMessage(QtWarningMsg, "capsregistry: Unknown element");
        registry->load();
        QVERIFY(registry->hasEntry(QStringLiteral("n#fresh")));
        QVERIFY(!registry->hasEntry(QStringLiteral("n#old")));
        QVERIFY(!registry->hasEntry(QStringLiteral("n#nofeatures")));
        QVERIFY(!registry->hasEntry(QStringLiteral("#x")));

        // The root element is wrong, so nothing can be loaded. The entries already in memory have
        // to survive such a failed load, as the last check shows.
        registry->writeData(QByteArray("<other/>"));
        QTest::ignoreMessage(QtWarningMsg, "caps: Invalid capabilities element");
        registry->load();
        QVERIFY(registry->hasEntry(QStringLiteral("n#fresh")));
    }
};

KIVORA_TEST(CapsTest)
#include "tst_caps.moc"
