#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <initializer_list>

class OptionsTree;

// The controls of a page that each show one option as it is stored: a check for a
// boolean, the number of a spin box or slider, the item of a combo box whose data is the
// stored text.
class OptionWidgetTable {
public:
    struct Row {
        QWidget *control;
        QString key;
    };

    // The control's class decides how it shows the option; a control of any other class
    // is refused.
    void add(QWidget *control, const QString &key);
    void add(std::initializer_list<Row> rows);
    // A page that builds its form again starts a new table.
    void clear();

    // Both go through the rows in the order they were added. A combo box showing no
    // choice, for a stored text no item carries, keeps that text.
    void restore(const OptionsTree *options) const;
    void apply(OptionsTree *options) const;

private:
    enum class Kind { Button, GroupBox, SpinBox, Slider, ComboData };
    struct Entry {
        QPointer<QWidget> control;
        QString key;
        Kind kind;
    };
    static void show(const Entry &entry, const QVariant &value);
    // The value in the type the option is stored in; invalid where nothing is chosen.
    static QVariant shownValue(const Entry &entry);

    QList<Entry> entries;
};
