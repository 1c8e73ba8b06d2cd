// The program's events: every one reaches the pages' client with its payload
// type, the typed events' records are in the type registry, and a name that is
// not one of the program's events cannot be sent.
#include "commands/event_table.h"

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "bridge/typescript.h"
#include "commands/command_table.h"
#include "history/history_records.h"
#include "platform/events.h"

namespace murmex::commands {
namespace {

using platform::EventName;
using platform::EventSink;
using platform::PageEvents;

// Only the program's list makes an event name: text does not convert to one,
// so a sink cannot be handed a name the list does not hold.
static_assert(!std::is_constructible_v<EventName, const char*>);
static_assert(!std::is_constructible_v<EventName, std::string_view>);
static_assert(!std::is_invocable_v<decltype(&EventSink::emit_all), EventSink&, const char*, std::string>);
static_assert(!std::is_invocable_v<decltype(&EventSink::emit_to), EventSink&, std::string_view, const char*, std::string>);

TEST(PageEventTable, TheClientTypesEveryEventsPayload) {
  const std::string client = bridge::typescript_client(program_command_table(), &program_typed_events());
  for (EventName event : PageEvents::kAll) {
    SCOPED_TRACE(event.text());
    const std::string entry = "\n  \"" + std::string(event.text()) + "\": ";
    const auto at = client.find(entry);
    ASSERT_NE(at, std::string::npos);
    const std::string line = client.substr(at + 1, client.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
  }
  // Each event under its own name, whatever characters it holds; the typed
  // ones also under an identifier.
  const std::string expected[] = {
      "  \"history-update-payload\": HistoryUpdatePayload;\n",
      "  \"stream-text-event\": StreamTextEvent;\n",
      "  \"stream-phase-event\": StreamPhaseEvent;\n",
      "  \"dictation-state\": boolean;\n",
      "  \"paste-error\": null;\n",
      "  \"mic-level\": (number | null)[];\n",
      "  \"deep-link://new-url\": string[];\n",
      "export const typedEventNames = {\n  historyUpdatePayload: \"history-update-payload\",\n"
      "  streamPhaseEvent: \"stream-phase-event\",\n  streamTextEvent: \"stream-text-event\",\n} as const;",
      "export type SettingsChangedEvent = {\n  /**\n   * The settings key.\n   */\n  \"setting\": string;\n"
      "  /**\n   * The new value.\n   */\n  \"value\": boolean | string;",
  };
  for (const auto& fragment : expected) EXPECT_NE(client.find(fragment), std::string::npos) << fragment;
}

TEST(PageEventTable, TheTypedEventsRecordsAreRegistered) {
  const bridge::TypedEvents& events = program_typed_events();
  EXPECT_EQ(events.name_of<history::HistoryUpdatePayload>().value(), PageEvents::kHistoryUpdate);
  EXPECT_EQ(history::kHistoryUpdateEvent, "history-update-payload");

  bridge::TypeRegistry types;
  const auto described = events.describe(types);
  EXPECT_EQ(described.size(), PageEvents::kAll.size());
  struct Typed {
    EventName event;
    const char* record;
    std::vector<std::string> fields;  // a tagged union's tag for an enumeration
  };
  const Typed typed[] = {
      {PageEvents::kHistoryUpdate, "HistoryUpdatePayload", {"action"}},
      {PageEvents::kStreamText, "StreamTextEvent", {"committed", "tentative"}},
      {PageEvents::kStreamPhase, "StreamPhaseEvent", {"phase", "kind"}},
  };
  for (const auto& t : typed) {
    SCOPED_TRACE(t.record);
    const auto* record = types.find(t.record);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(described.at(std::string(t.event.text())).reference.name, t.record);
    std::vector<std::string> fields;
    for (const auto& field : record->fields) fields.push_back(field.name);
    if (record->tag) fields.push_back(*record->tag);
    EXPECT_EQ(fields, t.fields);
  }
  for (const auto& [id, definition] : types.entries()) EXPECT_TRUE(definition.has_value()) << id.name;
}

}  // namespace
}  // namespace murmex::commands
