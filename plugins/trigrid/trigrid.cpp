#include "trigrid.h"

Trigrid::Trigrid(QObject *parent)
    : QObject(parent)
{
}
