// The C exports. Each runs in the envelope of error.hpp: clear, guard, null
// checks in the documented order, record-then-return.

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "te_engine.h"
#include "te_ffi/edit.hpp"
#include "te_ffi/error.hpp"
#include "te_ffi/media.hpp"
#include "te_ffi/memory.hpp"
#include "te_ffi/project.hpp"
#include "te_ffi/time.hpp"
#include "te_io/commands.hpp"
#include "te_io/document.hpp"
#include "te_io/journal_io.hpp"
#include "te_io/mirror.hpp"
#include "te_types/id.hpp"
#include "te_types/utf8.hpp"

#define TE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace te_ffi;
using error::argument;
using error::envelope;
using project::Held;

namespace {

// Returned by te_abi_version; the constants named abi in catalog.cpp and engine.cpp must carry the
// same value.
constexpr std::uint32_t abi_version = 12;
constexpr std::uint32_t max_side = 65536;
// This is 268435456 pixels. A side may reach 65536, but then the other may be at most 4096, since
// 65536 x 4096 is exactly this limit.
constexpr std::uint64_t max_area = 0x10000000;

// Views the caller's bytes without copying or needing a terminating zero, so the view is good only
// while those bytes are.
std::string_view text_of(const std::uint8_t* data, std::uint64_t len) {
  return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(len)};
}

// Shared by te_project_apply and te_project_check. Both run the same batch code and report the
// same kind of result; a check works on a private copy, so the project, its ring and its compiled
// graphs stay as they are.
TeStatus apply_or_check(TeProject* project, const std::uint8_t* bytes, std::uint64_t len, TeBytes* out,
                        bool apply) {
  if (!project) return argument("project");
  if (!out) return argument("out");
  if (!bytes) return argument("commands");
  // Parsed before any lock is taken, so long or malformed input doesn't hold up other users of the
  // project.
  auto commands = te_io::commands::read_commands(text_of(bytes, len));
  if (!commands) return error::note_io(commands.error());

  if (!apply) {
    // Declared outside the inner block so that the read lock covers only the copying. The batch
    // then runs on the copy with no lock held.
    std::optional<project::State> copy;
    {
      auto state = Held::read(*project);
      // The history is not passed along, so the check doesn't work on the project's own undo and
      // redo entries.
      copy.emplace(project::make_state(state->project, state->generation, state->watermark));
    }
    const std::uint64_t before = copy->project.revision;
    auto outcome = edit::apply_batch(copy->project, copy->history, std::move(*commands));
    if (auto* applied = std::get_if<edit::Applied>(&outcome))
      return edit::hand_over(edit::compute_json(edit::merged(applied->list, before)), out);
    if (auto* refused = std::get_if<edit::Refused>(&outcome)) return error::note_timeline(refused->error);
    return error::note_with(TE_STATUS_INTERNAL, 0, 0, "rollback");
  }

  auto state = Held::write(*project);
  // Kept for an empty batch, which has no command to take a revision from.
  const std::uint64_t before = state->project.revision;
  auto outcome = edit::apply_batch(state->project, state->history, std::move(*commands));
  // The order matters: the ring takes the view changes and the compiled graphs are dropped while
  // the write lock is still held, so no other holder of the lock finds the new model without them.
  // The JSON is built from a local value, and its text is written after the release.
  if (auto* applied = std::get_if<edit::Applied>(&outcome)) {
    auto invalidation = edit::merged(applied->list, before);
    state->ring.absorb(invalidation.view);
    auto json = edit::compute_json(invalidation);
    Held::forget_compiled(*project);
    state.release();
    return edit::hand_over(json, out);
  }
  // A refused batch has put everything back, so neither the ring nor the compiled graphs need to
  // change.
  if (auto* refused = std::get_if<edit::Refused>(&outcome)) return error::note_timeline(refused->error);
  // The model's state is unknown: the views re-read everything and no graph built
  // from the old model may survive.
  state->ring.collapse();
  Held::forget_compiled(*project);
  return error::note_with(TE_STATUS_INTERNAL, 0, 0, "rollback");
}

}  // namespace

