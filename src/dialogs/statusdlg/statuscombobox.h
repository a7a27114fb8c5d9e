#pragma once

#include "status.h"

#include <QtWidgets/QComboBox>

// The status types the menus offer, each item with its name, icon and type (as an
// integer under the user role). The status dialog and the options' status page use it.
class StatusComboBox : public QComboBox {
    Q_OBJECT

public:
    StatusComboBox(QWidget *parent, XMPP::Status::Type type);

signals:
    void statusChanged(XMPP::Status::Type type);

public slots:
    void onCurrentIndexChanged(int index);
};

// Selects the item of the type in a box filled like StatusComboBox. A type whose menu
// entry is switched off selects the nearest one offered: chat online, xa away and
// invisible offline. Without such an item the selection stays.
void fillStatusCombo(QComboBox *box, XMPP::Status::Type type);
// The type of the current item.
XMPP::Status::Type currentStatusType(const QComboBox *box);
