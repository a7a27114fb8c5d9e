#pragma once

#include <QtWidgets/QApplication>

// The application object; the main window listens for a dock activation, which nothing
// sends on Linux.
class KivApplication : public QApplication {
    Q_OBJECT

public:
    KivApplication(int &argc, char **argv)
        : QApplication(argc, argv)
    {
    }

signals:
    void dockActivated();
};
