#include "fancypopup.h"

#include "iconlabel.h"
#include "kivoptions.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

int &hideTimeout()
{
    static int ms = 5000;
    return ms;
}

QColor &borderColor()
{
    static QColor color(82, 151, 249);
    return color;
}

QLabel *makeStrip(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAutoFillBackground(true);
    return label;
}

} // namespace

class FancyPopup::Private : public QObject {
    Q_OBJECT

public:
    explicit Private(FancyPopup *owner)
        : QObject(owner)
        , popup(owner)
        , hideTimer(new QTimer(this))
    {
        hideTimer->setSingleShot(true);
        connect(hideTimer, &QTimer::timeout, popup, &QWidget::hide);
    }

    QPoint position()
    {
        QScreen *screen = popup->screen() ? popup->screen() : QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        KivOptions *options = KivOptions::instance();
        const bool topToBottom
            = options->getOption(QStringLiteral("options.ui.notifications.passive-popups.top-to-bottom"), false)
                  .toBool();
        const bool atLeft
            = options->getOption(QStringLiteral("options.ui.notifications.passive-popups.at-left-corner"), false)
                  .toBool();
        QList<int> heights;
        for (const QPointer<QWidget> &previous : std::as_const(prevPopups)) {
            if (previous)
                heights.append(previous->height());
        }
        return FancyPopup::stackPosition(available, popup->size(), topToBottom, atLeft, heights, &direction);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QLabel *>(watched))
            popup->mouseReleaseEvent(static_cast<QMouseEvent *>(event));
        return false;
    }

public slots:
    void popupDestroyed(QObject *object)
    {
        for (qsizetype i = 0; i < prevPopups.size(); ++i) {
            if (prevPopups.at(i).isNull() || prevPopups.at(i).data() == object) {
                prevPopups.removeAt(i);
                popup->move(position());
                return;
            }
        }
    }

public:
    int direction = 1;
    // As widgets: a popup reports its end while its base destructor runs.
    QList<QPointer<QWidget>> prevPopups;
    FancyPopup *popup;
    QTimer *hideTimer;
    QHBoxLayout *layout = nullptr;
    IconLabel *icon = nullptr;
    QLabel *title = nullptr;
};

