#pragma once

#include <QtGui/QValidator>

// Accepts a presence priority, -128 to 127, and the lone "-" on the way to a negative one.
class PriorityValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
};
