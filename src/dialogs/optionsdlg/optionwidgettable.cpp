#include "optionwidgettable.h"

#include "optionstree.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QSpinBox>

void OptionWidgetTable::add(QWidget *control, const QString &key)
{
    Kind kind;
    if (qobject_cast<QAbstractButton *>(control))
        kind = Kind::Button;
    else if (qobject_cast<QGroupBox *>(control))
        kind = Kind::GroupBox;
    else if (qobject_cast<QSpinBox *>(control))
        kind = Kind::SpinBox;
    else if (qobject_cast<QAbstractSlider *>(control))
        kind = Kind::Slider;
    else if (qobject_cast<QComboBox *>(control))
        kind = Kind::ComboData;
    else {
        qWarning("OptionWidgetTable: no way to show %s in a %s", qPrintable(key),
            control ? control->metaObject()->className() : "null control");
        return;
    }
    entries.append({ control, key, kind });
}

void OptionWidgetTable::add(std::initializer_list<Row> rows)
{
    for (const Row &row : rows)
        add(row.control, row.key);
}

void OptionWidgetTable::clear()
{
    entries.clear();
}

void OptionWidgetTable::restore(const OptionsTree *options) const
{
    for (const Entry &entry : entries) {
        if (entry.control)
            show(entry, options->getOption(entry.key));
    }
}

void OptionWidgetTable::apply(OptionsTree *options) const
{
    for (const Entry &entry : entries) {
        if (!entry.control)
            continue;
        const QVariant value = shownValue(entry);
        if (value.isValid())
            options->setOption(entry.key, value);
    }
}

void OptionWidgetTable::show(const Entry &entry, const QVariant &value)
{
    QWidget *control = entry.control;
    switch (entry.kind) {
    case Kind::Button:
        static_cast<QAbstractButton *>(control)->setChecked(value.toBool());
        break;
    case Kind::GroupBox:
        static_cast<QGroupBox *>(control)->setChecked(value.toBool());
        break;
    case Kind::SpinBox:
        static_cast<QSpinBox *>(control)->setValue(value.toInt());
        break;
    case Kind::Slider:
        static_cast<QAbstractSlider *>(control)->setValue(value.toInt());
        break;
    case Kind::ComboData: {
        auto *combo = static_cast<QComboBox *>(control);
        combo->setCurrentIndex(
            combo->findData(value.toString(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
        break;
    }
    }
}

QVariant OptionWidgetTable::shownValue(const Entry &entry)
{
    const QWidget *control = entry.control;
    switch (entry.kind) {
    case Kind::Button:
        return static_cast<const QAbstractButton *>(control)->isChecked();
    case Kind::GroupBox:
        return static_cast<const QGroupBox *>(control)->isChecked();
    case Kind::SpinBox:
        return static_cast<const QSpinBox *>(control)->value();
    case Kind::Slider:
        return static_cast<const QAbstractSlider *>(control)->value();
    case Kind::ComboData: {
        const auto *combo = static_cast<const QComboBox *>(control);
        return combo->currentIndex() >= 0 ? QVariant(combo->currentData().toString()) : QVariant();
    }
    }
    return QVariant();
}
