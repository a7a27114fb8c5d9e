/*
 * Shows tooltips in windows of their own in place of the toolkit's. An application-wide event
 * filter catches tooltip requests for registered widgets and passes position and text to the
 * tooltip singleton, which hides, reuses or replaces the one label. That label renders its text
 * through a text document, closes on input or timeout, and deletes itself shortly after hiding.
 * The label and the filter are both tracked in file-level pointers, which their own code clears
 * when they go.
 */
#include "kivtooltip.h"

#include "kivoptions.h"
#include "richtextinsertion.h"
#include "texticonhandler.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimerEvent>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QToolTip>

namespace {

// At most one label exists: the constructor deletes the previous one and the destructor clears
// this pointer.
KivTipLabel *currentLabel = nullptr;
KivToolTipHandler *currentHandler = nullptr;
// Milliseconds, shared by all labels and read each time the expiry timer starts, so a change does
// not affect a countdown already running.
int expireInterval = 10000;

} // namespace

ToolTipPosition::ToolTipPosition(const QPoint &requested, const QWidget *forWidget)
    : position(requested)
    , widget(forWidget)
{
}

// Prefers a spot below and to the right of the pointer, flips to the other side on overflow, then
// clamps to the screen. With a 1920x1080 screen at the origin, the pointer at (1900, 1070) and a
// 200x50 label, x = 1902 would end at 2102, so it becomes 1698; y = 1094 would end at 1144, so it
// becomes 1020.
QPoint ToolTipPosition::calculateTipPosition(const QWidget *label) const
{
    QScreen *screen = QGuiApplication::screenAt(position);
    if (!screen) {
        qWarning("Failed to find screen for coords %dx%d", position.x(), position.y());
        return QPoint(0, 0);
    }
    const QRect s = screen->geometry();
    const int w = label->width();
    const int h = label->height();
    int x = position.x() + 2;
    int y = position.y() + 24;
    if (s.x() + s.width() < x + w)
        x = position.x() - w - 2;
    if (s.y() + s.height() < y + h)
        y = position.y() - h;
    if (y < s.y())
        y = s.y();
    if (x + w > s.x() + s.width())
        x = s.x() + s.width() - w;
    // Runs after the right-edge clamp, so a label wider than the screen keeps its left edge
    // visible.
    if (x < s.x())
        x = s.x();
    if (y + h > s.y() + s.height())
        y = s.y() + s.height() - h;
    return QPoint(x, y);
}

KivTipLabel::KivTipLabel(QWidget *parent)
    : QFrame(parent, Qt::ToolTip)
{
    // The old label's destructor resets the pointer, so the deletion has to come before the
    // assignment. Pointers to the old label held elsewhere dangle from here on.
    delete currentLabel;
    currentLabel = this;
}

KivTipLabel::~KivTipLabel()
{
    if (currentLabel == this)
        currentLabel = nullptr;
}

KivTipLabel *KivTipLabel::instance()
{
    return currentLabel;
}

void KivTipLabel::setExpireInterval(int milliseconds)
{
    expireInterval = milliseconds;
}

