/*
 * Builds a bar of an icon and a text that turns mouse releases and menu choices into signals.
 * Clicks on the label are forwarded, clicks elsewhere on the bar are reported by the bar itself,
 * and the receiver is given the button as a number.
 */
#include "eventnotifier.h"

#include "iconlabel.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>

ClickableLabel::ClickableLabel(QWidget *parent)
    : QLabel(parent)
{
    // An explicit minimum overrides the label's own size hint, so a long text does not force the
    // window wide.
    setMinimumWidth(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    emit clicked(int(event->button()));
    // Ignoring the event passes it to the parent widget.
    event->ignore();
}

EventNotifier::EventNotifier(QWidget *parent, const char *name)
    : QFrame(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    auto *layout = new QHBoxLayout(this);
    icon_ = new IconLabel(this);
    layout->addWidget(icon_);
    text_ = new ClickableLabel(this);
    layout->addWidget(text_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // Signal to signal: the label's button number goes out unchanged.
    connect(text_, &ClickableLabel::clicked, this, &EventNotifier::clicked);
}

void EventNotifier::setText(const QString &text)
{
    text_->setText(text);
}

void EventNotifier::setKivIcon(const KivIcon *icon)
{
    icon_->setKivIcon(icon, true);
}

void EventNotifier::setKivIconName(const QString &name)
{
    icon_->setKivIcon(name);
}

void EventNotifier::mouseReleaseEvent(QMouseEvent *event)
{
    // A release on the text has been reported by the label already; it reaches us only
    // because the label lets it travel on, and must not open a second event.
    if (childAt(event->position().toPoint()) != text_)
        emit clicked(int(event->button()));
    event->ignore();
}

void EventNotifier::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu;
    // Sends the same signal as a left click, so receivers need no separate case for the menu.
    menu.addAction(tr("Read next event"), this, [this] { emit clicked(int(Qt::LeftButton)); });
    menu.addAction(tr("Clear all events"), this, &EventNotifier::clearEventQueue);
    menu.exec(event->globalPos());
    // Accepting keeps the parent widgets from opening a menu of their own.
    event->accept();
}
