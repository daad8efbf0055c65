#include "core/base/thread_start.h"

#include <cxxabi.h>
#include <pthread.h>

#include <cstdlib>
#include <typeinfo>

#include "core/base/log.h"
#include "core/base/signal_stack.h"

namespace talvenor {
namespace {

std::string typeName(const std::type_info* type) {
  if (!type) return "unknown exception";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type->name();
  std::free(name);
  return out;
}

}  // namespace

void logThreadException(std::string_view name, const std::exception_ptr& error) noexcept {
  try {
    const std::type_info* type = nullptr;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      type = &typeid(e);  // the dynamic type
    } catch (...) {
      type = abi::__cxa_current_exception_type();
    }
    appLog().error("%{public}s: ended by an exception (%{public}s)", std::string(name), typeName(type));
  } catch (...) {
    // Nothing more can be said without the log.
  }
}

namespace thread_internal {

void beginProgramThread(const std::string& name) noexcept {
  useOwnSignalStack();
  // The system keeps 15 bytes of a thread's name.
  char shortName[16] = {};
  name.copy(shortName, sizeof shortName - 1);
  ::pthread_setname_np(::pthread_self(), shortName);
}

}  // namespace thread_internal
}  // namespace talvenor
