/*
 * Exercises SxeSession without a server or network. Many cases use an SxePair: edits made on one
 * end queue up as payloads, in fromA for side a, until the test delivers them, so a case can
 * inspect a payload, repeat it or let both ends edit before either hears the other. The others
 * open a single session on a manager with neither client nor account and feed it hand-written
 * payloads through receiveSxe(). The usual last check with a pair is that both trees are equal,
 * since agreement between the ends is what the protocol has to keep.
 */
#include "testregistry.h"

#include "sxepair.h"

#include <QtCore/QRandomGenerator>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// The root starts without children, so the weights of what a test inserts are known: the first
// child gets 0 and each one appended after it gets one more.
QDomDocument svgDocument()
{
    QDomDocument doc;
    doc.setContent(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 600 400'/>"), true);
    return doc;
}

// The static document makes the elements and lives on between calls. The id attribute is how
// childIds() and childWithId() recognise a node on either side, as the two sessions hold separate
// trees.
QDomElement templateElement(const QString &name, const QString &id)
{
    static QDomDocument templates;
    QDomElement element = templates.createElementNS("http://www.w3.org/2000/svg", name);
    element.setAttribute("id", id);
    return element;
}

QList<QDomElement> edits(const QDomElement &sxe)
{
    QList<QDomElement> list;
    for (QDomElement e = sxe.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        list.append(e);
    return list;
}

QStringList childIds(const SxeSession *session)
{
    QStringList ids;
    const QDomNodeList children = session->document().documentElement().childNodes();
    for (int i = 0; i < children.count(); ++i)
        ids.append(children.at(i).toElement().attribute("id"));
    return ids;
}

// Looks among the root's direct children only and returns a null node when none has the id, so
// absence is tested with isNull().
QDomNode childWithId(const SxeSession *session, const QString &id)
{
    const QDomNodeList children = session->document().documentElement().childNodes();
    for (int i = 0; i < children.count(); ++i) {
        if (children.at(i).toElement().attribute("id") == id)
            return children.at(i);
    }
    return QDomNode();
}

} // namespace

class SxeSessionTest : public QObject {
    Q_OBJECT

private slots:
    void firstRidAndPayloadId()
    {
        // The holder's document is copied in while importing, which takes no ids; the
        // first node inserted afterwards takes 0.1 and its payload 0.2.
        SxeManager manager(nullptr, nullptr);
        QPointer<SxeSession> session
            = manager.openSession(XMPP::Jid("b@example.org/desk"), "s", XMPP::Jid("a@example.org/desk"), false, {});
        QList<QDomElement> sent;
        connect(session, &SxeSession::newSxeElement, this,
            [&](const QDomElement &sxe, const XMPP::Jid &, bool) { sent << sxe.cloneNode(true).toElement(); });
        // The prefix starts the ids this session hands out: 0.1, 0.2 and so on, from one counter
        // for nodes and payloads alike.
        session->setIdPrefix("0");
        QDomDocument empty;
        session->prepareForHistory(empty);
        QDomDocument wire;
        QDomElement history = wire.createElementNS(SxeEdit::xmlns(), "sxe");
        QDomElement rootEdit = wire.createElementNS(SxeEdit::xmlns(), "new");
        rootEdit.setAttribute("rid", "root");
        rootEdit.setAttribute("type", "element");
        rootEdit.setAttribute("name", "svg");
        rootEdit.setAttribute("parent", "");
        rootEdit.setAttribute("primary-weight", "0");
        history.appendChild(rootEdit);
        // A payload without an id is taken as history, and only between prepareForHistory() and
        // finishHistory(); heldPayloadAppliesAfterHistory shows one refused later. The rid root is
        // kept as given, so the session's own counter does not move.
        session->receiveSxe(history, QString());
        session->finishHistory();

        QDomDocument templates;
        const QDomNode placed
            = session->insertNodeAfter(templates.createElement("rect"), session->document().documentElement());
        session->flush();
        QVERIFY(!placed.isNull());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().attribute("id"), QString("0.2"));
        QCOMPARE(sent.first().attribute("session"), QString("s"));
        const QList<QDomElement> newEdits = edits(sent.first());
        QCOMPARE(newEdits.first().attribute("rid"), QString("0.1"));
        QCOMPARE(newEdits.first().attribute("parent"), QString("root"));
        QVERIFY(session->usedIds().contains("0.2"));
    }

    void longValueTravelsInStretches()
    {
        SxePair pair(svgDocument());
        pair.fromA.clear();
        // 2500 characters in three letters, so a stretch that is lost or put in the wrong place
        // shows in the value.
        const QString value = QString(1024, 'a') + QString(1024, 'b') + QString(452, 'c');
        QDomDocument templates;
        QDomElement image = templates.createElement("image");
        image.setAttribute("href", value);
        pair.a()->insertNodeAfter(image, pair.a()->document().documentElement());
        pair.a()->flush();

        // One payload creates the element and its attributes, "href" empty; three carry the value.
        QCOMPARE(pair.fromA.size(), 4);
        const QList<QDomElement> creation = edits(pair.fromA.at(0));
        QCOMPARE(creation.size(), 2);
        bool emptyHref = false;
        for (const QDomElement &edit : creation)
            emptyHref |= edit.attribute("name") == "href" && edit.attribute("chdata").isEmpty();
        QVERIFY(emptyHref);
        const int starts[] = { 0, 1024, 2048 };
        const int lengths[] = { 1024, 1024, 452 };
        // Payload 0 is the creation, hence i + 1. A replacen of 0 replaces nothing, so each
        // stretch is added at the length reached so far: 1024 characters at 0, 1024 at 1024 and
        // the last 452 at 2048. That only works when they are applied in this order.
        for (int i = 0; i < 3; ++i) {
            const QList<QDomElement> set = edits(pair.fromA.at(i + 1));
            QCOMPARE(set.size(), 1);
            QCOMPARE(set.first().tagName(), QString("set"));
            QCOMPARE(set.first().attribute("replacefrom").toInt(), starts[i]);
            QCOMPARE(set.first().attribute("replacen"), QString("0"));
            QCOMPARE(set.first().attribute("chdata").size(), lengths[i]);
        }
        pair.deliverAll();
        QCOMPARE(pair.b()->document().toString(), pair.a()->document().toString());
        QCOMPARE(pair.b()->document().documentElement().lastChildElement().attribute("href"), value);

        // Exactly 1024 characters go whole.
        pair.fromA.clear();
        QDomElement small = templates.createElement("image");
        small.setAttribute("href", QString(1024, 'z'));
        pair.a()->insertNodeAfter(small, pair.a()->document().documentElement());
        pair.a()->flush();
        QCOMPARE(pair.fromA.size(), 1);
    }

    void insertionWeights_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("weight");
        // The three children made by the test weigh 0, 1 and 2, so the rows expect 2 + 1 = 3, (1 +
        // 2) / 2 = 1.5 and 0 - 1 = -1.
        QTest::newRow("after, no reference: last plus one") << "after-last" << 3.0;
        QTest::newRow("after the middle child: the mean") << "after-1" << 1.5;
        QTest::newRow("before, no reference: first minus one") << "before-first" << -1.0;
    }

    void insertionWeights()
    {
        QFETCH(QString, how);
        QFETCH(double, weight);
        SxePair pair(svgDocument());
        SxeSession *a = pair.a();
        const QDomElement root = a->document().documentElement();
        for (int i = 0; i < 3; ++i)
            a->insertNodeAfter(templateElement("g", QString::number(i)), root);
        a->flush();
        pair.deliverAll();
        const QDomNode middle = childWithId(a, "1");
        if (how == "after-last")
            a->insertNodeAfter(templateElement("g", "new"), root);
        else if (how == "after-1")
            a->insertNodeAfter(templateElement("g", "new"), root, middle);
        else
            a->insertNodeBefore(templateElement("g", "new"), root);
        a->flush();
        // The earlier payloads left the queue with deliverAll(), so first() is the payload of the
        // insertion under test, and its first edit creates the element.
        const QDomElement created = edits(pair.fromA.first()).first();
        QCOMPARE(created.attribute("primary-weight").toDouble(), weight);
        pair.deliverAll();
        QCOMPARE(childIds(pair.b()), childIds(a));
    }

    void restackingBetweenSameNeighboursKeepsOrder()
    {
        SxePair pair(svgDocument());
        SxeSession *a = pair.a();
        const QDomElement root = a->document().documentElement();
        a->insertNodeAfter(templateElement("g", "left"), root);
        a->insertNodeAfter(templateElement("g", "right"), root);
        a->insertNodeAfter(templateElement("g", "moving"), root);
        a->flush();
        // Put "moving" between the same two neighbours again and again: the mean of the
        // weights soon can no longer be written in six digits.
        QStringList expected { "left", "moving", "right" };
        for (int round = 0; round < 60; ++round) {
            // The two nodes take turns, each put after the other and still before "right". From
            // weights 0 and 1 the means run 0.5, 0.75, 0.875, so the gap to "right" would halve
            // each round, and sixty halvings go far past what six digits can tell apart. The order
            // must hold all the same.
            const QDomNode left = childWithId(a, round % 2 ? "moving" : "left");
            const QDomNode moving = childWithId(a, round % 2 ? "left" : "moving");
            a->insertNodeAfter(moving, root, left);
            a->flush();
            expected
                = round % 2 ? QStringList { "moving", "left", "right" } : QStringList { "left", "moving", "right" };
            QCOMPARE(childIds(a), expected);
        }
        pair.deliverAll();
        QCOMPARE(childIds(pair.b()), childIds(a));
        QCOMPARE(pair.b()->document().toString(), a->document().toString());
    }

    void removingAnElementSendsDescendantsFirst()
    {
        SxePair pair(svgDocument());
        SxeSession *a = pair.a();
        QDomElement group = templateElement("g", "g");
        group.setAttribute("stroke", "red");
        for (int i = 0; i < 3; ++i)
            group.appendChild(templateElement("path", QString("p%1").arg(i)));
        // The returned node is the one in the session's tree, and removeNode() below is given that
        // one, not the template.
        const QDomNode placed = a->insertNodeAfter(group, a->document().documentElement());
        a->flush();
        QCOMPARE(pair.fromA.size(), 1);
        const QString groupRid = edits(pair.fromA.first()).first().attribute("rid");
        pair.deliverAll();
        pair.fromA.clear();
        // No flush() here: the removal goes out by itself, in one payload.
        a->removeNode(placed);
        QCOMPARE(pair.fromA.size(), 1);
        const QList<QDomElement> removes = edits(pair.fromA.first());
        // Two attributes, three children (each with its id attribute), and the element last.
        QCOMPARE(removes.size(), 9);
        for (const QDomElement &edit : removes)
            QCOMPARE(edit.tagName(), QString("remove"));
        // The group goes last so that a receiver working through the edits in order is never left
        // with children whose parent is already gone.
        QCOMPARE(removes.last().attribute("rid"), groupRid);
        pair.deliverAll();
        QCOMPARE(pair.b()->document().toString(), a->document().toString());
        QVERIFY(childWithId(pair.b(), "g").isNull());
    }

    void duplicatePayloadChangesNothing()
    {
        SxePair pair(svgDocument());
        pair.a()->insertNodeAfter(templateElement("g", "g"), pair.a()->document().documentElement());
        pair.a()->flush();
        // Copied before deliverAll() takes it off the queue; the same payload with the same id is
        // then handed to b a second time.
        const QDomElement payload = pair.fromA.first().cloneNode(true).toElement();
        pair.deliverAll();
        QSignalSpy updated(pair.b(), &SxeSession::documentUpdated);
        const QString before = pair.b()->document().toString();
        pair.b()->receiveSxe(payload, payload.attribute("id"));
        // b has already seen this id, so the payload is skipped whole: no signal, and no change in
        // the tree.
        QCOMPARE(updated.count(), 0);
        QCOMPARE(pair.b()->document().toString(), before);
    }

    void sameAttributeAddedOnBothSidesKeepsGreaterRid()
    {
        SxePair pair(svgDocument());
        const QDomNode onA
            = pair.a()->insertNodeAfter(templateElement("g", "g"), pair.a()->document().documentElement());
        pair.a()->flush();
        pair.deliverAll();
        const QDomNode onB = childWithId(pair.b(), "g");
        // Each side creates its own attribute node for the same name, under its own rid, before
        // hearing of the other's. An element can hold only one "fill", so both sides must drop the
        // same node without asking each other, whichever of the two they met first.
        pair.a()->setAttribute(onA, "fill", "red");
        pair.b()->setAttribute(onB, "fill", "blue");
        pair.a()->flush();
        pair.b()->flush();
        pair.deliverAll();
        // "1.x" (the joiner's prefix) is the greater rid.
        QCOMPARE(childWithId(pair.a(), "g").toElement().attribute("fill"), QString("blue"));
        QCOMPARE(pair.a()->document().toString(), pair.b()->document().toString());
    }

    void heldPayloadAppliesAfterHistory()
    {
        SxeManager manager(nullptr, nullptr);
        QPointer<SxeSession> session
            = manager.openSession(XMPP::Jid("a@example.org/desk"), "s", XMPP::Jid("b@example.org/desk"), false, {});
        // From here until finishHistory() payloads are held and not applied, so live edits cannot
        // overtake the history they build on.
        session->prepareForHistory(QDomDocument());
        QDomDocument wire;
        auto payload = [&](const QString &rid, const QString &parent, const QString &name) {
            QDomElement sxe = wire.createElementNS(SxeEdit::xmlns(), "sxe");
            QDomElement edit = wire.createElementNS(SxeEdit::xmlns(), "new");
            edit.setAttribute("rid", rid);
            edit.setAttribute("type", "element");
            edit.setAttribute("name", name);
            edit.setAttribute("parent", parent);
            edit.setAttribute("primary-weight", "0");
            sxe.appendChild(edit);
            return sxe;
        };
        QSignalSpy updated(session, &SxeSession::documentUpdated);
        session->receiveSxe(payload("0.1", "", "svg"), QString());
        // With an id, this is another party's edit made while the history was under way. Its
        // parent 0.1 comes from the payload above, so it can only be applied after that one.
        session->receiveSxe(payload("0.3", "0.1", "late"), "0.4");
        QVERIFY(session->document().documentElement().isNull());
        session->finishHistory();
        QCOMPARE(updated.count(), 1);
        QCOMPARE(session->document().documentElement().firstChildElement().tagName(), QString("late"));
        // No longer importing: a payload without id is refused.
        session->receiveSxe(payload("0.5", "0.1", "unasked"), QString());
        QVERIFY(session->document().documentElement().firstChildElement("unasked").isNull());
    }

    // Others' payloads past what a joiner holds while the history comes cannot be dropped
    // quietly: the session says it is out of step and takes nothing more, own or others'.
    void heldPayloadsPastTheCapPutTheSessionOutOfStep()
    {
        SxeManager manager(nullptr, nullptr);
        QPointer<SxeSession> session
            = manager.openSession(XMPP::Jid("a@example.org/desk"), "s", XMPP::Jid("b@example.org/desk"), false, {});
        session->prepareForHistory(QDomDocument());
        QDomDocument wire;
        auto payload = [&](const QString &rid, const QString &parent) {
            QDomElement sxe = wire.createElementNS(SxeEdit::xmlns(), "sxe");
            QDomElement edit = wire.createElementNS(SxeEdit::xmlns(), "new");
            edit.setAttribute("rid", rid);
            edit.setAttribute("type", "element");
            edit.setAttribute("name", "g");
            edit.setAttribute("parent", parent);
            edit.setAttribute("primary-weight", "0");
            sxe.appendChild(edit);
            return sxe;
        };
        QSignalSpy outOfStep(session, &SxeSession::outOfStep);
        session->receiveSxe(payload("0.1", ""), QString());
        // The history's own payload waits with them.
        for (int i = 1; i < SxeSession::maxHeldPayloads; ++i)
            session->receiveSxe(payload(QString("1.%1").arg(i), "0.1"), QString("p%1").arg(i));
        // One history payload and maxHeldPayloads - 1 others make exactly the maximum, which is
        // still held. Were it 3, the history, p1 and p2 would fit, and the next one would be too
        // many.
        QCOMPARE(outOfStep.count(), 0);
        QVERIFY(session->inStep());
        session->receiveSxe(payload("2.1", "0.1"), "past");
        QCOMPARE(outOfStep.count(), 1);
        QVERIFY(!session->inStep());
        // Not even the children held so far are applied: a tree that lacks one edit would differ
        // from the others' without anyone noticing.
        session->finishHistory();
        session->receiveSxe(payload("3.1", "0.1"), "later");
        QCOMPARE(session->document().documentElement().childNodes().count(), 0);

        QSignalSpy outgoing(session, &SxeSession::newSxeElement);
        session->insertNodeAfter(templateElement("rect", "own"), session->document().documentElement());
        session->flush();
        QCOMPARE(outgoing.count(), 0);
        QCOMPARE(outOfStep.count(), 1);
    }

    // Each row is one payload of edits from a third party. ROOT stands for the root's rid, which
    // the test fills in, and the x prefix belongs to neither side, so these rids cannot collide
    // with theirs.
    void hostileStructuresAreDropped_data()
    {
        QTest::addColumn<QStringList>("editsXml");
        QTest::newRow("second root") << QStringList {
            "<new rid='x.1' type='element' name='other' parent='' primary-weight='5'/>"
        };
        QTest::newRow("missing parent") << QStringList {
            "<new rid='x.1' type='element' name='g' parent='nobody' primary-weight='1'/>"
        };
        QTest::newRow("child of a text node")
            << QStringList { "<new rid='x.1' type='text' chdata='t' parent='ROOT' primary-weight='1'/>",
                   "<new rid='x.2' type='element' name='g' parent='x.1' primary-weight='1'/>" };
        // x.2 sits in x.1, then x.1 is moved into x.2. Applied as sent, the two would hang off
        // each other, cut loose from the root, and a walk up the parents would never end.
        QTest::newRow("parent moved into its own child")
            << QStringList { "<new rid='x.1' type='element' name='g' parent='ROOT' primary-weight='1'/>",
                   "<new rid='x.2' type='element' name='g' parent='x.1' primary-weight='1'/>",
                   "<set rid='x.1' version='1' parent='x.2'/>" };
        QTest::newRow("parent of itself")
            << QStringList { "<new rid='x.1' type='element' name='g' parent='ROOT' primary-weight='1'/>",
                   "<set rid='x.1' version='1' parent='x.1'/>" };
        QTest::newRow("element removed without its descendants, one moved after")
            << QStringList { "<new rid='x.1' type='element' name='g' parent='ROOT' primary-weight='1'/>",
                   "<new rid='x.2' type='attr' name='id' chdata='a' parent='x.1' primary-weight='0'/>",
                   "<remove rid='x.1'/>", "<set rid='x.2' version='1' parent='ROOT'/>" };
        QTest::newRow("empty element name")
            << QStringList { "<new rid='x.1' type='element' name='' parent='ROOT' primary-weight='1'/>" };
        QTest::newRow("unknown type") << QStringList {
            "<new rid='x.1' type='entity' name='e' parent='ROOT' primary-weight='1'/>"
        };
    }

    void hostileStructuresAreDropped()
    {
        QFETCH(QStringList, editsXml);
        SxePair pair(svgDocument());
        // The root's rid on the holder: the history made it "0.1".
        QString xml = "<sxe xmlns='http://jabber.org/protocol/sxe' session='s1' id='x.0'>";
        // The edit is copied because replace() changes a string in place, and as_const keeps the
        // loop from detaching the list.
        for (const QString &edit : std::as_const(editsXml))
            xml += QString(edit).replace("ROOT", "0.1");
        xml += "</sxe>";
        QDomDocument doc;
        QVERIFY(doc.setContent(xml, true));
        // Sent to the room, it reaches both.
        pair.a()->receiveSxe(doc.documentElement(), "x.0");
        pair.b()->receiveSxe(doc.documentElement(), "x.0");
        pair.deliverAll();
        // Whatever survived, the tree has one root without loops, and both sides agree.
        const QString b = pair.b()->document().toString();
        QVERIFY(b.startsWith("<svg"));
        // Equal trees matter more than which edits survive. Each side judges alone, so the outcome
        // must depend on the payload and the tree and not on which end applies them.
        QCOMPARE(pair.a()->document().toString(), b);
    }

    // Both sides make random edits on trees that lag behind each other, then the rest is delivered
    // and the trees must match. One number seeds the generator that picks the edits and the
    // deliveries, so the same seed gives the same choices again.
    void randomConcurrentEditsConverge()
    {
        // KIVORA_SXE_SEED replays a printed seed.
        const quint32 seed = qEnvironmentVariableIsSet("KIVORA_SXE_SEED")
            ? qEnvironmentVariable("KIVORA_SXE_SEED").toUInt()
            : QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        SxePair pair(svgDocument());
        int made = 0;
        for (int round = 0; round < 1000; ++round) {
            for (SxeSession *side : { pair.a(), pair.b() }) {
                const QDomElement root = side->document().documentElement();
                const QDomNodeList children = root.childNodes();
                const int count = children.count();
                const QDomNode some = count ? children.at(random.bounded(count)) : QDomNode();
                // An empty root forces case 0, where the null node stands for "no reference
                // child"; restacking, setting an attribute, removing and nesting need an existing
                // node to work on.
                switch (count ? random.bounded(6) : 0) {
                case 0:
                    side->insertNodeAfter(templateElement("path", QString("e%1").arg(++made)), root, some);
                    break;
                case 1:
                    side->insertNodeBefore(templateElement("rect", QString("e%1").arg(++made)), root, some);
                    break;
                case 2: // restack
                    // The reference may turn out to be the moved node itself, and the sides must
                    // agree after that too.
                    side->insertNodeAfter(some, root, children.at(random.bounded(count)));
                    break;
                case 3:
                    side->setAttribute(some, "transform", QString("matrix(1 0 0 1 %1 0)").arg(random.bounded(50)));
                    break;
                case 4:
                    side->removeNode(some);
                    break;
                case 5: { // into another node: both sides may close a loop at once
                    const QDomNode other = children.at(random.bounded(count));
                    // Moving a node into itself is left out here and tried as a payload in
                    // hostileStructuresAreDropped. Moving it into a sibling is fair, yet when a
                    // puts one node into another while b does the reverse, the two edits together
                    // form a loop that both sides must break in the same way.
                    if (other != some)
                        side->insertNodeAfter(some, other);
                    break;
                }
                }
                side->flush();
            }
            // Delivers 0, 1 or 2 payloads per call, so one end can fall behind and edits meet a
            // tree that has moved on.
            pair.deliver(pair.a(), random.bounded(3));
            pair.deliver(pair.b(), random.bounded(3));
        }
        pair.deliverAll();
        QCOMPARE(pair.b()->document().toString(), pair.a()->document().toString());
        // Two empty roots would be equal as well, so some node must be left for the comparison to
        // mean anything; a failure prints the seed.
        QVERIFY2(pair.a()->document().documentElement().childNodes().count() > 0, qPrintable(QString::number(seed)));
    }
};

KIVORA_TEST(SxeSessionTest)
#include "tst_sxesession.moc"
