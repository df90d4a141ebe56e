// Locator rules and the adapters over a fake host table.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "te_ffi/media.hpp"
#include "te_ffi/messages.hpp"

namespace te_ffi::media {
namespace {

using nlohmann::json;

TEST(Locator, RootAndPathRules) {
  struct Case {
    std::string root, path;
    bool ok;
  };
  // Lengths are tried on both sides of their limits: a root of 64 bytes passes and 65 fails, a
  // path of 4096 passes and 4097 fails. A "." segment is accepted, while empty and ".." segments
  // are not. A backslash may stand between plain names, but it also separates segments, so it
  // cannot hide a "..". The explicit length of 3 keeps the zero byte inside the string, which
  // would otherwise end at "a".
  const std::vector<Case> cases = {
      {"m1", "clips/a.mp4", true},
      {std::string(64, 'r'), "a", true},
      {std::string(65, 'r'), "a", false},
      {"m-1_A", "a", true},
      {"m.1", "a", false},
      {"\xc5\x82", "a", false},
      {"", "a", false},
      {"m", std::string(4096, 'p'), true},
      {"m", std::string(4097, 'p'), false},
      {"m", "a/./b", true},
      {"m", "a//b", false},
      {"m", "a/", false},
      {"m", "a/../b", false},
      {"m", "..", false},
      {"m", "/a", false},
      {"m", "\\a", false},
      {"m", "C:/a", false},
      {"m", "a:", false},
      {"m", "a\\..\\b", false},
      {"m", "a\\b", true},
      {"m", std::string("a\0b", 3), false},
      {"m", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + " " + c.path);
    auto got = locator_of(json{{"root", c.root}, {"path", c.path}});
    EXPECT_EQ(got.has_value(), c.ok);
    if (got) EXPECT_EQ(*got, (Rooted{c.root, c.path}));
  }
  // An extra member is ignored, while a missing or wrongly typed one gives an empty result.
  EXPECT_TRUE(locator_of(json{{"root", "m"}, {"path", "a"}, {"extra", 1}}));
  EXPECT_FALSE(locator_of(json{{"root", 1}, {"path", "a"}}));
  EXPECT_FALSE(locator_of(json{{"root", "m"}, {"path", 2}}));
  EXPECT_FALSE(locator_of(json{{"root", "m"}}));
}

TEST(Locator, HostForms) {
  using namespace te_timeline::source;
  auto path = RelativePath::make("clips/a.mp4");
  ASSERT_TRUE(path);
  auto rooted = host_json(RootedLocator{RootName{"m1"}, *path});
  ASSERT_TRUE(rooted);
  // The comparison is on exact text, so the order of keys and the lack of spaces both matter.
  EXPECT_EQ(*rooted, R"({"kind":"rooted","path":"clips/a.mp4","root":"m1"})");
  EXPECT_EQ(rooted->size(), 50u);
  auto empty = opaque(LocatorPlatform::Apple, 3, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*host_json(*empty), R"({"kind":"opaque","payload":"","platform":"apple","version":3})");
  // The payload is written as two lowercase hex digits per byte, with leading zeros kept, so three
  // bytes become the six characters 00ff1a.
  auto bytes = opaque(LocatorPlatform::Android, 1, {0x00, 0xff, 0x1a});
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*host_json(*bytes), R"({"kind":"opaque","payload":"00ff1a","platform":"android","version":1})");
}

// A host whose answers the test sets; counts closes per key.
struct Fake {
  std::int32_t open_status = 0;
  std::int64_t read_answer = 0;
  std::int64_t seek_answer = 0;
  std::int64_t size_answer = 0;
  std::int64_t seen_offset = 0;
  // Starts at a value that none of the seeks below should send, so a call that never arrived
  // cannot look like whence 0.
  std::int32_t seen_whence = -1;
  std::string seen_locator;
  int closes = 0;
  std::uint64_t closed_key = 0;

