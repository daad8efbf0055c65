#pragma once
// The named colours of symbol tiles; their light and dark values are in
// ui/kit/colors.h.
namespace talvenor {

enum class Tint { red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink, brown, gray };

}  // namespace talvenor
