// The source analyses through the C interface: requests queue work on the project's tap,
// shapes report its state as JSON, and finished peaks and thumbnail atlases leave as bytes.

#include <bit>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "te_engine.h"
#include "te_ffi/analysis.hpp"
#include "te_ffi/error.hpp"
#include "te_ffi/memory.hpp"
#include "te_ffi/peaks.hpp"
#include "te_ffi/project.hpp"

// Lets a C caller start source analyses, poll them and collect their results, all of which live in
// the project's tap. Each export goes through `find`, which resolves the source id, runs an
// optional check of the arguments and only then asks for the tap. Requests build a job and queue
// it; the shape calls build the same job again to look up its state. The two calls that hand out
// bytes answer OK with empty bytes while nothing is finished, so a caller tells "not yet" from an
// error by the status.
#define TE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace te_ffi;
using error::argument;
using error::envelope;
using error::note_with;
using te_factory::tap::Tap;
using te_factory::tap::TapJob;
using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_timeline::source::Source;

namespace {

// Inclusive upper bound for a requested thumbnail cell: 512 passes, 513 is refused.
constexpr std::uint32_t largest_cell = 512;

// The source and the project's tap, after the project (and out, when the export has one) are
// known to be there; `check` runs between the two and answers OK or its refusal.
struct Found {
  Source source;
  // Shared ownership keeps the tap alive for the length of the call, even if the project empties
  // its own slot meanwhile.
  std::shared_ptr<Tap> tap;
};

// The order decides which refusal the caller sees: an unknown source wins over a bad argument, and
// a bad argument wins over a tap that can't be had. Anything `check` stores through its captures
// is set once this succeeds.
template <class Check>
std::expected<Found, TeStatus> find(TeProject& project, const std::uint8_t* id, std::uint64_t length, Check check) {
  auto source = peaks::source_of(project, id, length);
  if (!source) return std::unexpected(source.error());
  if (const TeStatus refused = check(*source); refused != TE_STATUS_OK) return std::unexpected(refused);
  auto tap = peaks::tap_of(project);
  if (!tap) return std::unexpected(tap.error());
  return Found{std::move(*source), std::move(*tap)};
}

// For the calls with nothing to check beyond the source itself.
std::expected<Found, TeStatus> find(TeProject& project, const std::uint8_t* id, std::uint64_t length) {
  return find(project, id, length, [](const Source&) { return TE_STATUS_OK; });
}

// value ticks of num/den seconds: the rate is den/num frames a second, which must be positive.
std::optional<RationalTime> interval_of(const TeTime& every) {
  // `num` becomes the denominator of the rate, so zero has to be turned away first. A value of 50
  // with num 1 and den 25 gives 50 ticks at 25 a second, which is two seconds.
  if (every.num == 0) return std::nullopt;
  auto rate = Rational::make(every.den, every.num);
  // A zero `den` ends here as a zero rate, and opposite signs as a negative one. The sign of
  // `value` is left to the caller.
  if (!rate || rate->num() <= 0) return std::nullopt;
  return RationalTime{every.value, *rate};
}

// The order is the precedence: a finished result hides the other two flags, and a job running
// again after a failure reads "building", not "failed".
const char* state_of(bool ready, bool building, bool failed) {
  if (ready) return "ready";
  if (building) return "building";
  if (failed) return "failed";
  return "absent";
}

// `out` is written only after the dump has succeeded, so a failure leaves it as it was.
TeStatus hand_over(const nlohmann::json& value, const char* failure, TeBytes* out) {
  std::string text;
  try {
    // `dump` throws on strings that are not valid UTF-8; catching it here lets the note name the
    // shape that failed.
    text = value.dump();
  } catch (const nlohmann::json::exception&) {
    return note_with(TE_STATUS_INTERNAL, 0, 0, failure);
  }
  *out = memory::bytes_from(text);
  return TE_STATUS_OK;
}

// Lowest byte first whatever the machine's own order: 0x01020304 is appended as 04 03 02 01.
void put32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 24)};
  out.append(bytes, 4);
}

