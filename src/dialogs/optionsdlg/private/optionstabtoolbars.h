#pragma once

#include "optionstab.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>

class IconAction;
class LookFeelToolbarsUI;
class QAction;
class QListWidget;
class QTreeWidgetItem;
class QListWidgetItem;
class ToolbarSettings;

// The "Toolbars" entry: which tool bars exist, their names and flags and the actions
// each holds. The page edits a copy of every record and writes the whole branch on apply.
class OptionsTabToolbars : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabToolbars(QObject *parent);
    ~OptionsTabToolbars() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private slots:
    void toolbarAdd();
    void toolbarDelete();
    void toolbarSelectionChanged(int index);
    void rebuildToolbarKeys();
    void toolbarNameChanged();
    void toolbarActionUp();
    void toolbarActionDown();
    void toolbarAddAction();
    void toolbarRemoveAction();
    void toolbarDataChanged();
    QString actionName(const QAction *action);
    void addToolbarAction(QListWidget *list, QString name, int toolbarId);
    void addToolbarAction(QListWidget *list, const QAction *action, QString name, int pos);
    void addToolbarAction(QListWidget *list, const QAction *action, QString name);
    void selAct_selectionChanged(QListWidgetItem *item);
    void avaAct_selectionChanged(QTreeWidgetItem *item);
    void onActionAdded(IconAction *action);

private:
    int actionTypeMask() const;
    void updateArrowButtons();
    // Moves the current entry of the toolbar's list one visible place up (-1) or down (1).
    void moveCurrentAction(int step);
    QString displayText(const QAction *action);
    QTreeWidgetItem *addTreeAction(QTreeWidgetItem *listRow, const QAction *action, int position);
    void followDestruction(const QAction *action);
    void actionDestroyed(QObject *action);

    QPointer<LookFeelToolbarsUI> w;
    QList<ToolbarSettings *> toolbars_;
    bool updating_ = false;
    QSet<QObject *> followedActions_;
};
