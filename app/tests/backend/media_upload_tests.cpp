// Media upload against the loopback fake: a streamed chunked form, once per file version.
#include <glib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "pyrane/testing/glib_pump.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/media_upload_api.hpp"
#include "tests/support/backend_pump.hpp"
#include "tests/support/fake_backend.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using fake_backend::Step;
using talvo::service::ai::MediaUploadApi;

namespace {

// Exercises MediaUploadApi end to end over a real loopback connection, from a file on disk to the
// bytes the fake received. The fixture points the backend URL at the fake, drops remembered
// uploads and gives the test a scratch directory. A test scripts the answers, calls `upload`,
// which pumps the virtual loop until the task ends, and then reads the fake's log. The script must
// be in place before the upload starts. The multipart form is checked twice: byte by byte against
// a form built here, and through Python's parser.
struct UploadTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    FakeBackend backend;
    // The process id keeps test processes that run side by side out of each other's directory.
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("upload_" + std::to_string(getpid()));

    UploadTest() {
        std::filesystem::create_directories(dir);
        setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        // The call is static, so the remembered uploads do not belong to one MediaUploadApi
        // object; without it an earlier test could answer for this one.
        MediaUploadApi::clearCacheForTests();
    }
    // The body runs before the members are destroyed, so `dir` is still valid and the fake is
    // still there while the environment is restored.
    ~UploadTest() override {
        unsetenv("TALVO_BACKEND_URL");
        std::filesystem::remove_all(dir);
    }
    // The generator is seeded with the size, so a given size yields the same bytes on every run,
    // and two files of equal size have equal content.
    std::string makeFile(const std::string& name, std::size_t size) {
        std::string bytes(size, '\0');
        std::mt19937 random{unsigned(size)};
        for (auto& b : bytes) b = char(random());
        auto path = (dir / name).string();
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file is complete before its path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // An empty result means either that the upload failed or that the task did not finish; only
    // the second also fails the expectation here.
    std::optional<std::string> upload(MediaUploadApi& api, const std::string& path, core::Duration step = 0ms) {
        auto task = api.ensureUploaded(path);
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }, 20s, step,
                                               [&] { return backend.settled(); }));
        return task.done() ? task.result() : std::nullopt;
    }
    // The boundary of a form's content type, checked to be the fixed stem and 32 or more hex digits.
    static std::string boundaryOf(const std::string& contentType) {
        // The boundary itself begins with four dashes. A delimiter line in the body puts two more
        // in front, which gives the six dashes seen in the parser test below.
        const std::string lead = "multipart/form-data; boundary=----talvoMediaUpload";
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(contentType.rfind(lead, 0), 0u) << contentType;
        // The size check keeps `substr` from throwing when the content type is shorter than the
        // stem; the length expectation then reports it.
        const std::string tail = contentType.size() > lead.size() ? contentType.substr(lead.size()) : "";
        EXPECT_GE(tail.size(), 32u) << contentType;
        EXPECT_EQ(tail.find_first_not_of("0123456789abcdefABCDEF"), std::string::npos) << contentType;
        // Returns the stem together with the digits, as the delimiter lines need it. With no '='
        // the position wraps to 0 and the whole string comes back.
        return contentType.substr(contentType.find('=') + 1);
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Four upload calls lead to three requests: the repeated call with an untouched file is answered
// from memory, and each of the two changes of modification time sends the file again.
TEST_F(UploadTest, StreamsAChunkedFormOncePerModificationTime) {
    backend.script("POST", "/video/upload", {Step{200, R"({"id":"v1"})"}, Step{200, R"({"id":"v2"})"}});
    // 700 * 1024 + 13 is 716813 bytes, a size that is no round multiple of a buffer. The
    // upper-case extension must still give the QuickTime type.
    auto path = makeFile("Clip.MOV", 700 * 1024 + 13);
    MediaUploadApi api;
    EXPECT_EQ(upload(api, path), "v1");
    EXPECT_EQ(api.lastError, std::nullopt);
    EXPECT_EQ(api.lastFileName, "Clip.MOV");
    EXPECT_EQ(upload(api, path), "v1");
    // This stops the test on failure because the next line reads the first log entry.
    ASSERT_EQ(backend.count("POST", "/video/upload"), 1u);
    auto sent = backend.log()[0];
    const std::string boundary = boundaryOf(sent.headers["content-type"]);
    EXPECT_EQ(sent.headers["transfer-encoding"], "chunked");
    EXPECT_FALSE(sent.headers.contains("content-length"));
    // The form has a single part: delimiter, two headers, a blank line, the raw file, and the
    // closing delimiter with its two trailing dashes.
    std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Clip.MOV\"\r\n"
                           "Content-Type: video/quicktime\r\n\r\n" +
                           read(path) + "\r\n--" + boundary + "--\r\n";
    // Comparing inside EXPECT_TRUE makes a mismatch print two sizes instead of some 700 KB of
    // binary data.
    EXPECT_TRUE(sent.body == expected) << "sent " << sent.body.size() << " bytes, expected " << expected.size();
    // The same bytes when the fake only hashes what arrives.
    backend.keepBodiesUpTo(0);
    // UTIME_OMIT leaves the access time alone. Only the modification time changes while the
    // content stays the same, so a second request can come only from the new time.
    struct timespec touched[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), touched, 0), 0);
    // The repeated call above used no scripted answer, so the second step is still waiting and
    // supplies this id.
    EXPECT_EQ(upload(api, path), "v2");
    auto hashed = backend.log().back();
    EXPECT_TRUE(hashed.body.empty());
    // Each upload has a boundary of its own; the part around the file is otherwise the same.
    const std::string second = boundaryOf(hashed.headers["content-type"]);
    EXPECT_NE(second, boundary);
    // Swaps the boundary in both delimiter lines. The search goes on behind the inserted text, so
    // a replacement is not scanned again.
    for (auto at = expected.find(boundary); at != std::string::npos; at = expected.find(boundary, at + second.size()))
        expected.replace(at, boundary.size(), second);
    EXPECT_EQ(hashed.length, expected.size());
    // GLib returns a newly allocated hex string, which has to be released with `g_free`.
    gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(expected.data()), expected.size());
    EXPECT_EQ(hashed.sha256, sum);
    g_free(sum);
    // 16 << 20 is 16 MiB, far above the size of this form, so bodies are kept in the log again.
    backend.keepBodiesUpTo(std::size_t(16) << 20);
    backend.script("POST", "/video/upload", {Step{200, R"({"id":"v2"})"}});
    // A new modification time is a new version of the file.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 5000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The scripted id equals the previous one, so this value alone cannot tell a new upload from a
    // remembered one; the request count after it does.
    EXPECT_EQ(upload(api, path), "v2");
    EXPECT_EQ(backend.count("POST", "/video/upload"), 3u);
}

