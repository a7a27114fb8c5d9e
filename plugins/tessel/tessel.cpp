#include "tessel.h"

namespace kivomemo {

Tessel::Tessel(QObject *parent)
    : QObject(parent)
{
}

} // namespace kivomemo
