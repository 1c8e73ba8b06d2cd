// The chat dictation commands of the pages' microphone buttons: a start that
// records, and a stop that answers with the transcript instead of pasting it.
#include "commands/command_groups.h"
#include "dictation/chat_dictation.h"

namespace murmex::commands {
namespace {

using bridge::Async;
using bridge::command;
using bridge::State;
using bridge::Sync;
using dictation::ChatDictation;

Status chat_dictate_start(State<ChatDictation> chat) { return chat->start(); }

// An asynchronous row: the whole stop runs on the runtime's blocking pool.
Result<std::string> chat_dictate_stop(State<ChatDictation> chat) { return chat->stop(); }

const bridge::CommandRow kChatDictationRows[] = {
    command<"chat_dictate_start", Sync, &chat_dictate_start, "chat_dictation">(
        "Starts recording the microphone for chat dictation and starts loading the speech model in the background, "
        "so that it is ready when `chat_dictate_stop` runs. When the selected speech model streams, the "
        "live-streaming path runs, so that partial text is shown in the chat box while the user speaks (through the "
        "live-stream text event \"stream-text-event\", with typing into the focused field suppressed); otherwise the "
        "one-shot batch path is used. No overlay is shown either way. Replies an error only when recording cannot "
        "start, for example when microphone access is denied or a dictation is already in progress."),
    command<"chat_dictate_stop", Async, &chat_dictate_stop, "chat_dictation">(
        "Stops the chat-dictation recording and replies the transcript as trimmed text: the same batch "
        "transcription pipeline as the dictation hotkey's, with the text returned instead of pasted. Without an "
        "active chat dictation (never started, or already stopped) the recorder yields no samples and the reply is "
        "the empty string; an empty capture or an empty transcription also replies the empty string, not an error; "
        "only a real transcription failure replies an error."),
};

}  // namespace

std::span<const bridge::CommandRow> chat_dictation_rows() { return kChatDictationRows; }

}  // namespace murmex::commands
