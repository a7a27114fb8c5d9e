/*
 * Shows a title, a help line and an icon on a frame with a horizontal colour gradient.
 * FancyLabel::Private holds the colours and the child widgets, while the frame only points to the
 * colours and bakes them into a pixmap on each resize event. Setters that change the gradient
 * therefore finish with refreshGradient, which sends the frame such an event without a change of
 * size. The small font size is shared by all labels in the program.
 */
#include "fancylabel.h"

#include "iconlabel.h"
#include "iconsetfactory.h"

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace {

int &smallFontSize()
{
    // Zero means that no size has been set; setHelp then falls back to markup for small text.
    static int size = 0;
    return size;
}

} // namespace

// The colours are kept by address, so the owner can change them in place, and they must stay alive
// as long as the frame may receive resize events.
MyFancyFrame::MyFancyFrame(QWidget *parent, const QColor *from, const QColor *to)
    : QFrame(parent)
    , from_(from)
    , to_(to)
{
}

void MyFancyFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const int w = width();
    const int h = height();
    // A frame without area would divide by zero below; the previous background is kept.
    if (w <= 0 || h <= 0)
        return;
    const int r0 = from_->red(), g0 = from_->green(), b0 = from_->blue();
    // The step is the colour difference per column: red from 72 to 255 over 183 pixels rises by 1,
    // so column 10 has 82. The last column has 254, one step short of the end colour.
    const float rStep = float(to_->red() - r0) / float(w);
    const float gStep = float(to_->green() - g0) / float(w);
    const float bStep = float(to_->blue() - b0) / float(w);
    QPixmap pixmap(w, h);
    QPainter painter(&pixmap);
    for (int x = 0; x < w; ++x) {
        painter.setPen(QColor(
            int(float(r0) + float(x) * rStep), int(float(g0) + float(x) * gStep), int(float(b0) + float(x) * bStep)));
        painter.drawLine(x, 0, x, h);
    }
    // Painting must be finished before the pixmap is shared with background_.
    painter.end();
    background_ = pixmap;
    update();
}

void MyFancyFrame::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
    // The base class opens its own painter on this widget, and two must not be active at once.
    // Calling it last puts the frame's border over the gradient.
    painter.end();
    QFrame::paintEvent(event);
}

class FancyLabel::Private : public QObject {
public:
    // Being a child of the label, this object is deleted with it, which is why the label's
    // destructor has nothing to do.
    explicit Private(FancyLabel *owner)
        : QObject(owner)
    {
    }

    MyFancyFrame *frame = nullptr;
    IconLabel *textLabel = nullptr;
    IconLabel *helpLabel = nullptr;
    IconLabel *pixmapLabel = nullptr;
    QColor colorFrom { 72, 172, 243 };
    QColor colorTo { 255, 255, 255 };
    QColor colorFont { 0, 0, 0 };
    QString text;
    QString help;
};

