#pragma once

#include <QtCore/QString>

// The few desktop utilities the option editors use, until the utilities library has them.
namespace OptionsEditorHelpers {

// "<program name>: <text>", the caption of the program's windows and message boxes.
QString appCaption(const QString &text);
// A length in points as whole pixels on the primary screen.
int pointsToPixels(double points);
QString escapeHtml(const QString &text);

} // namespace OptionsEditorHelpers
