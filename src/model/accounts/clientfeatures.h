#pragma once

#include <QtCore/QStringList>

// The protocol features every account announces, in their fixed order: a base list, then
// the groups that the options switch on.
QStringList clientFeatureList();
