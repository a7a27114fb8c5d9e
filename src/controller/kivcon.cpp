#include "kivcon.h"

#include "alertmanager.h"

KivCon::KivCon(QObject *parent)
    : QObject(parent)
    , alertManager_(new AlertManager(this))
{
}

KivCon::~KivCon()
{
    delete alertManager_;
}

AlertManager *KivCon::alertManager() const
{
    return alertManager_;
}
