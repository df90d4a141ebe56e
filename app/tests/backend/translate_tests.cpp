// Subtitle translation: the real adapter script run by Debian's python3 against the stub package
// in the test fixtures, and the backend engine against the loopback fake.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pyrane/testing/glib_pump.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/translate_service.hpp"
#include "service/project/app_data_dir.hpp"
#include "tests/support/backend_pump.hpp"
#include "tests/support/fake_backend.hpp"
#include "test_paths.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
using namespace talvo::service::ai;
using fake_backend::FakeBackend;
using fake_backend::Step;
using talvo::bloc::editor::SubtitleCue;
namespace fs = std::filesystem;

namespace {

// Checks subtitle translation along both of its routes and the text helpers they rest on. The
// local route starts a real child process, whose stub package is steered through environment
// variables; the backend route posts to a scripted fake server. In both, the fixture starts a
// task, pumps the virtual loop until it is done and reads an optional result that is empty on
// failure. Environment variables and the support folder hook belong to the whole process, so the
// fixtures set or clear them before each test.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A file that does not exist reads as empty and counts 0, so launches can be counted before the
// first one has happened.
std::size_t lineCount(const fs::path& path) {
    std::size_t n = 0;
    for (char c : readFile(path)) n += c == '\n';
    return n;
}

struct TranslateTest : ::testing::Test {
    // Static because the suite's setup fills it before a fixture exists; the state folder below is
    // built from it when each fixture is constructed.
    static inline fs::path root;

