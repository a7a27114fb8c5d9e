/*
 * Fills a combo box with the status types its settings offer and translates between a type and the
 * item that carries it. The constructor adds the items in a fixed order and then lets
 * fillStatusCombo() select the starting type, swapping one that is not offered for one that is.
 * Both go by settings(), so the items and the swap agree.
 */
#include "statuscombobox.h"

#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "statussettings.h"
#include "statustype.h"

StatusComboBox::StatusComboBox(QWidget *parent, XMPP::Status::Type type, const StatusSettings *settings)
    : QComboBox(parent)
    , settings_(settings)
{
    QList<XMPP::Status::Type> types { XMPP::Status::Online };
    if (this->settings().offersFreeForChat())
        types << XMPP::Status::FreeForChat;
    types << XMPP::Status::Away;
    if (this->settings().offersExtendedAway())
        types << XMPP::Status::XA;
    types << XMPP::Status::DND;
    if (this->settings().offersInvisible())
        types << XMPP::Status::Invisible;
    types << XMPP::Status::Offline;
    for (XMPP::Status::Type each : std::as_const(types))
        addItem(KivIconset::instance()->status(each).icon(), statusName(each), int(each));
    // Nobody outside can be connected to statusChanged() yet, so the selection made next goes
    // unheard.
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &StatusComboBox::onCurrentIndexChanged);
    fillStatusCombo(this, type);
}

StatusComboBox::~StatusComboBox() = default;

const StatusSettings &StatusComboBox::settings() const
{
    if (settings_)
        return *settings_;
    // A box without settings, or whose account went, reads the process-wide options.
    if (!ownSettings_)
        ownSettings_ = std::make_unique<StatusSettings>(KivOptions::instance());
    return *ownSettings_;
}

void StatusComboBox::onCurrentIndexChanged(int index)
{
    // The index is -1 when nothing is selected, and there is no type to report.
    if (index >= 0)
        emit statusChanged(XMPP::Status::Type(itemData(index).toInt()));
}

void fillStatusCombo(QComboBox *box, XMPP::Status::Type type)
{
    // Keeps the temporary settings alive until the function returns, as the pointer below may
    // refer to them.
    std::unique_ptr<StatusSettings> ownSettings;
    const StatusSettings *settings = nullptr;
    if (auto *statusBox = qobject_cast<StatusComboBox *>(box))
        settings = &statusBox->settings();
    else
        settings = (ownSettings = std::make_unique<StatusSettings>(KivOptions::instance())).get();
    if (type == XMPP::Status::FreeForChat && !settings->offersFreeForChat())
        type = XMPP::Status::Online;
    else if (type == XMPP::Status::XA && !settings->offersExtendedAway())
        type = XMPP::Status::Away;
    else if (type == XMPP::Status::Invisible && !settings->offersInvisible())
        type = XMPP::Status::Offline;
    const int index = box->findData(int(type));
    if (index >= 0)
        box->setCurrentIndex(index);
}

XMPP::Status::Type currentStatusType(const QComboBox *box)
{
    // Without a current item the data is invalid and toInt() gives 0.
    return XMPP::Status::Type(box->currentData().toInt());
}
