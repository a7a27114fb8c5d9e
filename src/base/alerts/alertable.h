#pragma once

#include <QtCore/QObject>
#include <QtGui/QIcon>

class AlertIcon;
class KivIcon;

// Holds at most one running alert icon for whatever derives from it.
class Alertable : public QObject {
    Q_OBJECT

public:
    explicit Alertable(QObject *parent = nullptr);
    ~Alertable() override;

    bool alerting() const;
    QIcon alertFrame() const;
    // Starts alerting with a copy of the icon (no sound); null ends alerting.
    void setAlert(const KivIcon *icon);

private:
    AlertIcon *alert = nullptr;
};
