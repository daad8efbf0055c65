#include "sync/sync_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/keychain/fake_keychain.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::LogCapture;
using testing::TempDir;

SyncCrypto::Key keyOf(std::uint8_t v) {
  SyncCrypto::Key k{};
  k.fill(v);
  return k;
}

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(SyncKeyFile, IsWrittenWholeWithOwnerOnlyAccessAndNoKeychainCall) {
  TempDir dir;
  FakeKeychain keychain;
  const auto file = dir / "sync.key";
  // An earlier file that others could read is replaced, not rewritten in place.
  testing::writeFile(file, "old");
  ::chmod(file.c_str(), 0644);
  SyncKeyStore store(keychain, file);
  EXPECT_EQ(store.store(keyOf(7)), KeyStorage::local);
  EXPECT_EQ(testing::readFile(file), std::string(32, '\x07'));
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(store.load(), keyOf(7));
  store.remove();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(store.load());
  EXPECT_EQ(keychain.calls, 0);
  // No temporary file stays behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SyncKeyFile, IsReadOnlyWhenItHoldsExactlyThirtyTwoBytes) {
  TempDir dir;
  FakeKeychain keychain;
  const auto file = dir / "sync.key";
  SyncKeyStore store(keychain, file);
  for (size_t size : {0, 31, 33, 64}) {
    testing::writeFile(file, std::string(size, 'k'));
    EXPECT_FALSE(store.load()) << size;
  }
  testing::writeFile(file, std::string(32, 'k'));
  EXPECT_TRUE(store.load());
}

TEST(SyncKeyFile, AFailedWriteIsReportedAndLogged) {
  TempDir dir;
  FakeKeychain keychain;
  LogCapture log;
  SyncKeyStore store(keychain, dir / "missing-folder" / "sync.key");
  EXPECT_EQ(store.store(keyOf(1)), KeyStorage::failed);
  auto errors = log.messages(LogLevel::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("sync key could not be stored: ", 0), 0u) << errors[0];
}

TEST(SyncKeychainKey, IsStoredUnderTheServiceAndAccount) {
  FakeKeychain keychain;
  SyncKeyStore store(keychain, std::nullopt);
  EXPECT_FALSE(store.load());
  EXPECT_EQ(store.store(keyOf(3)), KeyStorage::local);
  auto it = keychain.items.find({"com.talvenor.app.sync", "sync-key"});
  ASSERT_NE(it, keychain.items.end());
  EXPECT_EQ(it->second.data, std::string(32, '\x03'));
  EXPECT_EQ(it->second.label, "Talvenor Sync");
  EXPECT_EQ(store.load(), keyOf(3));
  keychain.travels = true;
  EXPECT_EQ(store.store(keyOf(4)), KeyStorage::synchronised);
  EXPECT_EQ(keychain.items.size(), 1u);
  store.remove();
  EXPECT_TRUE(keychain.items.empty());
}

TEST(SyncKeychainKey, ItemsOfAnotherLengthAreNoKey) {
  FakeKeychain keychain;
  SyncKeyStore store(keychain, std::nullopt);
  for (size_t size : {31, 33}) {
    keychain.items[{"com.talvenor.app.sync", "sync-key"}] = {"Talvenor Sync", std::string(size, 'k')};
    EXPECT_FALSE(store.load()) << size;
  }
  keychain.failFind = true;
  EXPECT_FALSE(store.load());
}

TEST(SyncKeychainKey, AFailedStoreKeepsTheOldKeyAndSaysSo) {
  FakeKeychain keychain;
  LogCapture log;
  SyncKeyStore store(keychain, std::nullopt);
  ASSERT_EQ(store.store(keyOf(1)), KeyStorage::local);
  keychain.failStore = true;
  EXPECT_EQ(store.store(keyOf(2)), KeyStorage::failed);
  EXPECT_EQ(store.load(), keyOf(1));
  EXPECT_EQ(log.messages(LogLevel::error), std::vector<std::string>{"sync key could not be stored: 2"});
  // The key never reaches the log.
  for (const auto& m : log.messages()) EXPECT_EQ(m.find(std::string(32, '\x02')), std::string::npos);
}

}  // namespace
}  // namespace talvenor
