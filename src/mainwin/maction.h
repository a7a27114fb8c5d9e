#pragma once

#include "iconaction.h"

class KivAccount;
class KivCon;

// An action that works on an account: triggered, it reports the default account with its
// command id.
class MAction : public IconAction {
    Q_OBJECT

public:
    MAction(const QIcon &icon, const QString &text, int id, KivCon *controller, QObject *parent);

    int id() const { return id_; }

signals:
    void activated(KivAccount *account, int id);

private:
    void fire();

    int id_;
    KivCon *controller_;
};
