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

    // What the whole process needs once the application object exists: the library
    // folders of our resources and data, staying alive with no window, the random seed.
    // OpenPGP keys keep the trust gpg gives them.
    static void setUpProcess();

signals:
    void dockActivated();
};
