#include "sigilbox.h"

Sigilbox::Sigilbox(QObject *parent)
    : QObject(parent)
{
}
