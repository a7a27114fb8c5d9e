/*
 * Tests the edits and the record that applies them, without sessions or a manager. The first slots
 * turn XML or DOM nodes into edits and check what they hold and write. The later ones feed edits
 * to an SxeRecord through apply and watch its data, its node and its signals. The helpers build
 * edits as if they had arrived from the other side, while slots that need a local edit construct
 * SxeNewEdit from a node and pass false as the last argument.
 */
#include "testregistry.h"

#include "sxeedit.h"
#include "sxerecord.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

#include <memory>

namespace {

// Namespace processing is switched on, so xmlns becomes the element's namespace and does not turn
// up among its attributes.
QDomElement parseElement(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml, true);
    return doc.documentElement();
}

// Chooses the class by tag name. Any tag other than "new" and "set" becomes a remove edit, so a
// misspelt tag in a row shows up as a wrong result and not as an error.
std::unique_ptr<SxeEdit> editFrom(const QDomElement &element)
{
    if (element.tagName() == "new")
        return std::make_unique<SxeNewEdit>(element, true);
    if (element.tagName() == "set")
        return std::make_unique<SxeRecordEdit>(element, true);
    return std::make_unique<SxeRemoveEdit>(element, true);
}

// Flattens the attributes to one string such as "rid=r8". The pairs are sorted because the
// attribute map promises no order, and a row's expected text must therefore list its names
// alphabetically.
QString attributesOf(const QDomElement &element)
{
    QStringList pairs;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        pairs.append(attributes.item(i).nodeName() + "=" + attributes.item(i).nodeValue());
    pairs.sort();
    return pairs.join(' ');
}

// A record edit written in the tests' short form: "version attr=value attr=value".
SxeRecordEdit *recordEdit(const QString &rid, const QString &text)
{
    // For "2 chdata=2 replacefrom=1 replacen=0" the first part gives version 2 and the other three
    // become attributes. Values cannot contain a space, since the text is split there, but they
    // may contain "=", because only the first one separates name from value.
    const QStringList parts = text.split(' ');
    QDomDocument doc;
    QDomElement element = doc.createElementNS(SxeEdit::xmlns(), "set");
    element.setAttribute("rid", rid);
    element.setAttribute("version", parts.first());
    for (int i = 1; i < parts.size(); ++i)
        element.setAttribute(parts.at(i).section('=', 0, 0), parts.at(i).section('=', 1));
    return new SxeRecordEdit(element, true);
}

// Makes the edit that gives a record its text node. The rid has to equal that of the record it is
// applied to, as a record ignores edits for others.
SxeNewEdit *newText(const QString &rid, const QString &text)
{
    QDomDocument doc;
    QDomElement element = doc.createElementNS(SxeEdit::xmlns(), "new");
    element.setAttribute("rid", rid);
    element.setAttribute("type", "text");
    element.setAttribute("parent", "");
    element.setAttribute("primary-weight", "1");
    element.setAttribute("chdata", text);
    return new SxeNewEdit(element, true);
}

} // namespace

