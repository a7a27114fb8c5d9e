#include "menuchooser.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>

namespace KivoraTest {

MenuChooser::MenuChooser(QWidget *over, const QString &entry, QObject *parent)
    : QObject(parent)
    , over_(over)
    , anyMenu_(!over)
    , entry_(entry)
{
    qApp->installEventFilter(this);
}

MenuChooser::~MenuChooser()
{
    qApp->removeEventFilter(this);
}

bool MenuChooser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && !shown()) {
        auto *menu = qobject_cast<QMenu *>(watched);
        if (menu && menu->isWindow() && isOver(menu))
            choose(menu);
    }
    return QObject::eventFilter(watched, event);
}

bool MenuChooser::isOver(const QWidget *menu) const
{
    if (anyMenu_)
        return true;
    // A menu is a window of its own: QWidget::isAncestorOf() stops at it.
    for (const QWidget *widget = menu->parentWidget(); widget; widget = widget->parentWidget()) {
        if (widget == over_)
            return true;
    }
    return false;
}

void MenuChooser::choose(QMenu *menu)
{
    QAction *wanted = nullptr;
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        texts.append(action->text());
        if (action->text() == entry_ && !wanted)
            wanted = action;
    }
    shown_ = true;
    offered = texts;
    if (inspect)
        inspect(menu);
    // Still inside the menu's show: no other window can come between, and the menu emits
    // triggered() as it does for a click. It closes as it does after a click, once shown.
    if (wanted && wanted->isEnabled()) {
        wanted->trigger();
        chosen_ = true;
    }
    QMetaObject::invokeMethod(menu, &QWidget::close, Qt::QueuedConnection);
}

} // namespace KivoraTest
