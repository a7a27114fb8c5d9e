#include "priorityvalidator.h"

QValidator::State PriorityValidator::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos)
    if (input.isEmpty())
        return Acceptable;
    if (input == QLatin1String("-"))
        return Intermediate;
    bool ok = false;
    const int value = input.toInt(&ok, 10);
    return ok && value >= -128 && value <= 127 ? Acceptable : Invalid;
}
