/*
 * Keeps the process's single media provider and hands it out by interface. It is stored as a
 * QObject, which the guard needs, and cast back on each request.
 */
#include "kivmedia.h"

#include <QtCore/QPointer>

namespace KivMedia {

namespace {

// The one provider of the process; the guard drops it with its object.
QPointer<QObject> &installedObject()
{
    static QPointer<QObject> object;
    return object;
}

} // namespace

void setProvider(QObject *providerObject)
{
    QPointer<QObject> &installed = installedObject();
    auto *candidate = qobject_cast<MediaProvider *>(providerObject);
    if (providerObject && !candidate)
        qWarning("%s is no media provider", providerObject->metaObject()->className());
    // Forgotten before the new one starts, so provider() is null during init() and stays null if
    // that fails. The former object is not deleted.
    installed = nullptr;
    if (!candidate)
        return;
    if (!candidate->init()) {
        qWarning("The media provider %s could not start", providerObject->metaObject()->className());
        return;
    }
    installed = providerObject;
}

MediaProvider *provider()
{
    QObject *object = installedObject();
    return object ? qobject_cast<MediaProvider *>(object) : nullptr;
}

} // namespace KivMedia
