/*
 * Checks the resource services from the caller's side: which request a call sends, what it makes
 * of the answer, and what it remembers between calls. The ResourceTest cases run on a virtual loop
 * with a recording client: a test sets http->answer, drives the task with run(), then reads
 * http->sent for the URL, method and body. The AssetUploadTest cases use the default HTTP client
 * against fake::Server, because they check the multipart request as a server receives it. The last
 * test starts the dependency registry through launch::init and resolves services from it, so it
 * covers the wiring rather than the requests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "fake_server.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/service/resources.hpp"
#include "recording_client.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
using client::Json;
using fake::RecordingClient;

namespace {

// The loop is declared before the ScopedLoop built on it, and members are destroyed in reverse
// order, so the scope ends while its loop still exists. Keep this order.
struct ResourceTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    std::shared_ptr<RecordingClient> http = std::make_shared<RecordingClient>();
    fake::LogCapture log;
    template <class T>
    T run(core::Task<T> t) {
        // EXPECT rather than ASSERT, because ASSERT expands to a plain return, which does not
        // compile in a function that returns a T.
        EXPECT_TRUE(vloop.runUntil([&] { return t.done(); }));
        // The void case calls result() too, since that is where a failed task throws; without it a
        // failure would pass unnoticed.
        if constexpr (std::is_void_v<T>) t.result();
        else return t.result();
    }
    // Counts the GET requests whose URL ends in the suffix. A lookup served from the cache leaves
    // no entry in sent, so an unchanged count proves a cache hit, and a PATCH to the same URL is
    // not counted.
    std::size_t gets(const std::string& suffix) const {
        return std::count_if(http->sent.begin(), http->sent.end(),
                             [&](const fake::Sent& s) { return s.method == "GET" && s.url.ends_with(suffix); });
    }
};

Json operatorJson(std::string id, std::string first = "Ada") {
    return Json{{"id", id}, {"companyId", "c"}, {"role", "OWNER"}, {"firstName", first}, {"lastName", "N"}};
}

// Without an id the key is left out altogether, not written as null.
Json issueJson(std::optional<std::string> id, std::string description = "d") {
    Json j = {{"description", description}, {"status", "OPEN"}};
    if (id) j["id"] = *id;
    return j;
}

// The store is the optional last part of the app version text: empty leaves it off, and any other
// value is appended after a space.
launch::PackageInfo info(std::string store = "") { return {"talvo", "app.talvo.editor", "1.0.0", "7", store}; }

TEST_F(ResourceTest, FindByIdCachesForHalfASecondUnderTheItemsOwnId) {
    service::DefaultOperatorService operators(http, "/api/v1/operators/");
    // The answer captures this by reference, so assigning to it later changes what the server
    // knows without replacing the handler.
    std::string first = "Ada";
    http->answer = [&](const fake::Sent& s) {
        if (s.method == "PATCH") return RecordingClient::ok(operatorJson("op1", "Eve").dump());
        return RecordingClient::ok(operatorJson("op1", first).dump());
    };
    EXPECT_EQ(run(operators.findById("op1")).firstName, "Ada");
    EXPECT_EQ(http->sent[0].url, "http://127.0.0.1:8084/api/v1/operators/op1");
    vloop.advance(100ms);
    run(operators.findById("op1"));
    EXPECT_EQ(gets("op1"), 1u);
    vloop.advance(100ms);
    // An update hands back the new item, but the cached cell stays until it expires.
    EXPECT_EQ(run(operators.update("op1", {Json{{"firstName", " "}}})).firstName, "Eve");
    // A blank string in the payload goes out as null, so " " clears the field instead of storing a
    // space.
    EXPECT_EQ(http->sent.back().body->dump(), R"({"firstName":null})");
    EXPECT_EQ(run(operators.findById("op1")).firstName, "Ada");
    // Brings the clock to 100 + 100 + 301 = 501 ms after the first fetch, just past the half
    // second. The reads at 100 and 200 ms must not have renewed the entry: counted from the last
    // one, only 301 ms would have passed and "Ada" would still be returned.
    vloop.advance(301ms);
    first = "Zoe";
    EXPECT_EQ(run(operators.findById("op1")).firstName, "Zoe");
    EXPECT_EQ(gets("op1"), 2u);
    // 600 ms is past the lifetime of the entry stored by the second GET, so a third one is due.
    vloop.advance(600ms);
    run(operators.findById("op1"));
    EXPECT_EQ(gets("op1"), 3u);

    // Ids reach the URL as one path segment.
    http->answer = [](const fake::Sent&) { return RecordingClient::ok(operatorJson("a/b").dump()); };
    run(operators.findById("a/b"));
    EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/operators/a%2Fb");
    run(operators.del("x y"));
    EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/operators/x%20y");
    EXPECT_EQ(http->sent.back().method, "DELETE");
}

// Runs each id through the two helpers and then through the service. "." and ".." are refused
// because URL handling resolves them as steps in the path, and an empty id would address the
// collection itself. "../up" is accepted, since its slash is encoded and "..%2Fup" is one ordinary
// segment.
TEST_F(ResourceTest, IdsStayOnePathSegmentAndDotSegmentsNeverReachAUrl) {
    struct Case {
        std::string value;
        std::optional<std::string> segment;  // none: refused
    };
    // An id that already looks encoded is encoded again: "%2e%2e" becomes "%252e%252e", so
    // decoding it once gives back the original text and not "..".
    const std::vector<Case> cases = {
        {"op1", "op1"},
        {"a/b", "a%2Fb"},
        {"x?y", "x%3Fy"},
        {"#", "%23"},
        {"%2e%2e", "%252e%252e"},
        {"x y", "x%20y"},
        {"ada@example.com", "ada@example.com"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"../up", "..%2Fup"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
    };
    service::DefaultOperatorService operators(http, "/api/v1/operators/");
    // The answer has the id "x", which is not among the cases. Items are cached under their own
    // id, so no later lookup can hit the cache and each accepted id must send a request.
    http->answer = [](const fake::Sent&) { return RecordingClient::ok(operatorJson("x").dump()); };
    for (const auto& c : cases) {
        EXPECT_EQ(service::isPathSegment(c.value), c.segment.has_value()) << c.value;
        auto before = http->sent.size();
        if (c.segment) {
            EXPECT_EQ(service::pathSegment(c.value), *c.segment);
            run(operators.findById(c.value));
            // ASSERT, because the next check reads the last request and would look at an older one
            // if nothing had been sent.
            ASSERT_EQ(http->sent.size(), before + 1) << c.value;
            EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/operators/" + *c.segment);
        } else {
            // The helper throws straight away, while the service calls below return a task whose
            // result throws.
            EXPECT_THROW(service::pathSegment(c.value), std::invalid_argument) << c.value;
            // Every call that puts an id in its path fails through its task, with no request.
            EXPECT_THROW(run(operators.findById(c.value)), std::invalid_argument) << c.value;
            EXPECT_THROW(run(operators.update(c.value, {Json{{"firstName", "Eve"}}})), std::invalid_argument);
            EXPECT_THROW(run(operators.del(c.value)), std::invalid_argument) << c.value;
            EXPECT_THROW(run(operators.getIntentById(c.value)), std::invalid_argument) << c.value;
            EXPECT_THROW(run(operators.tryFinalize(c.value)), std::invalid_argument) << c.value;
            EXPECT_EQ(http->sent.size(), before) << c.value;
        }
    }
}

// An item that comes back without an id has no key to be stored under, so the second lookup asks
// the server again even though no time has passed.
TEST_F(ResourceTest, ItemsWithoutIdAreNeverCachedAndBadAnswersFail) {
    // The last argument is the assets service. Null is enough here, as only the feedback test
    // uploads anything.
    service::DefaultIssueService issues(http, service::DefaultIssueMapper(info()), nullptr);
    http->answer = [](const fake::Sent&) { return RecordingClient::ok(issueJson(std::nullopt).dump()); };
    run(issues.findById("i"));
    run(issues.findById("i"));
    EXPECT_EQ(gets("/issues/i"), 2u);
    // Four ways to be wrong: an array where an object belongs, text that is not JSON, an unknown
    // status, and a missing description.
    for (std::string body : {"[]", "nope", R"({"description":"d","status":"WHATEVER"})", R"({"status":"OPEN"})"}) {
        http->answer = [&](const fake::Sent&) { return RecordingClient::ok(body); };
        EXPECT_ANY_THROW(run(issues.findById("i"))) << body;
    }
    // One bad element fails the whole list: the 5 is not an object, and the valid issue before it
    // is not returned on its own.
    http->answer = [](const fake::Sent&) { return RecordingClient::ok(R"([{"description":"d","status":"OPEN"},5])"); };
    EXPECT_THROW(run(issues.search({"x"})), model::DecodeError);
}

TEST_F(ResourceTest, SearchIntentsAndFinalize) {
    service::DefaultCustomerService customers(http, "/api/v1/customers/");
    struct Case {
        std::optional<std::string> q;
        std::string body;
    };
    // An empty, blank or absent query is sent as null, but a query with text keeps its outer
    // spaces: " ada " is neither trimmed nor refused.
    const Case cases[] = {{"", R"({"q":null})"}, {"   ", R"({"q":null})"}, {" ada ", R"({"q":" ada "})"}, {std::nullopt, R"({"q":null})"}};
    http->answer = [](const fake::Sent&) { return RecordingClient::ok("[]"); };
    for (const auto& c : cases) {
        run(customers.search({c.q}));
        EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/customers/search/");
        EXPECT_EQ(http->sent.back().body->dump(), c.body);
    }
    // Only an intent with steps left is of use to the caller. Null (1), empty (2) and absent (4)
    // remainingSteps are all filtered out, which leaves 3.
    http->answer = [](const fake::Sent&) {
        return RecordingClient::ok(R"([{"id":"1","remainingSteps":null},{"id":"2","remainingSteps":[]},
            {"id":"3","remainingSteps":[{"type":"file-upload","maxFileSize":1,"maxFilesAmount":1,"maxTotalSize":1,"allowedMediaTypes":[]}]},
            {"id":"4"}])");
    };
    auto intents = run(customers.getCreateIntents());
    ASSERT_EQ(intents.size(), 1u);
    EXPECT_EQ(intents[0].id, "3");
    EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/customers/intents");
    // A null object is a valid answer for an intent: only the id matters to the checks below, and
    // the same handler serves the lookup and the create.
    http->answer = [](const fake::Sent&) { return RecordingClient::ok(R"({"id":"9","object":null})"); };
    EXPECT_EQ(run(customers.getIntentById("9")).id, "9");
    EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/customers/intents/9");
    EXPECT_EQ(run(customers.create({Json{{"n", ""}}})).id, "9");
    // Creating cleans the payload as updating does, so the empty string becomes null.
    EXPECT_EQ(http->sent.back().body->dump(), R"({"n":null})");
    // Finalizing answers with the finished customer instead of an intent, so the handler has to
    // change before the call.
    http->answer = [](const fake::Sent&) { return RecordingClient::ok(R"({"id":"9","firstName":"A","lastName":"B"})"); };
    run(customers.tryFinalize("9"));
    EXPECT_EQ(http->sent.back().method, "POST");
    EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/customers/9");
    // The intent id in the path is all the server gets; the POST has no body.
    EXPECT_FALSE(http->sent.back().body);
}

// Follows the page counter through a first fetch, two overlapping ones, a refresh, an empty page
// and a failure. The first page has no number in its URL; later ones end in the counter.
TEST_F(ResourceTest, ProposePagesFollowOneAnother) {
    service::DefaultIssueService issues(http, service::DefaultIssueMapper(info()), nullptr);
    // Uses the last character of the URL as the issue id: "e" for the first page, then "1", "2"
    // and so on, so each page brings a different item.
    http->answer = [](const fake::Sent& s) { return RecordingClient::ok("[" + issueJson(s.url.substr(s.url.size() - 1)).dump() + "]"); };
    int fetched = 0;
    auto onFetched = [&] { ++fetched; };
    run(issues.fetchPropose(onFetched));
    EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/issues/propose");
    // Two at once: the second waits for the first and gets the page after it.
    auto a = issues.fetchPropose(onFetched);
    auto b = issues.fetchPropose(onFetched);
    // Only b is driven, yet a must be finished afterwards, which shows that b queued behind it
    // instead of fetching the same page.
    run(b);
    ASSERT_TRUE(a.done());
    EXPECT_EQ(http->sent[1].url, "http://127.0.0.1:8084/api/v1/issues/propose/1");
    EXPECT_EQ(http->sent[2].url, "http://127.0.0.1:8084/api/v1/issues/propose/2");
    // Fetching appends: three pages of one issue each make three.
    EXPECT_EQ(issues.proposed.size(), 3u);
    EXPECT_EQ(fetched, 3);
    // A refresh replaces the list, so one issue is left, but it moves on to page 3 instead of
    // starting again from the first page.
    run(issues.refreshPropose(onFetched));
    EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/issues/propose/3");
    EXPECT_EQ(issues.proposed.size(), 1u);
    // An empty page still counts as fetched: the counter goes from 4 to 5 and the callback runs a
    // fifth time.
    http->answer = [](const fake::Sent&) { return RecordingClient::ok("[]"); };
    run(issues.fetchPropose(onFetched));
    EXPECT_EQ(issues.page, 5);
    EXPECT_EQ(fetched, 5);
    // An object where a list is expected makes the fetch fail. Neither the counter nor the
    // callback count moves, so the next fetch would ask for the same page.
    http->answer = [](const fake::Sent&) { return RecordingClient::ok("{}"); };
    EXPECT_ANY_THROW(run(issues.fetchPropose(onFetched)));
    EXPECT_EQ(issues.page, 5);
    EXPECT_EQ(fetched, 5);
    http->answer = [](const fake::Sent&) { return RecordingClient::ok("[]"); };
    EXPECT_TRUE(run(issues.findByOwnerIdBase()).empty());
    EXPECT_EQ(http->sent.back().url, "http://127.0.0.1:8084/api/v1/issues/by-owner");
}

// The second offer's text element has no italic or underline key. It must decode with the missing
// flags as false, both in the list and in a single lookup, instead of costing the page that offer.
TEST_F(ResourceTest, AFlaglessTextElementKeepsItsOfferOnTheProposedPage) {
    service::DefaultOfferService offers(http, "/api/v1/offers/");
    // Builds the JSON as raw text so that the element goes in exactly as written, missing keys
    // included.
    auto offerWith = [](std::string id, std::string element) {
        return R"({"id":")" + id + R"(","title":")" + id + R"(","description":{"sections":[{"order":0,"content":[)" +
               element + R"(]}]},"createdAt":"2024-05-01T10:20:30Z","status":"ACTIVE","views":0,"banned":false})";
    };
    auto good = offerWith("good", R"({"type":"text","text":"Hi","bold":false,"italic":false,"underline":false})");
    auto flagless = offerWith("x", R"({"type":"text","text":"Hello","bold":true})");
    http->answer = [&](const fake::Sent& s) {
        return RecordingClient::ok(s.url.ends_with("/propose") ? "[" + good + "," + flagless + "]" : flagless);
    };
    // An empty callback is accepted when the caller does not need to hear about the page.
    run(offers.fetchPropose({}));
    ASSERT_EQ(offers.proposed.size(), 2u);
    EXPECT_EQ(*offers.proposed[1].id, "x");
    auto one = run(offers.findById("x"));
    const auto& hello = std::get<model::TextDescriptionElement>(one.description.sections[0].content[0].kind);
    EXPECT_TRUE(hello.bold);
    EXPECT_FALSE(hello.italic);
}

// One feedback takes three requests in order: create the intent, upload the screenshot under the
// intent's id, then fetch the finished issue. The id "in/1" contains a slash to show that ids
// received from the server are encoded as well.
TEST_F(ResourceTest, FeedbackBecomesAnIssueWithItsScreenshot) {
    auto assets = std::make_shared<service::DefaultAssetsService>(http);
    service::DefaultIssueService issues(http, service::DefaultIssueMapper(info()), assets);
    std::string uploaded = R"(["a1"])";
    // Tells the three steps apart by URL: the create call ends in "/issues/", the upload contains
    // "/assets/", and whatever remains is the final lookup.
    http->answer = [&](const fake::Sent& s) {
        if (s.url.ends_with("/issues/")) return RecordingClient::ok(R"({"id":"in/1","object":null,"remainingSteps":null})");
        if (s.url.find("/assets/") != std::string::npos) return RecordingClient::ok(uploaded);
        return RecordingClient::ok(issueJson("in/1", "it broke").dump());
    };
    // The eight-byte PNG signature followed by zeros. The part is sent without a file name, so its
    // image/png type cannot come from an extension.
    auto png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0');
    auto issue = run(issues.createViaFeedback({"it broke", png, std::nullopt}));
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->description, "it broke");
    ASSERT_EQ(http->sent.size(), 3u);
    // With no extra fields the priority is LOW, and the app version is put together from info() as
    // name[version] package build.
    EXPECT_EQ(http->sent[0].body->dump(),
              R"({"description":"it broke","priority":"LOW","appVersion":"talvo[1.0.0] app.talvo.editor 7","type":"issue"})");
    EXPECT_EQ(http->sent[1].url, "http://127.0.0.1:8084/api/v1/assets/issue/in%2F1");
    ASSERT_EQ(http->sent[1].multipart.files.size(), 1u);
    EXPECT_EQ(http->sent[1].multipart.files[0].fileName, "");
    EXPECT_EQ(http->sent[1].multipart.files[0].contentType, "image/png");
    EXPECT_EQ(http->sent[2].url, "http://127.0.0.1:8084/api/v1/issues/in%2F1");
    EXPECT_FALSE(issues.sending());

    // An empty upload answer leaves the intent unfinished and the next feedback is accepted.
    http->sent.clear();
    uploaded = "[]";
    // The third field overrides the defaults, here the priority. Two requests go out, the create
    // and the upload; the issue is not fetched, and the caller gets nullopt instead of an
    // exception.
    EXPECT_EQ(run(issues.createViaFeedback({"x", "", Json{{"priority", "HIGH"}}})), std::nullopt);
    EXPECT_EQ(http->sent.size(), 2u);
    EXPECT_NE(http->sent[0].body->dump().find(R"("priority":"HIGH")"), std::string::npos);
    EXPECT_FALSE(issues.sending());
    // The first call takes the sending slot ahead of the second, even though the second task is
    // the one driven first.
    auto first = issues.createViaFeedback({"1", "", std::nullopt});
    auto second = issues.createViaFeedback({"2", "", std::nullopt});
    EXPECT_EQ(run(second), std::nullopt);  // dropped while the first is sent
    run(first);
    // sent was cleared after the first feedback, so the two creates are "x" and "1"; "2" never
    // reached the server.
    EXPECT_EQ(std::count_if(http->sent.begin(), http->sent.end(), [](auto& s) { return s.url.ends_with("/issues/"); }), 2);
    EXPECT_EQ(service::DefaultIssueMapper(info("store")).mapFromFeedback({"t", "", std::nullopt}).appVersion,
              "talvo[1.0.0] app.talvo.editor 7 store");
}

// Echoing the URL in angle brackets gives an answer that is not JSON, so the test fails if the
// text is parsed or altered on its way to the caller.
TEST_F(ResourceTest, LegalTextsAreTheEnglishAnswerUnchanged) {
    http->answer = [](const fake::Sent& s) { return RecordingClient::ok("<" + s.url + ">"); };
    service::DefaultTermsService terms(http);
    service::DefaultPrivacyPolicyService privacy(http);
    EXPECT_EQ(run(terms.get()), "<http://127.0.0.1:8084/api/v1/legal/terms/en>");
    EXPECT_EQ(run(privacy.get()), "<http://127.0.0.1:8084/api/v1/legal/privacy-policy/en>");
}

TEST(AssetUploadTest, FilesFromDiskReachTheServerAsParts) {
    fake::Server server;
    server.handler = [](const fake::Request&) { return fake::Reply(200, R"(["x1","x2"])"); };
    auto http = fake::await(client::DefaultHttpClient::create({}));
    http->host = server.base();
    // A writable array, because g_mkdtemp replaces the X characters in place; a string literal
    // must not be modified.
    char tmpl[] = "/tmp/pyrane-assets-XXXXXX";
    std::filesystem::path dir = g_mkdtemp(tmpl);
    auto png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(8, '\0');
    g_file_set_contents((dir / "shot.png").c_str(), png.data(), gssize(png.size()), nullptr);
    g_file_set_contents((dir / "notes.txt").c_str(), "hello", 5, nullptr);
    service::DefaultAssetsService assets(http);
    // With only the path filled in, the part's name, type and content all have to come from the
    // file on disk.
    auto ids = fake::await(assets.uploadAssets({{(dir / "shot.png").string(), {}, {}}, {(dir / "notes.txt").string(), {}, {}}},
                                               "o1", {}, "offer"));
    EXPECT_EQ(ids, (std::vector<std::string>{"x1", "x2"}));
    const auto& r = server.requests.at(0);
    EXPECT_EQ(r.path, "/api/v1/assets/offer/o1");
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].fileName, "shot.png");
    EXPECT_EQ(r.parts[0].contentType, "image/png");
    EXPECT_EQ(r.parts[0].body, png);
    EXPECT_EQ(r.parts[1].contentType, "text/plain");
    // A file that cannot be read fails the upload before anything is sent, so the server still has
    // just the first request.
    EXPECT_ANY_THROW(fake::await(assets.uploadAssets({{(dir / "missing").string(), {}, {}}}, "o1", {}, "offer")));
    EXPECT_EQ(server.requests.size(), 1u);
    std::filesystem::remove_all(dir);
}

// Covers what is refused before a request is made, then sends an empty file and one with quotes
// and non-ASCII letters in its name. The refusals compare the whole message, which names a file by
// its last path component and not by its full path.
TEST(AssetUploadTest, OnlyRegularFilesWithinTheLimitAreRead) {
    fake::Server server;
    // Answers with one id for a single part and two for more, in line with the number of files
    // sent.
    server.handler = [](const fake::Request& r) {
        return fake::Reply(200, "[" + std::string(r.parts.size() > 1 ? R"("a","b")" : R"("a")") + "]");
    };
    auto http = fake::await(client::DefaultHttpClient::create({}));
    http->host = server.base();
    char tmpl[] = "/tmp/pyrane-assets-XXXXXX";
    std::filesystem::path dir = g_mkdtemp(tmpl);
    auto at = [&](const char* name) { return (dir / name).string(); };
    g_file_set_contents(at("empty.txt").c_str(), "", 0, nullptr);
    g_file_set_contents(at("odd \"name\" żółw.txt").c_str(), "abc", 3, nullptr);
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so an upload
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    // Sparse: fstat says more than the limit without a byte on disk, and nothing may read it.
    {
        FILE* big = std::fopen(at("big.bin").c_str(), "wb");
        ASSERT_EQ(::ftruncate(::fileno(big), off_t(service::kMaxUploadBytes)), 0);
        std::fclose(big);
    }
    service::DefaultAssetsService assets(http);
    // Returns the exception's message, or a fixed text if the upload succeeds, so an unexpected
    // success shows up as a plain string mismatch.
    auto failure = [&](std::vector<service::AssetFile> files, std::string owner = "o1") {
        try {
            fake::await(assets.uploadAssets(std::move(files), owner, {}, "offers"));
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(failure({{at("pipe"), {}, {}}}), "pipe is not a regular file");  // and it did not block
    EXPECT_EQ(failure({{dir.string(), {}, {}}}), dir.filename().string() + " is not a regular file");
    EXPECT_EQ(failure({{at("gone"), {}, {}}}), "cannot read gone: No such file or directory");
    // big.bin is exactly kMaxUploadBytes long and the in-memory "x" adds one byte. The total is
    // checked over all files together and rounded up for the message, hence 513.
    EXPECT_EQ(failure({{at("big.bin"), {}, {}}, {std::nullopt, std::string("x"), "text/plain"}}),
              "the files add up to 513 MiB, more than 512 MiB");
    // The file itself is readable, so only the owner id can be the cause of this failure.
    EXPECT_EQ(failure({{at("empty.txt"), {}, {}}}, ".."), "an empty, \".\" or \"..\" path segment");
    EXPECT_TRUE(server.requests.empty());

    // Empty files and odd names are sent as they are; identifiers are single path segments.
    auto ids = fake::await(assets.uploadAssets({{at("empty.txt"), {}, {}}, {at("odd \"name\" żółw.txt"), {}, {}}},
                                               "a/b", {}, "x?y"));
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(server.requests.size(), 1u);
    const auto& r = server.requests[0];
    // rawPath shows the encoding as sent: the type comes first, then the owner, each as one
    // segment.
    EXPECT_EQ(r.rawPath, "/api/v1/assets/x%3Fy/a%2Fb");
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].name, "content");
    EXPECT_EQ(r.parts[0].body, "");
    EXPECT_EQ(r.parts[1].body, "abc");
    std::filesystem::remove_all(dir);
}

}  // namespace

#include "pyrane/service/chat.hpp"
#include "pyrane/service/security.hpp"

namespace {

// Shows that services are built on demand, together with what they depend on, and that a second
// request returns the same instance.
TEST(RegistrationTableTest, EveryServiceResolvesOnceWithWhatItWaitsFor) {
    char tmpl[] = "/tmp/pyrane-deps-XXXXXX";
    std::filesystem::path dir = g_mkdtemp(tmpl);
    platform::DependencyRegistry registry;
    // The preferences file is placed in the temporary directory, so the test does not touch the
    // user's own settings.
    fake::await(launch::init(registry, dir / "preferences.json"));
    // The eager manifest service builds the REST client during start-up.
    ASSERT_TRUE(fake::runUntil([&] { return registry.isReady<service::ManifestService>(); }));
    EXPECT_TRUE(registry.isReady<client::HttpClient>());
    // Nothing has asked for the mapper yet. Resolving the issue service below must bring it in,
    // along with the package info and the assets service.
    EXPECT_FALSE(registry.isReady<service::IssueMapper>());
    auto issues = fake::await(registry.get<service::IssueService>());
    EXPECT_TRUE(registry.isReady<service::IssueMapper>());
    EXPECT_TRUE(registry.isReady<launch::PackageInfo>());
    EXPECT_TRUE(registry.isReady<service::AssetsService>());
    EXPECT_EQ(issues->path, "/api/v1/issues/");
    // Equal pointers mean that both requests share one object, and with it the state a service
    // holds, such as its proposed list.
    EXPECT_EQ(fake::await(registry.get<service::OfferService>()), fake::await(registry.get<service::OfferService>()));
    EXPECT_EQ(fake::await(registry.get<service::OperatorService>())->path, "/api/v1/operators/");
    EXPECT_EQ(fake::await(registry.get<service::OrganizationRegistrationService>())->path,
              "/api/v1/security/registration/organizations/");
    // From here on the check is that each get completes; the returned services are not inspected.
    fake::await(registry.get<service::ChatService>());
    fake::await(registry.get<service::SkillSuggestionsService>());
    fake::await(registry.get<service::JobOfferTitleSuggestionsService>());
    fake::await(registry.get<service::LocationsSuggestionsService>());
    fake::await(registry.get<service::TermsService>());
    fake::await(registry.get<service::PrivacyPolicyService>());
    fake::await(registry.get<service::CustomerService>());
    fake::await(registry.get<service::OrganizationService>());
    fake::await(registry.get<service::EngagementService>());
    fake::await(registry.get<service::CustomerPasswordService>());
    fake::await(registry.get<service::OperatorPasswordService>());
    fake::await(registry.get<service::CustomerRegistrationService>());
    fake::await(registry.get<service::OperatorRegistrationService>());
    fake::await(registry.get<launch::HttpEngine>());
    std::filesystem::remove_all(dir);
}

}  // namespace
