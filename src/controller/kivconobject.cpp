/*
 * Passes the link received by its slot on to openUrl().
 */
#include "kivconobject.h"

#include "openurl.h"

KivConObject::KivConObject(QObject *parent)
    : QObject(parent)
{
}

void KivConObject::openURL(const QString &link)
{
    openUrl(link);
}
