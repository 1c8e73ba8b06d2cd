// The generated client keeps the contract the pages are written against:
// camelCase methods and keys in parameter order, the three reply kinds, and a
// type for every named type. (The page host's browser test compiles it with tsc.)
#include "bridge/typescript.h"

#include <gtest/gtest.h>

#include "bridge/testing/test_commands.h"
#include "platform/testing/test_event_names.h"

namespace murmex::bridge {
namespace {

TEST(TypeScriptClient, WritesTheContractOfEachCommandAndType) {
  const std::string client = typescript_client(test_support::test_command_table(), &test_support::test_typed_events());
  const std::string expected[] = {
      // value, fallible and no-result commands; keys in camelCase, in order
      "    async echoText(text: string): Promise<string> {\n      return (await invoke(\"echo_text\", { text })) as string;",
      "    delayedEcho(text: string, delayMs: number): Promise<CommandResult<string>> {\n"
      "      return asResult(invoke(\"delayed_echo\", { text, delayMs }));",
      "    /**\n     * Replies after a delay.\n     * Runs as a task.\n     */\n",
      "    async doNothing(): Promise<void> {\n      await invoke(\"do_nothing\", {});",
      "    emitTestEvent(event: string, text: string, label: string | null): Promise<CommandResult<null>>",
      // state and supplied parameters are not sent
      "    async bumpCounter(by: number): Promise<number> {\n      return (await invoke(\"bump_counter\", { by })) as number;",
      "    async whereAmI(): Promise<string>",
  };
  for (const auto& fragment : expected) EXPECT_NE(client.find(fragment), std::string::npos) << fragment;
  const std::string types[] = {
      "export type TestMood =\n  | \"calm\"\n  | \"busy\";",
      "export type TestPoint = {\n  \"x\": number;\n  \"y\": number;\n  /**\n   * Shown next to the point.\n   */\n  \"label\": string | null;\n};",
      "export type TestNode = {\n  \"name\": string;\n  \"children\": TestNode[];\n};",
      "    async movePoint(point: TestPoint, mood: TestMood | null): Promise<TestPoint>",
      "    async countWords(words: string[]): Promise<Record<string, number>>",
      "    async firstAndFlag(pair: [string, boolean]): Promise<[string, boolean]>",
  };
  for (const auto& fragment : types) EXPECT_NE(client.find(fragment), std::string::npos) << fragment;
}

// Every event is typed by name; only those sent from a payload type become
// typed members of the pages.
TEST(TypeScriptClient, TypesEveryEventAndNamesTheTypedOnes) {
  const EventRow rows[] = {
      typed_event_row<test_support::TestTick>(platform::TestEventNames::make("test-tick")),
      event_row<std::vector<std::string>>(platform::TestEventNames::make("deep-link://new-url")),
  };
  const TypedEvents events(rows);
  const std::string client = typescript_client(test_support::test_command_table(), &events);
  EXPECT_NE(client.find("export type EventPayloads = {\n  \"deep-link://new-url\": string[];\n  \"test-tick\": TestTick;\n};"),
            std::string::npos)
      << client;
  EXPECT_NE(client.find("export const typedEventNames = {\n  testTick: \"test-tick\",\n} as const;"), std::string::npos)
      << client;
}

void nothing() {}

TEST(TypeScriptClient, DocTextCannotEndTheComment) {
  static const CommandRow rows[] = {command<"x", Sync, &nothing>("ends */ here")};
  const auto table = CommandTable::build(rows).value();
  const std::string client = typescript_client(table, nullptr);
  EXPECT_NE(client.find("* ends *\\/ here"), std::string::npos);
}

}  // namespace
}  // namespace murmex::bridge
