/*
 * Turns a data form into a column of Qt editors and turns the editors' contents back into the
 * form's fields. loadForm() keeps a copy of the fields in formFields and appends one entry to
 * editors for each of them, null where there is nothing to edit. fields() then walks both lists by
 * the same index, so the two must stay the same length and order. loadForm() is meant to run once
 * per widget, since it installs the widget's layout and appends to editors without clearing it.
 */
#include "xdatawidget.h"

#include "xdata.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

XDataWidget::XDataWidget(QWidget *parent, XMPP::Client *client, const XMPP::Jid &owner)
    : QWidget(parent)
    , xmppClient(client)
    , ownerJid(owner)
{
}

void XDataWidget::loadForm(const XMPP::XData &form, bool showInstructions)
{
    using Field = XMPP::XData::Field;
    auto *layout = new QFormLayout(this);
    if (showInstructions && !form.instructions().isEmpty()) {
        // Instructions are the only rich text here: the caller prepares and escapes them.
        instructions = new QLabel(form.instructions(), this);
        instructions->setObjectName(QStringLiteral("instructions"));
        instructions->setWordWrap(true);
        instructions->setOpenExternalLinks(true);
        layout->addRow(instructions);
    }
    formFields = form.fields();
    for (const Field &field : formFields) {
        QWidget *editor = nullptr;
        const QString value = field.value().value(0);
        switch (field.type()) {
        case Field::Hidden:
            break;
        case Field::Fixed: {
            auto *text = new QLabel(field.value().join(QLatin1Char('\n')), this);
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            layout->addRow(text);
            break;
        }
        case Field::Boolean: {
            auto *box = new QCheckBox(field.label(), this);
            box->setChecked(value == QLatin1String("1") || value == QLatin1String("true"));
            editor = box;
            break;
        }
        case Field::ListSingle: {
            auto *combo = new QComboBox(this);
            for (const Field::Option &option : field.options())
                combo->addItem(option.label.isEmpty() ? option.value : option.label, option.value);
            // A value missing from the options selects the first one: findData() gives -1 and
            // qMax() makes it 0. With options a, b, c, the value b selects index 1 and x selects
            // index 0. Without options the index stays -1, which fields() reads as no value.
            combo->setCurrentIndex(qMax(0, combo->findData(value)));
            editor = combo;
            break;
        }
        case Field::TextMulti:
        case Field::JidMulti:
        case Field::ListMulti: {
            // One value per line; fields() splits at the same newline.
            auto *edit = new QPlainTextEdit(field.value().join(QLatin1Char('\n')), this);
            editor = edit;
            break;
        }
        default: {
            auto *edit = new QLineEdit(value, this);
            if (field.type() == Field::TextPrivate)
                edit->setEchoMode(QLineEdit::Password);
            editor = edit;
            break;
        }
        }
        // Null is appended too for hidden and fixed fields, before the continue: skipping it would
        // shift later editors onto the wrong fields.
        editors += editor;
        if (!editor)
            continue;
        editor->setObjectName(field.var());
        if (field.type() == Field::Boolean) {
            layout->addRow(editor);
        } else {
            auto *name = new QLabel(this);
            name->setTextFormat(Qt::PlainText);
            name->setText((field.label().isEmpty() ? field.var() : field.label())
                + (field.required() ? QStringLiteral(" *") : QString()) + QLatin1Char(':'));
            layout->addRow(name, editor);
        }
        if (!field.desc().isEmpty())
            editor->setToolTip(field.desc().toHtmlEscaped());
    }
}

XMPP::XData::FieldList XDataWidget::fields() const
{
    using Field = XMPP::XData::Field;
    XMPP::XData::FieldList result = formFields;
    for (int i = 0; i < result.size(); ++i) {
        // Hidden and fixed fields have a null editor, fail the casts below and keep the value they
        // were loaded with.
        QWidget *editor = editors.value(i);
        Field &field = result[i];
        if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            field.setValue(edit->text().isEmpty() ? QStringList() : QStringList { edit->text() });
        } else if (auto *box = qobject_cast<QCheckBox *>(editor)) {
            field.setValue({ box->isChecked() ? QStringLiteral("1") : QStringLiteral("0") });
        } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            field.setValue(combo->currentIndex() < 0 ? QStringList() : QStringList { combo->currentData().toString() });
        } else if (auto *text = qobject_cast<QPlainTextEdit *>(editor)) {
            const QString all = text->toPlainText();
            // Blank lines survive as empty values: a, an empty line and b give three values. An
            // empty editor gives no value at all, not one empty string.
            field.setValue(all.isEmpty() ? QStringList() : all.split(QLatin1Char('\n')));
        }
    }
    return result;
}
