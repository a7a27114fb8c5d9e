#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>

class KivIcon;
class QMenu;
class QSystemTrayIcon;

// The system-tray icon: shows a status icon or an event alert, a plain tooltip and a
// context menu, and reports clicks (1 left, 4 middle) and double-clicks.
class KivTrayIcon : public QObject {
    Q_OBJECT

public:
    KivTrayIcon(const QString &name, QMenu *menu, QObject *parent = nullptr);
    ~KivTrayIcon() override;

    void setContextMenu(QMenu *menu);
    void setToolTip(const QString &text);
    QString toolTip() const;
    void setIcon(const KivIcon *icon);
    void setAlert(const KivIcon *icon);
    bool isAlerting() const { return alerting_; }
    const KivIcon *currentIcon() const { return icon_; }
    void show();
    void hide();

signals:
    void clicked(const QPoint &pos, int button);
    void doubleClicked(const QPoint &pos);
    void doToolTip(QObject *sender, const QPoint &pos);

private:
    void applyIcon();

    QSystemTrayIcon *tray_;
    const KivIcon *icon_ = nullptr;
    bool alerting_ = false;
};
