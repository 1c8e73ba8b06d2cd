// The one declaration WebView2.h takes from the Windows SDK's EventToken.h,
// which mingw-w64 10 does not have: the token an add_*Event call hands back
// for the matching remove_*Event.
#pragma once

typedef struct EventRegistrationToken {
  __int64 value;
} EventRegistrationToken;