FancyPopup::FancyPopup(const QString &title, const KivIcon *icon, FancyPopup *prev, bool copyIcon)
    : QFrame(nullptr, Qt::ToolTip | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::NonModal);
    d = new Private(this);

    if (prev) {
        d->prevPopups = prev->d->prevPopups;
        d->prevPopups.append(prev);
        d->prevPopups.removeAll(QPointer<QWidget>());
        for (const QPointer<QWidget> &previous : std::as_const(d->prevPopups))
            connect(previous, &QObject::destroyed, d, &Private::popupDestroyed);
        // The oldest makes room, so the stack never grows past the screen.
        while (d->prevPopups.size() >= maxOpenPopups) {
            QPointer<QWidget> oldest = d->prevPopups.takeFirst();
            if (oldest)
                oldest->hide();
        }
    }

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Frame"));
    setWindowTitle(QCoreApplication::translate("Frame", "Frame"));
    resize(452, 207);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumSize(0, 10);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);

    auto *vertical = new QVBoxLayout(this);
    vertical->setObjectName(QStringLiteral("verticalLayout"));
    vertical->setSpacing(0);
    vertical->setContentsMargins(0, 0, 0, 0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    titleRow->setSpacing(0);
    titleRow->setContentsMargins(0, 0, 0, 0);
    QLabel *top1 = makeStrip(this, "lb_top1");
    top1->setFixedSize(4, 18);
    d->icon = new IconLabel(this);
    d->icon->setObjectName(QStringLiteral("lb_icon"));
    d->icon->setAutoFillBackground(true);
    d->icon->setFixedSize(18, 18);
    d->title = makeStrip(this, "lb_title");
    d->title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    d->title->setFixedHeight(18);
    auto *closeFrame = new QFrame(this);
    closeFrame->setObjectName(QStringLiteral("closeFrame"));
    closeFrame->setFrameShape(QFrame::NoFrame);
    closeFrame->setAutoFillBackground(true);
    auto *closeLayout = new QHBoxLayout(closeFrame);
    closeLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
    closeLayout->setSpacing(0);
    closeLayout->setContentsMargins(9, 0, 9, 0);
    auto *closeButton = new QToolButton(closeFrame);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setMaximumSize(16, 16);
    closeLayout->addWidget(closeButton);
    titleRow->addWidget(top1);
    titleRow->addWidget(d->icon);
    titleRow->addWidget(d->title);
    titleRow->addWidget(closeFrame);
    vertical->addLayout(titleRow);

    auto *middle = new QHBoxLayout;
    middle->setObjectName(QStringLiteral("centralLayout"));
    middle->setSpacing(6);
    middle->setContentsMargins(0, 0, 0, 0);
    QLabel *mid1 = makeStrip(this, "lb_mid1");
    mid1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    mid1->setFixedWidth(4);
    mid1->setMinimumHeight(20);
    QLabel *mid2 = makeStrip(this, "lb_mid2");
    mid2->setFixedWidth(4);
    d->layout = new QHBoxLayout;
    d->layout->setObjectName(QStringLiteral("layout"));
    d->layout->setSpacing(0);
    d->layout->addStretch();
    middle->addWidget(mid1);
    middle->addSpacing(5);
    middle->addLayout(d->layout);
    middle->addSpacing(5);
    middle->addWidget(mid2);
    vertical->addLayout(middle);

    QLabel *bottom = makeStrip(this, "lb_bottom1");
    bottom->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bottom->setFixedHeight(4);
    vertical->addWidget(bottom);

    QPalette strip = palette();
    strip.setBrush(QPalette::Window, borderColor());
    for (QWidget *widget :
        { static_cast<QWidget *>(bottom), static_cast<QWidget *>(d->icon), static_cast<QWidget *>(mid1),
            static_cast<QWidget *>(mid2), static_cast<QWidget *>(top1), static_cast<QWidget *>(closeFrame) })
        widget->setPalette(strip);
    // Labels draw their text in the window-text role: that is the one that must contrast.
    const QColor &border = borderColor();
    const QColor titleColor = border.red() + border.green() + border.blue() >= 387 ? Qt::black : Qt::white;
    QPalette titlePalette = strip;
    titlePalette.setColor(QPalette::WindowText, titleColor);
    titlePalette.setColor(QPalette::Text, titleColor);
    d->title->setPalette(titlePalette);
    QFont titleFont = d->title->font();
    titleFont.setBold(true);
    d->title->setFont(titleFont);
    // Titles carry nicknames and addresses from the network: never markup.
    d->title->setTextFormat(Qt::PlainText);
    d->title->setText(title);

    d->icon->setKivIcon(icon, copyIcon);

    closeButton->setToolTip(QCoreApplication::translate("FancyPopup::Private", "Close"));
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    closeButton->setFixedSize(16, 14);
    connect(closeButton, &QToolButton::clicked, this, &QWidget::hide);

    const QString css = KivOptions::instance()
                            ->getOption(QStringLiteral("options.ui.notifications.passive-popups.css"), QString())
                            .toString();
    if (!css.isEmpty())
        setStyleSheet(css);
}

FancyPopup::~FancyPopup() = default;

void FancyPopup::addLayout(QLayout *layout, int stretch)
{
    d->layout->addLayout(layout, stretch);
    d->layout->addSpacing(5);
}

void FancyPopup::show()
{
    if (sizeHint() != size())
        resize(sizeHint());
    for (QLabel *label : findChildren<QLabel *>())
        label->installEventFilter(d);
    move(d->position());
    d->hideTimer->start(hideTimeout());
    QFrame::show();
}

void FancyPopup::restartHideTimer()
{
    d->hideTimer->start(hideTimeout());
}

void FancyPopup::setHideTimeout(int ms)
{
    hideTimeout() = ms;
}

void FancyPopup::setBorderColor(const QColor &color)
{
    borderColor() = color;
}

QPoint FancyPopup::stackPosition(const QRect &available, const QSize &size, bool topToBottom, bool atLeftCorner,
    const QList<int> &previousHeights, int *direction)
{
    int x = available.left() + (atLeftCorner ? 0 : available.width());
    int y = available.top() + (topToBottom ? 0 : available.height());
    const int step = topToBottom ? 1 : -1;
    const int right = available.left() + available.width();
    const int bottom = available.top() + available.height();
    if (x + size.width() > right)
        x = right - size.width();
    // Screens left of or above the primary one have negative coordinates: keep the
    // popup on its own screen rather than clamping to 0.
    if (x < available.left())
        x = available.left();
    if (y + size.height() > bottom)
        y = bottom - size.height();
    if (y < available.top())
        y = available.top();
    for (int height : previousHeights)
        y += step * height;
    if (direction)
        *direction = step;
    return QPoint(x, y);
}

void FancyPopup::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isVisible())
        return;
    emit clicked(int(event->button()));
    hide();
}

void FancyPopup::hideEvent(QHideEvent *event)
{
    d->hideTimer->stop();
    deleteLater();
    QFrame::hideEvent(event);
}

#include "fancypopup.moc"
