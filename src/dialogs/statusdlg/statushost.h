#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QWidget;
class StatusSettings;

// What the status menus and dialogs need of the program above them: the status of all
// accounts they show as current, a registry for the dialogs that serve all accounts, and
// the one place that tells every menu the presets changed. The controller implements it.
class StatusHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The type of the last logged-in account's status (offline when none is logged in)
    // and the message of the first logged-in account's.
    virtual int currentStatusType() const = 0;
    virtual QString currentStatusMessage() const = 0;
    // The all-accounts dialogs register while they are open; the program deletes those
    // still open when it shuts down.
    virtual void trackDialog(QWidget *dialog) = 0;
    virtual void untrackDialog(QWidget *dialog) = 0;
    // Whether the program has a place where the presets are edited, and opens it.
    virtual bool canEditPresets() const { return false; }
    virtual void editPresets() { }
    // The program's status options; null where the host has none.
    virtual const StatusSettings *statusSettings() const { return nullptr; }

public slots:
    void emitStatusPresetsChanged();

signals:
    // Presets were added or changed; every status menu rebuilds.
    void statusPresetsChanged();
};
