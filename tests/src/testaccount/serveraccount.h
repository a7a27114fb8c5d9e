#pragma once

#include "useraccount.h"

namespace KivoraTest {

class ProsodyServer;

// An enabled account of the server's user, with its password, over direct TLS to the
// server's loopback port and the fixed resource "desk".
UserAccount serverAccount(const ProsodyServer &server, const QString &user);

} // namespace KivoraTest
