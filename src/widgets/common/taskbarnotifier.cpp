/*
 * Keeps a count of pending events visible by putting it in front of the window's title, and
 * renders the same count as a picture that callers can fetch. Setting a count rebuilds text,
 * picture and title together, and removing it undoes all three. Both directions rely on the
 * remembered plain and shown titles to tell a title written here from one the window has set
 * since.
 */
#include "taskbarnotifier.h"

#include <QtCore/QLoggingCategory>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

Q_LOGGING_CATEGORY(lcTaskbar, "kivora.widgets.taskbar")

namespace {

QString titleWithCount(const QString &title, const QString &count)
{
    return QStringLiteral("(%1) %2").arg(count, title);
}

} // namespace

TaskbarNotifier::TaskbarNotifier(QWidget *window)
    : window_(window)
    , pixelRatio_(qMax(1, int(window->devicePixelRatioF())))
{
    static bool logged = false;
    if (!logged) {
        logged = true;
        qCDebug(lcTaskbar) << "no taskbar jump list here: quitting stays in the program's menus";
    }
}

TaskbarNotifier::~TaskbarNotifier() = default;

QString TaskbarNotifier::overlayText(int count)
{
    const QString text = QString::number(count, 10);
    // 99 stays "99", while 100 has three digits and becomes the sign.
    return text.size() > 2 ? QStringLiteral("∞") : text;
}

QImage TaskbarNotifier::makeOverlayImage(const QString &text) const
{
    const int side = QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize) * pixelRatio_;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QFont font(window_ ? window_->font().defaultFamily() : QFont().defaultFamily());
    font.setPointSize(qMax(1, image.height() / 2));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const QRectF box(0, 0, image.width() - 2, image.height() - 2);
    const qreal radius = painter.fontMetrics().height() / 2;
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
    return image;
}

void TaskbarNotifier::setEventCount(int count)
{
    const QString text = overlayText(count);
    overlayImage_ = makeOverlayImage(text);
    // Taken over once per count: switching caption flashing later has no effect until the next
    // count is set.
    flashing_ = flashCaption_;
    if (window_) {
        // Without this test the counted title would be taken for the plain one, and "(3) Chat"
        // would become "(4) (3) Chat".
        if (!overlayShown_ || window_->windowTitle() != shownTitle_)
            plainTitle_ = window_->windowTitle();
        shownTitle_ = titleWithCount(plainTitle_, text);
        window_->setWindowTitle(shownTitle_);
        // Marks the window urgent until it is activated; the taskbar decides how to flash it.
        if (flashing_)
            QApplication::alert(window_, 0);
    }
    overlayShown_ = true;
}

void TaskbarNotifier::removeOverlay()
{
    flashing_ = false;
    overlayImage_ = QImage();
    // A title the window has set in the meantime is left alone.
    if (window_ && overlayShown_ && window_->windowTitle() == shownTitle_)
        window_->setWindowTitle(plainTitle_);
    overlayShown_ = false;
}