// The atlas as its header, cell table and sheet rows; empty when the sheet is not readable here.
std::string atlas_bytes(const te_image::atlas::Atlas& atlas) {
  const auto cpu = atlas.sheet.cpu();
  if (!cpu) return {};
  const std::uint32_t width = atlas.sheet.size().width, height = atlas.sheet.size().height;
  // Four bytes a pixel, widened before multiplying so that a large width can't wrap at 32 bits.
  const std::size_t row_length = std::size_t{width} * 4;
  std::string out;
  // Four header numbers and four numbers a cell, at four bytes each, then the rows. Two cells on a
  // 128 by 64 sheet make 16 + 32 + 32768 = 32816 bytes.
  out.reserve(16 + 16 * atlas.cells.size() + row_length * height);
  put32(out, atlas.cell_size);
  put32(out, static_cast<std::uint32_t>(atlas.cells.size()));
  put32(out, width);
  put32(out, height);
  for (const auto& cell : atlas.cells) {
    put32(out, cell.x);
    put32(out, cell.y);
    put32(out, cell.width);
    put32(out, cell.height);
  }
  for (std::uint32_t row = 0; row < height; ++row) {
    const auto bytes = (*cpu)->row_bytes(0, row);
    // A row may be longer than its pixels, and the excess is not copied, so the rows leave tightly
    // packed. A missing or short row gives up the whole atlas rather than return part of one.
    if (!bytes || bytes->size() < row_length) return {};
    out.append(reinterpret_cast<const char*>(bytes->data()), row_length);
  }
  return out;
}

// The check that builds the camera-motion job, refusing a source without pictures.
auto motion_job(std::optional<TapJob>& job) {
  // Holds `job` by reference, so the caller's optional must outlive the check. It is filled only
  // on the OK path, which is why callers may dereference it once `find` has succeeded.
  return [&job](const Source& s) {
    auto made = analysis::job_for(s);
    if (!made) return made.error();
    job = std::move(*made);
    return TE_STATUS_OK;
  };
}

}  // namespace

