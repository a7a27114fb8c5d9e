#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>

// Shows one picture scaled to the space it gets, keeping its aspect ratio; can grow its
// minimum size along one direction to follow the scaled picture.
class PixmapRatioLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(Policy resizePolicy READ resizePolicy WRITE setResizePolicy)

public:
    enum Policy { FitVertical, FitHorizontal, FitBoth };
    Q_ENUM(Policy)

    explicit PixmapRatioLabel(QWidget *parent = nullptr);

    void setPixmap(const QPixmap &pixmap);
    void setMaxPixmapSize(const QSize &size);
    Policy resizePolicy() const { return resizePolicy_; }
    void setResizePolicy(Policy policy);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followScaledSize();

    QPixmap pixmap_;
    QPixmap scaled_;
    QSize maxPixmapSize_;
    Policy resizePolicy_ = FitBoth;
};
