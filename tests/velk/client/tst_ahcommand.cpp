/*
 * Checks both directions of AHCommand: reading a command from its XML element and writing one
 * back. The reading tests parse text with read() and compare the accessors with a table; the
 * writing tests serialise a command and compare it with the expected XML, either by searching the
 * text or in a normalised form that ignores attribute order. The helpers share no document: a call
 * parses or builds its own, so the tests do not depend on one another or on their order.
 */
#include "testregistry.h"

#include "ahcommand.h"
#include "xdata.h"

#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace XMPP;

// The data tables hold values of these enums, and QTest keeps table values as QVariant, which
// needs the types declared to the meta-type system. The declarations have to stand at global scope
// and before the first addColumn() that uses them.
Q_DECLARE_METATYPE(XMPP::AHCommand::Status)
Q_DECLARE_METATYPE(XMPP::AHCommand::Action)
Q_DECLARE_METATYPE(XMPP::AHCommand::NoteType)

namespace {

// Parses with namespace processing on, so that child elements can be told apart by namespace as
// well as by tag name.
AHCommand read(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml, true);
    return AHCommand(doc.documentElement());
}

// Tag, namespace, sorted attributes and children: equal for equal elements whatever the
// attribute order.
QString normalized(const QDomElement &e)
{
    QStringList attributes;
    const QDomNamedNodeMap map = e.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr a = map.item(i).toAttr();
        // The namespace is already part of the text through namespaceURI(). A declaration that
        // also shows up as a plain attribute must not make two otherwise equal elements differ.
        if (a.name() != QLatin1String("xmlns"))
            attributes << a.name() + QLatin1Char('=') + a.value();
    }
    // A QDomNamedNodeMap gives its items in no particular order; sorting the finished name=value
    // strings is what makes the result comparable.
    attributes.sort();
    QString text
        = e.tagName() + QLatin1Char('{') + e.namespaceURI() + QLatin1Char('}') + attributes.join(QLatin1Char(' '));
    // Children keep their document order, so moved or missing siblings still count as a
    // difference. Brackets mark the nesting: an element a with one empty child b, both without
    // namespace, becomes a{}(b{}).
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling())
        text += QLatin1Char('(') + (n.isElement() ? normalized(n.toElement()) : n.nodeValue()) + QLatin1Char(')');
    return text;
}

// The indent of -1 leaves out added whitespace and line breaks, so callers can search the text for
// a run of adjacent tags and values.
QString written(const AHCommand &command, bool submit = true)
{
    QDomDocument doc;
    doc.appendChild(command.toXml(&doc, submit));
    return doc.toString(-1).trimmed();
}

// Writes the command and parses the result again before normalising. The written side thus goes
// through the same namespace-aware parser as the expected side in normalizedXml(), and a tree
// built in memory is not compared with a parsed one.
QString normalizedWritten(const AHCommand &command)
{
    QDomDocument doc;
    doc.appendChild(command.toXml(&doc, true));
    QDomDocument again;
    again.setContent(doc.toString(-1), true);
    return normalized(again.documentElement());
}

QString normalizedXml(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml, true);
    return normalized(doc.documentElement());
}

// Starts with a space because it is appended directly after the tag name in the test strings.
const QString ns = QStringLiteral(" xmlns=\"http://jabber.org/protocol/commands\"");

} // namespace

// How ad-hoc commands read from and write to their elements.
class AHCommandTest : public QObject {
    Q_OBJECT

private slots:
    // Column names are looked up as strings by QFETCH and QTEST in readsTheElement(), so both
    // places must change together. The first row shows what an element without attributes or
    // children reads as; later rows depart from it in a few points.
    void readsTheElement_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("node");
        QTest::addColumn<AHCommand::Status>("status");
        QTest::addColumn<AHCommand::Action>("action");
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<AHCommand::Action>("defaultAction");
        QTest::addColumn<QList<AHCommand::Action>>("actions");
        QTest::addColumn<QString>("note");
        QTest::addColumn<AHCommand::NoteType>("noteType");

