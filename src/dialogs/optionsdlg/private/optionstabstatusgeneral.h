#pragma once

#include "optionstab.h"
#include "statuspreset.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>

class OptStatusGeneralUI;
class QListWidgetItem;
class QMenu;

// The "General" tab of the Status entry: the status presets, edited in place, which
// status types prompt for a message, and what the status menus show.
class OptionsTabStatusGeneral : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabStatusGeneral(QObject *parent);
    ~OptionsTabStatusGeneral() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

signals:
    // False while a preset is edited, true again when the edit ends.
    void enableDlgCommonWidgets(bool enable);

private slots:
    void currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous);
    void presetDoubleClicked(const QModelIndex &index);
    void newStatusPreset();
    void editStatusPreset();
    void deleteStatusPreset();
    void statusMenusIndexChanged(int index);
    void statusPresetAccepted();
    void statusPresetRejected();
    void showMenuForPreset(const QPoint &position);

private:
    void setEditMode(bool editing);
    void showCurrentPreset();
    void clearFields();
    void makeLastRowCurrent();
    void quiet(bool on);

    QPointer<OptStatusGeneralUI> w;
    QMap<QString, StatusPreset> presets;
    QMenu *presetMenu = nullptr;
    bool restoring = false;
};
