/*
 * Checks how a data form is turned into input widgets and read back as fields. Each test builds a
 * form in memory, loads it into an XDataWidget and compares what fields() returns, before or after
 * changing an editor as a user would. Editors are found by object name, which is the var of their
 * field. No client or network manager is passed, so pictures are either left unfilled or given to
 * the media widget as bytes. The last test loads several forms into one widget and checks that
 * nothing of the earlier ones stays.
 */
#include "testregistry.h"
#include "xdatamediawidget.h"
#include "xdatawidget.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTextEdit>

using Field = XMPP::XData::Field;

namespace {

// By default a field has no value at all, which is different from one empty value, and is not
// required.
Field makeField(Field::Type type, const QString &var, const QStringList &value = {}, bool required = false)
{
    Field field;
    field.setType(type);
    field.setVar(var);
    field.setValue(value);
    field.setRequired(required);
    return field;
}

// The hidden FORM_TYPE field goes in only for a named form type, and then in front of all others.
// captchaFilter relies on that place when it takes the field out again.
XMPP::XData makeForm(const XMPP::XData::FieldList &fields, const QString &formType = QString())
{
    XMPP::XData form;
    form.setType(XMPP::XData::Form);
    XMPP::XData::FieldList all;
    if (!formType.isEmpty())
        all += makeField(Field::Hidden, QStringLiteral("FORM_TYPE"), { formType });
    all += fields;
    form.setFields(all);
    return form;
}

// The label comes first in each pair and the value second.
Field::OptionList options(const QList<QPair<QString, QString>> &labelsAndValues)
{
    Field::OptionList list;
    for (const auto &pair : labelsAndValues)
        list += Field::Option { pair.first, pair.second };
    return list;
}

// Keeps the order of the fields, so a comparison also catches fields that changed places.
QStringList vars(const XMPP::XData::FieldList &fields)
{
    QStringList names;
    for (const Field &field : fields)
        names += field.var();
    return names;
}

QByteArray png(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class XDataWidgetTest : public QObject {
    Q_OBJECT

private slots:
    // Only the exact words "1", "true" and "yes" tick the box. "True" fails by its capital letter,
    // and a field without a value counts as not ticked.
    void booleanValues_data()
    {
        QTest::addColumn<QStringList>("value");
        QTest::addColumn<bool>("checked");
        QTest::newRow("1") << QStringList { "1" } << true;
        QTest::newRow("true") << QStringList { "true" } << true;
        QTest::newRow("yes") << QStringList { "yes" } << true;
        QTest::newRow("True") << QStringList { "True" } << false;
        QTest::newRow("on") << QStringList { "on" } << false;
        QTest::newRow("0") << QStringList { "0" } << false;
        QTest::newRow("no value") << QStringList() << false;
    }

    void booleanValues()
    {
        QFETCH(QStringList, value);
        QFETCH(bool, checked);
        XDataWidget widget(nullptr, nullptr, XMPP::Jid());
        widget.loadForm(makeForm({ makeField(Field::Boolean, QStringLiteral("agree"), value) }));
        auto *box = widget.findChild<QCheckBox *>(QStringLiteral("agree"));
        QVERIFY(box);
        QCOMPARE(box->isChecked(), checked);
        // The answer is normalised: a field that came with "yes" is read back as "1", and one with
        // "on" or no value as "0".
        QCOMPARE(widget.fields().value(0).value(), QStringList { checked ? "1" : "0" });
        // A second read after the click shows that the value is taken from the box, not from the
        // loaded form.
        box->click();
        QCOMPARE(widget.fields().value(0).value(), QStringList { checked ? "0" : "1" });
    }

    void enteredValues_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("value");
        QTest::addColumn<QStringList>("entered");
        // The values are the lines of one text box, so the empty one in the middle has to survive
        // being joined and split again.
        QTest::newRow("text-multi keeps an empty middle line")
            << int(Field::TextMulti) << QStringList { "a", "", "b" } << QStringList { "a", "", "b" };
        // An empty box is read as one empty line: the field comes back with a single empty value
        // although it had none.
        QTest::newRow("empty text-multi gives one empty value")
            << int(Field::TextMulti) << QStringList() << QStringList { "" };
        QTest::newRow("jid-multi") << int(Field::JidMulti) << QStringList { "a@example.org", "b@example.org" }
                                   << QStringList { "a@example.org", "b@example.org" };
        // A one-line editor has room for one value; "two" is dropped.
        QTest::newRow("text-single takes the first value")
            << int(Field::TextSingle) << QStringList { "one", "two" } << QStringList { "one" };
        QTest::newRow("text-private") << int(Field::TextPrivate) << QStringList { "secret" }
                                      << QStringList { "secret" };
        QTest::newRow("markup stays text")
            << int(Field::TextMulti) << QStringList { "<b>bold</b>" } << QStringList { "<b>bold</b>" };
    }

    void enteredValues()
    {
        QFETCH(int, type);
        QFETCH(QStringList, value);
        QFETCH(QStringList, entered);
        XDataWidget widget(nullptr, nullptr, XMPP::Jid());
        // The table carries the field type as a number, which is cast back here.
        widget.loadForm(makeForm({ makeField(Field::Type(type), QStringLiteral("v"), value) }));
        QCOMPARE(widget.fields().value(0).value(), entered);
        // The value of a private field is read back in clear, but the editor must hide it on
        // screen.
        if (type == Field::TextPrivate)
            QCOMPARE(widget.findChild<QLineEdit *>(QStringLiteral("v"))->echoMode(), QLineEdit::Password);
    }

    void listSingleReadsTheChosenOption()
    {
        // Both options are labelled "Kivora", so the label cannot tell them apart; the field's
        // value has to pick the second one.
        Field sameLabels = makeField(Field::ListSingle, QStringLiteral("same"), { QStringLiteral("second") });
        sameLabels.setOptions(options({ { "Kivora", "first" }, { "Kivora", "second" } }));
        // The value "zzz" is not among the options, and the second option has no label.
        Field noMatch = makeField(Field::ListSingle, QStringLiteral("nomatch"), { QStringLiteral("zzz") });
        noMatch.setOptions(options({ { "Red", "r" }, { "", "g" } }));
        // A list field with a value but no options to choose from.
        Field none = makeField(Field::ListSingle, QStringLiteral("none"), { QStringLiteral("x") });
        // One value names an option by its label, "Green", and the other by its value, "b".
        Field multi = makeField(Field::ListMulti, QStringLiteral("multi"), { QStringLiteral("Green"), "b" });
        multi.setOptions(options({ { "Red", "r" }, { "Green", "g" }, { "Blue", "b" } }));
        XDataWidget widget(nullptr, nullptr, XMPP::Jid());
        widget.loadForm(makeForm({ sameLabels, noMatch, none, multi }));

        // An option without a label is shown by its value.
        QCOMPARE(widget.findChild<QComboBox *>(QStringLiteral("nomatch"))->itemText(1), QStringLiteral("g"));
        XMPP::XData::FieldList entered = widget.fields();
        // Equal labels: the option chosen is the one read back.
        QCOMPARE(entered.at(0).value(), QStringList { "second" });
        // With no matching option the first one is current, so "r" is returned and "zzz" is lost.
        QCOMPARE(entered.at(1).value(), QStringList { "r" });
        // Without options nothing can be chosen, so the field has no value; the "x" it came with
        // is not sent back.
        QCOMPARE(entered.at(2).value(), QStringList());
        // Selected by label or by value, returned as values in list order.
        QCOMPARE(entered.at(3).value(), (QStringList { "g", "b" }));

        // Chooses as a user would: the other "Kivora", then Red added and Blue taken away. Green
        // stays selected, so the second read gives "r" and "g".
        widget.findChild<QComboBox *>(QStringLiteral("same"))->setCurrentIndex(0);
        auto *list = widget.findChild<QListWidget *>(QStringLiteral("multi"));
        list->item(0)->setSelected(true);
        list->item(2)->setSelected(false);
        entered = widget.fields();
        QCOMPARE(entered.at(0).value(), QStringList { "first" });
        QCOMPARE(entered.at(3).value(), (QStringList { "r", "g" }));
    }

    void captchaFilter_data()
    {
        QTest::addColumn<bool>("audioRequired");
        QTest::addColumn<QStringList>("shown");
        // A required challenge that cannot be shown cuts off the form at that point: "qa" and
        // "answers" stand behind the audio field and go with it.
        QTest::newRow("required audio ends the form") << true << QStringList { "FORM_TYPE", "from", "ocr" };
        // An optional one is left out by itself, and the fields after it stay. In both rows the
        // "SHA-256" field is left out too.
        QTest::newRow("optional audio is dropped alone")
            << false << QStringList { "FORM_TYPE", "from", "ocr", "qa", "answers" };
    }

    void captchaFilter()
    {
        QFETCH(bool, audioRequired);
        QFETCH(QStringList, shown);
        Field ocr = makeField(Field::TextSingle, QStringLiteral("ocr"));
        Field::MediaElement image;
        image.append(QStringLiteral("image/png"), QStringLiteral("cid:sha1+00@bob.xmpp.org"));
        ocr.setMediaElement(image);
        // This field offers sound only, and whether it is required is the one thing that differs
        // between the two rows.
        Field audio = makeField(Field::TextSingle, QStringLiteral("audio_recog"), {}, audioRequired);
        Field::MediaElement sound;
        sound.append(QStringLiteral("audio/x-wav"), QStringLiteral("http://example.org/kivora.wav"));
        audio.setMediaElement(sound);
        const XMPP::XData form = makeForm({ makeField(Field::Hidden, QStringLiteral("from"), { "example.org" }),
                                              makeField(Field::TextSingle, QStringLiteral("SHA-256")), ocr, audio,
                                              makeField(Field::TextSingle, QStringLiteral("qa")),
                                              makeField(Field::TextSingle, QStringLiteral("answers")) },
            QStringLiteral("urn:xmpp:captcha"));
        XDataWidget widget(nullptr, nullptr, XMPP::Jid());
        widget.loadForm(form);
        QCOMPARE(vars(widget.fields()), shown);
        QVERIFY(!widget.findChild<QLineEdit *>(QStringLiteral("audio_recog")));
        // The last editor has to be one that is really there, so it moves up to "ocr" when the
        // form is cut off.
        QCOMPARE(widget.lastEditor()->objectName(), shown.last() == "ocr" ? "ocr" : "answers");
        // The same fields in any other form are all shown.
        XMPP::XData plain = form;
        XMPP::XData::FieldList fields = plain.fields();
        // Takes out FORM_TYPE, which makeForm has put first.
        fields.removeFirst();
        plain.setFields(fields);
        // The form also keeps its type apart from the fields, so it is cleared there too;
        // otherwise the form could still count as a CAPTCHA.
        plain.setRegistrationFormType(QString());
        widget.loadForm(plain);
        // All six remaining fields come back, "SHA-256" and the audio field among them.
        QCOMPARE(widget.fields().size(), fields.size());
    }

    void mediaSize_data()
    {
        QTest::addColumn<QSize>("mediaSize");
        QTest::addColumn<QSize>("shown");
        // Neither an unset size nor 0 x 0 is a request to scale, so the 300 x 50 picture keeps its
        // own size.
        QTest::newRow("unset") << QSize(-1, -1) << QSize(300, 50);
        QTest::newRow("0x0") << QSize(0, 0) << QSize(300, 50);
        // The given size is taken literally: the width is halved and the height kept, so the
        // proportions change.
        QTest::newRow("150x50 squeezes") << QSize(150, 50) << QSize(150, 50);
    }

    void mediaSize()
    {
        QFETCH(QSize, mediaSize);
        QFETCH(QSize, shown);
        XDataWidget form(nullptr, nullptr, XMPP::Jid());
        // Not a fetchable address: nothing but showImage() fills the label.
        XDataMediaWidget media(
            { QStringLiteral("image/png"), QStringLiteral("file:///etc/passwd"), {} }, mediaSize, XMPP::Jid(), &form);
        // Bytes that cannot be decoded leave the label without a picture and do no other harm.
        media.showImage(QByteArray("not an image"));
        QVERIFY(media.pixmap().isNull());
        media.showImage(png(QSize(300, 50)));
        QCOMPARE(media.pixmap().size(), shown);
        // One byte more than the limit: the call is ignored, and the picture shown before stays as
        // it was.
        media.showImage(QByteArray(XDataMediaWidget::maximumBytes + 1, 'x'));
        QCOMPARE(media.pixmap().size(), shown);
    }

    void textFieldsDropTheirMedia()
    {
        Field field = makeField(Field::TextSingle, QStringLiteral("ocr"), { QStringLiteral("abc") });
        Field::MediaElement image;
        // Both entries belong to one media element, so the widget has to sort them by type.
        image.append(QStringLiteral("image/png"), QStringLiteral("cid:sha1+00@bob.xmpp.org"));
        image.append(QStringLiteral("audio/x-wav"), QStringLiteral("cid:sha1+01@bob.xmpp.org"));
        field.setMediaElement(image);
        XDataWidget widget(nullptr, nullptr, XMPP::Jid());
        widget.loadForm(makeForm({ field }));
        // Only the image gets a row.
        QCOMPARE(widget.findChildren<XDataMediaWidget *>().size(), 1);
        const Field entered = widget.fields().value(0);
        // The media is part of the question only. The answer carries the value, and the media
        // element is emptied so that it is not sent back.
        QCOMPARE(entered.value(), QStringList { "abc" });
        QVERIFY(entered.mediaElement().isEmpty());
    }

    void emptyFormsAndReloads()
    {
        // A form without any fields is valid: there is nothing to return and no editor, but the
        // instructions are still shown.
        XMPP::XData form = makeForm({});
        form.setInstructions(QStringLiteral("Fill in the form"));
        XDataWidget widget(nullptr, nullptr, XMPP::Jid());
        widget.loadForm(form);
        QVERIFY(widget.fields().isEmpty());
        QVERIFY(!widget.lastEditor());
        QCOMPARE(widget.instructionsLabel()->text(), QStringLiteral("Fill in the form"));

        // Loaded into the same widget, and without instructions, so the label of the first form
        // has to go.
        widget.loadForm(makeForm(
            { makeField(Field::TextSingle, QStringLiteral("a")), makeField(Field::Boolean, QStringLiteral("b")) }));
        QVERIFY(!widget.instructionsLabel());
        // The checkbox comes later in the form, but only a text field counts as an editor here.
        // The form also hands its focus to that editor.
        QCOMPARE(widget.lastEditor(), widget.findChild<QLineEdit *>(QStringLiteral("a")));
        QCOMPARE(widget.focusProxy(), widget.lastEditor());

        // A fixed field has no var and two lines of text, the first of which looks like markup.
        Field fixed = makeField(Field::Fixed, QString(), { QStringLiteral("<i>x</i>"), QStringLiteral("y") });
        widget.loadForm(makeForm({ fixed, makeField(Field::Boolean, QStringLiteral("b")),
            makeField(Field::Hidden, QStringLiteral("h"), { "kept" }) }));
        // This form has a checkbox but no text field. The answer must be null and not a pointer to
        // the line edit of the form before.
        QVERIFY(!widget.lastEditor());
        QVERIFY(!widget.findChild<QLineEdit *>(QStringLiteral("a")));
        // Fixed and hidden fields have no input of their own but are still returned, in their
        // places.
        QCOMPARE(widget.fields().size(), 3);
        QCOMPARE(widget.fields().at(2).value(), QStringList { "kept" });
        // The sender's markup is shown as text.
        bool escaped = false;
        // The label of a fixed field is looked for by its content. The markup has to be escaped
        // before the two lines are joined with a line break, or the break would be escaped as
        // well.
        for (QLabel *label : widget.findChildren<QLabel *>())
            escaped = escaped || label->text().contains(QLatin1String("&lt;i&gt;x&lt;/i&gt;<br>y"));
        QVERIFY(escaped);
    }
};

KIVORA_TEST(XDataWidgetTest)
#include "tst_xdatawidget.moc"
