#pragma once

#include <QtWidgets/QMainWindow>

class KivCon;

// The main window. For now the least the start-up needs: the window with its flags, name
// and title, and bringing it to the front; the contact list view and the menus come later.
class MainWin : public QMainWindow {
    Q_OBJECT

public:
    MainWin(bool alwaysOnTop, bool toolWindow, KivCon *controller);
    ~MainWin() override;

    KivCon *controller() const { return controller_; }
    void bringToFront();

signals:
    void closeProgram();

public slots:
    void optionsUpdate();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    KivCon *controller_;
};
