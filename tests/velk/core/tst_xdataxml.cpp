/*
 * Checks how data forms are read from XML and written back. XML text goes through parseXml() into
 * a QDomDocument owned by the caller, and XData::fromXml() fills a form from the resulting
 * element. In the other direction toXml() builds elements in a document passed to it, with a flag
 * that picks the short submit format or the full one. Where namespaces matter, the written element
 * first goes through overTheWire() with a second document, and the checks look at what comes back.
 * Small helpers read a form or a single field, build a field, and list child names in order.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "xdata.h"

#include <QtTest/QTest>

using namespace XMPP;

namespace {

const QString xdataNS = QStringLiteral("jabber:x:data");
const QString mediaNS = QStringLiteral("urn:xmpp:media-element");

// The document comes from the caller, so it is still there after the form has been returned.
XData readForm(QDomDocument &doc, const QString &xml)
{
    XData form;
    form.fromXml(parseXml(doc, xml));
    return form;
}

XData::Field readField(const QString &fieldXml)
{
    QDomDocument doc;
    const XData form = readForm(doc, QStringLiteral("<x xmlns='jabber:x:data'>") + fieldXml + QStringLiteral("</x>"));
    // The local document goes away on return, so the field must carry its own data. Using value(0)
    // gives a default field when nothing was read, where at(0) would assert.
    return form.fields().value(0);
}

QStringList childNames(const QDomElement &e)
{
    QStringList names;
    // Direct child elements are visited in document order and repeated names are kept, so one
    // comparison of the list checks presence, count and order together.
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names += c.tagName();
    return names;
}

XData::Field makeField(XData::Field::Type type, const QString &var, const QStringList &values)
{
    XData::Field f;
    f.setType(type);
    f.setVar(var);
    f.setValue(values);
    return f;
}

} // namespace

class XDataXmlTest : public QObject {
    Q_OBJECT

private slots:
    void readsFormWithFieldsAndResultSet()
    {
        QDomDocument doc;
        // The input holds traps on purpose: blanks around some texts, an item before "reported", a
        // second value inside an item field, an item field without a value and an item without
        // fields.
        const XData form = readForm(doc,
            QStringLiteral(
                "<x xmlns='jabber:x:data' type='result'><title>T</title><instructions> Fill in </instructions>"
                "<field var='kind' label='Kind' type='list-single'><desc>  Name  </desc><required/>"
                "<option label='One'><value>1</value></option><option><value>2</value></option>"
                "<value> a </value><value>b</value></field>"
                "<field var='notes' type='text-multi'><value>line one</value><value>line two</value></field>"
                "<item><field var='lost'><value>x</value></field></item>"
                "<reported><field var='jid' label='JID'/><field var='nick'/></reported>"
                "<item><field var='jid'><value>a@b</value><value>ignored</value></field><field var='nick'/></item>"
                "<item/></x>"));

        QCOMPARE(form.type(), XData::Result);
        QCOMPARE(form.title(), QStringLiteral("T"));
        // Blanks around the instructions are kept, whereas the field's description below is
        // trimmed from "  Name  " to "Name".
        QCOMPARE(form.instructions(), QStringLiteral(" Fill in "));
        // Fields inside "item" and "reported" describe rows and columns and are not counted among
        // the form's own fields.
        QCOMPARE(form.fields().count(), 2);

        const XData::Field kind = form.fields().at(0);
        QCOMPARE(kind.type(), XData::Field::ListSingle);
        QCOMPARE(kind.label(), QStringLiteral("Kind"));
        QCOMPARE(kind.desc(), QStringLiteral("Name"));
        QVERIFY(kind.required());
        QCOMPARE(kind.options().count(), 2);
        // An option takes its label from the attribute and its value from the child element; the
        // second option has no label and is still read.
        QCOMPARE(kind.options().at(0).label, QStringLiteral("One"));
        QCOMPARE(kind.options().at(1).value, QStringLiteral("2"));
        // Values are data and keep their blanks, and their order follows the XML.
        QCOMPARE(kind.value(), QStringList({ QStringLiteral(" a "), QStringLiteral("b") }));
        // Each line of a text-multi field stays a separate entry; the lines are not joined.
        QCOMPARE(form.fields().at(1).value().count(), 2);

        // "reported" empties the rows read before it.
        QCOMPARE(form.report().count(), 2);
        QCOMPARE(form.report().at(0).label, QStringLiteral("JID"));
        QCOMPARE(form.report().at(1).name, QStringLiteral("nick"));
        // Three items were read. The one holding "lost" is dropped, and the empty one at the end
        // still counts as a row, which leaves two.
        QCOMPARE(form.reportItems().count(), 2);
        // A row stores one value per column, and the first one wins: "a@b" stays and "ignored"
        // does not replace it.
        QCOMPARE(form.reportItems().at(0).value(QStringLiteral("jid")), QStringLiteral("a@b"));
        // The nick field had no value, yet its column has an entry in the row. Comparing value()
        // with an empty string would not show this, because a missing key gives an empty string
        // too.
        QVERIFY(form.reportItems().at(0).contains(QStringLiteral("nick")));
        QVERIFY(form.reportItems().at(1).isEmpty());
    }

    void elementInOtherNamespaceIsIgnored()
    {
        QDomDocument doc;
        // Type and title start out different from those in the XML, so either one being
        // overwritten would show. An element from another namespace must leave the form untouched,
        // not reset it.
        XData form(XData::Submit);
        form.setTitle(QStringLiteral("kept"));
        form.fromXml(parseXml(doc, QStringLiteral("<x xmlns='jabber:x:other' type='result'><title>new</title></x>")));
        QCOMPARE(form.type(), XData::Submit);
        QCOMPARE(form.title(), QStringLiteral("kept"));
    }

    void typeWords_data()
    {
        QTest::addColumn<QString>("formType");
        QTest::addColumn<int>("expectedFormType");
        QTest::addColumn<QString>("fieldType");
        QTest::addColumn<int>("expectedFieldType");

        QTest::newRow("exact words") << "submit" << int(XData::Submit) << "jid-multi" << int(XData::Field::JidMulti);
        QTest::newRow("cancel, hidden") << "cancel" << int(XData::Cancel) << "hidden" << int(XData::Field::Hidden);
        // Type words are matched with their case. An unknown word is no error: the form becomes
        // Form and the field TextSingle.
        QTest::newRow("capitals fall back")
            << "Result" << int(XData::Form) << "Boolean" << int(XData::Field::TextSingle);
        QTest::newRow("empty") << "" << int(XData::Form) << "" << int(XData::Field::TextSingle);
        // Words are not trimmed before matching, so "result " with its blank is unknown and gives
        // Form instead of Result.
        QTest::newRow("trailing blank") << "result " << int(XData::Form) << "text-single "
                                        << int(XData::Field::TextSingle);
    }

    void typeWords()
    {
        QFETCH(QString, formType);
        QFETCH(int, expectedFormType);
        QFETCH(QString, fieldType);
        QFETCH(int, expectedFieldType);

        QDomDocument doc;
        // Passing both words in one arg() call fills the two markers in a single pass, so text put
        // in for the first is not searched for the second.
        const XData form = readForm(doc,
            QStringLiteral("<x xmlns='jabber:x:data' type='%1'><field var='f' type='%2'/></x>")
                .arg(formType, fieldType));
        QCOMPARE(int(form.type()), expectedFormType);
        QCOMPARE(int(form.fields().first().type()), expectedFieldType);
    }

    void mediaElement_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("sizeWritten");

        QTest::newRow("both given") << QStringLiteral("width='80' height='60'") << QSize(80, 60) << true;
        // A width that is not a number is read as 0, while a missing one stays -1. Either way the
        // size is incomplete, and no size attributes are written, not even for the good side.
        QTest::newRow("width not a number") << QStringLiteral("width='abc' height='60'") << QSize(0, 60) << false;
        QTest::newRow("width only") << QStringLiteral("width='80'") << QSize(80, -1) << false;
        QTest::newRow("none") << QString() << QSize(-1, -1) << false;
    }

    void mediaElement()
    {
        QFETCH(QString, media);
        QFETCH(QSize, size);
        QFETCH(bool, sizeWritten);

        // The first type string is split at semicolons into "image/png", " codecs = x ", a blank
        // part and "q". Names and values are trimmed, the blank part is skipped, and "q" becomes a
        // parameter without a value, so two parameters remain. In the second string "a=b=c" gives
        // a the value "b", and the rest after the next equals sign is dropped.
        const XData::Field f
            = readField(QStringLiteral("<field var='ocr'><media xmlns='urn:xmpp:media-element' %1>"
                                       "<uri type='image/png; codecs = x ; ;q'>cid:a@bob.xmpp.org</uri>"
                                       "<uri type='audio/x-wav;a=b=c'>http://x.example/a.wav</uri>"
                                       "</media></field>")
                            .arg(media));
        const XData::Field::MediaElement m = f.mediaElement();
        QCOMPARE(m.mediaSize(), size);
        QCOMPARE(m.count(), 2);
        QCOMPARE(m.at(0).type, QStringLiteral("image/png"));
        QCOMPARE(m.at(0).uri, QStringLiteral("cid:a@bob.xmpp.org"));
        QCOMPARE(m.at(0).params.count(), 2);
        QCOMPARE(m.at(0).params.value(QStringLiteral("codecs")), QStringLiteral("x"));
        // The key is tested by itself, since value() returns an empty string both for a missing
        // key and for one without a value.
        QVERIFY(m.at(0).params.contains(QStringLiteral("q")));
        QVERIFY(m.at(0).params.value(QStringLiteral("q")).isEmpty());
        QCOMPARE(m.at(1).params.value(QStringLiteral("a")), QStringLiteral("b"));

        QDomDocument out;
        QDomDocument wire;
        // The submit format is used here, so this also shows that media is part of the short
        // format.
        const QDomElement written = overTheWire(wire, f.toXml(&out, true));
        const QDomElement mediaOut = written.firstChildElement(QStringLiteral("media"));
        QCOMPARE(mediaOut.namespaceURI(), mediaNS);
        // Width and height are expected to appear together or not at all, hence the same flag for
        // both.
        QCOMPARE(mediaOut.hasAttribute(QStringLiteral("width")), sizeWritten);
        QCOMPARE(mediaOut.hasAttribute(QStringLiteral("height")), sizeWritten);
        // Entries are written in the order they were read, so the last one is the audio entry.
        const QDomElement wav = mediaOut.lastChildElement(QStringLiteral("uri"));
        QCOMPARE(wav.namespaceURI(), mediaNS);
        // What is written comes from the parsed parameters and not from the original text: "a=b=c"
        // goes in and "a=b" comes out.
        QCOMPARE(wav.attribute(QStringLiteral("type")), QStringLiteral("audio/x-wav;a=b"));
        QCOMPARE(wav.text(), QStringLiteral("http://x.example/a.wav"));
    }

    void formTypeIsWrittenOnceAndFirst_data()
    {
        QTest::addColumn<bool>("submitFormat");
        // Both rows use the same form and expect the same result, because the placing of FORM_TYPE
        // must not depend on the format.
        QTest::newRow("full") << false;
        QTest::newRow("submit") << true;
    }

    void formTypeIsWrittenOnceAndFirst()
    {
        QFETCH(bool, submitFormat);

        QDomDocument doc;
        // The hidden FORM_TYPE field stands second, behind "a", and a text-single field of the
        // same name follows it. That lets the test see both the move to the front and the handling
        // of the namesake.
        const XData form = readForm(doc,
            QStringLiteral("<x xmlns='jabber:x:data' type='form'><field var='a'><value>1</value></field>"
                           "<field var='FORM_TYPE' type='hidden'><value>urn:example:one</value></field>"
                           "<field var='FORM_TYPE' type='text-single'><value>not hidden</value></field>"
                           "<field var='b'><value>2</value></field></x>"));
        // The later field named FORM_TYPE is not hidden, so its value does not replace the form
        // type.
        QCOMPARE(form.registrationFormType(), QStringLiteral("urn:example:one"));

        QDomDocument out;
        const QDomElement x = form.toXml(&out, submitFormat);
        // Four fields were read and three are written, since FORM_TYPE may appear once.
        QCOMPARE(
            childNames(x), QStringList({ QStringLiteral("field"), QStringLiteral("field"), QStringLiteral("field") }));
        const QDomElement first = x.firstChildElement();
        QCOMPARE(first.attribute(QStringLiteral("var")), QStringLiteral("FORM_TYPE"));
        QCOMPARE(first.attribute(QStringLiteral("type")), QStringLiteral("hidden"));
        QCOMPARE(first.firstChildElement(QStringLiteral("value")).text(), QStringLiteral("urn:example:one"));
        // The other fields follow behind FORM_TYPE, beginning with "a", which was first in the
        // input.
        QCOMPARE(first.nextSiblingElement().attribute(QStringLiteral("var")), QStringLiteral("a"));
    }

    void submitFormatKeepsOnlyWhatIsSent()
    {
        XData form(XData::Submit);
        form.setTitle(QStringLiteral("Title"));
        form.setInstructions(QStringLiteral("Do it"));

        // This field has no var and carries text for display. It must be missing from the submit
        // format but present in the full one.
        XData::Field fixed = makeField(XData::Field::Fixed, QString(), { QStringLiteral("section") });
        XData::Field list = makeField(XData::Field::ListSingle, QStringLiteral("colour"), { QStringLiteral("red") });
        list.setLabel(QStringLiteral("Colour"));
        list.setDesc(QStringLiteral("Pick one"));
        list.setRequired(true);
        // The label comes first in the option's braces and the value second.
        list.setOptions({ { QStringLiteral("Red"), QStringLiteral("red") } });
        XData::Field::MediaElement media;
        media.append(QStringLiteral("image/png"), QStringLiteral("cid:x@bob.xmpp.org"));
        list.setMediaElement(media);
        form.setFields({ fixed, list });

        QDomDocument out;
        const QDomElement submit = form.toXml(&out, true);
        QCOMPARE(submit.attribute(QStringLiteral("type")), QStringLiteral("submit"));
        // A single child is left: title, instructions and the fixed field are gone.
        QCOMPARE(childNames(submit), QStringList({ QStringLiteral("field") }));
        const QDomElement f = submit.firstChildElement();
        QVERIFY(!f.hasAttribute(QStringLiteral("label")));
        QCOMPARE(f.attribute(QStringLiteral("type")), QStringLiteral("list-single"));
        // Of everything set on the list field, the value and the media remain as children. The
        // label, the description, the required mark and the options are left out, while the type
        // is still written as an attribute.
        QCOMPARE(childNames(f), QStringList({ QStringLiteral("value"), QStringLiteral("media") }));

        // The same form is written a second time, so the short format must not have removed
        // anything from the form itself.
        const QDomElement full = form.toXml(&out, false);
        QCOMPARE(childNames(full),
            QStringList({ QStringLiteral("title"), QStringLiteral("instructions"), QStringLiteral("field"),
                QStringLiteral("field") }));
        // Fields keep the order given to setFields(), so the last child is the list field.
        const QDomElement fullList = full.lastChildElement();
        QCOMPARE(fullList.attribute(QStringLiteral("label")), QStringLiteral("Colour"));
        // The order of the children is part of the check: a change to the order in which toXml()
        // writes them fails here even if nothing is missing.
        QCOMPARE(childNames(fullList),
            QStringList({ QStringLiteral("required"), QStringLiteral("desc"), QStringLiteral("option"),
                QStringLiteral("value"), QStringLiteral("media") }));
        QCOMPARE(fullList.firstChildElement(QStringLiteral("option")).attribute(QStringLiteral("label")),
            QStringLiteral("Red"));
    }

    void optionWithEmptyValueStillHasValueElement()
    {
        XData::Field f = makeField(XData::Field::ListMulti, QStringLiteral("l"), {});
        // With both parts empty, the label attribute is left out, but the value element is still
        // written, so the option does not turn into a bare element.
        f.setOptions({ { QString(), QString() } });
        QDomDocument out;
        const QDomElement option = f.toXml(&out, false).firstChildElement(QStringLiteral("option"));
        QVERIFY(!option.hasAttribute(QStringLiteral("label")));
        QVERIFY(!option.firstChildElement(QStringLiteral("value")).isNull());
    }

    void oddTypesAreWrittenWithDefaultWords()
    {
        QDomDocument out;
        // Invalid has no word of its own on the wire and is written as "form", so a reader would
        // get the type Form back.
        QCOMPARE(XData(XData::Invalid).toXml(&out, false).attribute(QStringLiteral("type")), QStringLiteral("form"));
        XData::Field f;
        f.setType(XData::Field::Type(XData::Field::TextSingle + 1)); // unnamed, but a value the type holds
        QCOMPARE(f.toXml(&out, false).attribute(QStringLiteral("type")), QStringLiteral("text-single"));
    }

    void fullFormSurvivesTheWire()
    {
        XData form(XData::Form);
        form.setTitle(QStringLiteral("Join"));
        XData::Field jid = makeField(XData::Field::JidMulti, QStringLiteral("who"),
            { QStringLiteral("a@b.example"), QStringLiteral("c@d.example") });
        jid.setLabel(QStringLiteral("Who"));
        XData::Field flag = makeField(XData::Field::Boolean, QStringLiteral("ok"), { QStringLiteral("true") });
        flag.setRequired(true);
        form.setFields({ jid, flag });

        QDomDocument out;
        QDomDocument wire;
        // The form is built in one document and comes back through another, so the checks below do
        // not look at the elements toXml() made.
        const QDomElement x = overTheWire(wire, form.toXml(&out, false));
        // The namespace matters for reading back as well: fromXml() ignores an element from
        // another namespace, and the new form would stay empty.
        QCOMPARE(x.namespaceURI(), xdataNS);
        QCOMPARE(x.firstChildElement(QStringLiteral("field")).namespaceURI(), xdataNS);

        XData back;
        back.fromXml(x);
        QCOMPARE(back.title(), QStringLiteral("Join"));
        QCOMPARE(back.fields().count(), 2);
        QCOMPARE(back.fields().at(0).type(), XData::Field::JidMulti);
        QCOMPARE(back.fields().at(0).label(), QStringLiteral("Who"));
        // Both addresses must return in the same order, since the lists are compared entry by
        // entry.
        QCOMPARE(back.fields().at(0).value(), jid.value());
        // The required mark survives because the full format was used; the submit format would
        // have dropped it.
        QVERIFY(back.fields().at(1).required());
        // Validity is checked on the form that was read back, so the two addresses and the word
        // "true" must still be acceptable values after the trip.
        QVERIFY(back.isValid());
    }
};

KIVORA_TEST(XDataXmlTest)

#include "tst_xdataxml.moc"
