#include "platform/thread_naming.h"

#include <pthread.h>

#include "common/thread.h"

namespace murmex::platform {

void install_thread_naming() {
  set_os_thread_name_hook([](const char* os_name) { pthread_setname_np(pthread_self(), os_name); });
}

}  // namespace murmex::platform