FancyLabel::FancyLabel(QWidget *parent)
    : QWidget(parent)
    , d(new Private(this))
{
    auto *outer = new QHBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    // The frame receives the addresses of the colours in d, so d has to exist before it.
    d->frame = new MyFancyFrame(this, &d->colorFrom, &d->colorTo);
    d->frame->setFrameShape(QFrame::StyledPanel);
    d->frame->setFrameShadow(QFrame::Raised);
    auto *frameLayout = new QHBoxLayout(d->frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    frameLayout->addLayout(lines);

    d->textLabel = new IconLabel(d->frame);
    // The text takes the spare width, which keeps the icon at the right end.
    d->textLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    lines->addWidget(d->textLabel);
    d->helpLabel = new IconLabel(d->frame);
    lines->addWidget(d->helpLabel);
    QFont font = d->helpLabel->font();
    // The size is read once per label here, so setSmallFontSize has to be called before the labels
    // it is meant for are created.
    if (smallFontSize() > 0)
        font.setPointSize(smallFontSize());
    d->helpLabel->setFont(font);

    d->pixmapLabel = new IconLabel(d->frame);
    d->pixmapLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    frameLayout->addWidget(d->pixmapLabel);

    outer->addWidget(d->frame);
}

FancyLabel::~FancyLabel() = default;

void FancyLabel::refreshGradient()
{
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    // MyFancyFrame::resizeEvent then recomputes the gradient and schedules a repaint.
    QResizeEvent event(d->frame->size(), d->frame->size());
    QCoreApplication::sendEvent(d->frame, &event);
}

QPixmap FancyLabel::pixmap() const
{
    return d->pixmapLabel->pixmap();
}

void FancyLabel::setPixmap(const QPixmap &pixmap)
{
    d->pixmapLabel->setPixmap(pixmap);
}

QString FancyLabel::text() const
{
    return d->text;
}

void FancyLabel::setText(const QString &text)
{
    // The plain text is stored apart from the markup, so text() returns just what was set.
    d->text = text;
    // Only the colour goes through arg(); the text is joined on afterwards, so a "%1" inside it
    // stays as it is.
    d->textLabel->setText(
        QStringLiteral("<font color=\"%1\"><b>").arg(d->colorFont.name()) + text + QStringLiteral("</b></font>"));
}

QString FancyLabel::help() const
{
    return d->help;
}

void FancyLabel::setHelp(const QString &help)
{
    d->help = help;
    // Without a set size the help is shrunk by markup. With one, a plain font tag takes that place
    // to keep the tags paired, and the size comes from the widget font.
    const bool small = smallFontSize() == 0;
    d->helpLabel->setText(QStringLiteral("<font color=\"%1\">").arg(d->colorFont.name())
        + (small ? QStringLiteral("<small>") : QStringLiteral("<font>")) + help
        + (small ? QStringLiteral("</small>") : QStringLiteral("</font>")) + QStringLiteral("</font>"));
}

QColor FancyLabel::colorFrom() const
{
    return d->colorFrom;
}

void FancyLabel::setColorFrom(const QColor &color)
{
    d->colorFrom = color;
    refreshGradient();
}

QColor FancyLabel::colorTo() const
{
    return d->colorTo;
}

void FancyLabel::setColorTo(const QColor &color)
{
    d->colorTo = color;
    refreshGradient();
}

QColor FancyLabel::colorFont() const
{
    return d->colorFont;
}

void FancyLabel::setColorFont(const QColor &color)
{
    d->colorFont = color;
    refreshGradient();
}

QString FancyLabel::kivIconName() const
{
    return d->pixmapLabel->kivIconName();
}

void FancyLabel::setKivIconName(const QString &name)
{
    d->pixmapLabel->setKivIcon(IconsetFactory::iconPtr(name), true);
}

void FancyLabel::setKivIcon(const KivIcon *icon)
{
    d->pixmapLabel->setKivIcon(icon, true);
}

FancyLabel::Shape FancyLabel::frameShape() const
{
    // Converted by way of int, so the values of Shape must equal those of QFrame::Shape; the
    // setter and the shadow pair rely on the same match.
    return Shape(int(d->frame->frameShape()));
}

void FancyLabel::setFrameShape(Shape shape)
{
    d->frame->setFrameShape(QFrame::Shape(int(shape)));
    refreshGradient();
}

FancyLabel::Shadow FancyLabel::frameShadow() const
{
    return Shadow(int(d->frame->frameShadow()));
}

void FancyLabel::setFrameShadow(Shadow shadow)
{
    d->frame->setFrameShadow(QFrame::Shadow(int(shadow)));
    refreshGradient();
}

int FancyLabel::lineWidth() const
{
    return d->frame->lineWidth();
}

void FancyLabel::setLineWidth(int width)
{
    d->frame->setLineWidth(width);
    refreshGradient();
}

int FancyLabel::midLineWidth() const
{
    return d->frame->midLineWidth();
}

void FancyLabel::setMidLineWidth(int width)
{
    d->frame->setMidLineWidth(width);
    refreshGradient();
}

void FancyLabel::setScaledContents(int width, int height)
{
    // Equal minimum and maximum sizes pin the icon area, and the pixmap is stretched to fill it
    // whatever its own proportions.
    d->pixmapLabel->setScaledContents(true);
    d->pixmapLabel->setMinimumSize(width, height);
    d->pixmapLabel->setMaximumSize(width, height);
}

void FancyLabel::setSmallFontSize(int size)
{
    // Writes through the returned reference into the one static value; existing labels are not
    // updated.
    smallFontSize() = size;
}

MyFancyFrame *FancyLabel::frame() const
{
    return d->frame;
}

QWidget *FancyLabel::textLabel() const
{
    return d->textLabel;
}

QWidget *FancyLabel::helpLabel() const
{
    return d->helpLabel;
}
