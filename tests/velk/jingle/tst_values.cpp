#include "jingle.h"
#include "jinglexml.h"
#include "testregistry.h"
#include "xmlprint.h"

#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace XMPP;
using namespace XMPP::Jingle;

namespace {

QDomElement parse(QDomDocument &doc, const QString &xml)
{
    doc.setContent(xml, true);
    return doc.documentElement();
}

} // namespace

class JingleValuesTest : public QObject {
    Q_OBJECT

private slots:
    void jingleElementReadsAndWritesBack_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<QString>("rewritten");

        const QString ns = QStringLiteral(" xmlns='urn:xmpp:jingle:1'");
        QTest::newRow("initiate without initiator")
            << "<jingle" + ns + " action='session-initiate' sid='s1'/>" << true << int(Action::SessionInitiate)
            << QString() << R"(<jingle xmlns="urn:xmpp:jingle:1" action="session-initiate" sid="s1"/>)";
        QTest::newRow("initiator and responder")
            << "<jingle" + ns
                + " action='session-accept' sid='s1' initiator='a@example.org/r' responder='b@example.org/k'/>"
            << true << int(Action::SessionAccept) << "a@example.org/r"
            << R"(<jingle xmlns="urn:xmpp:jingle:1" action="session-accept" initiator="a@example.org/r" responder="b@example.org/k" sid="s1"/>)";
        QTest::newRow("empty initiator is absent")
            << "<jingle" + ns + " action='transport-info' sid='s1' initiator=''/>" << true << int(Action::TransportInfo)
            << QString() << R"(<jingle xmlns="urn:xmpp:jingle:1" action="transport-info" sid="s1"/>)";
        QTest::newRow("wrongly cased action")
            << "<jingle" + ns + " action='Session-Initiate' sid='s1'/>" << false << 0 << QString() << "(null)";
        QTest::newRow("unknown action") << "<jingle" + ns + " action='session-pause' sid='s1'/>" << false << 0
                                        << QString() << "(null)";
        QTest::newRow("empty sid") << "<jingle" + ns + " action='session-info' sid=''/>" << false << 0 << QString()
                                   << "(null)";
        QTest::newRow("malformed initiator")
            << "<jingle" + ns + " action='session-initiate' sid='s1' initiator='@@/x'/>" << false << 0 << QString()
            << "(null)";
        QTest::newRow("malformed responder") << "<jingle" + ns + " action='session-accept' sid='s1' responder='a@/'/>"
                                             << false << 0 << QString() << "(null)";
    }

    void jingleElementReadsAndWritesBack()
    {
        QFETCH(QString, xml);
        QFETCH(bool, valid);
        QDomDocument doc;
        if (!valid && xml.contains(QLatin1String("malformed")))
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("malformed")));
        const JingleElement jingle(parse(doc, xml));
        QCOMPARE(!jingle.isNull(), valid);
        if (valid) {
            QFETCH(int, action);
            QCOMPARE(int(jingle.action()), action);
            QCOMPARE(jingle.sid(), QStringLiteral("s1"));
            QFETCH(QString, initiator);
            QCOMPARE(jingle.initiator().isNull(), initiator.isEmpty());
            QCOMPARE(jingle.initiator().full(), initiator);
        }
        QDomDocument out;
        QTEST(written(jingle.toXml(&out)), "rewritten");
    }

    void everyActionNameRoundTrips()
    {
        for (int i = 1; i <= int(Action::SessionTerminate); ++i) {
            const QString name = actionName(Action(i));
            QVERIFY(!name.isEmpty());
            QCOMPARE(int(actionFromName(name)), i);
        }
        QCOMPARE(actionName(Action::NoAction), QString());
        QCOMPARE(int(actionFromName(QStringLiteral("transport-Info"))), int(Action::NoAction));
        QVERIFY(Action::TransportInfo < Action::ContentAdd && Action::ContentAdd < Action::SessionTerminate);
    }

    void negatedOrigins()
    {
        QCOMPARE(negateOrigin(Origin::None), Origin::Both);
        QCOMPARE(negateOrigin(Origin::Both), Origin::None);
        QCOMPARE(negateOrigin(Origin::Initiator), Origin::Responder);
        QCOMPARE(negateOrigin(Origin::Responder), Origin::Initiator);
    }

    void contentAttributesWrite_data()
    {
        QTest::addColumn<int>("creator");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("senders");
        QTest::addColumn<QString>("disposition");
        QTest::addColumn<QString>("expected");

        QTest::newRow("session disposition left out") << int(Origin::Initiator) << "a" << int(Origin::Both) << "session"
                                                      << R"(<content creator="initiator" name="a"/>)";
        QTest::newRow("senders none") << int(Origin::Responder) << "a" << int(Origin::None) << QString()
                                      << R"(<content creator="responder" name="a" senders="none"/>)";
        QTest::newRow("senders initiator and disposition")
            << int(Origin::Initiator) << "b" << int(Origin::Initiator) << "early-session"
            << R"(<content creator="initiator" disposition="early-session" name="b" senders="initiator"/>)";
        QTest::newRow("no creator") << int(Origin::None) << "a" << int(Origin::Both) << QString() << "(null)";
        QTest::newRow("no name") << int(Origin::Initiator) << QString() << int(Origin::Both) << QString() << "(null)";
    }

    void contentAttributesWrite()
    {
        QFETCH(int, creator);
        QFETCH(QString, name);
        QFETCH(int, senders);
        QFETCH(QString, disposition);
        ContentAttributes attributes(Origin(creator), name);
        attributes.senders = Origin(senders);
        attributes.disposition = disposition;
        QDomDocument doc;
        QTEST(written(attributes.toXml(&doc, QStringLiteral("content"))), "expected");
    }

    void contentAttributesRead_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("creator");
        QTest::addColumn<int>("senders");

        QTest::newRow("no senders is both")
            << "<content creator='initiator' name='a'/>" << int(Origin::Initiator) << int(Origin::Both);
        QTest::newRow("senders none") << "<content creator='responder' name='a' senders='none'/>"
                                      << int(Origin::Responder) << int(Origin::None);
        QTest::newRow("unknown creator and senders")
            << "<content creator='both' name='a' senders='all'/>" << int(Origin::None) << int(Origin::Both);
        QTest::newRow("senders responder") << "<content creator='initiator' name='a' senders='responder'/>"
                                           << int(Origin::Initiator) << int(Origin::Responder);
    }

    void contentAttributesRead()
    {
        QFETCH(QString, xml);
        QDomDocument doc;
        const ContentAttributes attributes(parse(doc, xml));
        QTEST(int(attributes.creator), "creator");
        QTEST(int(attributes.senders), "senders");
        QCOMPARE(attributes.name, QStringLiteral("a"));
    }

    void reasonReads_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("text");

        const QString ns = QStringLiteral(" xmlns='urn:xmpp:jingle:1'");
        QTest::newRow("success") << "<reason" + ns + "><success/></reason>" << int(Reason::Success) << QString();
        QTest::newRow("with text") << "<reason" + ns + "><busy/><text>later</text></reason>" << int(Reason::Busy)
                                   << "later";
        QTest::newRow("only text is null")
            << "<reason" + ns + "><text>x</text></reason>" << int(Reason::NoReason) << QString();
        QTest::newRow("condition in another namespace")
            << "<reason" + ns + "><success xmlns='urn:kivora:other'/></reason>" << int(Reason::NoReason) << QString();
        QTest::newRow("later condition wins")
            << "<reason" + ns + "><busy/><timeout/></reason>" << int(Reason::Timeout) << QString();
        QTest::newRow("unknown condition")
            << "<reason" + ns + "><sleepy/></reason>" << int(Reason::NoReason) << QString();
        QTest::newRow("not a reason") << "<why" + ns + "><success/></why>" << int(Reason::NoReason) << QString();
    }

    void reasonReads()
    {
        QFETCH(QString, xml);
        QFETCH(int, condition);
        QDomDocument doc;
        const Reason reason(parse(doc, xml));
        QCOMPARE(reason.isNull(), condition == Reason::NoReason);
        QCOMPARE(int(reason.condition()), condition);
        QTEST(reason.text(), "text");
    }

    void reasonWrites_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("success") << int(Reason::Success) << QString() << "<reason><success/></reason>";
        QTest::newRow("with text") << int(Reason::UnsupportedTransports) << "none fits"
                                   << "<reason><unsupported-transports/><text>none fits</text></reason>";
        QTest::newRow("no reason") << int(Reason::NoReason) << QString() << "(null)";
    }

    void reasonWrites()
    {
        QFETCH(int, condition);
        QFETCH(QString, text);
        QDomDocument doc;
        QTEST(written(Reason(Reason::Condition(condition), text).toXml(&doc)), "expected");
        QCOMPARE(written(Reason().toXml(&doc)), QStringLiteral("(null)"));
    }

    void jingleErrorsCarryTheirCondition_data()
    {
        QTest::addColumn<int>("jingleCondition");
        QTest::addColumn<QString>("expected");

        QTest::newRow("tie-break")
            << 0
            << R"(<error code="409" type="cancel"><conflict xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/><tie-break xmlns="urn:xmpp:jingle:errors:1"/></error>)";
        QTest::newRow("unknown-session")
            << int(UnknownSession)
            << R"(<error code="404" type="cancel"><item-not-found xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/><unknown-session xmlns="urn:xmpp:jingle:errors:1"/></error>)";
        QTest::newRow("out-of-order")
            << int(OutOfOrder)
            << R"(<error code="400" type="cancel"><unexpected-request xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/><out-of-order xmlns="urn:xmpp:jingle:errors:1"/></error>)";
    }

    void jingleErrorsCarryTheirCondition()
    {
        QFETCH(int, jingleCondition);
        QDomDocument doc;
        Stanza::Error error;
        if (jingleCondition == 0) {
            error = makeTieBreakError(&doc);
        } else if (jingleCondition == UnknownSession) {
            error = makeJingleError(&doc, UnknownSession, Stanza::Error::Cancel, Stanza::Error::ItemNotFound);
        } else {
            error = Stanza::Error(Stanza::Error::Cancel, Stanza::Error::UnexpectedRequest);
            attachJingleErrorCondition(&doc, error, JingleErrorCondition(jingleCondition));
        }
        QDomElement e = error.toXml(doc, QString());
        QString text = written(e);
        QTEST(text, "expected");
    }
};

KIVORA_TEST(JingleValuesTest)
#include "tst_values.moc"
