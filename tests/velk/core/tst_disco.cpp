/*
 * Checks DiscoItem as the holder of a disco#info answer: reading it from XML, writing it back, and
 * looking things up in it. readResult wraps given child elements in a query element for the
 * reading test, and the writing test sends an item out, reads it in again and compares both, down
 * to the capabilities hash. The remaining tests cover the item's name, action words, extension
 * forms, the publish-options check and copying.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "discoitem.h"
#include "xdata.h"

#include <QtTest/QTest>

using namespace XMPP;

namespace {

// Used for checks on written elements; readResult spells the same namespace out inside its
// literal, so both have to change together.
const QString discoInfoNS = QStringLiteral("http://jabber.org/protocol/disco#info");

DiscoItem readResult(QDomDocument &doc, const QString &children, const QString &node = QString())
{
    // A null node leaves the attribute out, while an empty but non-null one would write node=''.
    // The children are inserted as raw XML and must be well formed.
    const QString nodeAttr = node.isNull() ? QString() : QStringLiteral(" node='%1'").arg(node);
    return DiscoItem::fromDiscoInfoResult(parseXml(doc,
        QStringLiteral("<query xmlns='http://jabber.org/protocol/disco#info'%1>%2</query>").arg(nodeAttr, children)));
}

XData formOfType(XData::Type type, const QString &formType)
{
    XData form(type);
    form.setRegistrationFormType(formType);
    return form;
}

} // namespace

class DiscoItemTest : public QObject {
    Q_OBJECT

private slots:
    void readsInfoResult()
    {
        QDomDocument doc;
        // The input mixes things to keep and things to drop: a repeated feature, a feature without
        // var, and an x element of a foreign namespace beside a real data form.
        const DiscoItem item = readResult(doc,
            QStringLiteral("<identity category='client' type='pc' lang='en'/>"
                           "<identity category='client' type='pc' name='Second'/>"
                           "<feature var='urn:a'/><feature var='urn:a'/><feature/>"
                           "<x xmlns='jabber:x:other'/>"
                           "<x xmlns='jabber:x:data' type='result'><field var='FORM_TYPE' "
                           "type='hidden'><value>urn:t</value></field></x>"),
            QStringLiteral("n#1"));

        QCOMPARE(item.node(), QStringLiteral("n#1"));
        QCOMPARE(item.identities().count(), 2);
        QCOMPARE(item.identities().first().lang, QStringLiteral("en"));
        // The first identity names the item, even with an empty name.
        QVERIFY(item.name().isEmpty());
        // Three feature elements become two entries: the repeated "urn:a" is held once, and the
        // element without var is held as an empty string.
        QCOMPARE(item.features().list().count(), 2);
        QVERIFY(item.features().test(QStringLiteral("urn:a")));
        QVERIFY(item.features().list().contains(QString()));
        // Only the x element in the jabber:x:data namespace becomes an extension; matching by tag
        // name alone would give 2.
        QCOMPARE(item.extensions().count(), 1);
        QCOMPARE(item.extensions().first().registrationFormType(), QStringLiteral("urn:t"));
        QVERIFY(item.jid().isEmpty());
        QCOMPARE(item.action(), DiscoItem::None);
    }

    void writesInfoResult()
    {
        DiscoItem item;
        // The first identity has neither language nor name, so that the test can see empty members
        // being left out; the second has both.
        item.setIdentities({ { QStringLiteral("client"), QStringLiteral("pc"), QString(), QString() },
            { QStringLiteral("client"), QStringLiteral("phone"), QStringLiteral("de"), QStringLiteral("Telefon") } });
        item.setFeatures(Features(QStringList { QStringLiteral("urn:a") }));

        XData form(XData::Result);
        XData::Field formType;
        formType.setType(XData::Field::Hidden);
        formType.setVar(QStringLiteral("FORM_TYPE"));
        formType.setValue({ QStringLiteral("urn:t") });
        XData::Field labelled;
        labelled.setType(XData::Field::TextSingle);
        labelled.setVar(QStringLiteral("os"));
        labelled.setLabel(QStringLiteral("OS"));
        labelled.setValue({ QStringLiteral("Linux") });
        XData::Field unnamed;
        unnamed.setType(XData::Field::Fixed);
        unnamed.setValue({ QStringLiteral("text") });
        // FORM_TYPE is deliberately not the first field here, while the written form is expected
        // to start with it.
        form.setFields({ labelled, formType, unnamed });
        item.setExtensions({ form });

        QDomDocument out;
        QDomDocument wire;
        const QDomElement q = overTheWire(wire, item.toDiscoInfoResult(&out));
        QCOMPARE(q.namespaceURI(), discoInfoNS);
        // The node attribute is written even when the item has no node, with an empty value.
        QVERIFY(q.hasAttribute(QStringLiteral("node")));
        QVERIFY(q.attribute(QStringLiteral("node")).isEmpty());

        const QDomElement first = q.firstChildElement(QStringLiteral("identity"));
        QCOMPARE(first.namespaceURI(), discoInfoNS);
        // Category and type are the two attributes; an empty lang or name must not be written.
        QCOMPARE(first.attributes().count(), 2);
        const QDomElement second = first.nextSiblingElement(QStringLiteral("identity"));
        QCOMPARE(second.attribute(QStringLiteral("lang")), QStringLiteral("de"));
        QCOMPARE(
            q.firstChildElement(QStringLiteral("feature")).attribute(QStringLiteral("var")), QStringLiteral("urn:a"));

        // Extension forms go out in the submit format: one FORM_TYPE, no labels, no unnamed fields.
        const QDomElement x = q.firstChildElement(QStringLiteral("x"));
        QCOMPARE(x.namespaceURI(), QStringLiteral("jabber:x:data"));
        QCOMPARE(x.attribute(QStringLiteral("type")), QStringLiteral("result"));
        QStringList vars;
        for (QDomElement f = x.firstChildElement(QStringLiteral("field")); !f.isNull();
             f = f.nextSiblingElement(QStringLiteral("field"))) {
            vars += f.attribute(QStringLiteral("var"));
            QVERIFY(!f.hasAttribute(QStringLiteral("label")));
        }
        QCOMPARE(vars, QStringList({ QStringLiteral("FORM_TYPE"), QStringLiteral("os") }));

        const DiscoItem back = DiscoItem::fromDiscoInfoResult(q);
        // The identities have to come back in the same order and with the same empty members,
        // because the hash and the item's name are both derived from them.
        QCOMPARE(back.identities(), item.identities());
        QCOMPARE(back.name(), QString());
        // The unnamed field did not travel, so it no longer counts in the hash.
        const QByteArray text("client/pc//<client/phone/de/Telefon<urn:a<urn:t<os<Linux<");
        QCOMPARE(back.capsHash(QCryptographicHash::Sha1),
            QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64()));
    }

    void identitiesSetTheNameOnlyWhenEmpty()
    {
        DiscoItem item;
        item.setIdentities({ { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("First") } });
        QCOMPARE(item.name(), QStringLiteral("First"));
        item.setIdentities({ { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("Other") } });
        // The second call replaces the identities but not the name, since the name was no longer
        // empty. Code that reuses an item therefore keeps the name it got first.
        QCOMPARE(item.name(), QStringLiteral("First"));
    }

    void actionWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("action");
        QTest::newRow("update") << "update" << int(DiscoItem::Update);
        QTest::newRow("remove") << "remove" << int(DiscoItem::Remove);
        // The words are matched with regard to case, and whatever isn't recognised becomes None
        // instead of an error.
        QTest::newRow("capital") << "Update" << int(DiscoItem::None);
        QTest::newRow("empty") << "" << int(DiscoItem::None);
    }

    void actionWords()
    {
        QFETCH(QString, word);
        QFETCH(int, action);
        QCOMPARE(int(DiscoItem::stringToAction(word)), action);
    }

    void extensionLookUps()
    {
        DiscoItem empty;
        QVERIFY(!empty.findExtension(XData::Result, QString()).isValid());
        // The two look-ups differ when nothing is found: findExtension returns an invalid form,
        // registrationExtension a valid, new one of type Form.
        const XData reg = empty.registrationExtension(QString());
        QCOMPARE(reg.type(), XData::Form);
        QVERIFY(reg.isValid());

        DiscoItem item;
        // The three forms differ so that a match on type alone or on form type alone can be told
        // apart: there are two of type Result, and only one has the form type urn:one.
        item.setExtensions({ formOfType(XData::Form, QStringLiteral("urn:one")), formOfType(XData::Result, QString()),
            formOfType(XData::Result, QStringLiteral("urn:two")) });
        QCOMPARE(item.findExtension(XData::Result).registrationFormType(), QString());
        QCOMPARE(item.findExtension(XData::Result, QStringLiteral("urn:two")).registrationFormType(),
            QStringLiteral("urn:two"));
        // Both conditions must hold. A form with urn:one exists, but it is of type Form, so the
        // search for a Result comes back Invalid.
        QCOMPARE(item.findExtension(XData::Result, QStringLiteral("urn:one")).type(), XData::Invalid);
        QCOMPARE(item.registrationExtension(QStringLiteral("urn:one")).type(), XData::Form);
        // This look-up goes by form type alone. Getting Result shows that the stored form was
        // returned, because a newly made one would be of type Form.
        QCOMPARE(item.registrationExtension(QString()).type(), XData::Result);
    }

    void publishOptionsNeedPepAndFeature_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("withFeature");
        QTest::addColumn<bool>("expected");
        QTest::newRow("pep with feature") << "pep" << true << true;
        QTest::newRow("service with feature") << "service" << true << false;
        QTest::newRow("pep without feature") << "pep" << false << false;
    }

    void publishOptionsNeedPepAndFeature()
    {
        QFETCH(QString, type);
        QFETCH(bool, withFeature);
        QFETCH(bool, expected);

        DiscoItem item;
        // The category is pubsub in all rows, so the result depends on the type and the feature.
        // Both are needed: a "service" that lists the feature is refused as well as a "pep"
        // without it.
        item.setIdentities({ { QStringLiteral("pubsub"), type, QString(), QString() } });
        if (withFeature)
            item.setFeatures(Features(QStringLiteral("http://jabber.org/protocol/pubsub#publish-options")));
        QCOMPARE(item.hasPubsubPublishOptions(), expected);
    }

    void copiesAreIndependent()
    {
        DiscoItem a;
        a.setNode(QStringLiteral("a"));
        // If copies share their data inside, a setter has to detach first; otherwise setting the
        // node of b would change a too.
        DiscoItem b = a;
        b.setNode(QStringLiteral("b"));
        QCOMPARE(a.node(), QStringLiteral("a"));
    }
};

KIVORA_TEST(DiscoItemTest)

#include "tst_disco.moc"