class SxeEditsTest : public QObject {
    Q_OBJECT

private slots:
    void xmlFormsRoundTrip_data()
    {
        // The first column is the element as received, the second the sorted attributes expected
        // after reading and writing it again. Attributes that do not belong to the edit or its
        // node type are expected to disappear.
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("written");

        const QString ns = " xmlns='http://jabber.org/protocol/sxe'";
        QTest::newRow("processing instruction keeps target and data")
            << "<new" + ns
                + " rid='r1' type='processinginstruction' parent='p' primary-weight='2' pitarget='pi' pidata='x=1'/>"
            << "parent=p pidata=x=1 pitarget=pi primary-weight=2 rid=r1 type=processinginstruction";
        QTest::newRow("text has neither name nor ns")
            << "<new" + ns + " rid='r2' type='text' parent='p' primary-weight='0.5' name='n' ns='urn:x' chdata='hi'/>"
            << "chdata=hi parent=p primary-weight=0.5 rid=r2 type=text";
        QTest::newRow("attribute with namespace")
            << "<new" + ns + " rid='r3' type='attr' parent='p' primary-weight='1' name='href' ns='urn:x' chdata='v'/>"
            << "chdata=v name=href ns=urn:x parent=p primary-weight=1 rid=r3 type=attr";
        QTest::newRow("element without namespace or weight") << "<new" + ns + " rid='r4' type='element' name='svg'/>"
                                                             << "name=svg parent= primary-weight=0 rid=r4 type=element";
        QTest::newRow("bad weight reads as zero")
            << "<new" + ns + " rid='r5' type='comment' parent='' primary-weight='heavy' chdata='c'/>"
            << "chdata=c parent= primary-weight=0 rid=r5 type=comment";
        QTest::newRow("weight that is no finite number reads as zero")
            << "<new" + ns + " rid='r9' type='text' parent='p' primary-weight='nan' chdata='c'/>"
            << "chdata=c parent=p primary-weight=0 rid=r9 type=text";
        // An empty chdata and a range of 0 and 0 are real changes and must be written again, while
        // the unknown attribute "other" is dropped.
        QTest::newRow("record edit keeps empty changes")
            << "<set" + ns + " rid='r6' version='3' chdata='' replacefrom='0' replacen='0' other='x'/>"
            << "chdata= replacefrom=0 replacen=0 rid=r6 version=3";
        QTest::newRow("record edit with bad version")
            << "<set" + ns + " rid='r7' version='x' parent='p' primary-weight='1.5' name='n' pitarget='t' pidata='d'/>"
            << "name=n parent=p pidata=d pitarget=t primary-weight=1.5 rid=r7 version=0";
        // A remove edit is identified by its rid alone, so the parent is not written back.
        QTest::newRow("remove") << "<remove" + ns + " rid='r8' parent='p'/>"
                                << "rid=r8";
    }

    void xmlFormsRoundTrip()
    {
        QFETCH(QString, xml);
        QFETCH(QString, written);
        // The edit is written into a fresh document, so nothing in the result can come from the
        // parsed one.
        const std::unique_ptr<SxeEdit> edit = editFrom(parseElement(xml));
        QDomDocument out;
        const QDomElement element = edit->xml(out);
        QCOMPARE(element.namespaceURI(), SxeEdit::xmlns());
        QCOMPARE(attributesOf(element), written);
    }

    void localNodeIsDescribed()
    {
        QDomDocument doc;
        QDomElement element = doc.createElementNS("http://www.w3.org/2000/svg", "rect");
        // The arguments are rid, node, parent rid, weight and whether the edit came from the other
        // side.
        SxeNewEdit fromElement("0.1", element, "0.0", 3, false);
        QCOMPARE(fromElement.typeName(), QString("element"));
        QCOMPARE(fromElement.ns(), QString("http://www.w3.org/2000/svg"));
        SxeNewEdit fromComment("0.2", doc.createComment("note"), QString(), 0, false);
        QCOMPARE(fromComment.chdata(), QString("note"));
        SxeNewEdit fromDocument("0.3", doc, QString(), 0, false);
        QCOMPARE(fromDocument.nodeType(), QDomNode::BaseNode);
        // A node no record can hold is refused.
        SxeRecord record("0.3");
        // The rid matches the record's, so it is the node type that gets the edit refused and not
        // a wrong address.
        QDomDocument shared;
        record.apply(shared, new SxeNewEdit("0.3", doc, QString(), 0, false));
        QVERIFY(record.node().isNull());
    }

