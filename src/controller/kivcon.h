#pragma once

#include <QtCore/QObject>

class AlertManager;

// The application controller of one running profile. For now the least the tabbed windows
// and the accounts need of it: the options-changed signal and the alert manager.
class KivCon : public QObject {
    Q_OBJECT

public:
    explicit KivCon(QObject *parent = nullptr);
    ~KivCon() override;

    AlertManager *alertManager() const;

signals:
    void emitOptionsUpdate();

private:
    AlertManager *alertManager_;
};
