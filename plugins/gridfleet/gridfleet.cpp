#include "gridfleet.h"

Gridfleet::Gridfleet(QObject *parent)
    : QObject(parent)
{
}
