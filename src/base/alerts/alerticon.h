#pragma once

#include "kivicon.h"

#include <QtCore/QObject>

class QTimer;

// An icon that asks for attention: it plays its animation, blinks or stays still, as the
// user's alert style ("options.ui.notifications.alert-style") says.
class AlertIcon : public KivIcon {
    Q_OBJECT

public:
    explicit AlertIcon(const KivIcon *source = nullptr);
    ~AlertIcon() override;

    bool isAnimated() const override;
    QPixmap pixmap(const QSize &size = QSize()) const override;
    QImage image(const QSize &size = QSize()) const override;
    QIcon icon() const override;
    const IconImage &iconImage() const override;
    const IconImage &frameIconImage() const override;
    int frameNumber() const override;
    const QString &name() const override;
    KivIcon *copy() const override;

    // Re-reads the alert style and restarts every alert icon in it.
    static void updateAlertStyle();

public slots:
    void activated(bool playSound) override;
    void stop() override;

private:
    class Private;
    Private *d;
};

// The one clock that makes all blinking icons blink in step.
class MetaAlertIcon : public QObject {
    Q_OBJECT

public:
    static MetaAlertIcon *instance();

    int frame() const { return frame_; }
    const IconImage &blank() const;
    // Tests shorten the 600 ms tick.
    void setInterval(int msecs);

signals:
    void updateFrame(int frame);
    void update();

public slots:
    void updateAlertStyle();
    void animTimeout();

private:
    MetaAlertIcon();

    QTimer *timer;
    int frame_ = 0;
};
