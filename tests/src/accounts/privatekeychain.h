#pragma once

#include <QtCore/QString>

namespace KivoraTest {
class PrivateSecretService;
}

// One private Secret Service for the whole test process, started on first use, so no
// account under test ever reaches the keyring of the user running the tests. Null, with
// *why set, when it cannot run here.
KivoraTest::PrivateSecretService *privateKeychain(QString *why);
