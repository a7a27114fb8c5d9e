#include "mcmdsimplestate.h"

MCmdSimpleState::MCmdSimpleState(const QString &name, const QString &prompt, int flags)
    : name_(name)
    , prompt_(prompt)
    , flags_(flags)
{
}

// Later, as the state may be disposed from inside one of its own emissions.
void MCmdSimpleState::dispose()
{
    deleteLater();
}
