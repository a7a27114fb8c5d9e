#include "kivcon.h"

KivCon::KivCon(QObject *parent)
    : QObject(parent)
{
}