// The cases share one file with an unchanged modification time, so they also show that a failed
// upload is not remembered: the next case gets its own answer and code.
TEST_F(UploadTest, FailureCodes) {
    auto path = makeFile("a.mp4", 1000);
    struct Case {
        const char* name;
        Step answer;
        const char* code;
    } cases[] = {
        {"413", Step{413, "too big"}, "too_large"},
        {"500", Step{500, "{}"}, "failed"},
        {"numeric id", Step{200, R"({"id":7})"}, "failed"},
        {"not JSON", Step{200, "<html>"}, "failed"},
        {"closed mid-answer", Step{.status = 200, .body = R"({"id":"x"})", .closeMidBody = true}, "offline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.script("POST", "/video/upload", {c.answer});
        // A new object per case makes sure `lastError` was set by this case and not left by the
        // one before.
        MediaUploadApi api;
        EXPECT_EQ(upload(api, path), std::nullopt);
        EXPECT_EQ(api.lastError, c.code);
    }
    MediaUploadApi api;
    EXPECT_EQ(upload(api, (dir / "missing.mp4").string()), std::nullopt);
    EXPECT_EQ(api.lastError, "failed");
    // The same `api` object is used after the variable changes, so the test relies on the URL
    // being read for each upload. Nothing listens on this port.
    setenv("TALVO_BACKEND_URL", ("http://127.0.0.1:" + std::to_string(fake_backend::closedPort())).c_str(), 1);
    EXPECT_EQ(upload(api, path), std::nullopt);
    EXPECT_EQ(api.lastError, "offline");
    // The host lies in a range reserved for documentation, and the expected code is the same as
    // for a refused connection.
    setenv("TALVO_BACKEND_URL", "http://192.0.2.1", 1);
    EXPECT_EQ(upload(api, path), std::nullopt);
    EXPECT_EQ(api.lastError, "offline");
}

TEST_F(UploadTest, NoAnswerFailsAfter600Seconds) {
    backend.script("POST", "/video/upload", {Step{.neverAnswer = true}});
    auto path = makeFile("a.webm", 100);
    MediaUploadApi api;
    auto task = api.ensureUploaded(path);
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return backend.count("POST", "/video/upload") == 1; }));
    // The fake has the whole body before the client may have started its wait for the answer, so the
    // clock moves in steps while the request is held, and the limit is checked as time gone by.
    auto start = vloop.now();
    ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return task.done(); }, 1s));
    // Only the lower bound is checked: a limit that fires early fails here. The time is virtual,
    // so the test does not take ten minutes.
    EXPECT_GE(vloop.now() - start, 600s);
    EXPECT_EQ(task.result(), std::nullopt);
    EXPECT_EQ(api.lastError, "failed");
}

