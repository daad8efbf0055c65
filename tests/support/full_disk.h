#pragma once
// A small file system of its own (a 4 MB tmpfs), filled to its last byte:
// writes there fail with ENOSPC as on a full home, until `makeRoom` frees the
// space again. Mounting needs the right to (root); where it is missing,
// `mounted()` is false and the test skips.
#include <filesystem>

#include "support/temp_home.h"

namespace talvenor::testing {

class FullDisk {
 public:
  FullDisk();
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

  // Takes every free byte; true when the disk is full afterwards.
  bool fill();
  // Gives the space back.
  void makeRoom();

 private:
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace talvenor::testing
