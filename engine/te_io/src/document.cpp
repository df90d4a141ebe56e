/*
 * Turns the bytes of a project document into a project and a project back into JSON text, and
 * manages the growable buffer that the text can be written to. Reading checks size, format and
 * schema first, then fills the project part by part and ends with the checks that need all of it.
 * Writing builds a shell of the root members with an empty sequence list, then streams the
 * sequences into it one by one. Members the reader does not know travel in a residue, which is
 * stored with the project on reading and merged back on writing.
 */
#include "te_io/document.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "common.hpp"
#include "te_io/decode.hpp"
#include "te_io/encode.hpp"
#include "lazy.hpp"
#include "stream.hpp"

namespace te_io::document {

namespace err = te_io::error;
namespace msg = te_io::messages;
namespace tl = te_timeline;
using json::At;

namespace {

// The root names handed to Residue::record as known. A member that read_project starts to read
// belongs here too, or it would count as unknown.
const std::initializer_list<std::string_view> root_keys = {
    "format",  "schema",        "engine",     "generation", "journal", "revision",  "seed",
    "profile", "workspace_log", "media_pool", "assets",     "generators", "sequences", "analyses"};

std::string version_text(std::uint64_t major, std::uint64_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

std::expected<LoadedProject, IoError> read_project(std::string_view bytes, const LoadPolicy& policy) {
  if (bytes.size() > max_document_bytes) {
    return std::unexpected(IoError(err::TooLarge{bytes.size(), max_document_bytes}));
  }
  json::lazy::Held held;
  auto value = TE_TRY(json::lazy::parse_document(bytes, held));
  At root = At::root(value);

  auto format_at = TE_TRY(root.field("format"));
  auto format = TE_TRY(format_at.string());
  // The tag is tested before the schema is looked up, so JSON of some other kind is reported as
  // the wrong format and not as a missing version.
  if (format != format_tag) {
    return std::unexpected(IoError(err::WrongFormat{}));
  }
  auto schema_at = TE_TRY(root.field("schema"));
  auto major_at = TE_TRY(schema_at.field("major"));
  // Both numbers are held to 65535, which lets minor be narrowed to 16 bits further down without
  // loss.
  auto major = TE_TRY(major_at.unsigned_within(65535));
  auto minor_at = TE_TRY(schema_at.field("minor"));
  auto minor = TE_TRY(minor_at.unsigned_within(65535));
  if (major == 0) {
    return std::unexpected(IoError(err::SchemaTooOld{version_text(major, minor)}));
  }
  // Major 0 has been refused above, so just major 1 goes on, whatever its minor: 1.7 is read and
  // keeps minor 7, while 2.0 fails here.
  if (major >= 2) {
    return std::unexpected(IoError(err::SchemaTooNew{version_text(major, minor), "1.0"}));
  }
  auto engine_at = TE_TRY(root.field("engine"));
  auto engine = decode::engine_version(TE_TRY(engine_at.string()));
  auto generation_at = TE_TRY(root.field("generation"));
  auto generation = TE_TRY(generation_at.unsigned_int());
  std::optional<JournalWatermark> journal;
  if (auto j = TE_TRY(root.optional("journal"))) {
    journal = TE_TRY(decode::watermark(*j));
  }
  auto revision_at = TE_TRY(root.field("revision"));
  auto revision = TE_TRY(revision_at.unsigned_int());
  auto seed_at = TE_TRY(root.field("seed"));
  auto seed = TE_TRY(seed_at.unsigned_int());
  auto profile_at = TE_TRY(root.field("profile"));
  auto profile = TE_TRY(decode::profile(profile_at));

  unknown::Residue residue;
  // The decoders below are handed this same residue, so its bytes can be taken only after the last
  // of them has run.
  residue.record("$", value, root_keys);

  auto project = tl::model::Project::make(std::move(profile), seed);
  project.schema = tl::version::SchemaVersion{1, static_cast<std::uint16_t>(minor)};
  project.engine = std::move(engine);
  project.revision = revision;

  auto log_at = TE_TRY(root.field("workspace_log"));
  auto log = TE_TRY(log_at.array(1024));
  for (std::size_t i = 0; i < log.size(); ++i) {
    auto e = log[i];
    project.push_workspace_change(TE_TRY(decode::workspace_change(e)));
  }
  auto pool_at = TE_TRY(root.field("media_pool"));
  auto pool = TE_TRY(pool_at.array(100000));
  for (std::size_t i = 0; i < pool.size(); ++i) {
    auto e = pool[i];
    auto source = TE_TRY(decode::source(e, policy.roots, residue));
    TE_CHECK(project.media_pool.admit(std::move(source)));
  }
  // The list may be absent on reading, although document_shell writes it even when empty; without
  // it the project simply has no assets admitted.
  if (auto assets_at = TE_TRY(root.optional("assets"))) {
    auto assets = TE_TRY(assets_at->array(1000));
    for (std::size_t i = 0; i < assets.size(); ++i) {
      auto e = assets[i];
      auto asset = TE_TRY(decode::asset(e, policy.roots, residue));
      TE_CHECK(project.media_pool.admit_asset(std::move(asset)));
    }
  }
  auto generators_at = TE_TRY(root.field("generators"));
  auto generators = TE_TRY(generators_at.array(1000));
  for (std::size_t i = 0; i < generators.size(); ++i) {
    auto e = generators[i];
    auto generator = TE_TRY(decode::generator(e, residue));
    TE_CHECK(project.media_pool.admit_generator(std::move(generator)));
  }
  auto sequences_at = TE_TRY(root.field("sequences"));
  auto sequences = TE_TRY(sequences_at.array(1024));
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    auto e = sequences[i];
    auto sequence = TE_TRY(decode::sequence(e, residue));
    TE_CHECK(project.add_sequence(std::move(sequence)));
  }
  auto analyses_at = TE_TRY(root.field("analyses"));
  auto analyses = TE_TRY(analyses_at.array(100000));
  for (std::size_t i = 0; i < analyses.size(); ++i) {
    auto e = analyses[i];
    auto result = TE_TRY(decode::analysis(e));
    TE_CHECK(project.add_analysis(std::move(result)));
  }
  // A clip can show a sequence by its id, so cycles can be judged only when the whole list has
  // been added.
  TE_CHECK(project.check_no_sequence_cycles());
  TE_CHECK(project.check_mattes());
  auto preserved = TE_TRY(tl::preserved::Preserved::make(residue.to_bytes()));
  project.set_preserved(std::move(preserved));
  return LoadedProject{std::move(project), generation, journal};
}

namespace {

// Writes the document through `out`, whose written size `size` tells.
template <class Size>
std::expected<void, IoError> write_project(const tl::model::Project& project, std::uint64_t generation,
                                           const std::optional<JournalWatermark>& journal,
                                           nlohmann::detail::output_adapter_t<char> out, Size size) {
  // The reverse of the last step in read_project: the stored bytes become a residue again, from
  // which the encoders restore members to their objects.
  auto residue = TE_TRY(unknown::Residue::from_bytes(project.preserved.bytes()));
  auto root = TE_TRY(encode::stream::document_shell(project, generation, journal, residue));
  try {
    json::stream::PrettyOut w(out);
    using Done = encode::Result<void>;
    // The callback supplies the elements of the empty sequences array by index, so the project
    // does not have to exist as one JSON tree before it is printed.
    TE_CHECK(json::stream::object_deferring(
        w, root, 0, "sequences", project.sequences.size(), [&](std::size_t i, unsigned indent) -> Done {
          return encode::stream::sequence(w, project.sequences[i], residue, indent);
        }));
    w.raw('\n');
  } catch (const nlohmann::json::exception& e) {
    // Only errors of the JSON library become a Syntax error; std::bad_alloc from Block::grow is
    // not one of them and leaves as an exception.
    return std::unexpected(IoError(err::Syntax{e.what()}));
  }
  // Never hand out a document that the reader would refuse.
  if (size() > max_document_bytes) {
    return std::unexpected(IoError(err::TooLarge{size(), max_document_bytes}));
  }
  return {};
}

}  // namespace

std::expected<std::string, IoError> project_to_bytes(const tl::model::Project& project, std::uint64_t generation,
                                                     const std::optional<JournalWatermark>& journal) {
  std::string text;
  TE_CHECK(write_project(project, generation, journal, nlohmann::detail::output_adapter<char, std::string>(text),
                         [&] { return text.size(); }));
  return text;
}

std::expected<Block, IoError> project_to_block(const tl::model::Project& project, std::uint64_t generation,
                                               const std::optional<JournalWatermark>& journal) {
  Block block;
  // About what a plain clip prints as: a large project's block starts on pages of its own.
  std::size_t clips = 0;
  for (const auto& seq : project.sequences)
    for (const auto& track : seq.tracks) clips += track.clips.size();
  // An estimate, capped at the document limit: 10 clips ask for 65536 + 10240 = 75776 bytes. It
  // need not be exact, since grow can enlarge a block later.
  block.reserve(std::min(max_document_bytes, 65536 + clips * 1024));
  TE_CHECK(write_project(project, generation, journal, std::make_shared<json::stream::BlockOut>(block),
                         [&] { return block.size(); }));
  return block;
}

// Leaves the source empty, so that its destructor frees a null pointer, which does nothing.
Block::Block(Block&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Block& Block::operator=(Block&& other) noexcept {
  // Without this test, moving a block onto itself would free the buffer it is meant to keep.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Block::~Block() { std::free(data_); }

// Gives the buffer to the caller, who must end it with std::free because it comes from
// std::realloc. The size is zeroed here, so read it before calling.
char* Block::release() noexcept {
  size_ = capacity_ = 0;
  return std::exchange(data_, nullptr);
}

// Makes room for more bytes beyond size_, at least doubling the capacity so that repeated growth
// stays cheap. With size_ 4000, capacity 4096 and more 200, the largest of 4200, 8192 and 4096
// gives 8192. An empty block starts at 4096 or more, as realloc on null allocates. The first test
// keeps size_ + more from wrapping round.
void Block::grow(std::size_t more) {
  if (more > std::numeric_limits<std::size_t>::max() / 2 - size_) throw std::bad_alloc();
  const std::size_t want = std::max({size_ + more, capacity_ * 2, std::size_t{4096}});
  void* grown = std::realloc(data_, want);
  // Tested before data_ is replaced: a failed realloc leaves the old buffer alone, and the block
  // still owns it.
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = want;
}

}  // namespace te_io::document

namespace te_io::encode {

void stream::head(const te_timeline::model::Project& project, std::uint64_t generation,
                  const std::optional<te_io::document::JournalWatermark>& journal, Value& out) {
  out["format"] = te_io::document::format_tag;
  Value schema = Value::object();
  schema["major"] = project.schema.major;
  schema["minor"] = project.schema.minor;
  out["schema"] = std::move(schema);
  out["engine"] = project.engine.text();
  out["generation"] = generation;
  if (journal) {
    Value j = Value::object();
    j["seq"] = journal->seq;
    j["device"] = te_types::id::to_string(journal->device);
    out["journal"] = std::move(j);
  }
  out["revision"] = project.revision;
  out["seed"] = project.seed;
  out["profile"] = profile(project.profile);
}

// Encodes the root without the elements of sequences, which the caller adds: write_project streams
// them and document appends them.
Result<Value> stream::document_shell(const te_timeline::model::Project& project, std::uint64_t generation,
                                     const std::optional<te_io::document::JournalWatermark>& journal,
                                     const te_io::unknown::Residue& residue) {
  Value out = Value::object();
  head(project, generation, journal, out);
  Value log = Value::array();
  for (const auto& change : project.workspace_log) {
    log.push_back(workspace_change(change));
  }
  out["workspace_log"] = std::move(log);
  Value pool = Value::array();
  for (const auto& [id, source] : project.media_pool.sources()) {
    pool.push_back(encode::source(source, residue));
  }
  out["media_pool"] = std::move(pool);
  Value assets = Value::array();
  for (const auto& [hash, a] : project.media_pool.assets()) {
    assets.push_back(asset(a, residue));
  }
  out["assets"] = std::move(assets);
  Value generators = Value::array();
  for (const auto& [id, g] : project.media_pool.generators()) {
    generators.push_back(generator(g, residue));
  }
  out["generators"] = std::move(generators);
  out["sequences"] = Value::array();
  Value analyses = Value::array();
  for (const auto& a : project.analyses) {
    analyses.push_back(analysis(a));
  }
  out["analyses"] = std::move(analyses);
  // Comes last, when the known root members are in place, and uses the same $ key that
  // read_project records under.
  residue.restore("$", out);
  return out;
}

// Builds the whole document as one value in memory, from the same shell that write_project
// streams. It applies no size limit itself.
std::expected<nlohmann::json, IoError> document(const te_timeline::model::Project& project,
                                                std::uint64_t generation,
                                                const std::optional<te_io::document::JournalWatermark>& journal,
                                                const te_io::unknown::Residue& residue) {
  Value out = TE_TRY(stream::document_shell(project, generation, journal, residue));
  Value& sequences = out["sequences"];
  for (const auto& s : project.sequences) {
    sequences.push_back(TE_TRY(sequence(s, residue)));
  }
  return out;
}

}  // namespace te_io::encode
