/*
 * Fixed texts for refusals and missing entries of the host tables, kept as views of string
 * literals, so they stay valid for the whole run and need no freeing.
 */
#pragma once
// The engine interface's own Polish texts (host-table failures).

#include <string_view>

namespace te_ffi::messages {

inline constexpr std::string_view locator_unwritable = "locator nie daje się zapisać";
inline constexpr std::string_view no_open = "brak open";
inline constexpr std::string_view no_read = "brak read";
inline constexpr std::string_view no_seek = "brak seek";
inline constexpr std::string_view no_size = "brak size";
inline constexpr std::string_view no_write = "brak write";
// Ends in a colon and a space, so a detail can be appended directly; read_refused and seek_refused
// stand complete.
inline constexpr std::string_view open_refused = "host odmówił otwarcia źródła: ";
inline constexpr std::string_view read_refused = "host odmówił odczytu";
inline constexpr std::string_view read_overrun = "host zwrócił więcej bajtów niż bufor";
inline constexpr std::string_view seek_refused = "host odmówił skoku";
inline constexpr std::string_view write_refused = "host odmówił zapisu: ";

}  // namespace te_ffi::messages
