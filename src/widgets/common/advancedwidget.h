#pragma once

#include <QtCore/QObject>
#include <QtWidgets/QWidget>

class QEvent;

// Desktop services of a window: its geometry saved under an option path and restored
// from there, taskbar flashing, and showing without taking the activation.
class GAdvancedWidget : public QObject {
    Q_OBJECT

public:
    explicit GAdvancedWidget(QWidget *window);

    QString geometryOptionPath() const;
    void setGeometryOptionPath(const QString &path);

    bool flashing() const;
    void doFlash(bool on);

    void changeEvent(QEvent *event);
    void showWithoutActivation();

    // How long the window waits after its last move or resize before it saves; tests make it short.
    void setSaveDelay(int msecs);

    class Private;

private:
    Private *d;
};

// Puts the services of GAdvancedWidget into a window class over QWidget, QDialog or QMainWindow.
template<class BaseClass> class AdvancedWidget : public BaseClass {
public:
    explicit AdvancedWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = {})
        : BaseClass(parent, flags)
        , gAdvWidget(new GAdvancedWidget(this))
    {
    }

    virtual void doFlash(bool on)
    {
        if (gAdvWidget)
            gAdvWidget->doFlash(on);
    }

    // Applies the flashing state again after a title change.
    virtual void windowTitleChanged() { doFlash(flashing()); }

    void setWindowTitle(const QString &title)
    {
        BaseClass::setWindowTitle(title);
        windowTitleChanged();
    }

    bool flashing() const { return gAdvWidget ? gAdvWidget->flashing() : false; }

    void setGeometryOptionPath(const QString &path)
    {
        if (gAdvWidget)
            gAdvWidget->setGeometryOptionPath(path);
    }

    void showWithoutActivation()
    {
        if (gAdvWidget)
            gAdvWidget->showWithoutActivation();
    }

    GAdvancedWidget *advancedWidget() const { return gAdvWidget; }

protected:
    void changeEvent(QEvent *event) override
    {
        if (gAdvWidget)
            gAdvWidget->changeEvent(event);
        BaseClass::changeEvent(event);
    }

private:
    GAdvancedWidget *gAdvWidget;
};
