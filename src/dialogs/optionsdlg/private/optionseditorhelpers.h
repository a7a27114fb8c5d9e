#pragma once

#include <QtCore/QString>

class QCheckBox;
class QWidget;

// The few desktop utilities the option editors use, until the utilities library has them.
namespace OptionsEditorHelpers {

// "<program name>: <text>", the caption of the program's windows and message boxes.
QString appCaption(const QString &text);
// A length in points as whole pixels on the primary screen.
int pointsToPixels(double points);
QString escapeHtml(const QString &text);
// A check box of the forms, with the object name tests and style sheets find it by.
QCheckBox *namedCheckBox(const QString &objectName, const QString &text, QWidget *parent);

} // namespace OptionsEditorHelpers
