#pragma once
// The spelling-independent keys under which word-pack terms are filed and
// looked up: the compact key (case, accents, spaces and punctuation gone) and
// the Cologne phonetic key (German sound-alikes share it). The lexicon and the
// rewrite checks must compute them identically, so both live here once.
#include <string>
#include <string_view>

namespace talvenor::packs {

// Letters, marks and numbers (general categories L, M and N): the
// alphanumeric set of compactForm and of the rewrite checks' tokens.
bool isAlphanumeric(char32_t cp);

// The code points of general categories L (letters), M (marks) and N
// (numbers), in order; everything else is dropped. Callers lower-case and
// fold first when they want a comparison key (see compactKey).
std::string compactForm(std::string_view text);

// Lower-cased, diacritics folded ("ä" -> "a"), "ß" -> "ss", then compactForm:
// "Müller-Straße 5" -> "mullerstrasse5". NFC, so equal keys are equal bytes.
std::string compactKey(std::string_view text);

// Cologne phonetics ("Kölner Phonetik") as digits: "Meier", "Mayer" and
// "Maier" all give "67". Letters outside a-z (after folding ä/ö/ü/ß) give no
// code; digits stand for themselves.
std::string colognePhonetic(std::string_view word);

}  // namespace talvenor::packs
