#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtWidgets/QSystemTrayIcon>

class KivIcon;
class QMenu;

// The system-tray icon: shows a status icon or an animated alert, a plain tooltip (the rich
// one is asked for with doToolTip) and a context menu, and reports clicks (1 left, 4 middle)
// and double-clicks.
class KivTrayIcon : public QObject {
    Q_OBJECT

public:
    KivTrayIcon(const QString &toolTip, QMenu *menu, QObject *parent = nullptr);
    ~KivTrayIcon() override;

    void setContextMenu(QMenu *menu);
    void setToolTip(const QString &text);
    QString toolTip() const;
    // Without an icon the tray shows an empty one.
    void setIcon(const KivIcon *icon, bool alert = false);
    void setAlert(const KivIcon *icon);
    bool isAlerting() const { return alerting_; }
    // The icon last given, not the tray's own copy of it.
    const KivIcon *currentIcon() const { return realIcon_; }

public slots:
    void show();
    void hide();
    // Draws the current frame of the icon into the tray.
    void animate();

signals:
    void clicked(const QPoint &pos, int button);
    void doubleClicked(const QPoint &pos);
    void doToolTip(QObject *sender, const QPoint &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void trayicon_activated(QSystemTrayIcon::ActivationReason reason);
    void dropOwnIcon();

    QSystemTrayIcon *tray_;
    KivIcon *icon_ = nullptr;
    const KivIcon *realIcon_ = nullptr;
    bool alerting_ = false;
};