void KivTipLabel::init(const QString &newText)
{
    // No document exists yet, so this only stores the text; initUi() creates the document and
    // calls setText() again to fill it. The size can be computed only after that.
    setText(newText);
    initUi();
    resize(sizeHint());
    // Filtering on the application lets the label see input meant for any widget, not just its
    // own.
    qApp->installEventFilter(this);
    startExpireTimer();
    setWindowOpacity(style()->styleHint(QStyle::SH_ToolTipLabel_Opacity, nullptr, this) / 255.0);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setPalette(QToolTip::palette());

    OptionsTree *options = KivOptions::instance();
    enableColoring = options->getOption(QStringLiteral("options.ui.look.colors.tooltip.enable")).toBool();
    if (enableColoring) {
        const QColor textColor(options->getOption(QStringLiteral("options.ui.look.colors.tooltip.text")).toString());
        const QColor baseColor(
            options->getOption(QStringLiteral("options.ui.look.colors.tooltip.background")).toString());
        // Custom colours apply only as a readable pair: both must parse and they must differ.
        // Otherwise the flag is cleared, and paintEvent() draws the style's tip panel instead of a
        // plain frame.
        if (textColor.isValid() && baseColor.isValid() && textColor != baseColor) {
            QPalette palette = QToolTip::palette();
            palette.setColor(QPalette::All, QPalette::ToolTipText, textColor);
            palette.setColor(QPalette::All, QPalette::WindowText, textColor);
            palette.setColor(QPalette::All, QPalette::ToolTipBase, baseColor);
            palette.setColor(QPalette::All, QPalette::Window, baseColor);
            setPalette(palette);
        } else {
            enableColoring = false;
        }
    }
    const QString css = options->getOption(QStringLiteral("options.ui.contactlist.tooltip.css")).toString();
    if (!css.isEmpty())
        setStyleSheet(css);
}

void KivTipLabel::initUi()
{
    margin = style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this) + 1;
    setFrameShape(QFrame::NoFrame);
    doc = new QTextDocument(this);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    doc->setDefaultTextOption(option);
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(font());
    ensurePolished();
    setText(text);
}

void KivTipLabel::startExpireTimer()
{
    expireTimer.start(expireInterval, this);
}

void KivTipLabel::hideTip()
{
    // The hidden label stays the current instance for 250 ms, so a request for the same text in
    // that time can revive it through showAgain(). Calling this again restarts the wait.
    hide();
    deleteTimer.start(250, this);
}

void KivTipLabel::showAgain()
{
    // Without this stop, the pending deletion would still destroy the label that is being shown
    // again.
    deleteTimer.stop();
    startExpireTimer();
    show();
}

void KivTipLabel::setText(const QString &newText)
{
    text = newText;
    if (!doc)
        return;
    if (Qt::mightBeRichText(text)) {
        TextIconHandler::install(doc);
        setIconHtml(doc, text);
    } else {
        doc->setPlainText(text);
    }
}

QString KivTipLabel::theText() const
{
    return text;
}

QSize KivTipLabel::sizeHint() const
{
    if (!doc)
        return QSize(2 * margin + 2, 2 * margin + 1);
    // The root frame's margin is removed because the label adds its own. With margin 3 and text
    // 100.4 wide and 18 high, the hint is 101 + 8 = 109 by 18 + 7 = 25, before the font adjustment
    // below.
    QTextFrameFormat format = doc->rootFrame()->frameFormat();
    format.setMargin(0);
    doc->rootFrame()->setFrameFormat(format);
    doc->adjustSize();
    QSize size(qCeil(doc->idealWidth()), qCeil(doc->size().height()));
    size += QSize(2 * margin + 2, 2 * margin + 1);
    const QFontMetrics metrics(font());
    if (metrics.descent() == 2 && metrics.ascent() > 10)
        size.rheight() += 1;
    return size;
}

QSize KivTipLabel::minimumSizeHint() const
{
    return sizeHint();
}

// Watches the whole application's events and returns false throughout, so hiding the tip never
// swallows the input that caused it.
bool KivTipLabel::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int code = key->key();
        const bool modifierKey
            = code == Qt::Key_Shift || code == Qt::Key_Control || code == Qt::Key_Meta || code == Qt::Key_Alt;
        // A plain letter hides the tip; Shift pressed alone or Ctrl+C leaves it up.
        if (key->modifiers() == Qt::NoModifier && !modifierKey)
            hideTip();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Leave:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::Wheel:
        hideTip();
        break;
    default:
        break;
    }
    return false;
}

