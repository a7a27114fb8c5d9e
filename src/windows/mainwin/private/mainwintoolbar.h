#pragma once

#include <QtWidgets/QToolBar>

class MetaActionList;

// A main-window toolbar built from its entry under "options.ui.contactlist.toolbars":
// title, lock, docking place and the registry names of its actions.
class MainWinToolBar : public QToolBar {
    Q_OBJECT

public:
    MainWinToolBar(const QString &optionPath, QWidget *parent, MetaActionList *actionLists);

    QString optionPath() const { return optionPath_; }
    void initialize();
    void refreshVisibility();

signals:
    void customize();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QString optionPath_;
    MetaActionList *actionLists_;
    QAction *configureAction_;
};
