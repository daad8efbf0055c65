// Signed pack files: the container is checked form first, then key, then
// signature, then content; fixtures are signed with a key made for the test.
#include "packs/signed_pack_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packs/base64.h"
#include "packs/pack_signing.h"

namespace talvenor {
namespace {

using Failure = SignedPackFile::Failure;

const std::string kPack =
    R"({"id":"medical-de","package":"medical","name":{"de":"Medizin","en":"Medicine"},"version":3,)"
    R"("language":"de","entries":[{"term":"Metoprolol","aliases":["meto prolol"]},{"term":"Ramipril"}],)"
    R"("source":"Fachliteratur"})";

class SignedPackFileTest : public ::testing::Test {
 protected:
  // The payload piece as written, and the container signed over it.
  std::string container(const std::string& keyId, const std::string& payloadPiece) const {
    const std::string signedPart = "tlp1." + keyId + "." + payloadPiece;
    return signedPart + "." + packs::encodeBase64Url(key.sign(signedPart), false);
  }
  std::string signedPack(const std::string& json) const { return makeSignedPackFile(json, "t1", key); }

  PackSigningKey key = PackSigningKey::generate();
  PackKeyTable keys = verificationKeys({{"t1", key.publicKeyBase64()}});
};

TEST_F(SignedPackFileTest, OpensAPackAndACatalog) {
  const auto pack = openPackFile(signedPack(kPack), keys);
  ASSERT_TRUE(pack.ok());
  EXPECT_EQ(pack.value().id, "medical-de");
  EXPECT_EQ(pack.value().version, 3);
  ASSERT_EQ(pack.value().entries.size(), 2u);
  EXPECT_EQ(pack.value().entries[0].aliases, (std::vector<std::string>{"meto prolol"}));
  EXPECT_EQ(pack.value().entries[1].aliases, std::nullopt);
  EXPECT_EQ(pack.value().source, std::optional<std::string>("Fachliteratur"));

  const auto catalog = openCatalogFile(
      signedPack(R"({"format":1,"packs":[{"id":"legal-en","package":"legal","name":{"en":"Law"},)"
                 R"("version":2,"language":"en","terms":140,"extra":true}]})"),
      keys);
  ASSERT_TRUE(catalog.ok());
  EXPECT_EQ(catalog.value().format, 1);
  ASSERT_EQ(catalog.value().packs.size(), 1u);
  EXPECT_EQ(catalog.value().packs[0].terms, 140);
  EXPECT_EQ(catalog.value().packs[0].name.at("en"), "Law");
}

TEST_F(SignedPackFileTest, FailuresComeInTheOrderOfTheChecks) {
  const std::string payload = packs::encodeBase64Url(kPack, false);
  const std::string good = container("t1", payload);
  const std::string signature = good.substr(good.rfind('.') + 1);
  // Same length, one character different: still base64url, no longer the signature.
  std::string otherSignature = signature;
  otherSignature[0] = otherSignature[0] == 'A' ? 'B' : 'A';
  std::string tampered = payload;
  tampered[5] = tampered[5] == 'A' ? 'B' : 'A';
  std::string paddedDocument = kPack;
  while (paddedDocument.size() % 3 == 0) paddedDocument += ' ';
  const std::string padded = packs::encodeBase64Url(paddedDocument, true);
  ASSERT_EQ(padded.back(), '=');
  const std::string unpadded = padded.substr(0, padded.find('='));

  const struct {
    const char* what;
    std::string text;
    Failure failure;
  } cases[] = {
      {"tag in capitals", "TLP1" + good.substr(4), Failure::format},
      {"other tag", "tlp2" + good.substr(4), Failure::format},
      {"five pieces", good + ".x", Failure::format},
      {"three pieces", "tlp1.t1." + payload, Failure::format},
      {"white space inside the payload", container("t1", payload.substr(0, 8) + " " + payload.substr(8)),
       Failure::format},
      {"payload of 4n+1 characters", container("t1", payload.substr(0, payload.size() - payload.size() % 4) + "A"),
       Failure::format},
      {"signature not base64", "tlp1.t1." + payload + ".***", Failure::format},
      {"bad payload and unknown key", container("zz", "a!b"), Failure::format},
      {"unknown key", container("p1", payload), Failure::unknownKey},
      {"empty key id", container("", payload), Failure::unknownKey},
      {"other signature", "tlp1.t1." + payload + "." + otherSignature, Failure::signature},
      {"payload changed after signing", "tlp1.t1." + tampered + "." + signature, Failure::signature},
      {"signature cut short", "tlp1.t1." + payload + "." + signature.substr(0, 40), Failure::signature},
      {"padding removed after signing",
       "tlp1.t1." + unpadded + "." + container("t1", padded).substr(container("t1", padded).rfind('.') + 1),
       Failure::signature},
      {"not JSON", container("t1", packs::encodeBase64Url("not json", false)), Failure::content},
      {"no entries", signedPack(R"({"id":"a","package":"coding","name":{},"version":1,"language":"en"})"),
       Failure::content},
      {"version as text",
       signedPack(R"({"id":"a","package":"coding","name":{},"version":"1","language":"en","entries":[]})"),
       Failure::content},
      {"empty payload", container("t1", ""), Failure::content},
  };
  for (const auto& c : cases) {
    const auto opened = openPackFile(c.text, keys);
    ASSERT_FALSE(opened.ok()) << c.what;
    EXPECT_EQ(*opened.failure(), c.failure) << c.what;
  }
}

TEST_F(SignedPackFileTest, AcceptsWhatTheFormAllows) {
  // White space around the line, a padded standard-alphabet payload signed as
  // it stands, a pack without source or aliases, an unknown key.
  const std::string minimal = R"({"id":"b","package":"legal","name":{"en":"B"},"version":1,"language":"en",)"
                              R"("entries":[{"term":"estoppel"}],"future":[1,2]})";
  const std::string standard = packs::encodeBase64(minimal);
  ASSERT_NE(standard.find('='), std::string::npos);
  for (const std::string& text : {"  " + signedPack(minimal) + "\n", container("t1", standard),
                                  makeSignedPackFile(minimal, "t1", key, true)}) {
    const auto opened = openPackFile(text, keys);
    ASSERT_TRUE(opened.ok()) << text;
    EXPECT_EQ(opened.value().source, std::nullopt);
    EXPECT_EQ(opened.value().entries.at(0).term, "estoppel");
  }
  // The raw payload comes back as it was signed.
  EXPECT_EQ(openSignedPackFile(signedPack("[1]"), keys).value(), "[1]");
  // A catalog with another format number still decodes; the caller decides.
  EXPECT_EQ(openCatalogFile(signedPack(R"({"format":2,"packs":[]})"), keys).value().format, 2);
}

TEST_F(SignedPackFileTest, AKeyOfAnotherPairDoesNotVerify) {
  const PackSigningKey other = PackSigningKey::generate();
  const auto opened = openPackFile(makeSignedPackFile(kPack, "t1", other), keys);
  EXPECT_EQ(opened.failure(), std::optional<Failure>(Failure::signature));
}

TEST(PackSigningKeys, TheBuiltInTableHoldsTheMakersKeyOnly) {
  EXPECT_EQ(packSigningKeys().size(), 1u);
  ASSERT_EQ(packSigningKeys().count("p1"), 1u);
  EXPECT_EQ(packSigningKeys().at("p1").size(), 44u);
  EXPECT_EQ(verificationKeys(packSigningKeys()).size(), 1u);
}

TEST(PackSigningKeys, EntriesThatAreNoKeyAreLeftOut) {
  const std::string good = PackSigningKey::generate().publicKeyBase64();
  const auto keys = verificationKeys({{"ok", good},
                                      {"not base64", "****"},
                                      {"31 bytes", packs::encodeBase64(std::string(31, 'x'))},
                                      {"empty", ""}});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.count("ok"), 1u);
}

TEST(Base64, StrictStandardAlphabet) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},       {"YQ==", std::string("a")}, {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")}, {"YQ", std::nullopt},     {"Y Q==", std::nullopt},
      {"YQ=a", std::nullopt},    {"=YWJ", std::nullopt},     {"YQ==YWJj", std::nullopt},
      {"YW-j", std::nullopt},    {"Y===", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(packs::decodeBase64(c.text), c.bytes) << c.text;
  EXPECT_EQ(packs::encodeBase64Url("\xfb\xff", false), "-_8");
  EXPECT_EQ(packs::encodeBase64Url("\xfb\xff", true), "-_8=");
}

TEST(PackCatalogItem, DisplayNameFallsBackToEnglishThenTheId) {
  PackCatalog::Item item;
  item.id = "legal-de";
  item.name = {{"de", "Recht"}, {"en", "Law"}};
  EXPECT_EQ(item.displayName("de"), "Recht");
  EXPECT_EQ(item.displayName("fr"), "Law");
  item.name = {{"de", "Recht"}};
  EXPECT_EQ(item.displayName("fr"), "legal-de");
}

}  // namespace
}  // namespace talvenor
