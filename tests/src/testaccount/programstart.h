#pragma once

#include "kivcon.h"
#include "testprofile.h"

#include <functional>

namespace KivoraTest {

// The whole program on a new, empty profile of that name, started as main() starts it;
// null when the profile could not be made or the start failed. The caller owns it. Only
// for tests that link the program's controller. What the test sets on the program's
// stores before the start goes in prepare.
inline KivCon *startProgram(const QString &profile, const std::function<void(KivCon *)> &prepare = {})
{
    if (!freshProfile(profile))
        return nullptr;
    auto *controller = new KivCon;
    if (prepare)
        prepare(controller);
    if (controller->init())
        return controller;
    delete controller;
    return nullptr;
}

} // namespace KivoraTest