  static Fake& of(void* ctx) { return *static_cast<Fake*>(ctx); }
  // The table keeps a pointer to this object, so the Fake must outlive the Host and its streams
  // and must not move. The lambdas capture nothing, which lets them convert to plain C function
  // pointers; their state comes through ctx.
  TeMediaHost table() {
    TeMediaHost t{};
    t.ctx = this;
    // The key is filled in even when the status is a refusal, so the test can show that a refused
    // open is never closed.
    t.open = [](void* c, const uint8_t* l, size_t n, TeOpenedStream* out) -> int32_t {
      of(c).seen_locator.assign(reinterpret_cast<const char*>(l), n);
      out->key = 42;
      out->seekable = 1;
      return of(c).open_status;
    };
    // Only the count is faked; the buffer is left unwritten, so its contents mean nothing to the
    // tests.
    t.read = [](void* c, uint64_t, uint8_t*, size_t) { return of(c).read_answer; };
    t.seek = [](void* c, uint64_t, int64_t offset, int32_t whence) {
      of(c).seen_offset = offset;
      of(c).seen_whence = whence;
      return of(c).seek_answer;
    };
    t.size = [](void* c, uint64_t) { return of(c).size_answer; };
    t.close = [](void* c, uint64_t key) {
      ++of(c).closes;
      of(c).closed_key = key;
    };
    return t;
  }
};

te_timeline::source::SourceLocator some_locator() {
  return te_timeline::source::RootedLocator{te_timeline::source::RootName{"m1"},
                                            *te_timeline::source::RelativePath::make("a.mp4")};
}

TEST(HostTables, StreamAnswersAndClosesOnce) {
  Fake fake;
  Host host(fake.table());
  {
    auto stream = host.open(some_locator());
    ASSERT_TRUE(stream);
    EXPECT_EQ(fake.seen_locator, R"({"kind":"rooted","path":"a.mp4","root":"m1"})");
    EXPECT_TRUE((*stream)->is_seekable());
    std::byte buf[8];

    // The host claims 9 bytes for a buffer of 8. Passing that count on would make a caller read
    // past the end, so it has to become an error.
    fake.read_answer = 9;
    auto over = (*stream)->read(buf);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, messages::read_overrun);
    fake.read_answer = -1;
    EXPECT_EQ((*stream)->read(buf).error().message, messages::read_refused);
    fake.read_answer = 8;
    EXPECT_EQ((*stream)->read(buf).value(), 8u);
    fake.read_answer = 0;
    EXPECT_EQ((*stream)->read(buf).value(), 0u);

    fake.seek_answer = 5;
    // An offset of 2^63 does not fit the host's signed 64-bit argument, so it is clamped to
    // INT64_MAX, not wrapped to a negative number.
    EXPECT_EQ((*stream)->seek(SeekOrigin::from_start(std::uint64_t(1) << 63)).value(), 5u);
    EXPECT_EQ(fake.seen_offset, INT64_MAX);
    // The host gets 0 for the start, 1 for the current position and 2 for the end.
    EXPECT_EQ(fake.seen_whence, 0);
    (*stream)->seek(SeekOrigin::from_end(-3));
    EXPECT_EQ(fake.seen_offset, -3);
    EXPECT_EQ(fake.seen_whence, 2);
    (*stream)->seek(SeekOrigin::from_current(4));
    EXPECT_EQ(fake.seen_whence, 1);
    fake.seek_answer = -1;
    EXPECT_EQ((*stream)->seek(SeekOrigin::from_start(0)).error().message, messages::seek_refused);

    // Unlike read and seek, a negative size is not an error: the call succeeds and reports that
    // the size is unknown.
    fake.size_answer = -1;
    EXPECT_EQ((*stream)->size().value(), std::nullopt);
    fake.size_answer = 100;
    EXPECT_EQ((*stream)->size().value(), 100u);
    EXPECT_EQ(fake.closes, 0);
  }
  // Destroying the stream at the end of the scope closes it, with the key that open handed out.
  EXPECT_EQ(fake.closes, 1);
  EXPECT_EQ(fake.closed_key, 42u);

  fake.open_status = 5;
  auto refused = host.open(some_locator());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "host odmówił otwarcia źródła: Resource");
  EXPECT_EQ(refused.error().kind, "other");
  // The count stays at 1 because a refused open produces no stream to close.
  EXPECT_EQ(fake.closes, 1);
}

TEST(HostTables, SinkWritesWholeOrFails) {
  struct Out {
    std::string bytes;
    std::int32_t status = 0;
  } out;
  TeMediaSink table{};
  table.ctx = &out;
  table.write = [](void* c, const uint8_t* d, size_t n) -> int32_t {
    auto& o = *static_cast<Out*>(c);
    o.bytes.append(reinterpret_cast<const char*>(d), n);
    return o.status;
  };
  // No seek callback is set, so the sink must refuse a seek on its own without calling through the
  // table.
  table.seekable = 0;
  Sink sink(table);
  EXPECT_FALSE(sink.is_seekable());
  const std::byte data[3] = {std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
  EXPECT_TRUE(sink.write_all(data));
  EXPECT_EQ(out.bytes, "abc");
  // The callback still takes the bytes, but any status other than zero must make write_all fail; 4
  // appears in the message as State.
  out.status = 4;
  EXPECT_EQ(sink.write_all(data).error().message, "host odmówił zapisu: State");
  EXPECT_EQ(sink.seek(SeekOrigin::from_start(0)).error().message, messages::no_seek);
}

TEST(HostTables, SinkWritesNothingWithoutCallingTheHost) {
  // The host library answers 4 for a null buffer; an empty write must never reach it.
  int calls = 0;
  TeMediaSink table{};
  table.ctx = &calls;
  table.write = [](void* c, const uint8_t* d, size_t) -> int32_t {
    ++*static_cast<int*>(c);
    return d == nullptr ? 4 : 0;
  };
  Sink sink(table);
  // Both forms are spans of length zero. If either were passed on with a null pointer, the
  // callback would answer 4 and the write would fail, so the sink has to return success before the
  // call.
  EXPECT_TRUE(sink.write_all({}));
  EXPECT_TRUE(sink.write_all(std::span<const std::byte>(static_cast<const std::byte*>(nullptr), 0)));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace te_ffi::media
