// Frames posted inline for measurements, and the base64 frame body, against the loopback fake.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pyrane/testing/glib_pump.hpp"
#include "pyrane/util/log.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/frame_analysis_service.hpp"
#include "tests/support/fake_backend.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using fake_backend::Step;
using talvo::media::Frame;
using talvo::service::account::AuthToken;
using talvo::service::ai::base64;
using talvo::service::ai::encodeBodyWithFrames;
using talvo::service::ai::FrameAnalysisService;
using talvo::service::ai::FrameMetrics;
using talvo::service::ai::Json;

namespace {

// Checks how frames become a JSON request body and how the answer becomes measurements. Frames are
// small files written to a temporary directory, and the fake backend plays scripted answers and
// logs each request. The service finds its address through environment variables, so these are set
// before a call and removed by the destructor, as is the auth token. wait pumps the virtual loop
// until a task is done and then takes its result.
struct FrameAnalysisTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    FakeBackend backend;
    std::filesystem::path dir;

    FrameAnalysisTest() {
        setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/talvo_analysis_XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~FrameAnalysisTest() override {
        unsetenv("TALVO_BACKEND_URL");
        unsetenv("TALVO_FRAMES_URL");
        AuthToken::set(std::nullopt);
        std::filesystem::remove_all(dir);
    }
    Frame frame(const std::string& name, const std::string& bytes, double time) {
        auto path = dir / name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // file before the path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return {path.string(), time};
    }
    template <class T>
    T wait(core::Task<T> task) {
        // EXPECT and not ASSERT, because ASSERT needs a function that returns nothing.
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }));
        return task.result();
    }
};

TEST(Base64, MatchesTheStandardAlphabetWithPadding) {
    // The inputs leave a remainder of zero, one or two bytes after groups of three: "foo" needs no
    // padding, "fo" one sign and "f" two. The input with a zero byte is built with its length,
    // since a plain literal would stop at that byte.
    std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="}, {"\xfb\xff", "+/8="},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out);
}

TEST_F(FrameAnalysisTest, BodyKeepsTheObjectsKeysAndAddsFrames) {
    Json object = Json::object();
    object["z"] = 1;
    object["a"] = "two";
    // A "frames" key already in the object is replaced by the list.
    object["frames"] = "replaced";
    auto body = wait(encodeBodyWithFrames(object, {frame("a.jpg", "foo", 1.5), frame("b.jpg", "", 2)}));
    // The keys stay in the order they were added, z before a. The time 2 is written as 2.0, and an
    // empty file gives an empty text and no failure.
    EXPECT_EQ(body, R"({"z":1,"a":"two","frames":[{"time":1.5,"jpeg_b64":"Zm9v"},{"time":2.0,"jpeg_b64":""}]})");
    EXPECT_EQ(wait(encodeBodyWithFrames(Json::object(), {})), R"({"frames":[]})");
    // A frame that cannot be read fails the whole body.
    auto failing = encodeBodyWithFrames(Json::object(), {frame("c.jpg", "x", 0), {(dir / "none.jpg").string(), 1}});
    // Pumped by hand because wait would ask for the result, while the failure itself is what is
    // checked here.
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return failing.done(); }));
    EXPECT_TRUE(failing.failed());
    EXPECT_TRUE(failing.error());
}

