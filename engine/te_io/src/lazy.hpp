#pragma once

// The document's clips are parsed one at a time: the document parse checks
// every byte of them but keeps each clip only as the place of its text, and
// the clip reader parses that text when it reaches the clip. The whole
// document's value tree therefore never holds more than one clip.

#include <expected>
#include <string_view>

#include "te_io/json.hpp"

namespace te_io::json::lazy {

// Like parse, except that every element of $.sequences[*].tracks[*].clips that
// is an object is left as a stand-in that `held` turns into its value. The
// stand-ins point into `bytes`, which must outlive the result.
std::expected<Value, IoError> parse_document(std::string_view bytes);

// Whether `value` is such a stand-in.
bool is_held(const Value& value) noexcept;
// The value of a stand-in: the same value the whole parse would have given.
Value held(const Value& value);

}  // namespace te_io::json::lazy
