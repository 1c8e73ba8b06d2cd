// The line protocol of the page host's standard input: each line a test
// writes is one command, answered with exactly one line, so a test that
// waits for the answer never waits for nothing. A command is named by its
// head, one or more words ("pick", "mic tone", "desk select"); the rest of
// the line after the head and one space is its argument.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace murmex::pagehost {

class HostLines {
 public:
  // The answer to a command; `argument` is empty when the line is the head alone.
  using Handler = std::function<std::string(std::string_view argument)>;

  // Adds the command `head`; a later head that repeats an earlier one replaces it.
  void add(std::string head, Handler handler);
  // The answer to `line`: the handler of the longest head the line starts
  // with (a head matches whole words only), or "error unknown command: LINE".
  std::string answer(std::string_view line) const;

 private:
  struct Command {
    std::string head;
    Handler handler;
  };
  std::vector<Command> commands_;
};

}  // namespace murmex::pagehost