    // The interpreter is read once per process: every test here runs through one that records
    // each start and then hands over to Debian's python3.
    static void SetUpTestSuite() {
        // The template must be a writable array, since the X characters are replaced in place.
        char tmpl[] = "/tmp/talvo-translate-XXXXXX";
        root = g_mkdtemp(tmpl);
        auto python = root / "recording-python";
        // The stream is a temporary, closed at the end of the statement, so the script is complete
        // on disk before it is run. Its exec replaces the shell, which leaves python with the same
        // process, pipes and exit status.
        std::ofstream(python) << "#!/bin/sh\necho started >> '" << (root / "starts").string()
                              << "'\nexec /usr/bin/python3 \"$@\"\n";
        fs::permissions(python, fs::perms::owner_all);
        setenv("TALVO_TRANSLATE_PYTHON", python.c_str(), 1);
        // Stops the suite if the interpreter was already read before the variable was set, as
        // launches would then go unrecorded.
        ASSERT_EQ(TranslateService::pythonExecutable(), python.string());
        // The child process inherits this and so imports the stub package from the fixtures.
        setenv("PYTHONPATH", (std::string(talvo::test_paths::sourceDir()) + "/app/tests/fixtures/python").c_str(), 1);
        // Keeps python from leaving bytecode folders in the source tree.
        setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    // Members are destroyed in reverse order, so the service goes first, while the loop it works
    // on still exists.
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    // One folder per test name, so a language pair downloaded in one test does not count as
    // installed in another.
    fs::path state = root / ("state_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    TranslateService service;
    std::vector<double> progress;

    TranslateTest() {
        fs::create_directories(state);
        setenv("STUB_ARGOS_STATE", state.c_str(), 1);
        // Only these two pairs start out installed. A test that asks for another, such as en-uk,
        // takes the download path.
        std::ofstream(state / "installed") << "en-pl\npl-en\n";
        talvo::project::AppDataDir::supportRoot = [] { return root / "support"; };
        // A switch set by an earlier test would otherwise stay on for the rest of the process.
        for (const char* name : {"STUB_ARGOS_NO_PACKAGE", "STUB_ARGOS_RAISE", "STUB_ARGOS_NOISE", "STUB_ARGOS_STDERR",
                                 "STUB_ARGOS_LATE_LINE", "STUB_ARGOS_FLOOD", "TALVO_TRANSLATE_URL"})
            unsetenv(name);
    }
    ~TranslateTest() override { talvo::project::AppDataDir::supportRoot = nullptr; }

    // Runs one local translation to its end. Progress values are appended to the fixture's list
    // and not cleared between calls, so a test that checks them after several runs clears the list
    // itself.
    std::optional<std::vector<std::string>> local(std::vector<std::string> texts, std::string from = "en",
                                                  std::string to = "pl") {
        auto task = service.translateTexts(std::move(texts), TranslateEngine::argos, from, to,
                                           [this](double p) { progress.push_back(p); });
        // An EXPECT, because the fatal ASSERT form cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }, 60s));
        return task.result();
    }
    std::size_t starts() { return lineCount(root / "starts"); }
};

TEST_F(TranslateTest, TheAdapterTranslatesWithProgress) {
    auto out = local({"Hello", "  ", "Zażółć"});
    ASSERT_TRUE(out);
    // The stub reverses each text by characters, not bytes, and puts the target language in front;
    // the blank text comes back untouched. The literal is split before "a" because a hex escape
    // would otherwise take that letter as another digit.
    EXPECT_EQ(*out, (std::vector<std::string>{"pl:olleH", "  ", "pl:\xC4\x87\xC5\x82\xC3\xB3\xC5\xBC" "a" "Z"}));
    // The blank text counts as a step too: three texts give about 1/3, 2/3 and 1.
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_NEAR(progress[0], 1.0 / 3, 1e-3);
    EXPECT_EQ(progress[2], 1.0);
}

TEST_F(TranslateTest, ProgressAndOutputLinesTheServiceTolerates) {
    // The stub writes " PROGRESS 12.5", "PROGRESS 250" and "PROGRESS x" before its own lines, and
    // two lines of chatter on standard output before the adapter's answer.
    setenv("STUB_ARGOS_STDERR", "1", 1);
    setenv("STUB_ARGOS_NOISE", "1", 1);
    auto out = local({"ab"});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, std::vector<std::string>{"pl:ba"});
    // 12.5 percent becomes 0.125, 250 is held to 1.0 and "x" reports nothing. The last 1.0 comes
    // from the single text itself.
    EXPECT_EQ(progress, (std::vector<double>{0.125, 1.0, 1.0}));

    // A line starting with "{" after the answer makes it unreadable.
    setenv("STUB_ARGOS_LATE_LINE", "1", 1);
    EXPECT_FALSE(local({"ab"}));
}

TEST_F(TranslateTest, FailuresGiveNone) {
    setenv("STUB_ARGOS_RAISE", "1", 1);
    EXPECT_FALSE(local({"a"}));  // exit 1 with {"error": ...}
    // Cleared so that the next failure has its own cause and not this one.
    unsetenv("STUB_ARGOS_RAISE");
    setenv("STUB_ARGOS_NO_PACKAGE", "en-de", 1);
    EXPECT_FALSE(local({"a"}, "en", "de"));
    EXPECT_FALSE(local({"a"}, "en", "--to"));  // bad options end in the option parser
}

TEST_F(TranslateTest, FloodedOrBrokenOutputIsBounded) {
    setenv("STUB_ARGOS_FLOOD", "stdout", 1);  // past the collection bound: none
    EXPECT_FALSE(local({"a"}));
    setenv("STUB_ARGOS_FLOOD", "binary", 1);  // not UTF-8: none
    EXPECT_FALSE(local({"a"}));
    setenv("STUB_ARGOS_FLOOD", "stderr", 1);  // one endless line of chatter is cut and ignored
    // The two failed runs above may have added values of their own.
    progress.clear();
    EXPECT_EQ(local({"a"}), std::vector<std::string>{"pl:a"});
    EXPECT_EQ(progress, std::vector<double>{1.0});
}

TEST_F(TranslateTest, AMissingPairDownloadsOnce) {
    EXPECT_EQ(local({"a"}, "en", "uk"), std::vector<std::string>{"uk:a"});
    EXPECT_EQ(local({"bc"}, "en", "uk"), std::vector<std::string>{"uk:cb"});
    // Two runs left a single line, so the second found the pair installed.
    EXPECT_EQ(readFile(state / "downloads"), "en-uk\n");
}

TEST_F(TranslateTest, TheScriptIsRewrittenOnEveryRun) {
    ASSERT_TRUE(local({"a"}));
    auto script = root / "support" / "talvo" / "translate.py";
    struct stat first{};
    ASSERT_EQ(stat(script.c_str(), &first), 0);
    // Writing over the existing file keeps its inode, so the number taken above still stands for
    // it. If the service ran this content the adapter would exit with 3, so the next success shows
    // that it was replaced first.
    std::ofstream(script) << "raise SystemExit(3)\n";
    ASSERT_TRUE(local({"a"}));
    EXPECT_EQ(readFile(script), kTranslateAdapterScript);
    struct stat second{};
    ASSERT_EQ(stat(script.c_str(), &second), 0);
    EXPECT_NE(first.st_ino, second.st_ino);  // a new file took the name; a running adapter keeps its own
}

TEST_F(TranslateTest, EmptyListsStartNothing) {
    // The launch record is shared by the whole suite, so only the difference from here means
    // anything.
    std::size_t before = starts();
    auto cues = service.translateCues({}, TranslateEngine::argos, "en", "pl", {});
    // Done without pumping the loop once: an empty list completes at the call, for either engine.
    ASSERT_TRUE(cues.done());
    EXPECT_TRUE(cues.result()->empty());
    auto texts = service.translateTexts({}, TranslateEngine::llm, "en", "pl", {});
    ASSERT_TRUE(texts.done());
    EXPECT_TRUE(texts.result()->empty());
    EXPECT_EQ(starts(), before);
    // The counter check: a real run adds exactly one, so the equality above was not a counter
    // standing still.
    ASSERT_TRUE(local({"a"}));
    EXPECT_EQ(starts(), before + 1);
}

TEST_F(TranslateTest, CuesKeepTheirLook) {
    SubtitleCue a;
    a.start = 1;
    a.end = 2;
    a.text = "ab";
    a.bold = true;
    a.posX = 0.25;
    SubtitleCue b = a;
    b.text = "cd";
    auto task = service.translateCues({a, b}, TranslateEngine::argos, "en", "pl", {});
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }, 60s));
    auto cues = task.result();
    ASSERT_TRUE(cues);
    ASSERT_EQ(cues->size(), 2u);
    SubtitleCue expected = a;
    expected.text = "pl:ba";
    // Compares the whole cue, so any field other than the text that got lost in translation fails
    // here.
    EXPECT_EQ((*cues)[0], expected);
    EXPECT_EQ((*cues)[1].text, "pl:dc");
}

