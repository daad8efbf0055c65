#include "sync/sync_crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/localization.h"

namespace talvenor {
namespace {

using SyncCrypto::CryptoError;
using SyncCrypto::Key;

Key keyOf(std::uint8_t first) {
  Key k{};
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(first + i);
  return k;
}

CryptoError::Kind openFailure(std::string_view sealed, const Key& key) {
  try {
    SyncCrypto::openSyncFile(sealed, key);
  } catch (const CryptoError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "the file opened";
  return CryptoError::Kind::notOurFormat;
}

std::string repetitiveJson() {
  std::string s = "[";
  for (int i = 0; i < 200; ++i) s += std::string(i ? "," : "") + "{\"term\":\"Kardiomyopathie\",\"aliases\":[]}";
  return s + "]";
}

TEST(SyncSealing, RoundTripsAndChoosesCompressionByLength) {
  const Key key = keyOf(1);
  struct Case {
    std::string plaintext;
    char flag;
  } cases[] = {
      {"{}", 0},                    // does not shrink
      {"{\"a\":1}", 0},
      {repetitiveJson(), 1},        // shrinks a lot
      {std::string(1, '\0'), 0},    // any bytes, not only JSON
  };
  for (const auto& c : cases) {
    std::string sealed = SyncCrypto::sealSyncFile(c.plaintext, key);
    ASSERT_GE(sealed.size(), 34u);
    EXPECT_EQ(sealed.substr(0, 4), "TLV1");
    EXPECT_EQ(sealed[4], c.flag) << c.plaintext.size();
    if (c.flag == 1) EXPECT_LT(sealed.size(), c.plaintext.size());
    else EXPECT_EQ(sealed.size(), c.plaintext.size() + 33);
    EXPECT_EQ(SyncCrypto::openSyncFile(sealed, key), c.plaintext);
  }
}

TEST(SyncSealing, EverySealUsesAFreshNonce) {
  const Key key = keyOf(7);
  std::string a = SyncCrypto::sealSyncFile("{\"x\":true}", key);
  std::string b = SyncCrypto::sealSyncFile("{\"x\":true}", key);
  EXPECT_NE(a.substr(5, 12), b.substr(5, 12));
  EXPECT_NE(a, b);
  EXPECT_EQ(SyncCrypto::openSyncFile(a, key), SyncCrypto::openSyncFile(b, key));
}

TEST(SyncSealing, ShortOrForeignDataAreNotOurFormat) {
  const Key key = keyOf(1);
  const std::string sealed = SyncCrypto::sealSyncFile("{\"a\":1}", key);
  EXPECT_EQ(openFailure("", key), CryptoError::Kind::notOurFormat);
  EXPECT_EQ(openFailure("TLV1", key), CryptoError::Kind::notOurFormat);
  // 33 bytes are too short even with the magic; 34 without it are foreign.
  EXPECT_EQ(openFailure("TLV1" + std::string(29, '\x01'), key), CryptoError::Kind::notOurFormat);
  EXPECT_EQ(openFailure("TLV2" + sealed.substr(4), key), CryptoError::Kind::notOurFormat);
  EXPECT_EQ(openFailure(std::string(34, 'x'), key), CryptoError::Kind::notOurFormat);
  // 34 bytes with the magic are ours, and fail only on the key.
  EXPECT_EQ(openFailure("TLV1" + std::string(30, '\x01'), key), CryptoError::Kind::wrongKey);
}

TEST(SyncSealing, AnotherKeyOrAnyChangedByteIsTheWrongKey) {
  const Key key = keyOf(1);
  const std::string sealed = SyncCrypto::sealSyncFile(repetitiveJson(), key);
  EXPECT_EQ(openFailure(sealed, keyOf(2)), CryptoError::Kind::wrongKey);
  // Every byte of nonce, ciphertext and tag is authenticated.
  for (size_t i = 5; i < sealed.size(); ++i) {
    std::string bad = sealed;
    bad[i] = static_cast<char>(bad[i] ^ 0x20);
    EXPECT_EQ(openFailure(bad, key), CryptoError::Kind::wrongKey) << "byte " << i;
  }
  // A cut-off file fails too.
  EXPECT_EQ(openFailure(sealed.substr(0, sealed.size() - 1), key), CryptoError::Kind::wrongKey);
}

TEST(SyncSealing, OnlyBitZeroOfTheFlagCounts) {
  const Key key = keyOf(3);
  std::string compressed = SyncCrypto::sealSyncFile(repetitiveJson(), key);
  std::string plain = SyncCrypto::sealSyncFile("{}", key);
  ASSERT_EQ(compressed[4], 1);
  ASSERT_EQ(plain[4], 0);
  compressed[4] = 3;
  plain[4] = 2;
  EXPECT_EQ(SyncCrypto::openSyncFile(compressed, key), repetitiveJson());
  EXPECT_EQ(SyncCrypto::openSyncFile(plain, key), "{}");
}

TEST(SyncSealing, UnpackingStopsAtTheSizeLimit) {
  const Key key = keyOf(4);
  // Eight mebibytes of one letter pack into a few kilobytes.
  const std::string big(8u << 20, 'a');
  const std::string sealed = SyncCrypto::sealSyncFile(big, key);
  ASSERT_LT(sealed.size(), 64u * 1024);
  EXPECT_THROW(SyncCrypto::openSyncFile(sealed, key, 1u << 20), SyncCrypto::DecompressionError);
  EXPECT_EQ(SyncCrypto::openSyncFile(sealed, key, 8u << 20).size(), big.size());
  // An uncompressed payload over the limit is refused as well.
  const std::string plain = SyncCrypto::sealSyncFile("{\"x\":1}", key);
  EXPECT_THROW(SyncCrypto::openSyncFile(plain, key, 3), SyncCrypto::DecompressionError);
}

TEST(SyncSealing, ADamagedCompressedPayloadIsADecompressionError) {
  const Key key = keyOf(5);
  // A payload sealed as is but flagged as compressed: it authenticates, then does not inflate.
  std::string sealed = SyncCrypto::sealSyncFile("not deflate data at all", key);
  ASSERT_EQ(sealed[4], 0);
  sealed[4] = 1;
  EXPECT_THROW(SyncCrypto::openSyncFile(sealed, key), SyncCrypto::DecompressionError);
}

TEST(SyncSealing, ErrorTextsNameTheFolderNotTheKey) {
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(CryptoError(CryptoError::Kind::notOurFormat).localizedDescription(),
            "Eine Datei im Sync-Ordner ist keine Talvenor-Datei.");
  EXPECT_EQ(CryptoError(CryptoError::Kind::wrongKey).localizedDescription(),
            "Die Daten im Sync-Ordner wurden mit einem anderen Schlüssel verschlüsselt. Geben Sie den "
            "Wiederherstellungscode Ihres ersten Computers ein.");
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(CryptoError(CryptoError::Kind::notOurFormat).localizedDescription(),
            "A file in the sync folder is not a Talvenor file.");
  EXPECT_EQ(CryptoError(CryptoError::Kind::wrongKey).localizedDescription(),
            "The data in the sync folder was encrypted with a different key. Enter the recovery code of your first "
            "computer.");
}

TEST(SyncKeyIdentifier, IsTwelveHexDigitsOfTheLabelledDigest) {
  // SHA-256 of the bytes 0...31 followed by "talvenor.sync.1", first six bytes.
  EXPECT_EQ(SyncCrypto::keyIdentifier(keyOf(0)), "16b8d1954368");
  const std::string other = SyncCrypto::keyIdentifier(keyOf(9));
  EXPECT_EQ(other.size(), 12u);
  EXPECT_EQ(other.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(other, "16b8d1954368");
}

TEST(SyncRecoveryCode, IsRfc4648Base32InGroupsOfFour) {
  // The same as Python's base64.b32encode of the bytes 0...31, padding dropped.
  const std::string code = SyncCrypto::recoveryCode(keyOf(0));
  EXPECT_EQ(code, "AAAQ-EAYE-AUDA-OCAJ-BIFQ-YDIO-B4IB-CEQT-CQKR-MFYY-DENB-WHA5-DYPQ");
  EXPECT_EQ(code.size(), 64u);
  Key ones{};
  ones.fill(0xff);
  EXPECT_EQ(SyncCrypto::recoveryCode(ones), "7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-777Q");
}

TEST(SyncRecoveryCode, EveryWayOfTypingItGivesTheKey) {
  const Key key = keyOf(0);
  const std::string code = SyncCrypto::recoveryCode(key);
  std::string noDashes, spaced, lower, misread;
  for (char c : code) {
    if (c != '-') noDashes += c;
    spaced += c == '-' ? ' ' : c;
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    misread += c == 'O' ? '0' : c == 'I' ? '1' : c == 'B' ? '8' : c;
  }
  ASSERT_NE(misread, code);  // the code has O, I and B to misread
  for (const std::string& typed : {code, noDashes, spaced, lower, misread, "  " + code + "\n", "\t" + spaced + "\t"}) {
    auto got = SyncCrypto::keyFromRecoveryCode(typed);
    ASSERT_TRUE(got) << typed;
    EXPECT_EQ(*got, key) << typed;
  }
  // Round trips for other keys.
  for (std::uint8_t first : {17, 99, 200}) EXPECT_EQ(SyncCrypto::keyFromRecoveryCode(SyncCrypto::recoveryCode(keyOf(first))), keyOf(first));
}

TEST(SyncRecoveryCode, WrongLengthsGiveNoKeyAndTheLastBitsAreIgnored) {
  const std::string code = SyncCrypto::recoveryCode(keyOf(0));
  std::string noDashes;
  for (char c : code)
    if (c != '-') noDashes += c;
  EXPECT_FALSE(SyncCrypto::keyFromRecoveryCode(noDashes.substr(0, 51)));
  EXPECT_FALSE(SyncCrypto::keyFromRecoveryCode(noDashes + "A"));
  EXPECT_FALSE(SyncCrypto::keyFromRecoveryCode(""));
  // The 42 code letters of a half-typed code with its dashes are too few.
  EXPECT_FALSE(SyncCrypto::keyFromRecoveryCode(code.substr(0, 52)));
  // Signs outside the alphabet do not count: "9" and "!" are dropped, so 51 remain.
  EXPECT_FALSE(SyncCrypto::keyFromRecoveryCode(noDashes.substr(0, 51) + "9!"));
  // "Q" and "R" differ only in the lowest bits of the last character.
  std::string lastChanged = noDashes;
  ASSERT_EQ(lastChanged.back(), 'Q');
  lastChanged.back() = 'R';
  EXPECT_EQ(SyncCrypto::keyFromRecoveryCode(lastChanged), keyOf(0));
}

TEST(SyncKeyBytes, OnlyExactlyThirtyTwoBytesAreAKey) {
  EXPECT_FALSE(SyncCrypto::keyFromBytes(std::string(31, 'k')));
  EXPECT_FALSE(SyncCrypto::keyFromBytes(std::string(33, 'k')));
  auto key = SyncCrypto::keyFromBytes(std::string(32, 'k'));
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)[31], 'k');
  EXPECT_NE(SyncCrypto::randomKey(), SyncCrypto::randomKey());
}

}  // namespace
}  // namespace talvenor
