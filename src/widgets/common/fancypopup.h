#pragma once

#include <QtWidgets/QFrame>

class KivIcon;

// A passive notification in a screen corner with a coloured title bar; it stacks next to
// the popups still open and hides itself after a delay.
class FancyPopup : public QFrame {
    Q_OBJECT

public:
    // At most this many popups are open at once; a new one closes the oldest.
    static constexpr int maxOpenPopups = 5;

    FancyPopup(const QString &title, const KivIcon *icon = nullptr, FancyPopup *prev = nullptr, bool copyIcon = true);
    ~FancyPopup() override;

    void addLayout(QLayout *layout, int stretch = 0);
    void show();
    void restartHideTimer();

    static void setHideTimeout(int ms);
    static void setBorderColor(const QColor &color);

    // Top-left corner of a popup of the given size in the available area: the chosen
    // corner, moved by the heights of the popups before it. Direction is +1 downwards.
    static QPoint stackPosition(const QRect &available, const QSize &size, bool topToBottom, bool atLeftCorner,
        const QList<int> &previousHeights, int *direction = nullptr);

signals:
    void clicked(int button);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

public:
    class Private;

private:
    Private *d;
};
