// The speech library's stream behind the engine's live-stream interface: the
// decode window a latency preference asks for, and the stream begun with it.
#pragma once

#include "engines/native/native_stream.h"
#include "engines/speech_engine.h"

namespace murmex::engines::native {

// The window of the buffered Parakeet extension a preference asks for (chunk
// 560 ms; look-ahead 0 ms for Fast, 240 ms for Balanced); none for Accurate,
// which keeps the model's own.
StreamExtension stream_geometry(LatencyPreference latency);

// Begins a live stream on `session`, which must outlive it. A window is
// passed only to a model that accepts the buffered extension, and only after
// a trial begin showed it takes this one; otherwise the model's own is used.
StreamBegin begin_live_stream(TranscribeCppSession& session, const StreamOptions& options);

}  // namespace murmex::engines::native
