#include "optionstabsdelegate.h"

#include "iconset.h"
#include "kiviconset.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

OptionsTabsDelegate::OptionsTabsDelegate(QObject *parent)
    : QItemDelegate(parent)
{
}

int OptionsTabsDelegate::iconSize()
{
    const int size = KivIconset::instance()->system().iconSize();
    return size > 0 ? size : 16;
}

void OptionsTabsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    opt.showDecorationSelected = true;
    opt.rect.adjust(0, 0, 0, -1);
    painter->save();
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

    const int size = iconSize();
    QRect iconRect = opt.rect;
    QRect textRect = opt.rect;
    iconRect.setWidth(size);
    if (opt.direction == Qt::RightToLeft) {
        iconRect.moveRight(opt.rect.right() - 4);
        textRect.setRight(iconRect.left() - 8);
    } else {
        iconRect.moveLeft(opt.rect.left() + 4);
        textRect.setLeft(iconRect.right() + 8);
    }
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull())
        icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    QPalette::ColorGroup group = QPalette::Active;
    if (!(opt.state & QStyle::State_Enabled))
        group = QPalette::Disabled;
    else if (!(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());

    drawFocus(painter, option, option.rect);
    painter->restore();

    painter->save();
    QPen pen(QColor(224, 224, 224));
    pen.setDashPattern({ 1, 1 });
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

void OptionsTabsDelegate::drawFocus(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect) const
{
    if (!(option.state & QStyle::State_HasFocus) || !rect.isValid())
        return;
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = rect.adjusted(0, 0, 0, -1);
    focus.state |= QStyle::State_KeyboardFocusChange;
    const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
    focus.backgroundColor
        = option.palette.color(group, (option.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
    QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
}

QSize OptionsTabsDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int size = iconSize();
    const int width = size + option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 16;
    const int height = qMax(size, option.fontMetrics.height()) + 8;
    return QSize(width, height);
}
