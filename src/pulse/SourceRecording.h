#pragma once
// The user's microphone as a sound input of the conversion: a recording of a
// PulseAudio source (the server's default source unless named) into a WAV
// file, on the connection's own main loop thread.
#include <string>

#include "platform/SoundInput.h"

namespace pulse {

// Opens recordings of source on server (empty: the client library's default
// server, and the server's default source).
platform::SoundRecordingOpener SourceRecordingOpener(std::string server = {}, std::string source = {});

} // namespace pulse
