/*
 * Goes two levels up from the running executable, so /usr/bin/x gives
 * /usr/share/talvenor/resources; otherwise the compiled-in TALVENOR_SOURCE_RESOURCES path is
 * returned.
 */
#include "core/base/resources.h"

#include <unistd.h>

namespace talvenor {

std::filesystem::path resourceFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto installed = exe.parent_path().parent_path() / "share" / "talvenor" / "resources";
    if (std::filesystem::is_directory(installed, ec)) return installed;
  }
  return TALVENOR_SOURCE_RESOURCES;
}

}  // namespace talvenor
