#pragma once

namespace KivoraTest {

// libsecret talks over GLib's shared session-bus connection, which by default ends the
// process when its bus goes away. A test that stops its private bus must turn that off.
void keepProcessWhenSessionBusCloses();

} // namespace KivoraTest
