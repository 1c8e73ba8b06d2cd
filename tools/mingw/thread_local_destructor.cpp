// mingw-w64's runtime (gcc 12, mingw-w64 10, posix threads, emulated TLS)
// runs a thread_local object's destructor after it has freed the block that
// holds the object: the destructor reads freed memory, and a std::string
// there frees whatever pointer it finds (a double free, or a free of another
// block's bytes once the memory is reused). glibc runs it first. Build and
// run with wine's heap checks, which fill a freed block:
//   x86_64-w64-mingw32-g++-posix -std=c++20 -static tools/mingw/thread_local_destructor.cpp -o tld.exe
//   WINEDEBUG=warn+heap wine64 tld.exe   (prints "destroyed in freed memory", and wine reports the free
//                                         of a pointer read from the freed block)
//   g++ -std=c++20 tools/mingw/thread_local_destructor.cpp -o tld && ./tld   (prints "destroyed in place")
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

struct Probe {
  char mark[32];
  std::string text = std::string(64, 'x');  // on the heap, not in the string itself
  Probe() { std::memset(mark, 'm', sizeof mark); }
  ~Probe() {
    bool intact = true;
    for (char c : mark) intact = intact && c == 'm';
    std::puts(intact ? "destroyed in place" : "destroyed in freed memory");
  }
};

thread_local Probe probe;

int main() {
  std::thread([] { probe.text[0] = 'y'; }).join();
}
