#include "core/base/signal_stack.h"

#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace talvenor {
namespace {

struct ThreadSignalStack {
  std::vector<char> memory;
  ~ThreadSignalStack() {
    if (memory.empty()) return;
    // Switched off before the memory goes.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
};

thread_local ThreadSignalStack own;

}  // namespace

void useOwnSignalStack() {
  if (!own.memory.empty()) return;
  own.memory.resize(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
  stack_t stack{};
  stack.ss_sp = own.memory.data();
  stack.ss_size = own.memory.size();
  if (::sigaltstack(&stack, nullptr) != 0) own.memory.clear();
}

}  // namespace talvenor