TE_EXPORT TeStatus te_source_peaks_request(TeProject* project, const uint8_t* source, uint64_t source_len) {
  return envelope("te_source_peaks_request", [&]() -> TeStatus {
    if (!project) return argument("project");
    auto found = find(*project, source, source_len);
    if (!found) return found.error();
    // The source is moved into the job; `found->source` must not be read after this.
    found->tap->request(TapJob::peaks(std::move(found->source)));
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_source_peaks_shape(TeProject* project, const uint8_t* source, uint64_t source_len,
                                         TeBytes* out) {
  return envelope("te_source_peaks_shape", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    auto found = find(*project, source, source_len);
    if (!found) return found.error();
    // Looked up before the source is moved into the job further down.
    const auto pyramid = found->tap->peaks(found->source);
    nlohmann::json shape;
    if (pyramid) {
      nlohmann::json levels = nlohmann::json::array();
      // Each level doubles the bucket of the one before, so a bucket at level 3 covers eight times
      // as many frames as one at level 0.
      for (std::size_t i = 0; i < pyramid->levels.size(); ++i)
        levels.push_back({{"bucket_frames", std::uint64_t{te_audio::peaks::bucket_samples} << i},
                          {"buckets", pyramid->bucket_count(i)}});
      shape = {{"channels", pyramid->channels},
               {"frames", pyramid->frames},
               {"levels", std::move(levels)},
               {"sample_rate", pyramid->rate}};
    }
    const TapJob job = TapJob::peaks(std::move(found->source));
    // Without a pyramid `shape` is still null here, and this assignment turns it into an object
    // whose single key is the state.
    shape["state"] = state_of(pyramid != nullptr, found->tap->running(job), found->tap->failure(job).has_value());
    return hand_over(shape, "peaks.shape", out);
  });
}

TE_EXPORT TeStatus te_source_peaks(TeProject* project, const uint8_t* source, uint64_t source_len, uint64_t level,
                                   uint64_t first, uint64_t end, TeBytes* out) {
  return envelope("te_source_peaks", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    auto found = find(*project, source, source_len);
    if (!found) return found.error();
    *out = TeBytes{nullptr, 0};
    const auto pyramid = found->tap->peaks(found->source);
    if (!pyramid) return TE_STATUS_OK;
    // The pyramid clamps the window to its buckets; a level it lacks gives none.
    const auto window = pyramid->window(static_cast<std::size_t>(level), static_cast<std::size_t>(first),
                                        static_cast<std::size_t>(end));
    std::string bytes;
    // Three 32-bit floats a bucket: 100 buckets take 1200 bytes.
    bytes.reserve(window.size() * 12);
    for (const auto& bucket : window)
      for (const float v : {bucket.min, bucket.max, bucket.rms}) put32(bytes, std::bit_cast<std::uint32_t>(v));
    *out = memory::bytes_from(bytes);
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_source_thumbnails_request(TeProject* project, const uint8_t* source, uint64_t source_len,
                                                uint32_t cell, TeTime every) {
  return envelope("te_source_thumbnails_request", [&]() -> TeStatus {
    if (!project) return argument("project");
    std::optional<RationalTime> interval;
    // The interval is worked out inside the check, so a wrong source is reported ahead of a wrong
    // interval or cell.
    auto found = find(*project, source, source_len, [&](const Source&) {
      interval = interval_of(every);
      // A request needs a positive step and a cell from 1 to 512; all of these refusals share the
      // one note. The empty interval is tested first because the next test dereferences it.
      if (!interval || interval->ticks <= 0 || cell == 0 || cell > largest_cell) return argument("every");
      return TE_STATUS_OK;
    });
    if (!found) return found.error();
    found->tap->request(TapJob::thumbnails(std::move(found->source), *interval, cell));
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_source_thumbnails(TeProject* project, const uint8_t* source, uint64_t source_len, uint32_t cell,
                                        TeTime every, TeBytes* out) {
  return envelope("te_source_thumbnails", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    std::optional<RationalTime> interval;
    // Looser than the request: only an interval that can't be formed is refused. Other values go
    // on to the lookup, and finding no atlas is answered with OK and empty bytes.
    auto found = find(*project, source, source_len, [&](const Source&) {
      interval = interval_of(every);
      return interval ? TE_STATUS_OK : argument("every");
    });
    if (!found) return found.error();
    *out = TeBytes{nullptr, 0};
    const auto atlas = found->tap->thumbnails(found->source, *interval, cell);
    if (!atlas) return TE_STATUS_OK;
    *out = memory::bytes_from(atlas_bytes(*atlas));
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_source_stabilise_request(TeProject* project, const uint8_t* source, uint64_t source_len) {
  return envelope("te_source_stabilise_request", [&]() -> TeStatus {
    if (!project) return argument("project");
    std::optional<TapJob> job;
    auto found = find(*project, source, source_len, motion_job(job));
    if (!found) return found.error();
    found->tap->request(std::move(*job));
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_source_stabilise_shape(TeProject* project, const uint8_t* source, uint64_t source_len,
                                             TeBytes* out) {
  return envelope("te_source_stabilise_shape", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    std::optional<TapJob> job;
    auto found = find(*project, source, source_len, motion_job(job));
    if (!found) return found.error();
    const Tap& tap = *found->tap;
    // The steps themselves are not handed out, only whether they are there.
    const nlohmann::json shape = {
        {"state", state_of(tap.shake(*job) != nullptr, tap.running(*job), tap.failure(*job).has_value())}};
    return hand_over(shape, "stabilise.shape", out);
  });
}