TEST(TranslateText, ApplyTranslations) {
    SubtitleCue c;
    c.text = "old";
    // Surrounding blanks and a leading byte order mark are stripped. A translation that is blank
    // after that leaves the cue's old text.
    auto out = TranslateService::applyTranslations({c, c, c}, {"  new\n", " \t ", "\xEF\xBB\xBFx"});
    EXPECT_EQ(out[0].text, "new");
    EXPECT_EQ(out[1].text, "old");
    EXPECT_EQ(out[2].text, "x");
    // Two texts for one cue cannot be paired, so the cue stays as it was.
    EXPECT_EQ(TranslateService::applyTranslations({c}, {"a", "b"})[0].text, "old");
}

TEST(TranslateText, ParseTranslateJsonTable) {
    using V = std::vector<std::string>;
    // The answer is looked for in the last line that opens with a brace, after leading blanks.
    // That is why "later brace line" fails although a good answer stands above it. The number of
    // texts must equal count, and values that are not strings are turned into text: null gives an
    // empty one, 5 gives "5".
    struct Case {
        const char* name;
        std::string output;
        std::size_t count;
        std::optional<V> texts;
    } cases[] = {
        {"plain", R"({"texts":["a","b"]})", 2, V{"a", "b"}},
        {"junk before", "loading\r\nmodel ok\r" R"(  {"texts":["a"]})" "\n", 1, V{"a"}},
        {"later brace line", "{\"texts\":[\"a\"]}\n{oops\n", 1, std::nullopt},
        {"error", R"({"error":"x","texts":["a"]})", 1, std::nullopt},
        {"one short", R"({"texts":["a"]})", 2, std::nullopt},
        {"not a list", R"({"texts":"a"})", 1, std::nullopt},
        {"no brace line", "texts a b", 1, std::nullopt},
        {"other values", R"({"texts":[null,5,true,{"k":1}]})", 4, V{"", "5", "true", R"({"k":1})"}},
        {"no final line break", R"({"texts":["a"]})", 1, V{"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranslateService::parseTranslateJson(c.output, c.count), c.texts);
    }
}

TEST(TranslateText, ProgressLines) {
    // The number is a percentage: 12.5 / 100 = 0.125. Results are held between 0 and 1, and a line
    // that is no progress report gives an empty optional.
    EXPECT_EQ(TranslateService::progressOf("PROGRESS 12.5"), 0.125);
    EXPECT_EQ(TranslateService::progressOf(" \tPROGRESS 250"), 1.0);
    EXPECT_EQ(TranslateService::progressOf("PROGRESS -3"), 0.0);
    EXPECT_EQ(TranslateService::progressOf("PROGRESS  50 "), 0.5);
    EXPECT_FALSE(TranslateService::progressOf("PROGRESS x"));
    EXPECT_FALSE(TranslateService::progressOf("PROGRESS nan"));
    EXPECT_FALSE(TranslateService::progressOf("PROGRESS"));
    EXPECT_FALSE(TranslateService::progressOf("progress 5"));
}

struct BackendTranslateTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    FakeBackend backend;
    TranslateService service;

    BackendTranslateTest() {
        // The address ends in a slash, yet requests must still arrive at "/ai/translate", so the
        // joint may not double it.
        setenv("TALVO_BACKEND_URL", (backend.baseUrl() + "/").c_str(), 1);
        unsetenv("TALVO_TRANSLATE_URL");
        // A token is present, so the missing authorization header checked below is a decision of
        // the request and not a lack of anything to send.
        talvo::service::account::AuthToken::set("secret-token");
    }
    ~BackendTranslateTest() override {
        unsetenv("TALVO_BACKEND_URL");
        talvo::service::account::AuthToken::set(std::nullopt);
    }
    // Pumps the loop and the fake server together, since the answer needs both to advance.
    std::optional<std::vector<std::string>> llm(std::vector<std::string> texts) {
        auto task = service.translateTexts(std::move(texts), TranslateEngine::llm, "en", "de", {});
        EXPECT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return task.done(); }, 1s));
        return task.result();
    }
};

