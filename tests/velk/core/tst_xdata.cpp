/*
 * Checks data forms held in memory, without any XML: when a field or a form counts as valid, how a
 * form finds fields by name, where its registration form type comes from, and how media types
 * match patterns. Two of the checks are driven by tables. Qt Test runs the slot whose name ends in
 * _data first, then calls the slot of the same name once per row, and QFETCH picks the row's
 * columns up by name. The static helper field() builds the fields for the table rows and for the
 * forms put together by hand.
 */
#include "testregistry.h"

#include "xdata.h"

#include <QtTest/QTest>

using namespace XMPP;

class XDataTest : public QObject {
    Q_OBJECT

    static XData::Field field(XData::Field::Type type, const QStringList &value, bool required = false,
        const QString &var = QStringLiteral("f"))
    {
        XData::Field f;
        f.setType(type);
        f.setValue(value);
        f.setRequired(required);
        f.setVar(var);
        return f;
    }

private slots:
    void fieldValidation_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("value");
        QTest::addColumn<bool>("required");
        QTest::addColumn<bool>("valid");

        // The required flag is false here and the field is still invalid, so a text-single field
        // needs a value whether or not it is required.
        QTest::newRow("text-single without value") << int(XData::Field::TextSingle) << QStringList() << false << false;
        QTest::newRow("text-private one value")
            << int(XData::Field::TextPrivate) << QStringList { "" } << false << true;
        // Two values pass, so validity does not hold a list-single field to one choice.
        QTest::newRow("list-single two values")
            << int(XData::Field::ListSingle) << QStringList { "a", "b" } << false << true;
        QTest::newRow("jid-multi empty") << int(XData::Field::JidMulti) << QStringList() << false << true;
        QTest::newRow("jid-multi empty required") << int(XData::Field::JidMulti) << QStringList() << true << false;
        // One bad entry spoils the whole list: "a@b" alone would not make the field fail, but "@"
        // does.
        QTest::newRow("jid-multi bad jid")
            << int(XData::Field::JidMulti) << QStringList { "a@b", "@" } << false << false;
        QTest::newRow("jid-single") << int(XData::Field::JidSingle) << QStringList { "a@b/c" } << false << true;
        // The words for a boolean are matched with their case: "True" is refused while "yes" and
        // "no" pass.
        QTest::newRow("boolean True") << int(XData::Field::Boolean) << QStringList { "True" } << false << false;
        QTest::newRow("boolean yes") << int(XData::Field::Boolean) << QStringList { "yes" } << false << true;
        QTest::newRow("boolean no") << int(XData::Field::Boolean) << QStringList { "no" } << false << true;
        // Both words are acceptable in themselves; it is the count of two that makes the field
        // invalid.
        QTest::newRow("boolean two") << int(XData::Field::Boolean) << QStringList { "1", "0" } << false << false;
        QTest::newRow("fixed required empty") << int(XData::Field::Fixed) << QStringList() << true << false;
        QTest::newRow("hidden") << int(XData::Field::Hidden) << QStringList() << false << true;
        // Unnamed but still a value the type can hold.
        QTest::newRow("unknown type") << int(XData::Field::TextSingle) + 1 << QStringList { "x" } << false << false;
    }

    void fieldValidation()
    {
        QFETCH(int, type);
        QFETCH(QStringList, value);
        QFETCH(bool, required);
        QFETCH(bool, valid);
        // The table carries the type as an int, which Qt Test can store without registering the
        // enum as a metatype, so it is cast back here.
        QCOMPARE(field(XData::Field::Type(type), value, required).isValid(), valid);
    }

    void lookUpFindsOnlyValidFields()
    {
        XData form;
        // Three fields share one name. The first has no value and is therefore invalid, so the
        // lookup passes over it. The third is valid too, which shows that the search takes the
        // first valid match, "second", and not the last one.
        form.setFields({ field(XData::Field::TextSingle, {}, false, QStringLiteral("name")),
            field(XData::Field::TextSingle, { QStringLiteral("second") }, false, QStringLiteral("name")),
            field(XData::Field::TextSingle, { QStringLiteral("third") }, false, QStringLiteral("name")) });
        QCOMPARE(form.findField(QStringLiteral("name"))->value(), QStringList { QStringLiteral("second") });
        // Names are compared with their case, so "Name" does not find "name".
        QVERIFY(!form.findField(QStringLiteral("Name")));

        XData empty;
        empty.setFields({ field(XData::Field::TextSingle, {}, false, QStringLiteral("name")) });
        QVERIFY(!empty.findField(QStringLiteral("name")));
        // With no valid match, findField() gives a null result while getField() still returns a
        // field, recognisable by its empty var.
        QVERIFY(empty.getField(QStringLiteral("name")).var().isEmpty());
        // One invalid field is enough to make the form invalid.
        QVERIFY(!empty.isValid());
    }

    void formValidity()
    {
        // A form without fields is valid; the type Invalid alone turns that round.
        QVERIFY(XData(XData::Form).isValid());
        QVERIFY(!XData(XData::Invalid).isValid());
    }

    void formTypeComesFromTheLastHiddenField()
    {
        XData form;
        // A value set beforehand lets the next check tell "left alone" from "cleared": a FORM_TYPE
        // field that is not hidden must not touch it.
        form.setRegistrationFormType(QStringLiteral("old"));
        form.setFields(
            { field(XData::Field::TextSingle, { QStringLiteral("urn:text") }, false, QStringLiteral("FORM_TYPE")) });
        QCOMPARE(form.registrationFormType(), QStringLiteral("old"));

        form.setFields({ field(XData::Field::Hidden, { QStringLiteral("urn:one") }, false, QStringLiteral("FORM_TYPE")),
            field(XData::Field::Hidden, { QStringLiteral("urn:two"), QStringLiteral("x") }, false,
                QStringLiteral("FORM_TYPE")) });
        // The later of the two hidden fields wins, and of its values the first counts, so the
        // result is "urn:two" and neither "urn:one" nor "x".
        QCOMPARE(form.registrationFormType(), QStringLiteral("urn:two"));
        // Taking the form type from the fields does not remove them from the list.
        QCOMPARE(form.fields().size(), 2);

        // A hidden FORM_TYPE field without a value clears the type, so "urn:two" does not linger
        // from the previous call.
        form.setFields({ field(XData::Field::Hidden, {}, false, QStringLiteral("FORM_TYPE")) });
        QVERIFY(form.registrationFormType().isEmpty());
    }

    void copiesDetachOnChange()
    {
        XData a;
        a.setTitle(QStringLiteral("A"));
        XData b = a;
        // Changing the copy must leave the source as it was, however the two share their data
        // until then.
        b.setTitle(QStringLiteral("B"));
        QCOMPARE(a.title(), QStringLiteral("A"));
    }

    void mediaSupportMatchesWholeTypes_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<bool>("supported");
        QTest::newRow("png") << "image/png" << QStringList { "image/*" } << true;
        QTest::newRow("svg") << "image/svg+xml" << QStringList { "audio/*", "image/*" } << true;
        QTest::newRow("no subtype") << "image" << QStringList { "image/*" } << false;
        QTest::newRow("case") << "IMAGE/PNG" << QStringList { "image/*" } << false;
        QTest::newRow("star does not cross slash") << "image/png" << QStringList { "*" } << false;
        QTest::newRow("no patterns") << "image/png" << QStringList() << false;
    }

    void mediaSupportMatchesWholeTypes()
    {
        QFETCH(QString, mime);
        QFETCH(QStringList, patterns);
        QFETCH(bool, supported);
        XData::Field::MediaElement media;
        media.append(mime, QStringLiteral("cid:x"));
        QCOMPARE(media.checkSupport(patterns), supported);
        // Even the widest pattern finds nothing in an element that has no entries.
        QVERIFY(!XData::Field::MediaElement().checkSupport({ QStringLiteral("*/*") }));
        // A size of -1 by -1 is what a default QSize holds and stands for "not given".
        QCOMPARE(XData::Field::MediaElement().mediaSize(), QSize(-1, -1));
    }
};

KIVORA_TEST(XDataTest)
#include "tst_xdata.moc"
