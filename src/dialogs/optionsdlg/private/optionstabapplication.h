#pragma once

#include "optionstab.h"

#include <QtCore/QPointer>

class OptApplicationUI;

// The "Application" entry: the tray icon, quitting, the keyring, the data-transfer port,
// the program's proxy, the language and starting with the desktop session.
class OptionsTabApplication : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabApplication(QObject *parent);
    ~OptionsTabApplication() override;

    void setUpdaterAvailable(bool available);
    QWidget *widget() override;

    // The hint beside the port field for its text; empty where no port fits.
    static QString portHint(const QString &text);
    // The port the text names when it can be stored: 0 (none) or 1..65532, which leaves
    // room for the three UDP ports above it; -1 otherwise.
    static int acceptedPort(const QString &text);

public slots:
    void applyOptions() override;
    void restoreOptions() override;
    void doEnableQuitOnClose(int state);

private:
    void updatePortHint(const QString &text);
    void updateKeychainWarning();

    QPointer<OptApplicationUI> w;
    bool updaterAvailable = false;
    bool autostartChanged = false;
    bool restoring = false;
};