TEST_F(BackendTranslateTest, PostsTheTextsWithoutAuthorization) {
    // The line before the JSON shows that the backend's answer may carry chatter just like the
    // adapter's output.
    backend.script("POST", "/ai/translate", {Step{200, "note\n{\"texts\":[\"Hallo\",\"Welt\"]}\n"}});
    EXPECT_EQ(llm({"Hello", "World"}), (std::vector<std::string>{"Hallo", "Welt"}));
    auto sent = backend.log().back();
    EXPECT_EQ(sent.body, R"({"from":"en","to":"de","texts":["Hello","World"]})");
    EXPECT_FALSE(sent.headers.contains("authorization"));
    EXPECT_EQ(sent.headers.at("content-type"), "application/json; charset=utf-8");
}

TEST_F(BackendTranslateTest, FailuresGiveNone) {
    // Three separate reasons: an error status even with a well-formed body, an error object under
    // status 200, and a byte that is not valid UTF-8.
    backend.script("POST", "/ai/translate",
                   {Step{503, R"({"texts":["a"]})"}, Step{200, R"({"error":"busy"})"}, Step{200, "{\"texts\":[\"\xff\"]}"}});
    EXPECT_FALSE(llm({"a"}));
    EXPECT_FALSE(llm({"a"}));
    EXPECT_FALSE(llm({"a"}));
    // An answer that never comes ends at the head limit.
    backend.script("POST", "/ai/translate", {Step{.neverAnswer = true}});
    // Time is read from the virtual loop, so the limit is measured on its clock and not on the
    // wall clock.
    auto start = vloop.now();
    EXPECT_FALSE(llm({"a"}));
    EXPECT_GE(vloop.now() - start, kTranslateHeadLimit);
    // Until the fake has seen the abandoned request end it still counts it as held, and would let
    // virtual time run past the next request's limits while that one is on its way.
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return backend.held() == 0; }));
    // TALVO_TRANSLATE_URL replaces the address.
    setenv("TALVO_TRANSLATE_URL", (backend.baseUrl() + "/other").c_str(), 1);
    backend.script("POST", "/other", {Step{200, R"({"texts":["b"]})"}});
    EXPECT_EQ(llm({"a"}), std::vector<std::string>{"b"});
    unsetenv("TALVO_TRANSLATE_URL");
}

}  // namespace
