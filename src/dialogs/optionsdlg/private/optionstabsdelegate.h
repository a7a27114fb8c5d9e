#pragma once

#include <QtWidgets/QItemDelegate>

// Draws the entries of the options window's page list: icon, text and a dotted line
// below, the whole row shown as selected.
class OptionsTabsDelegate : public QItemDelegate {
    Q_OBJECT

public:
    explicit OptionsTabsDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void drawFocus(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect) const override;

private:
    static int iconSize();
};