void KivTipLabel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == expireTimer.timerId()) {
        // Basic timers repeat until stopped. Expiry goes through hideTip(), so the label still
        // gets its 250 ms in which it can be revived.
        expireTimer.stop();
        hideTip();
    } else if (event->timerId() == deleteTimer.timerId()) {
        deleteTimer.stop();
        // Deferred because the label is still inside its own event handler.
        deleteLater();
    }
}

void KivTipLabel::enterEvent(QEnterEvent *)
{
    hideTip();
}

void KivTipLabel::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before QFrame and the text painter below open theirs;
        // a widget can have only one active painter at a time.
        QStylePainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QStyleOptionFrame option;
        option.initFrom(this);
        painter.drawPrimitive(enableColoring ? QStyle::PE_Frame : QStyle::PE_PanelTipLabel, option);
    }
    QFrame::paintEvent(event);
    if (!doc)
        return;
    QPainter painter(this);
    const QRect r = contentsRect().adjusted(margin, margin, -margin, -margin);
    QTextFrameFormat format = doc->rootFrame()->frameFormat();
    format.setMargin(0);
    doc->rootFrame()->setFrameFormat(format);
    setTightTextWidth(doc, width() - 2 * margin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The document layout draws text with the Text role, so the tooltip's foreground colour is
    // copied into it.
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    painter.save();
    painter.translate(r.x() + 1, r.y() + 1);
    // The painter is already translated, so the rectangle is shifted back by the same amount and
    // the clip lands exactly on r.
    painter.setClipRect(r.translated(-r.x() - 1, -r.y() - 1));
    doc->documentLayout()->draw(&painter, context);
    painter.restore();
}

KivToolTip::KivToolTip(QObject *parent)
    : QObject(parent)
{
}

KivToolTip *KivToolTip::instance()
{
    // The guarded pointer becomes null if the application object deletes its child, and the next
    // call then creates a new one.
    static QPointer<KivToolTip> tip;
    if (!tip)
        tip = new KivToolTip(QCoreApplication::instance());
    return tip;
}

void KivToolTip::install(QWidget *widget)
{
    // The handler deletes itself when its last widget dies, so a later install() may have to
    // create and attach another.
    if (!currentHandler) {
        currentHandler = new KivToolTipHandler(QCoreApplication::instance());
        qApp->installEventFilter(currentHandler);
    }
    currentHandler->registerWidget(widget);
}

void KivToolTip::showText(const QPoint &position, const QString &text, QWidget *widget)
{
    instance()->doShowText(position, text, widget);
}

void KivToolTip::doShowText(const QPoint &position, const QString &text, QWidget *widget)
{
    KivTipLabel *label = KivTipLabel::instance();
    // Empty text, or a position outside the given widget, means there is nothing to show and any
    // current tip is hidden. Without a widget the position is not checked.
    if (text.isEmpty() || (widget && !widget->rect().contains(widget->mapFromGlobal(position)))) {
        if (label)
            label->hideTip();
        return;
    }
    ToolTipPosition *tipPosition = createTipPosition(position, widget);
    // Deletion waits for the event loop, so the object stays usable for the rest of this call.
    tipPosition->deleteLater();
    if (label && sameTip(label, text)) {
        updateTipLabel(label, text);
        label->move(tipPosition->calculateTipPosition(label));
        // Hidden a moment ago and waiting to go: the same tip asked for again comes back.
        if (label->isHidden())
            label->showAgain();
        return;
    }
    static bool fontSet = false;
    if (!fontSet) {
        // Set before the first label is created, since init() measures the text with the label's
        // font. The string must match the class name.
        QApplication::setFont(QToolTip::font(), "KivTipLabel");
        fontSet = true;
    }
    // Must be read before createTipLabel(), whose constructor deletes the old label. A tip that
    // replaces another appears at once, without animation.
    const bool existed = label != nullptr;
    label = createTipLabel(text, nullptr);
    label->move(tipPosition->calculateTipPosition(label));
    if (!QApplication::isEffectEnabled(Qt::UI_AnimateTooltip) || existed) {
        label->show();
    } else if (QApplication::isEffectEnabled(Qt::UI_FadeTooltip)) {
        auto *fade = new QPropertyAnimation(label, "windowOpacity", label);
        fade->setStartValue(0.0);
        // The final opacity is the one init() took from the style, so it has to be read before the
        // window is made transparent.
        fade->setEndValue(label->windowOpacity());
        fade->setDuration(150);
        label->setWindowOpacity(0.0);
        label->show();
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        scrollIn(label);
    }
}

