/*
 * Sets up the top-level window and turns a close request into closeProgram, leaving the quitting
 * to the receiver.
 */
#include "mainwin.h"

#include "programinfo.h"

#include <QtGui/QCloseEvent>

MainWin::MainWin(bool alwaysOnTop, bool toolWindow, KivCon *controller)
    : QMainWindow(nullptr)
    , controller_(controller)
{
    if (toolWindow || alwaysOnTop) {
        // setWindowFlags() replaces the whole set, so both options are gathered first.
        Qt::WindowFlags flags = toolWindow ? Qt::Tool : Qt::Window;
        if (alwaysOnTop)
            flags |= Qt::WindowStaysOnTopHint;
        setWindowFlags(flags);
    }
    setObjectName(QStringLiteral("MainWin"));
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowTitle(ProgramInfo::programName());
    resize(320, 560);
}

MainWin::~MainWin() = default;

void MainWin::bringToFront()
{
    show();
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void MainWin::optionsUpdate() { }

void MainWin::closeEvent(QCloseEvent *event)
{
    // Without a tray icon, closing the main window ends the program.
    event->ignore();
    emit closeProgram();
}
