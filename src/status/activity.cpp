/*
 * Builds an activity from its numbers and names, stored exactly as given.
 */
#include "activity.h"

Activity::Activity(int type, const QString &typeValue, int specificType, const QString &specificTypeValue)
    : generalType(type)
    , specific(specificType)
    , generalName(typeValue)
    , specificName(specificTypeValue)
{
}
