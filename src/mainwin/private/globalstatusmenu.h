#pragma once

#include <QtWidgets/QMenu>

class IconAction;
class MetaActionList;

// The all-accounts Status menu: one entry per offered status type and the registry's
// "Choose..." and "Reconnect" entries. Choosing an entry reports it; the check mark
// follows only the status the window is told (statusChanged).
class GlobalStatusMenu : public QMenu {
    Q_OBJECT

public:
    GlobalStatusMenu(QWidget *parent, MetaActionList *actions);

    void fill();
    void clearMenu();

signals:
    void statusSelected(int type, bool forceDialog);

public slots:
    void statusChanged(int type);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addStatus(int type);
    void addRegistered(const char *name, const char *warning);

    MetaActionList *actions_;
    QList<IconAction *> statusEntries_;
    int current_ = 0;
};
