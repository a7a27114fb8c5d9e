#pragma once

#include "optionstab.h"

#include <QtCore/QPointer>
#include <QtGui/QKeySequence>

class OptShortcutsUI;
class OptionsTree;
class QTreeWidgetItem;

// The "Shortcuts" entry: every shortcut under "options.shortcuts" with its key
// sequences, edited as a working copy that reaches the options on apply.
class OptionsTabShortcuts : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabShortcuts(QObject *parent);
    ~OptionsTabShortcuts() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private slots:
    void onAdd();
    void onRemove();
    void onEdit();
    void onRestoreDefaults();
    void onItemDoubleClicked(QTreeWidgetItem *item, int column);
    void onItemSelectionChanged();
    void onNewShortcutKey(const QKeySequence &key);

private:
    void readShortcuts(OptionsTree *options);
    void addKeyItem(QTreeWidgetItem *shortcutItem);
    void grabKey();
    QTreeWidgetItem *selectedItem() const;

    QPointer<OptShortcutsUI> w;
};