        using A = AHCommand;
        QTest::newRow("bare") << "<command" + ns + "/>" << QString() << A::NoStatus << A::Execute << QString()
                              << A::NoAction << QList<A::Action>() << QString() << A::Info;
        // Status words are matched with their case: "Completed" is not "completed" and leaves the
        // status unset.
        QTest::newRow("capital status") << "<command" + ns + " node='n' status='Completed'/>"
                                        << "n" << A::NoStatus << A::Execute << QString() << A::NoAction
                                        << QList<A::Action>() << QString() << A::Info;
        // An empty execute attribute means no default action. It does not fall back to Execute,
        // unlike the missing action attribute of the command itself.
        QTest::newRow("empty default") << "<command" + ns
                + " node='n' status='executing' sessionid='s'><actions "
                  "execute=''><next/><complete/></actions></command>"
                                       << "n" << A::Executing << A::Execute << "s" << A::NoAction
                                       << QList<A::Action> { A::Next, A::Complete } << QString() << A::Info;
        // Execute and cancel are skipped as offers, while the list keeps duplicates and spans
        // several actions elements: prev from the first, then next and prev from the second. The
        // default stays Complete although the second element names none, and although complete is
        // not among the offers.
        QTest::newRow("execute and cancel not offered")
            << "<command" + ns
                + " node='n' status='executing'><actions execute='complete'><execute/><cancel/><prev/></actions>"
                  "<actions><next/><prev/></actions></command>"
            << "n" << A::Executing << A::Execute << QString() << A::Complete
            << QList<A::Action> { A::Prev, A::Next, A::Prev } << QString() << A::Info;
        // With two notes the later one supplies both the text and the type.
        QTest::newRow("action and later note")
            << "<command" + ns
                + " node='n' action='prev' status='completed'><note type='info'>a</note><note "
                  "type='warn'>b</note></command>"
            << "n" << A::Completed << A::Prev << QString() << A::NoAction << QList<A::Action>() << "b" << A::Warn;
        // The capital in "Next" makes the action unknown, and an unknown action reads as Execute,
        // just as a missing one does.
        QTest::newRow("unknown action, error note")
            << "<command" + ns + " node='n' action='Next' status='canceled'><note type='error'>c</note></command>"
            << "n" << A::Canceled << A::Execute << QString() << A::NoAction << QList<A::Action>() << "c" << A::Error;
        // The type of an empty note is still read, though hasNote() has to say there is none.
        QTest::newRow("empty note") << "<command" + ns + " node='n'><note type='warn'></note></command>"
                                    << "n" << A::NoStatus << A::Execute << QString() << A::NoAction
                                    << QList<A::Action>() << QString() << A::Warn;
    }

    void readsTheElement()
    {
        QFETCH(QString, xml);
        const AHCommand command = read(xml);
        QTEST(command.node(), "node");
        QTEST(command.status(), "status");
        QTEST(command.action(), "action");
        QTEST(command.sessionId(), "sessionId");
        QTEST(command.defaultAction(), "defaultAction");
        QTEST(command.actions(), "actions");
        QTEST(command.noteText(), "note");
        // A note counts as present when it has text, so the row with an empty warn note expects
        // false here.
        QCOMPARE(command.hasNote(), !command.noteText().isEmpty());
        QTEST(command.noteType(), "noteType");
        QVERIFY(!command.hasData());
    }

    void readsOnlyFormsOfTheDataNamespace()
    {
        // The foreign x element comes first on purpose: finding it must not end the search before
        // the real form is reached.
        const AHCommand command = read("<command" + ns
            + " node='n'><x xmlns='urn:other' type='form'/><x xmlns='jabber:x:data' "
              "type='form'><title>T</title></x></command>");
        QVERIFY(command.hasData());
        QCOMPARE(command.data().title(), QStringLiteral("T"));
        QVERIFY(!read("<command" + ns + " node='n'><x xmlns='urn:other'/></command>").hasData());
    }

    void writesOnlyWhatIsSent_data()
    {
        QTest::addColumn<AHCommand>("command");
        QTest::addColumn<QString>("xml");
        // Execute is what a missing action means to the reader, so it is written without an action
        // attribute.
        QTest::newRow("plain execute") << AHCommand(QStringLiteral("n"), QString(), AHCommand::Execute)
                                       << "<command" + ns + " node=\"n\"/>";
        // An empty node is still written as an attribute, whereas an empty session id is left out.
        QTest::newRow("empty node") << AHCommand(QString()) << "<command" + ns + " node=\"\"/>";
        QTest::newRow("next with session") << AHCommand(QStringLiteral("n"), QStringLiteral("s"), AHCommand::Next)
                                           << "<command" + ns + " action=\"next\" node=\"n\" sessionid=\"s\"/>";
        QTest::newRow("cancel") << AHCommand(QStringLiteral("n"), QString(), AHCommand::Cancel)
                                << "<command" + ns + " action=\"cancel\" node=\"n\"/>";
        // The request's action must not leak into replies: the expected reply has the status, node
        // and session id but no action="complete".
        const AHCommand request(QStringLiteral("n"), QStringLiteral("s"), AHCommand::Complete);
        QTest::newRow("completed reply") << AHCommand::makeCompletedReply(request)
                                         << "<command" + ns + " status=\"completed\" node=\"n\" sessionid=\"s\"/>";
        QTest::newRow("canceled reply, no session") << AHCommand::makeCanceledReply(AHCommand(QStringLiteral("n")))
                                                    << "<command" + ns + " status=\"canceled\" node=\"n\"/>";
        // A note and offered actions read in are never written back.
        QTest::newRow("read reply") << read("<command" + ns
            + " node='n' status='executing'><actions execute='next'><next/></actions><note>x</note></command>")
                                    << "<command" + ns + " status=\"executing\" node=\"n\"/>";
    }

    void writesOnlyWhatIsSent()
    {
        QFETCH(AHCommand, command);
        QFETCH(QString, xml);
        QCOMPARE(normalizedWritten(command), normalizedXml(xml));
    }

    // The submit flag decides about the title: a form written for submission carries its values
    // alone, while a reply written with the flag off keeps the title for display.
    void aSubmittedFormLosesItsTitle()
    {
        XData form(XData::Submit);
        form.setTitle(QStringLiteral("T"));
        XData::Field field;
        field.setVar(QStringLiteral("v"));
        field.setValue({ QStringLiteral("1") });
        form.setFields({ field });
        const AHCommand request(QStringLiteral("n"), form, QStringLiteral("s"), AHCommand::Complete);
        QVERIFY(written(request, true).contains(QLatin1String("<value>1</value>")));
        QVERIFY(!written(request, true).contains(QLatin1String("<title>")));

        XData result(XData::Result);
        result.setTitle(QStringLiteral("Done"));
        const AHCommand reply = AHCommand::makeCompletedReply(request, result);
        QCOMPARE(reply.status(), AHCommand::Completed);
        QCOMPARE(reply.sessionId(), QStringLiteral("s"));
        // The reply was made from a Complete request, yet its own action is back at Execute.
        QCOMPARE(reply.action(), AHCommand::Execute);
        QVERIFY(written(reply, false).contains(QLatin1String("<title>Done</title>")));
        // A form reply differs from a completed one in its status: Executing tells the requester
        // that the command goes on.
        QCOMPARE(AHCommand::makeFormReply(request, result).status(), AHCommand::Executing);
    }

    void copiesStayApart()
    {
        const AHCommand first = read("<command" + ns + " node='a'/>");
        AHCommand second = first;
        // Replaces the whole value of the copy; the original must keep its node even if the two
        // shared data until now.
        second = AHCommand(QStringLiteral("b"));
        QCOMPARE(first.node(), QStringLiteral("a"));
        QCOMPARE(second.node(), QStringLiteral("b"));
        // A default-made command has no action at all, unlike one read from a bare element, which
        // has Execute.
        const AHCommand empty;
        QCOMPARE(empty.action(), AHCommand::NoAction);
        QCOMPARE(empty.status(), AHCommand::NoStatus);
    }
};

KIVORA_TEST(AHCommandTest)
#include "tst_ahcommand.moc"
