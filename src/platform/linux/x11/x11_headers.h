// The X11 library headers, included last in the .cpp files of this folder
// only: they define macros (Status, None, Success, Bool, ...) that clash with
// the program's own names, so no header of ours includes them. Status is
// taken back for the program's result type.
#pragma once

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#undef Status
