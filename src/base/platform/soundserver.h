#pragma once

// Whether a PulseAudio-compatible sound server may answer, judged the way its client
// library finds one (the address given, the configured server, the socket in the runtime
// folder, or one it would start), without connecting through the media classes: where
// none can answer, they would only warn and play nothing.
namespace SoundServer {

bool mayAnswer();

} // namespace SoundServer
