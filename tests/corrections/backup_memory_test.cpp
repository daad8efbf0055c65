// The memory a backup needs while it is decoded, counted by the allocator of
// this test program: a file of many small records must need about as much as
// its records, not a parsed document of the whole file (some thirty times the
// file). A count of bytes, not of time: the figure is the same at any load.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

#include "corrections/backup_file.h"

namespace {

std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};

void* counted(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t live = gLive += malloc_usable_size(p);
  for (std::size_t peak = gPeak; live > peak && !gPeak.compare_exchange_weak(peak, live);) {
  }
  return p;
}

void released(void* p) noexcept {
  if (!p) return;
  gLive -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { released(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { released(p); }

namespace talvenor {
namespace {

constexpr const char* kId = "\"6F1C2A8E-5B7D-4C3E-9A1F-2B3C4D5E6F70\"";

// A backup whose one part holds `count` copies of the smallest record it
// accepts: the worst ratio of memory to file size.
std::string backupOf(const char* part, const std::string& record, std::size_t count) {
  std::string bytes = R"({"format":"talvenor.backup","version":1,"exportedAt":"2026-03-05T14:07:09Z",")";
  bytes += part;
  bytes += "\":[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) bytes += ',';
    bytes += record;
  }
  bytes += "]}";
  return bytes;
}

TEST(BackupMemory, DecodingNeedsAFewTimesTheFileAtMost) {
  const std::string id = kId;
  struct Case {
    const char* part;
    std::string record;
  } cases[] = {
      {"notes", "{\"id\":" + id + "}"},
      {"dictionary", "{\"id\":" + id + ",\"term\":\"\",\"aliases\":[]}"},
      {"snippets", "{\"id\":" + id + ",\"trigger\":\"\",\"expansion\":\"\"}"},
      {"history", "{\"id\":" + id +
                      ",\"date\":\"2026-03-05T14:07:09Z\",\"rawText\":\"\",\"finalText\":\"\",\"appName\":\"\","
                      "\"audioSeconds\":0,\"transcribeMs\":0,\"cleanupMs\":0}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    const std::string bytes = backupOf(c.part, c.record, 60000);
    const std::size_t before = gLive;
    gPeak = before;
    const BackupFile backup = BackupFile::decode(bytes);
    const std::size_t peak = gPeak - before;
    ASSERT_EQ(backup.itemCount(*BackupFile::partFromString(c.part)), 60000);
    std::cout << "[ figures ] " << c.part << ": file " << bytes.size() / 1024 << " KB, peak while decoding "
              << peak / 1024 << " KB (" << static_cast<double>(peak) / static_cast<double>(bytes.size())
              << " times)\n";
    EXPECT_LT(peak, 5 * bytes.size());
  }
}

// A history far beyond what the store keeps (20,000 dictations) is read to
// its newest items: a file of 200,000 needs the memory of the 40,000 the
// reader holds at most, not of all of them (a million took 2.67 GB).
TEST(BackupMemory, AHistoryBeyondTheStoresCapNeedsTheMemoryOfWhatIsKept) {
  std::string bytes = R"({"format":"talvenor.backup","version":1,"exportedAt":"2026-03-05T14:07:09Z","history":[)";
  const std::size_t count = 200000;
  char id[40];
  for (std::size_t i = 0; i < count; ++i) {
    if (i) bytes += ',';
    std::snprintf(id, sizeof id, "6F1C2A8E-5B7D-4C3E-9A1F-%012zX", i);
    bytes += std::string("{\"id\":\"") + id + "\",\"date\":\"2026-03-05T14:07:09Z\",\"rawText\":\"\",\"finalText\":\"\"," +
             "\"appName\":\"\",\"audioSeconds\":0,\"transcribeMs\":0,\"cleanupMs\":0}";
  }
  bytes += "]}";
  const std::size_t before = gLive;
  gPeak = before;
  const BackupFile backup = BackupFile::decode(bytes);
  const std::size_t peak = gPeak - before;
  ASSERT_EQ(backup.itemCount(BackupFile::Part::history), static_cast<std::int64_t>(count));
  EXPECT_EQ(backup.history->size(), HistoryStore::kMaximumItems);
  std::cout << "[ figures ] history of " << count << ": file " << bytes.size() / 1024 << " KB, peak while decoding "
            << peak / 1024 << " KB (" << static_cast<double>(peak) / static_cast<double>(bytes.size()) << " times)\n";
  EXPECT_LT(peak, bytes.size());
}

TEST(BackupMemory, EncodingNeedsAboutTheFileItWrites) {
  BackupFile backup = BackupFile::empty(std::chrono::system_clock::now());
  backup.notes.emplace(60000);
  for (auto& note : *backup.notes) note.text = "Befund ohne Auffälligkeiten";
  const std::size_t before = gLive;
  gPeak = before;
  const std::string bytes = backup.encoded();
  const std::size_t peak = gPeak - before;
  std::cout << "[ figures ] notes: file " << bytes.size() / 1024 << " KB, peak while encoding " << peak / 1024
            << " KB (" << static_cast<double>(peak) / static_cast<double>(bytes.size()) << " times)\n";
  EXPECT_LT(peak, 4 * bytes.size());
}

}  // namespace
}  // namespace talvenor
