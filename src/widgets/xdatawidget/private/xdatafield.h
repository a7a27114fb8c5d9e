#pragma once

#include "xdata.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QTextEdit;
class QWidget;
class XDataWidget;

// One field of a shown form: it builds its widgets on the next free rows of the form's
// grid and reads the user's entry back.
class XDataField {
public:
    using Field = XMPP::XData::Field;

    XDataField(const Field &field, XDataWidget *form);
    virtual ~XDataField();

    // The field as it came, with the value taken from the editor.
    virtual Field enteredField() const;
    // The widget that takes keyboard focus for the field, or null.
    virtual QWidget *editorWidget() const;
    bool isValid() const;

    // The field object of the field's type, its widgets placed in the grid.
    static XDataField *create(const Field &field, QGridLayout *grid, XDataWidget *form);

protected:
    QString labelText() const;
    // "*" for a required field, "(?)" for one with a description, both or nothing.
    QLabel *makeMarker(QWidget *parent) const;
    void setDescription(QWidget *widget) const;
    QWidget *container(QGridLayout *grid) const;

    Field field;
    XDataWidget *form;
};

class XDataField_Boolean : public XDataField {
public:
    XDataField_Boolean(const Field &field, QGridLayout *grid, XDataWidget *form);
    Field enteredField() const override;

private:
    QCheckBox *check;
};

class XDataField_Fixed : public XDataField {
public:
    XDataField_Fixed(const Field &field, QGridLayout *grid, XDataWidget *form);
};

class XDataField_Hidden : public XDataField {
public:
    using XDataField::XDataField;
};

class XDataField_TextSingle : public XDataField {
public:
    XDataField_TextSingle(const Field &field, QGridLayout *grid, XDataWidget *form);
    Field enteredField() const override;
    QWidget *editorWidget() const override;

protected:
    QLineEdit *edit;
};

class XDataField_TextPrivate : public XDataField_TextSingle {
public:
    XDataField_TextPrivate(const Field &field, QGridLayout *grid, XDataWidget *form);
};

class XDataField_JidSingle : public XDataField_TextSingle {
public:
    using XDataField_TextSingle::XDataField_TextSingle;
};

class XDataField_TextMulti : public XDataField {
public:
    XDataField_TextMulti(const Field &field, QGridLayout *grid, XDataWidget *form);
    Field enteredField() const override;
    QWidget *editorWidget() const override;

private:
    QTextEdit *edit;
};

class XDataField_JidMulti : public XDataField_TextMulti {
public:
    using XDataField_TextMulti::XDataField_TextMulti;
};

class XDataField_ListSingle : public XDataField {
public:
    XDataField_ListSingle(const Field &field, QGridLayout *grid, XDataWidget *form);
    Field enteredField() const override;
    QWidget *editorWidget() const override;

private:
    QComboBox *combo;
};

class XDataField_ListMulti : public XDataField {
public:
    XDataField_ListMulti(const Field &field, QGridLayout *grid, XDataWidget *form);
    Field enteredField() const override;
    QWidget *editorWidget() const override;

private:
    QListWidget *list;
};
