// A library that crashes on demand, built for the crash containment tests:
// each export fails the way a faulty speech library might.
#include <stdexcept>

extern "C" {

__declspec(dllexport) int fixture_read_through_null(int offset) {
  volatile int* nowhere = nullptr;
  return nowhere[offset];
}

__declspec(dllexport) void fixture_write_through_null(int value) {
  volatile int* nowhere = nullptr;
  *nowhere = value;
}

__declspec(dllexport) int fixture_divide(int dividend, int divisor) {
  volatile int d = divisor;
  return dividend / d;
}

__declspec(dllexport) void fixture_throw(const char* text) { throw std::runtime_error(text); }

// Calls back into the program: a fault in the callback happens inside the library's call.
__declspec(dllexport) int fixture_call_back(int (*callback)(int), int argument) { return callback(argument) + 1; }

}
