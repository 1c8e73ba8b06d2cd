// Live streams on a loaded model: begin, feed frames, read the committed and
// tentative texts, finalize or reset. A model serves at most one stream and
// no batch run while a stream is open (Busy).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "engines/native/native_run.h"

namespace murmex::engines::native {

// Optional model-family settings of a stream; absent fields keep the values
// the library's init call sets.
struct StreamExtension {
  struct Parakeet {
    std::optional<std::uint32_t> value;
  };
  struct ParakeetBuffered {
    std::optional<std::uint32_t> value;
    std::optional<std::uint32_t> chunk;
    std::optional<std::uint32_t> lookahead;
  };
  struct MoonshineStreaming {
    std::optional<std::uint32_t> value;
  };
  struct VoxtralRealtime {
    std::optional<std::uint32_t> first;
    std::optional<std::uint32_t> second;
  };
  std::variant<std::monostate, Parakeet, ParakeetBuffered, MoonshineStreaming, VoxtralRealtime> variant;
};

struct StreamUpdate {
  std::array<std::uint8_t, 2> bytes_8{};  // carried as the library gave them
  std::uint32_t revision = 0;
  std::uint64_t input_received_ms = 0;
  std::uint64_t committed_audio_ms = 0;
  std::uint64_t buffered_ms = 0;
  bool first_changed = false;
  bool second_changed = false;
  // Either flag set: the texts changed and are worth fetching.
  bool text_changed() const { return first_changed || second_changed; }
};

StreamUpdate decode_stream_update(const transcribe_stream_update& record);

struct StreamTexts {
  std::string first;  // copied, not used by the program
  std::string committed;
  std::string tentative;
};

StreamTexts decode_stream_texts(const transcribe_stream_text& record);

// An open stream on a session (which must outlive it). While it owns the
// model, batch runs and further streams on that model are refused; dropping
// it resets the library's stream and gives the model back.
class TranscribeCppStream {
 public:
  TranscribeCppStream(TranscribeCppStream&& other) noexcept;
  TranscribeCppStream& operator=(TranscribeCppStream&&) = delete;
  TranscribeCppStream(const TranscribeCppStream&) = delete;
  ~TranscribeCppStream();  // release_stream

  TranscribeCppSession& session() const { return *session_; }

 private:
  friend NativeResult<TranscribeCppStream> stream_begin(TranscribeCppSession&, const RunParams&,
                                                        const StreamExtension&, std::uint32_t, std::uint32_t);
  friend NativeResult<StreamUpdate> stream_finalize(TranscribeCppStream&);
  friend void stream_reset(TranscribeCppStream&);
  TranscribeCppStream(TranscribeCppSession& session, std::uint64_t number) : session_(&session), number_(number) {}
  friend void reset_locked(TranscribeCppStream&);

  TranscribeCppSession* session_;
  std::uint64_t number_;   // which begin on the model made it
  // From a successful begin until finalize or reset; guarded by the model lock.
  bool owns_flag_ = true;
};

// Opens the session's stream with the run parameters of a batch run (without
// `whisper`), an extension and the two 32-bit stream values.
NativeResult<TranscribeCppStream> stream_begin(TranscribeCppSession& session, const RunParams& params,
                                               const StreamExtension& extension, std::uint32_t value_16 = 0,
                                               std::uint32_t value_20 = 0);
NativeResult<StreamUpdate> stream_feed(TranscribeCppSession& session, std::span<const float> samples);
// The stream's current texts; takes no lock and cannot fail.
StreamTexts stream_get_text(TranscribeCppSession& session);
// Flushes the stream; the model is given back whatever the outcome, and the
// texts stay readable until the stream is dropped.
NativeResult<StreamUpdate> stream_finalize(TranscribeCppStream& stream);
// Discards the stream's state and gives the model back. The library's
// stream is reset only while it is this stream's: once a newer stream was
// begun on the model, the library's stream is that one's.
void stream_reset(TranscribeCppStream& stream);

}  // namespace murmex::engines::native