    // Each row: record edits as they arrive, and the record's data after each arrival.
    void recordAppliesEditsInVersionOrder_data()
    {
        QTest::addColumn<QStringList>("arrivals");
        QTest::addColumn<QStringList>("dataAfter");
        QTest::addColumn<int>("nullified");

        // The first edit has no range and replaces the whole text with "1". The second replaces 0
        // characters at position 1, which inserts "2" and gives "12".
        QTest::newRow("in order") << QStringList { "1 chdata=1", "2 chdata=2 replacefrom=1 replacen=0" }
                                  << QStringList { "1", "12" } << 0;
        // Version 3 arrives while the record is at version 1, so it is held and the data stays
        // "1". Version 2 closes the gap: it gives "12", and the held edit then makes "123".
        QTest::newRow("versions 1, 3, 2 apply as 1, 2, 3") << QStringList { "1 chdata=1",
            "3 chdata=3 replacefrom=2 replacen=0", "2 chdata=2 replacefrom=1 replacen=0" }
                                                           << QStringList { "1", "1", "123" } << 0;
        // The first edit is applied on arrival and shows "mine". The second claims the same
        // version, so both are nullified and the text returns to the "abcdefg" it had before
        // either.
        QTest::newRow("two edits of version 1 both nullify")
            << QStringList { "1 chdata=mine", "1 chdata=theirs" } << QStringList { "mine", "abcdefg" } << 2;
        QTest::newRow("an edit after a conflict no longer fits its place")
            << QStringList { "1 chdata=mine", "1 chdata=theirs", "2 chdata=later" }
            << QStringList { "mine", "abcdefg", "abcdefg" } << 3;
        // Three characters from position 2 of "abcdefg" are "cde", and X takes their place.
        QTest::newRow("replace inside") << QStringList { "1 chdata=X replacefrom=2 replacen=3" }
                                        << QStringList { "abXfg" } << 0;
        // The text has 7 characters, and 6 + 3 reaches 9. The edit is dropped whole and not
        // shortened to fit, and it does not count as nullified.
        QTest::newRow("replace past the end is dropped")
            << QStringList { "1 chdata=X replacefrom=6 replacen=3" } << QStringList { "abcdefg" } << 0;
        // Added as 32-bit integers, the two numbers would wrap to -2 and seem to lie within the
        // text, so the bounds check must not depend on that sum.
        QTest::newRow("replace range that overflows int is dropped")
            << QStringList { "1 chdata=X replacefrom=2147483647 replacen=2147483647" } << QStringList { "abcdefg" }
            << 0;
        QTest::newRow("negative or unreadable range is dropped")
            << QStringList { "1 chdata=X replacefrom=-1 replacen=2", "2 chdata=Y replacefrom=one replacen=1" }
            << QStringList { "abcdefg", "abcdefg" } << 0;
        QTest::newRow("replacefrom alone changes nothing")
            << QStringList { "1 replacefrom=1" } << QStringList { "abcdefg" } << 0;
        // Versions 1 to 4 have not arrived, so the edit leaves the data alone.
        QTest::newRow("edit far ahead waits") << QStringList { "5 chdata=late" } << QStringList { "abcdefg" } << 0;
    }

    void recordAppliesEditsInVersionOrder()
    {
        QFETCH(QStringList, arrivals);
        QFETCH(QStringList, dataAfter);
        QFETCH(int, nullified);

        QDomDocument doc;
        SxeRecord record("0.1");
        // Every row starts from this text at version 0, so the first record edit that can apply is
        // version 1.
        record.apply(doc, newText("0.1", "abcdefg"));
        QVERIFY(record.node().isText());
        for (int i = 0; i < arrivals.size(); ++i) {
            record.apply(doc, recordEdit("0.1", arrivals.at(i)));
            QCOMPARE(record.data(), dataAfter.at(i));
            // The record's own copy of the text and the DOM node must agree after each arrival,
            // not just at the end.
            QCOMPARE(record.node().nodeValue(), dataAfter.at(i));
        }
        int nulls = 0;
        // Only nullified edits are counted. Edits that are waiting or were dropped for a bad range
        // are not null.
        for (const SxeEdit *edit : record.edits())
            nulls += edit->isNull() ? 1 : 0;
        QCOMPARE(nulls, nullified);
    }

    void recordSignalsFollowChanges()
    {
        QDomDocument doc;
        SxeRecord record("0.1");
        QStringList signalsSeen;
        // The record only announces the node, and placing it in the document is left to whoever
        // listens. The text "added 0.1 0" ends in 0 because the edit is local.
        connect(&record, &SxeRecord::nodeToBeAdded, this, [&](const QDomNode &node, bool remote, const QString &id) {
            signalsSeen << QString("added %1 %2").arg(id).arg(remote);
            doc.appendChild(QDomNode(node));
        });
        connect(&record, &SxeRecord::nodeToBeMoved, this, [&](const QDomNode &, bool) { signalsSeen << "moved"; });
        connect(&record, &SxeRecord::chdataChanged, this, [&](const QDomNode &, bool) { signalsSeen << "chdata"; });

        QDomDocument source;
        record.apply(doc, new SxeNewEdit("0.1", source.createElement("svg"), QString(), 1, false));
        QCOMPARE(signalsSeen, QStringList { "added 0.1 0" });
        signalsSeen.clear();

        // A name change is kept but never applied to the node.
        record.apply(doc, recordEdit("0.1", "1 name=g"));
        QCOMPARE(record.name(), QString("g"));
        QCOMPARE(record.node().nodeName(), QString("svg"));
        QVERIFY(signalsSeen.isEmpty());

        // The weight goes from 1 to 5 and back to 1. Each change announces a move, even though the
        // record ends with the weight it started with.
        record.apply(doc, recordEdit("0.1", "2 primary-weight=5"));
        record.apply(doc, recordEdit("0.1", "3 primary-weight=1"));
        QCOMPARE(signalsSeen, QStringList({ "moved", "moved" }));

        // An edit for another record changes nothing.
        record.apply(doc, recordEdit("0.9", "4 primary-weight=7"));
        QCOMPARE(record.primaryWeight(), 1.0);
        QCOMPARE(record.version(), 3);
    }

