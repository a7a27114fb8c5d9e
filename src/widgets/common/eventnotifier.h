#pragma once

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

class IconLabel;
class KivIcon;

// A label that reports the mouse button released on it and lets the release travel on.
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget *parent = nullptr);

signals:
    void clicked(int button);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The main window's bar that announces pending events; a click opens the next one.
class EventNotifier : public QFrame {
    Q_OBJECT

public:
    explicit EventNotifier(QWidget *parent = nullptr, const char *name = nullptr);

    void setText(const QString &text);
    void setKivIcon(const KivIcon *icon);
    void setKivIconName(const QString &name);

signals:
    void clicked(int button);
    void clearEventQueue();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    IconLabel *icon_;
    ClickableLabel *text_;
};
