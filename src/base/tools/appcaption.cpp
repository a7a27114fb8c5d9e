/*
 * Fills in both parts in one pass, so a "%1" inside the text stays.
 */
#include "appcaption.h"

#include <QtCore/QCoreApplication>

QString appCaption(const QString &text)
{
    return QStringLiteral("%1: %2").arg(QCoreApplication::applicationName(), text);
}
