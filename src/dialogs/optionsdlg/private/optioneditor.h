#pragma once

#include "ui_optioneditor.h"

#include <QtCore/QVariant>
#include <QtWidgets/QDialog>

// A small dialog that adds one option or changes an existing option's type and value.
class OptionEditor : public QDialog, public Ui_OptionEditor {
    Q_OBJECT

public:
    OptionEditor(bool isNew, const QString &name, const QVariant &value);

private slots:
    void finished();
};
