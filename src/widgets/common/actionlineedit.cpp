#include "actionlineedit.h"

#include <QtGui/QAction>
#include <QtGui/QActionEvent>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>

ActionLineEditButton::ActionLineEditButton(QAction *action, QWidget *parent)
    : QAbstractButton(parent)
    , buttonAction(action)
{
    setCursor(Qt::PointingHandCursor);
}

QAction *ActionLineEditButton::action() const
{
    return buttonAction;
}

void ActionLineEditButton::setPopup(QWidget *widget)
{
    if (!widget)
        return;
    if (popupConnection)
        disconnect(popupConnection);
    popup = widget;
    popup->setWindowFlags(Qt::Popup);
    popupConnection = connect(buttonAction, &QAction::triggered, this, &ActionLineEditButton::showPopup);
    popup->adjustSize();
}

void ActionLineEditButton::updateFromAction()
{
    setText(buttonAction->text());
    setIcon(buttonAction->icon());
    setToolTip(buttonAction->toolTip());
    setCheckable(buttonAction->isCheckable());
    setChecked(buttonAction->isChecked());
    setEnabled(buttonAction->isEnabled());
    setVisible(buttonAction->isVisible());
    adjustSize();
}

void ActionLineEditButton::showPopup()
{
    if (!popup)
        return;
    if (popup->isVisible()) {
        popup->hide();
        return;
    }
    popup->move(mapToGlobal(QPoint(width() - popup->width(), height())));
    popup->show();
}

int ActionLineEditButton::iconExtent() const
{
    return int(0.6 * parentWidget()->minimumSizeHint().height());
}

QIcon::Mode ActionLineEditButton::iconMode() const
{
    return isEnabled() ? QIcon::Normal : QIcon::Disabled;
}

namespace {

Qt::ToolButtonStyle styleOf(const QWidget *parent)
{
    const auto *edit = qobject_cast<const ActionLineEdit *>(parent);
    return edit ? edit->toolButtonStyle : Qt::ToolButtonIconOnly;
}

} // namespace

QSize ActionLineEditButton::sizeHint() const
{
    const Qt::ToolButtonStyle style = styleOf(parentWidget());
    const int e = iconExtent();
    QSize iconSize(0, 0);
    if (!icon().isNull() && style != Qt::ToolButtonTextOnly)
        iconSize = icon().actualSize(QSize(e, e), iconMode(), isChecked() ? QIcon::On : QIcon::Off);
    const int textWidth = style != Qt::ToolButtonIconOnly ? parentWidget()->fontMetrics().horizontalAdvance(text()) : 0;
    int width = iconSize.width();
    if (iconSize.width() > 0 && textWidth > 0)
        width += textWidth + 2;
    else if (textWidth > 0)
        width += textWidth;
    return QSize(width + 4, parentWidget()->height());
}

void ActionLineEditButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Qt::ToolButtonStyle style = styleOf(parentWidget());
    int textLeft = 0;
    if (!icon().isNull() && style != Qt::ToolButtonTextOnly) {
        const int e = iconExtent();
        const QPixmap pixmap = icon().pixmap(QSize(e, e), iconMode(), isChecked() ? QIcon::On : QIcon::Off);
        painter.drawPixmap(0, (height() - pixmap.height()) / 2, pixmap);
        textLeft = pixmap.width() + 2;
    }
    if (!text().isEmpty() && style != Qt::ToolButtonIconOnly)
        painter.drawText(QRect(textLeft, 0, width() - textLeft, height()), Qt::AlignVCenter, text());
}

ActionLineEdit::ActionLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
}

ActionLineEditButton *ActionLineEdit::widgetForAction(QAction *action) const
{
    for (int i = 1; i < layout()->count(); ++i) {
        auto *button = qobject_cast<ActionLineEditButton *>(layout()->itemAt(i)->widget());
        if (button && button->action() == action)
            return button;
    }
    return nullptr;
}

void ActionLineEdit::actionEvent(QActionEvent *event)
{
    auto *box = static_cast<QBoxLayout *>(layout());
    if (event->type() == QEvent::ActionAdded) {
        auto *button = new ActionLineEditButton(event->action(), this);
        // The toolkit's action list already holds the new action, so place by the button.
        ActionLineEditButton *next = event->before() ? widgetForAction(event->before()) : nullptr;
        const int before = next ? box->indexOf(next) : -1;
        if (before >= 0)
            box->insertWidget(before, button);
        else
            box->addWidget(button);
        connect(button, &QAbstractButton::clicked, event->action(), &QAction::trigger);
        connect(event->action(), &QAction::changed, button, &ActionLineEditButton::updateFromAction);
        button->updateFromAction();
    } else if (event->type() == QEvent::ActionRemoved) {
        if (ActionLineEditButton *button = widgetForAction(event->action())) {
            box->removeWidget(button);
            delete button;
        }
    }
    QLineEdit::actionEvent(event);
    int buttonsWidth = 0;
    for (int i = 1; i < box->count(); ++i) {
        auto *button = qobject_cast<ActionLineEditButton *>(box->itemAt(i)->widget());
        if (button && button->action()->isVisible())
            buttonsWidth += button->width();
    }
    const QMargins margins = textMargins();
    setTextMargins(margins.left(), margins.top(), buttonsWidth + 4, margins.bottom());
}

void ActionLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    // The buttons are as tall as the edit, which they learn only now.
    for (ActionLineEditButton *button : findChildren<ActionLineEditButton *>(QString(), Qt::FindDirectChildrenOnly))
        button->updateGeometry();
}

void ActionLineEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    const QList<QAction *> own = actions();
    if (!own.isEmpty()) {
        QAction *first = menu->actions().value(0);
        menu->insertActions(first, own);
        menu->insertSeparator(first);
    }
    menu->exec(event->globalPos());
    delete menu;
}
