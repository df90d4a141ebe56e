// Media upload against the loopback fake: a streamed chunked form, once per file version.
#include <glib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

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

struct UploadTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    FakeBackend backend;
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("upload_" + std::to_string(getpid()));

    UploadTest() {
        std::filesystem::create_directories(dir);
        setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        MediaUploadApi::clearCacheForTests();
    }
    ~UploadTest() override {
        unsetenv("TALVO_BACKEND_URL");
        std::filesystem::remove_all(dir);
    }
    std::string makeFile(const std::string& name, std::size_t size) {
        std::string bytes(size, '\0');
        std::mt19937 random{unsigned(size)};
        for (auto& b : bytes) b = char(random());
        auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::optional<std::string> upload(MediaUploadApi& api, const std::string& path, core::Duration step = 0ms) {
        auto task = api.ensureUploaded(path);
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }, 20s, step,
                                               [&] { return backend.settled(); }));
        return task.done() ? task.result() : std::nullopt;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(UploadTest, StreamsAChunkedFormOncePerModificationTime) {
    backend.script("POST", "/video/upload", {Step{200, R"({"id":"v1"})"}, Step{200, R"({"id":"v2"})"}});
    auto path = makeFile("Clip.MOV", 700 * 1024 + 13);
    MediaUploadApi api;
    EXPECT_EQ(upload(api, path), "v1");
    EXPECT_EQ(api.lastError, std::nullopt);
    EXPECT_EQ(api.lastFileName, "Clip.MOV");
    EXPECT_EQ(upload(api, path), "v1");
    ASSERT_EQ(backend.count("POST", "/video/upload"), 1u);
    auto sent = backend.log()[0];
    EXPECT_EQ(sent.headers["content-type"], "multipart/form-data; boundary=----talvoMediaUpload");
    EXPECT_EQ(sent.headers["transfer-encoding"], "chunked");
    EXPECT_FALSE(sent.headers.contains("content-length"));
    std::string expected = "------talvoMediaUpload\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Clip.MOV\"\r\n"
                           "Content-Type: video/quicktime\r\n\r\n" +
                           read(path) + "\r\n------talvoMediaUpload--\r\n";
    EXPECT_TRUE(sent.body == expected) << "sent " << sent.body.size() << " bytes, expected " << expected.size();
    // The same bytes when the fake only hashes what arrives.
    backend.keepBodiesUpTo(0);
    struct timespec touched[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), touched, 0), 0);
    EXPECT_EQ(upload(api, path), "v2");
    auto hashed = backend.log().back();
    EXPECT_TRUE(hashed.body.empty());
    EXPECT_EQ(hashed.length, expected.size());
    gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(expected.data()), expected.size());
    EXPECT_EQ(hashed.sha256, sum);
    g_free(sum);
    backend.keepBodiesUpTo(std::size_t(16) << 20);
    backend.script("POST", "/video/upload", {Step{200, R"({"id":"v2"})"}});
    // A new modification time is a new version of the file.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 5000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(upload(api, path), "v2");
    EXPECT_EQ(backend.count("POST", "/video/upload"), 3u);
}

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
        MediaUploadApi api;
        EXPECT_EQ(upload(api, path), std::nullopt);
        EXPECT_EQ(api.lastError, c.code);
    }
    MediaUploadApi api;
    EXPECT_EQ(upload(api, (dir / "missing.mp4").string()), std::nullopt);
    EXPECT_EQ(api.lastError, "failed");
    setenv("TALVO_BACKEND_URL", ("http://127.0.0.1:" + std::to_string(fake_backend::closedPort())).c_str(), 1);
    EXPECT_EQ(upload(api, path), std::nullopt);
    EXPECT_EQ(api.lastError, "offline");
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
    EXPECT_GE(vloop.now() - start, 600s);
    EXPECT_EQ(task.result(), std::nullopt);
    EXPECT_EQ(api.lastError, "failed");
}

TEST_F(UploadTest, AQuoteOrLineBreakInTheNameCannotEscapeThePart) {
    backend.script("POST", "/video/upload", {Step{200, R"({"id":"v"})"}});
    auto path = makeFile("a\"b\r\nX-Evil: 1.mkv", 10);
    MediaUploadApi api;
    EXPECT_EQ(upload(api, path), "v");
    auto body = backend.log().at(0).body;
    EXPECT_NE(body.find("filename=\"a%22b%0D%0AX-Evil: 1.mkv\"\r\nContent-Type: video/x-matroska\r\n"), std::string::npos);
}

TEST(UploadMime, ByExtension) {
    std::pair<const char*, const char*> cases[] = {
        {"Clip.MOV", "video/quicktime"}, {"clip.mp4", "video/mp4"},   {"clip", "video/mp4"},
        {"clip.MKV.bak", "video/mp4"},   {"x.mkv", "video/x-matroska"}, {"x.WebM", "video/webm"},
        {"x.avi", "video/x-msvideo"},
    };
    for (const auto& [name, mime] : cases) EXPECT_EQ(MediaUploadApi::videoMime(name), mime) << name;
}

}  // namespace
