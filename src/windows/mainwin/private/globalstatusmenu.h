#pragma once

#include "statusmenu.h"

class MetaActionList;

// The all-accounts Status menu: every status menu's entries with the registry's
// "Choose..." and "Reconnect". Clicking never moves a check mark; only the status the
// window is told does (statusChanged).
class GlobalStatusMenu : public StatusMenu {
    Q_OBJECT

public:
    GlobalStatusMenu(QWidget *parent, StatusHost *host, MetaActionList *actions);

    void fill() override;

public slots:
    void preventStateChange(bool checked);

protected:
    void addChoose() override;
    void addReconnect() override;

private:
    void addRegistered(const char *name, const char *warning);

    MetaActionList *actions_;
};
