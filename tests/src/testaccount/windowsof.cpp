/*
 * Finds an account's window registry by testing the run-time type of its environment: the
 * program's controller first, then the test environment.
 */
#include "windowsof.h"

#include "kivcon.h"
#include "testenvironment.h"

namespace KivoraTest {

WindowRegistry *registryOf(const KivAccount *account)
{
    if (!account)
        return nullptr;
    if (auto *controller = dynamic_cast<KivCon *>(account->environment()))
        return controller->windowRegistry();
    auto *environment = dynamic_cast<TestEnvironment *>(account->environment());
    return environment ? &environment->windows : nullptr;
}

} // namespace KivoraTest
