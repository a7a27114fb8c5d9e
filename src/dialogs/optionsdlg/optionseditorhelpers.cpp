/*
 * Small stateless helpers for option pages: a window caption, a unit conversion, HTML escaping and
 * a named check box.
 */
#include "optionseditorhelpers.h"

#include "programinfo.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>

namespace OptionsEditorHelpers {

QString appCaption(const QString &text)
{
    return QStringLiteral("%1: %2").arg(ProgramInfo::programName(), text);
}

// A point is 1/72 inch, so 12 points at 96 dpi give 12 * 96 / 72 = 16 pixels. Without a screen, 96
// dpi is assumed.
int pointsToPixels(double points)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return qRound(points * dpi / 72.0);
}

QString escapeHtml(const QString &text)
{
    return text.toHtmlEscaped();
}

QCheckBox *namedCheckBox(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *check = new QCheckBox(text, parent);
    check->setObjectName(objectName);
    return check;
}

} // namespace OptionsEditorHelpers
