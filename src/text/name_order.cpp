#include "text/name_order.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace talvenor::text {
namespace {

icu::Collator* collator() {
  static const std::unique_ptr<icu::Collator> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale's collation orders capitals before all small letters;
    // without a language of the user's, the root order serves.
    const icu::Locale& user = icu::Locale::getDefault();
    const bool posix = std::string_view(user.getVariant()) == "POSIX";
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(posix ? icu::Locale::getRoot() : user, status));
    if (U_FAILURE(status) || !c) {
      status = U_ZERO_ERROR;
      c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (c) {
      c->setStrength(icu::Collator::SECONDARY);
      c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    return c;
  }();
  return instance.get();
}

}  // namespace

bool nameBefore(std::string_view a, std::string_view b) {
  icu::Collator* c = collator();
  if (!c) return a < b;
  UErrorCode status = U_ZERO_ERROR;
  return c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status) == UCOL_LESS;
}

std::string nameSortKey(std::string_view name) {
  icu::Collator* c = collator();
  if (!c) return std::string(name);
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  std::vector<uint8_t> key(64);
  int32_t length = c->getSortKey(text, key.data(), static_cast<int32_t>(key.size()));
  if (length > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<size_t>(length));
    length = c->getSortKey(text, key.data(), length);
  }
  // The key ends in a zero byte, which plain comparison does not need.
  return std::string(reinterpret_cast<const char*>(key.data()), static_cast<size_t>(length > 0 ? length - 1 : 0));
}

}  // namespace talvenor::text
