// Live field streaming: while the user speaks, decides which part of the
// newly committed text is safe to type now, and prepares it with the same
// clean-up and expansion as a finished dictation. Words whose meaning may
// still change are held back until more text or a pause settles them: an
// unfinished word, the first words of a longer alias or spoken command, a dot
// trigger being spelled, a bare "colon".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/app_settings.h"
#include "text/phrase_expansion.h"

namespace murmex::delivery {

struct FieldStreamState {
  std::string consumed_text;  // the prefix of the committed text already prepared
  text::ExpansionContext context;
  bool layout_commands = false;
  bool spoken_punctuation = false;
  bool field_auto_jump = false;
};

// A fresh state for a new stream, with the flags fixed at its start.
FieldStreamState new_field_stream_state(const settings::AppSettings& settings);

// Measured by the stream worker for each call.
struct StreamFlags {
  bool pause = false;                  // an unfinished last word counts as finished
  bool punctuation_ends_word = false;  // ... when it ends in ? , . ! : ;
  bool eager = false;                  // ... when clean-up leaves it unchanged (an uncertain word)
  bool long_pause = false;             // release an exact alias and a trailing "colon"; the text may be final
};

using CleanupFn = std::function<std::string(std::string)>;

// Byte spans (start, end) of the words of `text`, split at Unicode white space.
std::vector<std::pair<std::size_t, std::size_t>> word_spans(std::string_view text);
// Whether `next` continues the last word of `typed` (neither side has white space at the seam).
bool continues_last_word(std::string_view typed, std::string_view next);

// One update of the committed text: prepares what can be typed now and adds
// it to consumed_text. A committed text that no longer extends consumed_text
// (the model revised consumed words) gives nothing.
text::PhraseExpansion field_stream_run(FieldStreamState& state, std::string_view committed,
                                       const text::PhraseSet& phrases, const StreamFlags& flags,
                                       const settings::AppSettings& settings);

// Cleans and expands one consumed part; with `continues_word` its leading run
// is the end of the word typed last and is typed as it is.
text::PhraseExpansion field_stream_prepare_text(FieldStreamState& state, std::string_view text,
                                                const text::PhraseSet& phrases, bool continues_word,
                                                const CleanupFn& cleanup, bool final);

}  // namespace murmex::delivery
