#pragma once

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

// The main window's taskbar entry: shows the number of pending events and asks for attention.
// Linux taskbars have no overlay icons, so the count goes in front of the window title; the
// overlay picture is still made for whoever can show it. X11 has one way to ask for
// attention, the urgency hint, which stands for both the caption and the button flashing:
// it is set only while flashing the caption is on.
class TaskbarNotifier {
public:
    explicit TaskbarNotifier(QWidget *window);
    ~TaskbarNotifier();

    void setEventCount(int count);
    void removeOverlay();
    bool isOverlayShown() const { return overlayShown_; }
    void setFlashCaption(bool flash) { flashCaption_ = flash; }
    bool flashCaption() const { return flashCaption_; }
    // The window was marked urgent for the count shown.
    bool isFlashing() const { return flashing_; }

    QImage overlayImage() const { return overlayImage_; }
    // The count as the overlay shows it: more than two digits read as infinity.
    static QString overlayText(int count);
    QImage makeOverlayImage(const QString &text) const;

private:
    QPointer<QWidget> window_;
    QString plainTitle_;
    // The title with the count, as last set; another title means the window retitled itself.
    QString shownTitle_;
    QImage overlayImage_;
    bool flashing_ = false;
    bool overlayShown_ = false;
    bool flashCaption_ = false;
    int pixelRatio_ = 1;
};
