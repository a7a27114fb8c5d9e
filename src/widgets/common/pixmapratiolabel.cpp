/*
 * Draws a pixmap scaled in proportion to the space being painted, keeping the scaled copy between
 * paints. Painting also drives the layout: when the copy changes, a queued call adjusts the
 * widget's minimum size along the axis the policy leaves free.
 */
#include "pixmapratiolabel.h"

#include <QtCore/QTimer>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

PixmapRatioLabel::PixmapRatioLabel(QWidget *parent)
    : QLabel(parent)
{
}

void PixmapRatioLabel::setPixmap(const QPixmap &pixmap)
{
    pixmap_ = pixmap;
    // An empty copy makes the next paint start again from the new pixmap.
    scaled_ = QPixmap();
    updateGeometry();
    update(contentsRect());
}

void PixmapRatioLabel::setMaxPixmapSize(const QSize &size)
{
    maxPixmapSize_ = size;
}

void PixmapRatioLabel::setResizePolicy(Policy policy)
{
    resizePolicy_ = policy;
}

void PixmapRatioLabel::paintEvent(QPaintEvent *event)
{
    const QRect r = event->rect();
    QSize target = maxPixmapSize_.isEmpty() ? pixmap_.size() : maxPixmapSize_;
    // Only the axes named by the policy are limited. A 400x200 pixmap under FitHorizontal in a
    // 100x300 rectangle gets the target 100x200, which in proportion gives 100x50.
    switch (resizePolicy_) {
    case FitBoth:
        target = target.boundedTo(r.size());
        break;
    case FitVertical:
        target.setHeight(qMin(target.height(), r.height()));
        break;
    case FitHorizontal:
        target.setWidth(qMin(target.width(), r.width()));
        break;
    }

    bool changed = false;
    if (scaled_.isNull()) {
        scaled_ = pixmap_;
        changed = true;
    }
    const QSize size = scaled_.size().scaled(target, Qt::KeepAspectRatio);
    if (size != scaled_.size()) {
        // Scales from the original, not the previous copy, so repeated resizing does not add up
        // quality loss.
        scaled_ = pixmap_.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        changed = true;
    }
    // The minimum size follows on the next turn, outside the paint event.
    if (changed)
        QTimer::singleShot(0, this, &PixmapRatioLabel::followScaledSize);

    QRect drawn(QPoint(), size);
    drawn.moveCenter(r.center());
    QPainter painter(this);
    painter.drawPixmap(drawn, scaled_);
}

void PixmapRatioLabel::followScaledSize()
{
    // FitBoth sets no minimum. In the 100x50 case above, the minimum height becomes 50.
    if (resizePolicy_ == FitVertical)
        setMinimumWidth(scaled_.width());
    else if (resizePolicy_ == FitHorizontal)
        setMinimumHeight(scaled_.height());
}
