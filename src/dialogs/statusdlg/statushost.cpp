/*
 * Turns a plain call into the signal that status menus rebuild on.
 */
#include "statushost.h"

void StatusHost::emitStatusPresetsChanged()
{
    emit statusPresetsChanged();
}
