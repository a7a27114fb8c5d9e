/*
 * Fills Qt's global share-context slot with a QOpenGLContext that is not created yet, and creates
 * it on demand. reserveShareContext() has to run before the application object exists,
 * ensureShareContext() after it, since it asks for the primary screen.
 */
#include "webenginegraphics.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>

// Qt's own modules set the shared context through this exported function; no public
// setter exists, and the engine takes whatever context it finds there.
Q_DECL_IMPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace WebEngineGraphics {

namespace {

QOpenGLContext *reserved = nullptr;
bool attempted = false;

void releaseShareContext()
{
    // Empties the slot before the delete, and only if it still holds our context, so no dangling
    // pointer stays there.
    if (QOpenGLContext::globalShareContext() == reserved)
        qt_gl_set_global_share_context(nullptr);
    delete reserved;
    reserved = nullptr;
}

} // namespace

void reserveShareContext()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (reserved || QCoreApplication::instance() || QOpenGLContext::globalShareContext())
        return;
    reserved = new QOpenGLContext;
    qt_gl_set_global_share_context(reserved);
    // Post routines run while the application object is being destroyed.
    qAddPostRoutine(releaseShareContext);
}

bool ensureShareContext()
{
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    // Only our own, still uncreated context gets an attempt, and only one: after a failure later
    // calls just return false.
    if (!context || context != reserved || context->isValid() || attempted)
        return context && context->isValid();
    attempted = true;
    context->setScreen(QGuiApplication::primaryScreen());
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create())
        qWarning("the GL context the web views share could not be made; they draw without the GPU");
    return context->isValid();
}

bool shareContextReady()
{
    const QOpenGLContext *context = QOpenGLContext::globalShareContext();
    return context && context->isValid();
}

} // namespace WebEngineGraphics
