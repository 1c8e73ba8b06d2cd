// The Windows API as the back ends of this folder include it: lean, without
// the min/max macros (which break std::min and std::max).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
