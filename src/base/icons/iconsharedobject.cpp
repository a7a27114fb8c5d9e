/*
 * Creates on demand the one object that icons use to share an unpack path and announce sounds. A
 * single mutex guards both the pointer and the path.
 */
#include "iconsharedobject.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QThread>

namespace {

// Iconsets may be loaded on a worker thread, which reads the unpack path too.
QMutex sharedObjectMutex;
QPointer<IconSharedObject> sharedObject;

} // namespace

IconSharedObject::IconSharedObject()
{
    setObjectName(QStringLiteral("IconSharedObject"));
}

IconSharedObject *IconSharedObject::instance()
{
    // The lock ends with this call, so instance()->unpackPath() can take the same non-recursive
    // mutex again.
    QMutexLocker lock(&sharedObjectMutex);
    if (!sharedObject) {
        auto *object = new IconSharedObject;
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            object->setParent(app);
        } else if (app) {
            // Parent and child must live in one thread, so from a worker the object is moved first
            // and then parented by a queued call in the application's thread.
            object->moveToThread(app->thread());
            QMetaObject::invokeMethod(
                app, [object, app]() { object->setParent(app); }, Qt::QueuedConnection);
        }
        sharedObject = object;
    }
    return sharedObject.data();
}

QString IconSharedObject::unpackPath() const
{
    QMutexLocker lock(&sharedObjectMutex);
    return unpackPath_;
}

void IconSharedObject::setUnpackPath(const QString &path)
{
    QMutexLocker lock(&sharedObjectMutex);
    unpackPath_ = path;
}
