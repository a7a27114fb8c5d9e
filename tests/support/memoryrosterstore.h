#pragma once

namespace KivoraTest {

class ProsodyServer;

// Keeps the server's rosters in memory, as prosody hands them over: its own stores rewrite
// a user's whole roster for every subscription request they keep pending, which turns a
// flood of requests into the server's time instead of the client's. Call before start().
bool keepRostersInMemory(ProsodyServer &server);

} // namespace KivoraTest
