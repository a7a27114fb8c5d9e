/*
 * Turns the fields of a data form into widgets on a grid and back into field values. create()
 * picks the subclass by field type, and its constructor places the editor on the next free row
 * with a marker beside it. enteredField() later copies the received field and replaces its value
 * with what the editor holds; fixed and hidden fields keep the base version and go back unchanged.
 * The field objects only point to their widgets, which belong to the grid's parent widget.
 */
#include "xdatafield.h"

#include "xdatamediawidget.h"
#include "xdatawidget.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTextEdit>

namespace {

// For text that comes from the sender: the plain format keeps Qt from guessing that a string with
// tags is rich text.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

// Gives the row below the last one in use: with rows 0 and 1 filled, it returns 2. Constructors
// call it once and keep the result, because adding the first widget to that row would already move
// the answer on.
int nextRow(QGridLayout *grid)
{
    // An empty grid still reports one row.
    return grid->count() == 0 ? 0 : grid->rowCount();
}

} // namespace

XDataField::XDataField(const Field &field, XDataWidget *form)
    : field(field)
    , form(form)
{
}

XDataField::~XDataField() = default;

XDataField::Field XDataField::enteredField() const
{
    return field;
}

QWidget *XDataField::editorWidget() const
{
    return nullptr;
}

// Judges the value now in the editor, not the one the form arrived with, since enteredField() is
// virtual.
bool XDataField::isValid() const
{
    return enteredField().isValid();
}

QString XDataField::labelText() const
{
    // A field without a label is shown under its variable name, so "nick" with no label reads
    // "nick".
    return field.label().isEmpty() ? field.var() : field.label();
}

