#pragma once

#include "status.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

#include <memory>

class IconAction;
class StatusHost;
class StatusSettings;

// A pop-up menu through which the user picks a presence: one entry per offered status
// type, the status presets inline or in a "Presets" submenu, and the subclass's
// "Choose..." and "Reconnect". It only reports the choice; its owner applies it. The
// check marks follow statusChanged(), never a click alone.
class StatusMenu : public QMenu {
    Q_OBJECT

public:
    // The host tells of changed presets; without one the menu rebuilds only when asked.
    StatusMenu(QWidget *parent, StatusHost *host);
    ~StatusMenu() override;

    // Builds every entry. A subclass's own fill runs this first and adds its entries
    // after; a change of the presets runs the subclass's fill again, so they stay.
    virtual void fill();
    // Removes every entry; actions the menu does not own stay alive.
    void clearMenu();

    const QList<IconAction *> &statusEntries() const { return statusEntries_; }
    const QList<IconAction *> &presetEntries() const { return presetEntries_; }

signals:
    // A status entry was chosen; forceDialog when with the right mouse button.
    void statusSelected(int type, bool forceDialog);
    // A preset entry was chosen: the stored preset's status; isManualStatus is always true.
    void statusPresetSelected(const XMPP::Status &status, bool withPriority, bool isManualStatus);
    // A preset entry was right-clicked: the status dialog for that preset is wanted.
    void statusPresetDialogForced(const QString &presetName);
    // "Edit presets...": the presets' page of the preferences is wanted. A menu whose
    // owner does not take this signal marks the entry as not available.
    void editPresetsRequested();

public slots:
    // Checks the preset that matches the status (type and message), else its type's entry.
    void statusChanged(const XMPP::Status &status);
    void presetsChanged();

protected slots:
    void presetActivated();
    void statusActivated();

protected:
    virtual void addChoose() = 0;
    virtual void addReconnect() = 0;
    bool eventFilter(QObject *watched, QEvent *event) override;

    StatusHost *host() const;
    // The host's status options, or the process-wide ones for a menu without a program.
    const StatusSettings &settings();

private:
    void addStatus(int type);
    void addPresets(QObject *owner, bool inThisMenu);

    QPointer<StatusHost> host_;
    std::unique_ptr<StatusSettings> ownSettings_;
    QList<IconAction *> statusEntries_;
    QList<IconAction *> presetEntries_;
};