TEST_F(FrameAnalysisTest, AnalyzePostsFramesAndReadsMeasurements) {
    // The face count arrives as 2.7 and is expected as 2: the fraction is cut off, not rounded.
    std::string good = R"({"frames":[{"time":0.5,"brightness":0.25,"sharpness":3,"faces":2.7},
                                     {"time":1,"brightness":1,"sharpness":0.5,"faces":0}]})";
    // The answers are used up in order: the first serves the successful call, the other five serve
    // the loop of failures below. Adding a call in between would shift them.
    backend.script("POST", "/ai/frames/analyze",
                   {Step{200, good}, Step{200, R"({"frames":[{"time":0.5,"brightness":0.25,"sharpness":3,"faces":1}]})"},
                    Step{200, R"({"frames":[{"time":0.5,"brightness":"x","sharpness":3,"faces":1},{}]})"}, Step{500, good},
                    Step{200, "not json"}, Step{200, "[]"}});
    AuthToken::set("tok");
    std::vector<Frame> frames{frame("a.jpg", "foo", 0.5), frame("b.jpg", "ba", 1)};
    auto first = wait(FrameAnalysisService::analyze(frames));
    ASSERT_TRUE(first);
    // The fields stand in the order brightness, faces, sharpness, time, unlike the order in the
    // JSON text.
    EXPECT_EQ(*first, (std::vector<FrameMetrics>{{0.25, 2, 3, 0.5}, {1, 0, 0.5, 1}}));
    auto log = backend.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body, R"({"frames":[{"time":0.5,"jpeg_b64":"Zm9v"},{"time":1.0,"jpeg_b64":"YmE="}]})");
    EXPECT_EQ(log[0].headers["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(log[0].headers["authorization"], "Bearer tok");
    // One short, a malformed element, a failure status, not JSON, not an object: each is none.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wait(FrameAnalysisService::analyze(frames)), std::nullopt) << i;
    // No frames: an empty list, no request; an unreadable frame: none, no request.
    EXPECT_EQ(wait(FrameAnalysisService::analyze({})), std::vector<FrameMetrics>{});
    EXPECT_EQ(wait(FrameAnalysisService::analyze({{(dir / "none.jpg").string(), 0}})), std::nullopt);
    // One good call and five failing ones make six. The empty list and the unreadable frame add
    // none.
    EXPECT_EQ(backend.count("POST", "/ai/frames/analyze"), 6u);
}

TEST_F(FrameAnalysisTest, FramesUrlOverridesAndFollowsTheTransportRule) {
    backend.script("POST", "/elsewhere", {Step{200, R"({"frames":[{"time":0,"brightness":0,"sharpness":0,"faces":0}]})"}});
    // The variable holds a complete address and replaces the default one; it is not joined to the
    // base address.
    setenv("TALVO_FRAMES_URL", (backend.baseUrl() + "/elsewhere").c_str(), 1);
    EXPECT_EQ(FrameAnalysisService::backendUrl(), backend.baseUrl() + "/elsewhere");
    EXPECT_TRUE(wait(FrameAnalysisService::analyze({frame("a.jpg", "x", 0)})));
    // Plain http to a remote host is never sent: none, with one line that holds no token.
    std::vector<std::string> lines;
    // The sink writes into a local vector, so it must be taken out again before that vector goes
    // away.
    auto previous = util::setLogSink([&](const std::string& line) { lines.push_back(line); });
    AuthToken::set("secret-token");
    setenv("TALVO_FRAMES_URL", "http://192.0.2.1/analyze?token=secret-token", 1);
    EXPECT_EQ(wait(FrameAnalysisService::analyze({frame("a.jpg", "x", 0)})), std::nullopt);
    // Put back before the checks, because a failing ASSERT would leave the test at once with the
    // sink still in place.
    util::setLogSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("http://192.0.2.1/analyze"), std::string::npos);
    EXPECT_EQ(lines[0].find("secret-token"), std::string::npos);
    // The translation address is read the same way.
    unsetenv("TALVO_TRANSLATE_URL");
    // With its own variable unset, the address is the backend's base followed by the given path.
    EXPECT_EQ(talvo::service::account::BackendConfig::endpointOr("TALVO_TRANSLATE_URL", "/ai/translate"),
              backend.baseUrl() + "/ai/translate");
}

TEST(ParseFrameMetrics, Table) {
    // Here parsed is the expected number of entries. None means the text was rejected, which
    // differs from 0, an accepted empty list. The count is the number of frames sent, so one entry
    // for a count of 2 is rejected, and so is a face count of 1e300, which no built-in integer
    // type can hold.
    struct Case {
        const char* text;
        std::size_t count;
        std::optional<std::size_t> parsed;
    } cases[] = {
        {R"({"frames":[]})", 0, 0},
        {R"({"frames":[{"time":1,"brightness":2,"sharpness":3,"faces":-1.5}]})", 1, 1},
        {R"({"frames":[{"time":1,"brightness":2,"sharpness":3,"faces":1}]})", 2, std::nullopt},
        {R"({"frames":[{"time":1,"brightness":2,"sharpness":3}]})", 1, std::nullopt},
        {R"({"frames":[{"time":1,"brightness":2,"sharpness":3,"faces":1e300}]})", 1, std::nullopt},
        {R"({"frames":[[1,2,3,4]]})", 1, std::nullopt},
        {R"({"frames":{}})", 0, std::nullopt},
        {"{\"frames\":[],\"x\":\"\xff\"}", 0, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = FrameAnalysisService::parseFrameMetrics(c.text, c.count);
        EXPECT_EQ(parsed ? std::optional<std::size_t>(parsed->size()) : std::nullopt, c.parsed) << c.text;
    }
    // The cut goes towards zero: -1.5 becomes -1, where rounding down would give -2.
    EXPECT_EQ(FrameAnalysisService::parseFrameMetrics(R"({"frames":[{"time":1,"brightness":2,"sharpness":3,"faces":-1.5}]})", 1)
                  ->at(0)
                  .faces,
              -1);
}

}  // namespace