// Unescaped, the quote would end the file name and the line break would start a header line of its
// own. The form must carry them as %22, %0D and %0A.
TEST_F(UploadTest, AQuoteOrLineBreakInTheNameCannotEscapeThePart) {
    backend.script("POST", "/video/upload", {Step{200, R"({"id":"v"})"}});
    auto path = makeFile("a\"b\r\nX-Evil: 1.mkv", 10);
    MediaUploadApi api;
    EXPECT_EQ(upload(api, path), "v");
    auto body = backend.log().at(0).body;
    EXPECT_NE(body.find("filename=\"a%22b%0D%0AX-Evil: 1.mkv\"\r\nContent-Type: video/x-matroska\r\n"), std::string::npos);
}

// What a standard multipart parser (Python's email package) makes of a received form: for each part,
// its file name, the SHA-256 of its bytes and their count.
std::string parsedParts(const std::string& contentType, const std::string& body, const std::filesystem::path& dir) {
    // The received content type is put in front of the body as a header, since the parser takes
    // the boundary from there. Each part becomes one output line.
    static const char* script = R"(import sys, hashlib, email, email.policy
body = open(sys.argv[2], 'rb').read()
form = email.message_from_bytes(b'Content-Type: ' + sys.argv[1].encode() + b'\r\n\r\n' + body, policy=email.policy.HTTP)
for part in form.iter_parts():
    data = part.get_payload(decode=True)
    print(part.get_param('filename', header='content-disposition'), hashlib.sha256(data).hexdigest(), len(data))
)";
    // The body goes through a file because it may hold zero bytes, which a command-line argument
    // cannot carry.
    auto bodyPath = (dir / "received.form").string();
    std::ofstream(bodyPath, std::ios::binary) << body;
    // The list must end with a null pointer. The interpreter is given by full path because the
    // default spawn flags do not search PATH.
    const char* argv[] = {"/usr/bin/python3", "-c", script, contentType.c_str(), bodyPath.c_str(), nullptr};
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr,
                      &status, &error)) {
        // The message is copied before the error that owns it is freed.
        std::string message = error->message;
        g_error_free(error);
        return "spawn failed: " + message;
    }
    std::string parsed = out ? out : "";
    g_free(out);
    // A failed parser run returns text that cannot equal an expected result, so the reason shows
    // up in the caller's comparison.
    return g_spawn_check_wait_status(status, nullptr) ? parsed : "parser failed: " + parsed;
}

// The digest is lower-case hex, the same form as Python's `hexdigest`, so the two can be compared
// as text.
std::string sha256(const std::string& bytes) {
    gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string hex = sum;
    g_free(sum);
    return hex;
}

TEST_F(UploadTest, FilesHoldingBoundaryLinesArriveWholeAtAStandardParser) {
    std::string noise(3000, '\0');
    std::mt19937 random{79};
    for (auto& b : noise) b = char(random());
    // The contents imitate delimiter lines: the bare stem without digits, the stem with 32 digits,
    // no bytes at all, and lines of dashes only. If one were taken for the real delimiter, the
    // part would be cut short and its hash and length would differ.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"old.mp4", noise + "\r\n------talvoMediaUpload--\r\n" + noise + "\r\n------talvoMediaUpload\r\nX: y\r\n\r\n"},
        {"stem.mp4", "\r\n------talvoMediaUpload0123456789abcdef0123456789abcdef--\r\n" + noise},
        {"empty.mp4", ""},
        {"dashes.mp4", "--\r\n----\r\n\r\n--\r\n"},
    };
    std::set<std::string> boundaries;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.script("POST", "/video/upload", {Step{200, R"({"id":"v"})"}});
        auto path = (dir / c.name).string();
        std::ofstream(path, std::ios::binary) << c.bytes;
        MediaUploadApi api;
        ASSERT_EQ(upload(api, path), "v");
        auto sent = backend.log().back();
        const auto contentType = sent.headers.at("content-type");
        boundaries.insert(boundaryOf(contentType));
        // One line is expected, for example "empty.mp4", the hash of no bytes and 0. A further
        // part would add a second line.
        EXPECT_EQ(parsedParts(contentType, sent.body, dir),
                  std::string(c.name) + " " + sha256(c.bytes) + " " + std::to_string(c.bytes.size()) + "\n");
    }
    // The set drops duplicates, so it reaches the number of cases only if no two uploads shared a
    // boundary.
    EXPECT_EQ(boundaries.size(), std::size(cases));
}

TEST(UploadMime, ByExtension) {
    // Only the last extension counts, in either letter case. "clip.MKV.bak" ends in an unknown one
    // and "clip" has none, so both fall back to MP4.
    std::pair<const char*, const char*> cases[] = {
        {"Clip.MOV", "video/quicktime"}, {"clip.mp4", "video/mp4"},   {"clip", "video/mp4"},
        {"clip.MKV.bak", "video/mp4"},   {"x.mkv", "video/x-matroska"}, {"x.WebM", "video/webm"},
        {"x.avi", "video/x-msvideo"},
    };
    for (const auto& [name, mime] : cases) EXPECT_EQ(MediaUploadApi::videoMime(name), mime) << name;
}

}  // namespace
