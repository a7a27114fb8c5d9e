#pragma once

// The keychain library reaches the Secret Service through GLib, whose session-bus
// connection ends the process when the bus closes. A test that stops its private bus
// turns that off first, so the classes after it keep running.
void keepRunningWhenSessionBusCloses();