TE_EXPORT uint32_t te_abi_version(void) { return abi_version; }

// Stays outside the envelope, which begins by clearing the record and would wipe the very error
// being asked for. For the same reason a null out is returned as a status without being noted.
TE_EXPORT TeStatus te_last_error(TeError* out) {
  if (!out) return TE_STATUS_ARGUMENT;
  *out = error::last();
  return TE_STATUS_OK;
}

TE_EXPORT TeStatus te_bytes_free(TeBytes* bytes) {
  if (!bytes) return TE_STATUS_ARGUMENT;
  // Only a buffer with a pointer and a length is freed; an empty one is taken to own nothing.
  // Clearing both fields afterwards makes a second call with the same TeBytes do nothing.
  if (bytes->data != nullptr && bytes->len != 0) std::free(bytes->data);
  bytes->data = nullptr;
  bytes->len = 0;
  return TE_STATUS_OK;
}

TE_EXPORT TeStatus te_id_new(const uint8_t* kind, uint64_t kind_len, TeBytes* out) {
  return envelope("te_id_new", [&]() -> TeStatus {
    if (!kind) return argument("kind");
    if (!out) return argument("out");
    std::string_view text = text_of(kind, kind_len);
    // validate returns a value when the text is malformed, so a true result here is the refusal.
    if (te_types::utf8::validate(text)) return argument("kind");
    namespace id = te_types::id;
    std::string minted;
    // The match is exact and case-sensitive. An unknown kind is reported under the same name as a
    // null one.
    if (text == "clip") minted = id::ClipId::generate().to_string();
    else if (text == "track") minted = id::TrackId::generate().to_string();
    else if (text == "marker") minted = id::MarkerId::generate().to_string();
    else if (text == "source") minted = id::SourceId::generate().to_string();
    else if (text == "effect") minted = id::EffectId::generate().to_string();
    else if (text == "sequence") minted = id::SequenceId::generate().to_string();
    else if (text == "generator") minted = id::GeneratorId::generate().to_string();
    else return argument("kind");
    *out = memory::bytes_from(minted);
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_project_new(uint32_t width, uint32_t height, uint32_t rate_num, uint32_t rate_den,
                                  uint32_t sample_rate, uint64_t seed, TeProject** out) {
  return envelope("te_project_new", [&]() -> TeStatus {
    if (!out) return argument("out");
    if (width == 0 || height == 0 || width > max_side || height > max_side) return argument("width");
    // Widened before multiplying: 65536 x 65536 is 2 to the power 32, which would wrap to 0 in 32
    // bits and pass the test. The limit goes back as the error's value, so the caller can show it.
    if (std::uint64_t(width) * height > max_area) return error::note_with(TE_STATUS_RESOURCE, 0, max_area, "width");
    if (rate_den == 0) return argument("rate_den");
    if (rate_num == 0) return argument("rate_num");
    if (sample_rate == 0) return argument("sample_rate");
    auto rate = te_time::rational::Rational::make(rate_num, rate_den);
    // Both parts are non-zero by now, but make can still refuse the pair; that is reported against
    // rate_num.
    if (!rate) return argument("rate_num");
    te_image::profile::Profile profile;
    profile.size.width = width;
    profile.size.height = height;
    profile.frame_rate = *rate;
    profile.sample_rate = sample_rate;
    // The two lowest bits are set, which gives a two-channel bus.
    profile.bus = te_types::channels::ChannelLayout::from_mask(0b11);
    // The zero working space (bt709/bt1886) matches the default delivery, so it follows delivery changes.
    profile.working_space = te_image::colour::WorkingSpace{te_image::colour::Primaries{}, te_image::colour::TransferFunction{}};
    auto model = te_timeline::model::Project::make(profile, seed);
    // A new project has no stored journal behind it, hence sequence 0 and a default device id. It
    // starts at generation 1, so its first save is written as generation 2.
    te_io::document::JournalWatermark nil{0, te_types::id::DeviceId()};
    *out = new TeProject(project::make_state(std::move(model), 1, nil));
    return TE_STATUS_OK;
  });
}

// The generation and the journal watermark come from the document, so the next save counts on from
// the loaded one. *out is assigned only after a successful read. The caller owns the handle until
// te_project_free.
TE_EXPORT TeStatus te_project_load(const uint8_t* bytes, uint64_t len, TeProject** out) {
  return envelope("te_project_load", [&]() -> TeStatus {
    if (!bytes) return argument("bytes");
    if (!out) return argument("out");
    auto loaded = te_io::document::read_project(text_of(bytes, len), te_io::document::LoadPolicy::defaults());
    if (!loaded) return error::note_io(loaded.error());
    *out = new TeProject(project::make_state(std::move(loaded->project), loaded->generation, loaded->journal));
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_project_save(TeProject* project, TeBytes* out) {
  return envelope("te_project_save", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    // Saving needs the write lock because it advances the generation.
    auto state = Held::write(*project);
    // The block is written with the next number, but the state takes that number only once writing
    // has succeeded. A failed save at generation 4 leaves 4 in place, and the next attempt writes
    // 5 again.
    auto block = te_io::document::project_to_block(state->project, state->generation + 1, state->watermark);
    if (!block) return error::note_io(block.error());
    // Handed over as written: te_bytes_free releases it with std::free.
    const std::size_t len = block->size();
    state->generation += 1;
    *out = TeBytes{reinterpret_cast<std::uint8_t*>(block->release()), len};
    return TE_STATUS_OK;
  });
}

// Accepts null. No other call may still be using the project, because its locks are destroyed with
// it.
TE_EXPORT TeStatus te_project_free(TeProject* project) {
  return error::guarded("te_project_free", false, [&]() -> TeStatus {
    delete project;
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_project_sequence_count(TeProject* project, uint64_t* out) {
  return envelope("te_project_sequence_count", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    auto state = Held::read(*project);
    *out = state->project.sequences.size();
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_project_duration(TeProject* project, uint64_t index, TeTime* out) {
  return envelope("te_project_duration", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    auto state = Held::read(*project);
    const auto& model = state->project;
    if (index >= model.sequences.size()) return error::note_with(TE_STATUS_ARGUMENT, 1, 0, "index");
    auto length = model.sequences[index].duration(model.profile.frame_rate);
    // A length that can't be worked out is reported exactly like an index past the end, with
    // detail 1.
    if (!length) return error::note_with(TE_STATUS_ARGUMENT, 1, 0, "index");
    *out = time::from_time(*length);
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_project_apply(TeProject* project, const uint8_t* commands, uint64_t len, TeBytes* out) {
  return envelope("te_project_apply", [&] { return apply_or_check(project, commands, len, out, true); });
}

TE_EXPORT TeStatus te_project_check(TeProject* project, const uint8_t* commands, uint64_t len, TeBytes* out) {
  return envelope("te_project_check", [&] { return apply_or_check(project, commands, len, out, false); });
}

TE_EXPORT TeStatus te_project_undo(TeProject* project, TeBytes* out) {
  return envelope("te_project_undo", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    return edit::step(*project, out, true);
  });
}

TE_EXPORT TeStatus te_project_redo(TeProject* project, TeBytes* out) {
  return envelope("te_project_redo", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    return edit::step(*project, out, false);
  });
}

TE_EXPORT TeStatus te_project_history_depth(TeProject* project, TeBytes* out) {
  return envelope("te_project_history_depth", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    auto state = Held::read(*project);
    nlohmann::json depth = {{"undo", state->history.undo_depth()}, {"redo", state->history.redo_depth()}};
    return edit::hand_over(depth, out);
  });
}

// Taking the events empties the ring, so each is handed over once and the call needs the write
// lock although it looks like a read.
TE_EXPORT TeStatus te_project_view_events(TeProject* project, TeBytes* out) {
  return envelope("te_project_view_events", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    auto state = Held::write(*project);
    auto& ring = state->ring;
    nlohmann::json touched = nlohmann::json::array();
    nlohmann::json gone = nlohmann::json::array();
    // Copied out because ring is a reference, and the reset below would clear the flag before it
    // is written.
    bool rebuild = ring.rebuild;
    // When a rebuild is due both lists go out empty; the flag alone tells the caller to read
    // everything again.
    if (!rebuild) {
      for (const auto& [ref, revision] : ring.touched) {
        auto item = edit::object_json(ref);
        item["revision"] = revision;
        touched.push_back(std::move(item));
      }
      for (const auto& ref : ring.gone) gone.push_back(edit::object_json(ref));
    }
    // Reset under the same lock as the reading, so an edit can't slip an event in between and have
    // it lost.
    ring = edit::Ring{};
    // Has to happen before the failure path below, which takes the write lock a second time.
    state.release();
    nlohmann::json events = {{"gone", std::move(gone)}, {"rebuild", rebuild}, {"touched", std::move(touched)}};
    TeStatus status = edit::hand_over(events, out);
    if (status != TE_STATUS_OK) {
      // The taken events never reached the caller: the next take asks for a full re-read.
      auto again = Held::write(*project);
      // Events absorbed between the two locks are dropped as well, which the full re-read makes up
      // for.
      again->ring.collapse();
    }
    return status;
  });
}

TE_EXPORT TeStatus te_project_describe(TeProject* project, const uint8_t* what, uint64_t len, TeBytes* out) {
  return envelope("te_project_describe", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!what) return argument("what");
    if (!out) return argument("out");
    auto ask = te_io::mirror::read_ask(text_of(what, len));
    if (!ask) return error::note_io(ask.error());
    // Readers find one clip through the tracks' id indexes; any a load or restore left unbuilt are
    // built once here under the write lock, not walked on every describe.
    bool indexed = Held::read(*project)->project.ids_indexed();
    // Each Held temporary ends with its own statement, so the read lock is gone before the write
    // lock is requested, and that one is gone before the next read. Holding one while asking for
    // the other would block the call on itself.
    if (!indexed) Held::write(*project)->project.index_ids();
    auto state = Held::read(*project);
    // There are three outcomes: an error, a text, or no text at all. The last is still
    // TE_STATUS_OK and reaches the caller as null data with length 0.
    auto mirror = te_io::mirror::describe(state->project, *ask);
    if (!mirror) return error::note_io(mirror.error());
    *out = *mirror ? memory::bytes_from(**mirror) : TeBytes{nullptr, 0};
    return TE_STATUS_OK;
  });
}

// Hands over the records not yet stored, one JSON object to a line, but marks nothing as stored.
// The caller writes the lines and then passes through to te_project_journal_sync; until then a
// repeated call returns the same records again, along with newer ones.
TE_EXPORT TeStatus te_project_journal_append(TeProject* project, TeBytes* out, uint64_t* through) {
  return envelope("te_project_journal_append", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    if (!through) return argument("through");
    auto state = Held::read(*project);
    const auto& records = state->history.journal.records;
    // Positions count from the project's first record, including those already released from
    // memory. With 10 released and 3 held, n is 13.
    const std::uint64_t n = state->released + records.size();
    std::string lines;
    for (std::uint64_t i = state->synced; i < n; ++i) {
      // Turns the absolute position into a slot: with 10 released, record 11 is at slot 1.
      auto json = te_io::journal_io::encode_record(records[i - state->released]);
      if (!json) return error::note_io(json.error());
      try {
        std::string line;
        line.reserve(128);
        line = json->dump();
        lines += line;
        lines.push_back('\n');
      } catch (const nlohmann::json::exception&) {
        // An unwritable record ends the call before out and through are set, so no partial journal
        // is handed over.
        return error::note_with(TE_STATUS_DOCUMENT, 1, 0, {});
      }
    }
    *out = memory::bytes_from(lines);
    *through = n;
    return TE_STATUS_OK;
  });
}

// Confirms that the first n records are stored, moves the watermark to the last of them and lets
// them go.
TE_EXPORT TeStatus te_project_journal_sync(TeProject* project, uint64_t n) {
  return envelope("te_project_journal_sync", [&]() -> TeStatus {
    if (!project) return argument("project");
    auto state = Held::write(*project);
    auto& records = state->history.journal.records;
    // A count beyond what exists is cut to the records there are, which also keeps the slot below
    // in range.
    const std::uint64_t k = std::min<std::uint64_t>(n, state->released + records.size());
    // A repeated or late confirmation with a lower count does nothing, so the synced position
    // never moves back.
    if (k > state->synced) {
      state->synced = k;
      // With 10 released and k at 12, the last stored record is at slot 1. This is a reference
      // into the vector, so the watermark has to be copied from it before the erase.
      const auto& last = records[k - 1 - state->released];
      state->watermark = te_io::document::JournalWatermark{last.seq, last.device};
      // Stored records are not handed over again: release them, so the journal holds only what is unsynced.
      records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(k - state->released));
      // Memory is given back only when there is plenty of slack: with 10 records left, the
      // capacity has to exceed 84. This avoids reallocating on every small sync.
      if (records.capacity() > 2 * records.size() + 64) records.shrink_to_fit();
      state->released = k;
    }
    return TE_STATUS_OK;
  });
}

// Replaces the media callbacks and drops the factory, compiled, tap and borrowed values held in
// the project. All five callbacks are required, and each missing one is reported by its own name
// before anything changes.
TE_EXPORT TeStatus te_project_set_media(TeProject* project, const TeMediaHost* host) {
  return envelope("te_project_set_media", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!host) return argument("host");
    if (!host->open) return argument("open");
    if (!host->read) return argument("read");
    if (!host->seek) return argument("seek");
    if (!host->size) return argument("size");
    if (!host->close) return argument("close");
    // Allocated before the first lock, so running out of memory here leaves all the slots as they
    // were.
    auto fresh = std::make_shared<media::Host>(*host);
    // One slot at a time, never two locks together; the old values die outside the locks.
    std::shared_ptr<media::Host> old_host;
    std::shared_ptr<te_factory::Factory> old_factory;
    project::Opaque old_compiled, old_tap, old_borrowed;
    {
      std::lock_guard guard(project->media_mutex);
      // The new host goes in first, so whoever reads this slot after one of the later ones has
      // been emptied gets the new host.
      old_host = std::exchange(project->media, std::move(fresh));
    }
    {
      std::lock_guard guard(project->factory_mutex);
      old_factory = std::move(project->factory);
      project->factory.reset();
    }
    {
      std::lock_guard guard(project->compiled_mutex);
      old_compiled = std::move(project->compiled);
      // Makes the slot empty explicitly, without leaning on what a move leaves behind in an
      // Opaque.
      project->compiled.reset();
    }
    {
      std::lock_guard guard(project->tap_mutex);
      old_tap = std::move(project->tap);
      project->tap.reset();
    }
    {
      std::lock_guard guard(project->borrowed_mutex);
      old_borrowed = std::move(project->borrowed);
      project->borrowed.reset();
    }
    return TE_STATUS_OK;
  });
}

// Only read and write are required here. Besides the cache itself only the tap is dropped; the
// media host, factory, compiled and borrowed slots are left in place.
TE_EXPORT TeStatus te_project_set_cache(TeProject* project, const TeCacheHost* host) {
  return envelope("te_project_set_cache", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!host) return argument("host");
    if (!host->read) return argument("read");
    if (!host->write) return argument("write");
    auto fresh = std::make_shared<media::Cache>(media::Cache{*host});
    std::shared_ptr<media::Cache> old_cache;
    project::Opaque old_tap;
    {
      std::lock_guard guard(project->cache_mutex);
      // The new cache is in place before the tap is cleared, and the two locks are never held
      // together. The old values outlive both blocks, so their destructors run with neither lock
      // held.
      old_cache = std::exchange(project->cache, std::move(fresh));
    }
    {
      std::lock_guard guard(project->tap_mutex);
      old_tap = std::move(project->tap);
      project->tap.reset();
    }
    return TE_STATUS_OK;
  });
}
