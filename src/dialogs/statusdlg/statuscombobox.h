#pragma once

#include "status.h"

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>

#include <memory>

class StatusSettings;

// The status types the menus offer, each item with its name, icon and type (as an
// integer under the user role). The status dialog and the options' status page use it.
class StatusComboBox : public QComboBox {
    Q_OBJECT

public:
    // Without settings the box reads the process-wide options.
    StatusComboBox(QWidget *parent, XMPP::Status::Type type, const StatusSettings *settings = nullptr);
    ~StatusComboBox() override;

    const StatusSettings &settings() const;

signals:
    void statusChanged(XMPP::Status::Type type);

public slots:
    void onCurrentIndexChanged(int index);

private:
    QPointer<const StatusSettings> settings_;
    mutable std::unique_ptr<StatusSettings> ownSettings_;
};

// Selects the item of the type in a box filled like StatusComboBox. A type whose menu
// entry is switched off selects the nearest one offered: chat online, xa away and
// invisible offline, as the box's settings say (a StatusComboBox's own, else the
// process-wide options). Without such an item the selection stays.
void fillStatusCombo(QComboBox *box, XMPP::Status::Type type);
// The type of the current item.
XMPP::Status::Type currentStatusType(const QComboBox *box);
