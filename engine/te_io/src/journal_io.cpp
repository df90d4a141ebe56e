/*
 * Builds the JSON object for one journal record, field by field, ending with the command and its
 * inverse when the record holds both. The caller gets either the complete object or an IoError,
 * not a partly filled one.
 */
#include "te_io/journal_io.hpp"

#include "common.hpp"
#include "te_io/command_codec.hpp"
#include "te_io/encode.hpp"
#include "te_io/tokens.hpp"

namespace te_io::journal_io {

using te_io::error::IoError;

std::expected<nlohmann::json, IoError> encode_record(const te_timeline::journal::JournalRecord& record) {
  nlohmann::json out = nlohmann::json::object();
  out["seq"] = record.seq;
  out["device"] = record.device.to_string();
  out["kind"] = te_timeline::command::kind_name(record.kind);
  nlohmann::json objects = nlohmann::json::array();
  for (const auto& ref : record.objects) {
    objects.push_back(ref.display());
  }
  out["objects"] = std::move(objects);
  // An empty word is passed on as nullopt, so it is not mistaken for a real token.
  auto word = tokens::locality_key(record.locality);
  out["locality"] = TE_TRY(encode::token(word.empty() ? std::nullopt : std::optional(word), "locality"));
  // Without both halves the payload key is left out altogether rather than written as null.
  if (record.payload && record.payload->command && record.payload->inverse) {
    auto command = TE_TRY(command_codec::command(*record.payload->command));
    auto inverse = TE_TRY(command_codec::command(*record.payload->inverse));
    out["payload"] = command_codec::fields("command", std::move(command), "inverse", std::move(inverse));
  }
  return out;
}

}  // namespace te_io::journal_io
