#pragma once
// Spoken e-mail addresses: "anna punkt schmidt at firma punkt de" becomes
// "anna.schmidt@firma.de". Every address is written in lower-case ASCII, and
// addresses a rewrite damaged are put back from the transcript.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvenor::TextTransforms {

// The rule pass run on every dictation and again on a model's rewrite.
std::string spokenEmailAddresses(std::string_view text);
// Every written address lower-cased with umlauts spelt out and accents dropped.
std::string normalizeEmailAddresses(std::string_view text);
// The candidate with each address of the reference restored where the
// candidate wrote a full stop, a blank or nothing for "@", or umlauts for
// their spelt-out forms; then normalised.
std::string repairEmailAddresses(std::string_view candidate, std::string_view reference);

// --- Inner steps, exposed for tests ---------------------------------------

// One piece of a spoken domain.
struct Atom {
  enum class Kind { name, dot, dash, gap };
  Kind kind = Kind::gap;
  std::string text;  // the word, for `name`

  static Atom name(std::string word) { return {Kind::name, std::move(word)}; }
  static Atom dot() { return {Kind::dot, {}}; }
  static Atom dash() { return {Kind::dash, {}}; }
  static Atom gap() { return {Kind::gap, {}}; }
  bool operator==(const Atom&) const = default;
};

struct SpokenDomain {
  std::string domain;  // "firma.de"
  std::size_t length;  // bytes of the text after the "at" that it took
};

std::string spokenDomainAddresses(std::string_view text);
// Reads a domain from the first five words after a spoken "at". `localPart`
// is the name before the "at"; it only guards domains spoken without any dot.
std::optional<SpokenDomain> parseSpokenDomain(std::string_view afterAt, std::string_view localPart = {});
// The atoms of one lower-case word without ".": "firmapunkte" -> firma . de.
std::vector<Atom> domainAtoms(std::string_view part);
std::string asciiEmailAddress(std::string_view address);

}  // namespace talvenor::TextTransforms
