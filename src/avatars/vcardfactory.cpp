#include "vcardfactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

VCardFactory::VCardFactory()
    : QObject(QCoreApplication::instance())
{
}

VCardFactory *VCardFactory::instance()
{
    static QPointer<VCardFactory> factory;
    if (!factory)
        factory = new VCardFactory;
    return factory;
}
