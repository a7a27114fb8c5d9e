#include "statuscombobox.h"

#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "statustype.h"

namespace {

bool menuOffers(const char *option, bool fallback)
{
    return KivOptions::instance()->getOption(QLatin1String(option), fallback).toBool();
}

} // namespace

StatusComboBox::StatusComboBox(QWidget *parent, XMPP::Status::Type type)
    : QComboBox(parent)
{
    QList<XMPP::Status::Type> types { XMPP::Status::Online };
    if (menuOffers("options.ui.menu.status.chat", true))
        types << XMPP::Status::FreeForChat;
    types << XMPP::Status::Away;
    if (menuOffers("options.ui.menu.status.xa", true))
        types << XMPP::Status::XA;
    types << XMPP::Status::DND;
    if (menuOffers("options.ui.menu.status.invisible", false))
        types << XMPP::Status::Invisible;
    types << XMPP::Status::Offline;
    for (XMPP::Status::Type each : std::as_const(types))
        addItem(KivIconset::instance()->status(each).icon(), statusName(each), int(each));
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &StatusComboBox::onCurrentIndexChanged);
    fillStatusCombo(this, type);
}

void StatusComboBox::onCurrentIndexChanged(int index)
{
    if (index >= 0)
        emit statusChanged(XMPP::Status::Type(itemData(index).toInt()));
}

void fillStatusCombo(QComboBox *box, XMPP::Status::Type type)
{
    if (type == XMPP::Status::FreeForChat && !menuOffers("options.ui.menu.status.chat", true))
        type = XMPP::Status::Online;
    else if (type == XMPP::Status::XA && !menuOffers("options.ui.menu.status.xa", true))
        type = XMPP::Status::Away;
    else if (type == XMPP::Status::Invisible && !menuOffers("options.ui.menu.status.invisible", false))
        type = XMPP::Status::Offline;
    const int index = box->findData(int(type));
    if (index >= 0)
        box->setCurrentIndex(index);
}

XMPP::Status::Type currentStatusType(const QComboBox *box)
{
    return XMPP::Status::Type(box->currentData().toInt());
}
