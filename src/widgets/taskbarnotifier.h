#pragma once

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

// The main window's taskbar entry: shows the number of pending events and asks for attention.
// Linux taskbars have no overlay icons, so the count goes into the window title and the
// window is marked urgent; the overlay picture is still made for whoever can show it.
class TaskbarNotifier {
public:
    explicit TaskbarNotifier(QWidget *window);
    ~TaskbarNotifier();

    void setEventCount(int count);
    void removeOverlay();
    bool isOverlayShown() const { return overlayShown_; }
    // Linux marks the whole window urgent either way; kept for the main window's setting.
    void setFlashCaption(bool flash) { flashCaption_ = flash; }
    bool flashCaption() const { return flashCaption_; }
    bool isFlashing() const { return flashing_; }

    QImage overlayImage() const { return overlayImage_; }
    // The count as the overlay shows it: more than two digits read as infinity.
    static QString overlayText(int count);
    QImage makeOverlayImage(const QString &text) const;

private:
    QPointer<QWidget> window_;
    QString plainTitle_;
    QImage overlayImage_;
    bool flashing_ = false;
    bool overlayShown_ = false;
    bool flashCaption_ = false;
    int pixelRatio_ = 1;
};