    // A second new edit for the same rid must not replace the first. The record asks once for its
    // node to be removed, and as this handler only notes the request, the text "one" and version 0
    // remain.
    void secondNewEditAsksForRemoval()
    {
        QDomDocument doc;
        SxeRecord record("0.1");
        QList<QDomNode> asked;
        connect(&record, &SxeRecord::nodeRemovalRequired, this, [&](const QDomNode &node) { asked << node; });
        record.apply(doc, newText("0.1", "one"));
        record.apply(doc, newText("0.1", "two"));
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first() == record.node());
        QCOMPARE(record.data(), QString("one"));
        QCOMPARE(record.version(), 0);
    }

    void removeEditEndsTheRecord()
    {
        QDomDocument doc;
        QDomElement root = doc.createElement("svg");
        doc.appendChild(root);

        // Without a node a remove edit is ignored; the record lives on.
        QPointer<SxeRecord> empty = new SxeRecord("0.2");
        empty->apply(doc, new SxeRemoveEdit("0.2", true));
        empty->apply(doc, recordEdit("0.2", "1 chdata=x"));
        // Runs any deletion that has been posted, so the next check would notice if the ignored
        // remove edit had scheduled one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(empty);
        // The record edit is not kept either, as there was no new edit before it to give the
        // record a node.
        QVERIFY(empty->edits().isEmpty());
        delete empty;

        QPointer<SxeRecord> record = new SxeRecord("0.1");
        connect(record, &SxeRecord::nodeToBeAdded, this,
            [&](const QDomNode &node, bool, const QString &) { root.appendChild(QDomNode(node)); });
        int removed = 0;
        connect(record, &SxeRecord::nodeRemoved, this, [&](const QDomNode &, bool) { ++removed; });
        record->apply(doc, newText("0.1", "text"));
        QCOMPARE(root.childNodes().count(), 1);
        record->apply(doc, new SxeRemoveEdit("0.1", true));
        QCOMPARE(removed, 1);
        QCOMPARE(root.childNodes().count(), 0);
        // The node is gone as soon as apply returns, but the record itself is deleted later, so
        // the check has to let the event loop run. The QPointer turns null when that happens.
        QTRY_VERIFY(!record);
    }

    void recordKeepsABoundedNumberOfEdits()
    {
        QDomDocument doc;
        SxeRecord record("0.1");
        // With the record at version 0, edits numbered from 1000000 upwards can never become due.
        // They would pile up without the limit, and reaching it must not disturb the text.
        record.apply(doc, newText("0.1", "x"));
        // Edits that all wait for a version that never comes.
        for (int i = 0; i < SxeRecord::maxEdits + 50; ++i)
            record.apply(doc, recordEdit("0.1", QString("%1 chdata=y").arg(1000000 + i)));
        QCOMPARE(record.edits().size(), SxeRecord::maxEdits);
        QCOMPARE(record.data(), QString("x"));
    }

    void recordOrderFollowsWeightThenRid()
    {
        QDomDocument doc;
        SxeRecord a("0.10");
        SxeRecord b("0.9");
        SxeRecord c("0.2");
        QDomDocument source;
        // All three share the parent "p", so only weight and rid can decide. The lighter c comes
        // first although its rid "0.2" sorts after "0.10", and a record is never less than itself,
        // as sorting requires.
        a.apply(doc, new SxeNewEdit("0.10", source.createElement("a"), "p", 1, false));
        b.apply(doc, new SxeNewEdit("0.9", source.createElement("b"), "p", 1, false));
        c.apply(doc, new SxeNewEdit("0.2", source.createElement("c"), "p", 0.5, false));
        QVERIFY(a < b); // equal weights: "0.10" < "0.9" in code units
        QVERIFY(!(b < a));
        QVERIFY(c < a);
        QVERIFY(!(a < a));
    }
};

KIVORA_TEST(SxeEditsTest)
#include "tst_sxeedits.moc"