// The tip unrolls downwards from its top edge, as the toolkit's own tips do: the visible
// part grows through a mask, for as long as the toolkit's roll effect takes.
void KivToolTip::scrollIn(KivTipLabel *label)
{
    const int height = label->height();
    const int width = label->width();
    auto *roll = new QVariantAnimation(label);
    roll->setStartValue(1);
    roll->setEndValue(height);
    // A third of the height in milliseconds, kept between 50 and 120: a height of 90 gives 50, 240
    // gives 80 and 600 gives 120.
    roll->setDuration(qBound(50, height / 3, 120));
    connect(roll, &QVariantAnimation::valueChanged, label,
        [label, width](const QVariant &value) { label->setMask(QRegion(0, 0, width, value.toInt())); });
    connect(roll, &QVariantAnimation::finished, label, [label] { label->clearMask(); });
    // Masked to one row before showing, so the full tip does not flash up ahead of the animation.
    label->setMask(QRegion(0, 0, width, 1));
    label->show();
    roll->start(QAbstractAnimation::DeleteWhenStopped);
}

ToolTipPosition *KivToolTip::createTipPosition(const QPoint &position, const QWidget *widget)
{
    return new ToolTipPosition(position, widget);
}

KivTipLabel *KivToolTip::createTipLabel(const QString &text, QWidget *parent)
{
    auto *label = new KivTipLabel(parent);
    label->init(text);
    return label;
}

bool KivToolTip::sameTip(const KivTipLabel *label, const QString &text) const
{
    return label->theText() == text;
}

// Nothing to do here, because sameTip() matches only identical text; an override with a looser
// match would refresh the label in this method.
void KivToolTip::updateTipLabel(KivTipLabel *, const QString &) { }

KivToolTipHandler::KivToolTipHandler(QObject *parent)
    : QObject(parent)
{
}

KivToolTipHandler *KivToolTipHandler::handler()
{
    return currentHandler;
}

void KivToolTipHandler::registerWidget(QWidget *widget)
{
    // Checked before inserting, so registering a widget twice does not connect the signal twice.
    // Only the hash's keys matter; the value is not read.
    if (!widgets.contains(widget))
        connect(widget, &QObject::destroyed, this, &KivToolTipHandler::widgetDestroyed);
    widgets.insert(widget, true);
}

bool KivToolTipHandler::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || widgets.isEmpty() || !widgets.contains(object))
        return false;
    // The cast holds because registerWidget() accepts only widgets, so every key is one.
    auto *widget = static_cast<QWidget *>(object);
    if (!widget->isActiveWindow() && !widget->window()->testAttribute(Qt::WA_AlwaysShowToolTips))
        return false;
    const auto *help = static_cast<QHelpEvent *>(event);
    KivToolTip::showText(help->globalPos(), widget->toolTip(), widget);
    event->accept();
    // Consuming the event keeps the widget from showing the toolkit's own tip as well.
    return true;
}

void KivToolTipHandler::widgetDestroyed(QObject *object)
{
    // By the time this signal comes, the widget part is already destroyed; the pointer serves only
    // as a key and must not be cast or used.
    widgets.remove(object);
    if (widgets.isEmpty()) {
        deleteLater();
        // Cleared at once, not on deletion, so that an install() in between creates a new handler
        // instead of registering with this dying one.
        if (currentHandler == this)
            currentHandler = nullptr;
    }
}
