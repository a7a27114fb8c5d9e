#include "knownpluginnames.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

namespace {

QPointer<KnownPluginNames> &namesInstance()
{
    static QPointer<KnownPluginNames> names;
    return names;
}

} // namespace

KnownPluginNames::KnownPluginNames()
    : QObject(QCoreApplication::instance())
{
}

KnownPluginNames *KnownPluginNames::instance()
{
    QPointer<KnownPluginNames> &names = namesInstance();
    if (!names)
        names = new KnownPluginNames;
    return names;
}

QStringList KnownPluginNames::knownPlugins() const
{
    return known_;
}

void KnownPluginNames::setKnownPlugins(const QStringList &shortNames)
{
    known_ = shortNames;
    known_.sort();
    known_.removeDuplicates();
}