QLabel *XDataField::makeMarker(QWidget *parent) const
{
    // A required field with a description gives "* (?)". With neither, the label is still made,
    // only empty.
    QString text = field.required() ? QStringLiteral("*") : QString();
    if (!field.desc().isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("(?)");
    QLabel *marker = plainLabel(text, parent);
    marker->setWordWrap(false);
    setDescription(marker);
    return marker;
}

void XDataField::setDescription(QWidget *widget) const
{
    // Tool tips read markup, and the description is the sender's text.
    if (!field.desc().isEmpty())
        widget->setToolTip(field.desc().toHtmlEscaped());
}

QWidget *XDataField::container(QGridLayout *grid) const
{
    return grid->parentWidget();
}

// Returns a new object that has no QObject parent, so the caller has to delete it.
XDataField *XDataField::create(const Field &field, QGridLayout *grid, XDataWidget *form)
{
    switch (field.type()) {
    case Field::Boolean:
        return new XDataField_Boolean(field, grid, form);
    case Field::Fixed:
        return new XDataField_Fixed(field, grid, form);
    case Field::Hidden:
        // Takes no grid: a hidden field has no widgets and uses no row, but its value is still
        // returned by enteredField().
        return new XDataField_Hidden(field, form);
    case Field::TextPrivate:
        return new XDataField_TextPrivate(field, grid, form);
    case Field::JidSingle:
        return new XDataField_JidSingle(field, grid, form);
    case Field::TextMulti:
        return new XDataField_TextMulti(field, grid, form);
    case Field::JidMulti:
        return new XDataField_JidMulti(field, grid, form);
    case Field::ListSingle:
        return new XDataField_ListSingle(field, grid, form);
    case Field::ListMulti:
        return new XDataField_ListMulti(field, grid, form);
    case Field::TextSingle:
        break;
    }
    // Single-line text is also the fallback for a type value that matches no case above.
    return new XDataField_TextSingle(field, grid, form);
}

// The check box carries no text of its own; a plain label beside it shows the name. editorWidget()
// is not overridden here, so it returns null for this field.
XDataField_Boolean::XDataField_Boolean(const Field &field, QGridLayout *grid, XDataWidget *form)
    : XDataField(field, form)
{
    QWidget *parent = container(grid);
    const int row = nextRow(grid);
    auto *line = new QHBoxLayout;
    check = new QCheckBox(parent);
    check->setObjectName(field.var());
    const QString first = field.value().value(0);
    // The comparison is exact and case-sensitive: "True", "0" or a missing value leaves the box
    // unchecked.
    check->setChecked(first == QLatin1String("1") || first == QLatin1String("true") || first == QLatin1String("yes"));
    QLabel *label = plainLabel(labelText(), parent);
    label->setWordWrap(false);
    label->setBuddy(check);
    setDescription(check);
    setDescription(label);
    line->addWidget(check);
    line->addWidget(label);
    // The expanding spacer takes up the spare width, which keeps the box and its label together at
    // the left.
    line->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(line, row, 0);
    grid->addWidget(makeMarker(parent), row, 1);
}

XDataField::Field XDataField_Boolean::enteredField() const
{
    Field entered = field;
    // The answer is written as "1" or "0" whatever spelling came in, so a received "true" goes
    // back as "1".
    entered.setValue({ check->isChecked() ? QStringLiteral("1") : QStringLiteral("0") });
    return entered;
}

XDataField_Fixed::XDataField_Fixed(const Field &field, QGridLayout *grid, XDataWidget *form)
    : XDataField(field, form)
{
    QStringList lines;
    for (const QString &value : field.value())
        lines += value.toHtmlEscaped();
    // The values are escaped one by one before the line breaks are joined in, so the only markup
    // this rich-text label reads is its own.
    auto *label = new QLabel(
        QStringLiteral("<qt>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("<br/></qt>"), container(grid));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    grid->addWidget(label, nextRow(grid), 0);
}

XDataField_TextSingle::XDataField_TextSingle(const Field &field, QGridLayout *grid, XDataWidget *form)
    : XDataField(field, form)
{
    QWidget *parent = container(grid);
    const XMPP::XData::Field::MediaElement media = field.mediaElement();
    for (const auto &uri : media) {
        // Media of other types is skipped without using up a row.
        if (!uri.type.startsWith(QLatin1String("image")))
            continue;
        auto *image = new XDataMediaWidget(uri, media.mediaSize(), form->owner(), form);
        // The widget is built with the form it fetches for; its parent is then set to the grid's
        // own widget, like the other widgets of the field.
        image->setParent(parent);
        // Each image gets a row of its own across three columns, the widest layout a field here
        // uses.
        grid->addWidget(image, nextRow(grid), 0, 1, 3, Qt::AlignCenter);
    }
    // Must come after the images, which take rows themselves: with two images in an empty grid
    // they fill rows 0 and 1, and the edit goes to row 2.
    const int row = nextRow(grid);
    auto *stack = new QVBoxLayout;
    QLabel *label = plainLabel(labelText() + QStringLiteral(": "), parent);
    edit = new QLineEdit(field.value().value(0), parent);
    edit->setObjectName(field.var());
    label->setBuddy(edit);
    setDescription(label);
    setDescription(edit);
    stack->addWidget(label);
    stack->addWidget(edit);
    grid->addLayout(stack, row, 0);
    grid->addWidget(makeMarker(parent), row, 1);
}

XDataField::Field XDataField_TextSingle::enteredField() const
{
    Field entered = field;
    // Holds exactly one value, an empty string when nothing was typed.
    entered.setValue({ edit->text() });
    // The images were only there to be looked at, so the answer does not carry them back.
    entered.setMediaElement(XMPP::XData::Field::MediaElement());
    return entered;
}

QWidget *XDataField_TextSingle::editorWidget() const
{
    return edit;
}

XDataField_TextPrivate::XDataField_TextPrivate(const Field &field, QGridLayout *grid, XDataWidget *form)
    : XDataField_TextSingle(field, grid, form)
{
    // The base constructor has already made the edit and put the value in it; only the echo mode
    // differs, and enteredField() still returns the real text.
    edit->setEchoMode(QLineEdit::Password);
}

XDataField_TextMulti::XDataField_TextMulti(const Field &field, QGridLayout *grid, XDataWidget *form)
    : XDataField(field, form)
{
    QWidget *parent = container(grid);
    const int row = nextRow(grid);
    auto *line = new QHBoxLayout;
    QLabel *label = plainLabel(labelText() + QStringLiteral(": "), parent);
    edit = new QTextEdit(parent);
    edit->setObjectName(field.var());
    // The sender's text is shown as it is, never as markup.
    edit->setAcceptRichText(false);
    // One value per line: "a" and "b" show as two lines, and enteredField() splits them again at
    // the line breaks.
    edit->setPlainText(field.value().join(QLatin1Char('\n')));
    label->setBuddy(edit);
    setDescription(label);
    setDescription(edit);
    line->addWidget(label);
    line->addWidget(edit);
    grid->addLayout(line, row, 0);
    grid->addWidget(makeMarker(parent), row, 1);
}

XDataField::Field XDataField_TextMulti::enteredField() const
{
    Field entered = field;
    // Empty lines are kept as empty values, so an "a", a blank line and a "b" give three values,
    // and an empty editor gives one empty string.
    entered.setValue(edit->toPlainText().split(QLatin1Char('\n')));
    return entered;
}

QWidget *XDataField_TextMulti::editorWidget() const
{
    return edit;
}

XDataField_ListSingle::XDataField_ListSingle(const Field &field, QGridLayout *grid, XDataWidget *form)
    : XDataField(field, form)
{
    QWidget *parent = container(grid);
    const int row = nextRow(grid);
    auto *line = new QHBoxLayout;
    QLabel *label = plainLabel(labelText() + QStringLiteral(": "), parent);
    combo = new QComboBox(parent);
    combo->setObjectName(field.var());
    combo->setEditable(false);
    const QString first = field.value().value(0);
    // Stays 0 when no option matches, so the first option is then shown and returned. With options
    // a, b, c and the value "c" it becomes 2; if several options share the value, the last one
    // wins.
    int current = 0;
    const Field::OptionList options = field.options();
    for (int i = 0; i < options.size(); ++i) {
        const Field::Option &option = options.at(i);
        // Items are added in the order of the options, which enteredField() relies on to map the
        // index back.
        combo->addItem(option.label.isEmpty() ? option.value : option.label, option.value);
        if (option.value == first)
            current = i;
    }
    // Without options the index stays at -1, for which enteredField() returns an empty value list.
    if (!options.isEmpty())
        combo->setCurrentIndex(current);
    label->setBuddy(combo);
    setDescription(label);
    setDescription(combo);
    line->addWidget(label);
    line->addWidget(combo);
    grid->addLayout(line, row, 0);
    grid->addWidget(makeMarker(parent), row, 1);
}

XDataField::Field XDataField_ListSingle::enteredField() const
{
    // By position: two options may show the same text.
    Field entered = field;
    const Field::OptionList options = field.options();
    const int index = combo->currentIndex();
    entered.setValue(index >= 0 && index < options.size() ? QStringList { options.at(index).value } : QStringList());
    return entered;
}

QWidget *XDataField_ListSingle::editorWidget() const
{
    return combo;
}

XDataField_ListMulti::XDataField_ListMulti(const Field &field, QGridLayout *grid, XDataWidget *form)
    : XDataField(field, form)
{
    QWidget *parent = container(grid);
    const int row = nextRow(grid);
    QLabel *label = plainLabel(labelText() + QStringLiteral(": "), parent);
    list = new QListWidget(parent);
    list->setObjectName(field.var());
    // Has to precede the selecting below: in the default single mode, selecting an item would
    // deselect the one before.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    const QStringList values = field.value();
    for (const Field::Option &option : field.options()) {
        // Passing the list adds the item at once. The selection is kept by the view, so
        // setSelected() would do nothing on an item outside a list.
        auto *item = new QListWidgetItem(option.label.isEmpty() ? option.value : option.label, list);
        // A preset value may name an option by its label as well as by its value; enteredField()
        // returns the value in both cases.
        item->setSelected(values.contains(option.label) || values.contains(option.value));
    }
    label->setBuddy(list);
    setDescription(label);
    setDescription(list);
    // Label and list have cells of their own here, which moves the marker to column 2 instead of
    // column 1.
    grid->addWidget(label, row, 0);
    grid->addWidget(list, row, 1);
    grid->addWidget(makeMarker(parent), row, 2);
}

XDataField::Field XDataField_ListMulti::enteredField() const
{
    // By position, as with a single choice.
    Field entered = field;
    const Field::OptionList options = field.options();
    QStringList values;
    // Collects in option order, not in the order of clicking: with options a, b, c and the third
    // and first selected, the result is "a", "c". No selection gives an empty list.
    for (int i = 0; i < list->count() && i < options.size(); ++i) {
        if (list->item(i)->isSelected())
            values += options.at(i).value;
    }
    entered.setValue(values);
    return entered;
}

QWidget *XDataField_ListMulti::editorWidget() const
{
    return list;
}
