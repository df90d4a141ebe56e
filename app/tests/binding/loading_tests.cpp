// Loading the engine and the call conventions, on the stand-in engine of tests/fake_engines.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "service/engine/engine_binding.hpp"
#include "test_paths.hpp"

namespace eng = talvo::service::engine;
namespace fs = std::filesystem;
using talvo::json::Json;

namespace {

// Drives the engine binding against small fake engines, one folder for each scenario, and checks
// both what the binding answers and what the fake libraries counted. Most tests share the binding
// from fake13(), which stays loaded for the whole program, so running counters are compared with a
// reading taken just before the call. A caller of counter() needs that binding loaded first,
// because the numbers belong to the loaded copy of the library. The last test needs no engine and
// compares two JSON readers on the same texts.
fs::path fakes() { return fs::path(talvo::test_paths::binaryDir()) / "tests" / "fake_engines"; }

// The stand-in's own counters, through the file the binding opened.
template <class T>
T counter(const fs::path& folder, const char* name, const char* file = "libte_engine.so") {
    // Opening a file that is already loaded gives the same library again with one more reference,
    // so its counters are the ones the binding's calls have moved. The dlclose below gives back
    // only this extra reference.
    void* lib = dlopen((folder / file).c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(lib, nullptr);
    auto* f = reinterpret_cast<T (*)()>(dlsym(lib, name));
    EXPECT_NE(f, nullptr);
    T value = f();
    dlclose(lib);
    return value;
}

// The slot is a function static: the fake is loaded on first use and the same binding serves every
// later test, so its counters carry over from one test to the next.
eng::EngineBinding& fake13() {
    static eng::BindingSlot slot(fakes() / "abi13");
    return slot.instance();
}

}  // namespace

TEST(EngineLoading, InterfaceVersionAndHostLibraryDecide) {
    struct Case {
        const char* folder;
        bool available;
        std::optional<std::int64_t> refusedVersion;  // an EngineFailure, else a loader error
    };
    const Case cases[] = {
        {"abi11", false, 11},
        {"abi12", false, std::nullopt},  // the version passes; no host library beside it
        {"abi13", true, std::nullopt},
        {"absent", false, std::nullopt},
    };
    // A fresh slot for each folder, so the outcome of one load can't influence the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        eng::BindingSlot slot(fakes() / c.folder);
        EXPECT_EQ(slot.available(), c.available);
        // available() only says no; the reason for a refusal shows when instance() throws, so the
        // rows that load have nothing more to check.
        if (c.available) continue;
        try {
            slot.instance();
            ADD_FAILURE() << "loaded";
        } catch (const eng::EngineFailure& f) {
            // Leaves the test before the empty optional is read in the next line. Only abi11
            // should get here, with 11 as the reported value; abi12 and absent must end in the
            // other handler.
            ASSERT_TRUE(c.refusedVersion.has_value()) << f.what();
            EXPECT_EQ(f.value(), *c.refusedVersion);
            EXPECT_EQ(f.status(), eng::EngineStatus::unsupported);
            EXPECT_EQ(f.subject(), "abi");
            EXPECT_EQ(f.call(), "te_abi_version");
        } catch (const eng::LibraryError& e) {
            EXPECT_FALSE(c.refusedVersion.has_value()) << e.what();
        }
    }
}

// A failed load must not be remembered, while a successful one must be: the slot keeps its binding
// even after the files are gone.
TEST(EngineLoading, RetriesUntilTheLibraryAppearsThenHoldsIt) {
    // The process id keeps test programs running at the same time out of each other's folder; the
    // remove_all clears what an earlier run with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("binding_retry_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    eng::BindingSlot slot(folder);
    EXPECT_FALSE(slot.available());
    EXPECT_FALSE(slot.available());
    // Both files are needed. With the engine alone the load would still fail, as the abi12 folder
    // shows.
    for (const char* name : {"libte_engine.so", "libtalvo_host.so"}) fs::copy_file(fakes() / "abi13" / name, folder / name);
    EXPECT_TRUE(slot.available());
    eng::EngineBinding* held = &slot.instance();
    // On Linux a loaded library stays mapped after its file is deleted, so the binding goes on
    // working. The equal address below shows that the slot did not load a second time.
    fs::remove_all(folder);
    EXPECT_TRUE(slot.available());
    EXPECT_EQ(&slot.instance(), held);
}

// The missing symbol matters only when its operation is called. The loop runs twice to show that
// the second call fails like the first, and newId then shows that the binding is still usable.
TEST(EngineLoading, AMissingExportFailsOnlyItsOperationEveryTime) {
    auto& b = fake13();
    for (int i = 0; i < 2; ++i) EXPECT_THROW(b.undo(1), eng::LibraryError);
    EXPECT_NO_THROW(b.newId("clip"));
}

TEST(CallConventions, FailuresTakeTheReturnedStatusAndBytesAreGivenBack) {
    auto& b = fake13();
    const fs::path folder = fakes() / "abi13";
    const auto freed = [&] { return counter<int>(folder, "fake_bytes_freed"); };
    const std::int64_t p = b.projectNew(64, 64, 25, 1, 48000, 1);

    struct Case {
        const char* name;
        std::function<void()> run;
        eng::EngineStatus status;
        std::uint32_t detail;
        std::int64_t value;
        const char* subject;
        const char* text;
    };
    // The last row expects the replacement character U+FFFD between a and b, so a bad byte in a
    // message does not hide the failure itself. The literal is cut in two because a hex escape
    // swallows any hex digits that follow, and b is one.
    const Case cases[] = {
        {"returned status beats the last error", [&] { b.apply(p, Json::array()); },
         eng::EngineStatus::document, 3, 0, "x",
         "EngineFailure(te_project_apply: EngineStatus.document/3, value=0, subject=\"x\")"},
        {"no message", [&] { b.redo(p); }, eng::EngineStatus::state, 1, 7, "",
         "EngineFailure(te_project_redo: EngineStatus.state/1, value=7, subject=\"\")"},
        {"malformed message", [&] { b.viewEvents(p); }, eng::EngineStatus::argument, 0, 0, "a\xEF\xBF\xBD" "b",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = freed();
        try {
            c.run();
            ADD_FAILURE() << "no failure";
        } catch (const eng::EngineFailure& f) {
            EXPECT_EQ(f.status(), c.status);
            EXPECT_EQ(f.detail(), c.detail);
            EXPECT_EQ(f.value(), c.value);
            EXPECT_EQ(f.subject(), c.subject);
            // The row without a text checks the fields only.
            if (c.text) {
                EXPECT_STREQ(f.what(), c.text);
            }
        }
        // Exactly one buffer goes back for each failure, even in the row without a message. No
        // rise would mean a leak, and a rise of two a double free.
        EXPECT_EQ(freed(), before + 1);
    }
}

TEST(CallConventions, EmptyAndMalformedAnswers) {
    auto& b = fake13();
    const fs::path folder = fakes() / "abi13";
    const auto freed = [&] { return counter<int>(folder, "fake_bytes_freed"); };

    // Success with no bytes: empty text, no JSON, an empty object; given back once all the same.
    int before = freed();
    EXPECT_EQ(b.newId(""), "");
    EXPECT_EQ(freed(), before + 1);
    EXPECT_EQ(counter<int>(folder, "fake_last_input_null"), 0);  // the empty text still has a pointer
    EXPECT_EQ(counter<std::uint64_t>(folder, "fake_last_input_len"), 0u);
    // These lambdas report success and leave the bytes untouched. The two readers differ here:
    // step turns nothing into an empty object, json into no value.
    EXPECT_EQ(b.step([](TeBytes*) { return TE_STATUS_OK; }, "te_id_new"), Json::object());
    EXPECT_FALSE(b.json([](TeBytes*) { return TE_STATUS_OK; }, "te_id_new").has_value());

    struct Case {
        const char* name;
        std::function<void()> run;
        // Text that is not UTF-8 or not JSON is a FormatError, good JSON of the wrong shape a
        // DecodeError, and a status number outside the set an ArgumentError.
        enum { format, type, argument } error;
    };
    const Case cases[] = {
        {"not an object", [&] { b.historyDepth(1); }, Case::type},
        {"not UTF-8", [&] { b.effectCatalog(); }, Case::format},
        {"not JSON", [&] { b.fontCatalog(); }, Case::format},
        {"text not UTF-8", [&] { b.projectImport(1, "{}", ""); }, Case::format},
        {"status 9", [&] { b.describe(1, Json::object()); }, Case::argument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again in each round, since the previous row has already raised the counter by one.
        before = freed();
        if (c.error == Case::argument) {
            try {
                c.run();
                ADD_FAILURE() << "no failure";
            } catch (const eng::ArgumentError& e) {
                EXPECT_STREQ(e.what(), "Unknown value for TeStatus: 9");
            }
        } else if (c.error == Case::type) {
            EXPECT_THROW(c.run(), talvo::json::DecodeError);
        } else {
            EXPECT_THROW(c.run(), eng::FormatError);
        }
        // The buffer must go back on the throwing path too, whether the status or the content was
        // at fault.
        EXPECT_EQ(freed(), before + 1);
    }
}

// The frame is only lent by the engine, so it has to be released even when copying it throws;
// otherwise each failed copy would keep one loan open.
TEST(CallConventions, ALoanGoesBackWhenItsCopyFails) {
    auto& b = fake13();
    const int before = counter<int>(fakes() / "abi13", "fake_loans_released");
    EXPECT_THROW(b.previewNextFrame(1), eng::FormatError);
    EXPECT_EQ(counter<int>(fakes() / "abi13", "fake_loans_released"), before + 1);
}

TEST(CallConventions, AFrameCopyRetriesOnceWithTheLengthItNeeds) {
    auto& b = fake13();
    const fs::path folder = fakes() / "abi13";
    struct Case {
        std::uint64_t hint;
        int calls;
    };
    // The fake's frame takes 16 bytes. Hints of 0 and 15 are too short, so a first call fails to
    // fit and a second succeeds; 16 and 64 are enough at once.
    for (const auto& c : {Case{0, 2}, Case{15, 2}, Case{16, 1}, Case{64, 1}}) {
        SCOPED_TRACE(c.hint);
        const int before = counter<int>(folder, "fake_frame_copies");
        const eng::CopiedFrame f = b.frameAt(1, 0, TeTime{3, 1, 25}, c.hint).value();
        EXPECT_EQ(counter<int>(folder, "fake_frame_copies"), before + c.calls);
        // The size is that of the frame and not of the hint: a hint of 64 still gives 16 bytes.
        // The last byte being 15 shows that the copy reached the end.
        EXPECT_EQ(f.pixels.size(), 16u);
        EXPECT_EQ(f.pixels[15], 15);
        EXPECT_EQ(f.time.value, 3);
    }
}

TEST(StatusMirrors, NumbersOutsideTheirSetsAreArgumentErrors) {
    EXPECT_EQ(eng::toString(eng::teStatusFromValue(2)), "TeStatus.TE_STATUS_DOCUMENT");
    EXPECT_EQ(eng::toString(eng::teEventKindFromValue(5)), "TeEventKind.TE_EVENT_KIND_CANCELLED");
    EXPECT_EQ(eng::toString(eng::engineStatusOf(eng::teStatusFromValue(6))), "EngineStatus.internal");
    struct Case {
        std::int64_t n;
        bool kind;
        const char* message;
    };
    // These numbers lie just outside the sets: 6 is still a status and 7 is not, while 5 is still
    // an event kind and 6 is not.
    for (const auto& c : {Case{7, false, "Unknown value for TeStatus: 7"}, Case{-1, false, "Unknown value for TeStatus: -1"},
                          Case{6, true, "Unknown value for TeEventKind: 6"}}) {
        try {
            // The casts to void give both branches one type, as the two conversions return
            // different enums.
            c.kind ? (void)eng::teEventKindFromValue(c.n) : (void)eng::teStatusFromValue(c.n);
            ADD_FAILURE() << c.n;
        } catch (const eng::ArgumentError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(RenderJobs, TheOutputFileIsOpenFromStartToRelease) {
    auto& b = fake13();
    const fs::path folder = fakes() / "abi13";
    // The sink counters live in the host library, so the file name is passed instead of
    // counter()'s default.
    const auto open = [&] { return counter<int>(folder, "fake_sink_open", "libtalvo_host.so"); };
    const auto closed = [&] { return counter<int>(folder, "fake_sinks_closed", "libtalvo_host.so"); };
    // Hands the failure back as a value so that several fields can be checked. Another kind of
    // exception passes through, and a run without a failure ends in the logic_error.
    const auto failure = [](const std::function<void()>& run) -> eng::EngineFailure {
        try {
            run();
        } catch (const eng::EngineFailure& f) {
            return f;
        }
        throw std::logic_error("no failure");
    };
    const Json settings = {{"container", "webm"}};
    // The closed count runs for the whole program, so later checks are relative to this reading,
    // while the open count is checked as it stands.
    const int closedAtFirst = closed();

    EXPECT_EQ(b.renderStart(1, "/tmp/out.webm", settings), 40u);
    EXPECT_EQ(open(), 1);
    // A second output while the first is open: refused before the engine is asked; the first stays.
    const auto second = failure([&] { b.renderStart(1, "/tmp/other.webm", settings); });
    EXPECT_STREQ(second.what(), "EngineFailure(talvo_host_sink_open: EngineStatus.resource/0, value=0, subject=\"sink\")");
    EXPECT_EQ(open(), 1);
    // A release the engine refuses leaves the file open; the job's own release closes it.
    EXPECT_EQ(failure([&] { b.jobRelease(99); }).call(), "te_job_release");
    EXPECT_EQ(open(), 1);
    b.jobRelease(40);
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(closed(), closedAtFirst + 1);

    EXPECT_EQ(failure([&] { b.renderStart(1, "/tmp/refused.webm", settings); }).subject(), "sink");
    // A name with a NUL never reaches the host, which would open the shorter name.
    EXPECT_EQ(failure([&] { b.renderStart(1, std::string_view("/tmp/out.webm\0.part", 19), settings); }).subject(),
              "sink");
    // The length 19 above is 13 characters, the NUL and the 5 of ".part"; without it the view
    // would end at the NUL. Neither refusal opened a file, so nothing more was closed.
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(closed(), closedAtFirst + 1);
    // A start the engine refuses closes the file it had opened.
    const auto refused = failure([&] { b.renderStart(2, "/tmp/out.webm", settings); });
    // The name of the call shows that the refusal came from the engine, after the host had opened
    // the file. Hence the second close counted below.
    EXPECT_EQ(refused.call(), "te_render_start");
    EXPECT_EQ(refused.subject(), "$.container");
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(closed(), closedAtFirst + 2);
}

TEST(RenderJobs, EventsAreCheckedAndTheirMessageCopied) {
    auto& b = fake13();
    struct Case {
        std::uint64_t ticket;
        const char* argumentError;  // else an event or none
    };
    // The ticket selects the fake's answer: 1 has an unknown kind, 2 an unknown status, 3 is a
    // proper event and 4 has none.
    for (const auto& c : {Case{1, "Unknown value for TeEventKind: 6"}, Case{2, "Unknown value for TeStatus: 7"}}) {
        SCOPED_TRACE(c.ticket);
        try {
            b.jobEvent(c.ticket);
            ADD_FAILURE() << "no error";
        } catch (const eng::ArgumentError& e) {
            EXPECT_STREQ(e.what(), c.argumentError);
        }
    }
    const auto finished = b.jobEvent(3);
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->kind, "finished");
    EXPECT_EQ(finished->status, eng::EngineStatus::ok);
    EXPECT_EQ(finished->detail, 2u);
    EXPECT_EQ(finished->value, 50u);
    // The message ends in U+FFFD: a bad byte is replaced here, as in failure messages, and does
    // not make the event an error.
    EXPECT_EQ(finished->message, "done \xEF\xBF\xBD");
    EXPECT_FALSE(b.jobEvent(4).has_value());
}

TEST(Stabilise, StateTextOrAbsent) {
    auto& b = fake13();
    struct Case {
        const char* source;
        const char* state;  // none: a type error
    };
    // An answer of none and an empty answer both read as "absent"; a text is passed on as it is,
    // and a number is refused.
    for (const auto& c : {Case{"text", "building"}, Case{"none", "absent"}, Case{"", "absent"}, Case{"number", nullptr}}) {
        SCOPED_TRACE(c.source);
        if (c.state) {
            EXPECT_EQ(b.stabiliseState(1, c.source), c.state);
        } else {
            EXPECT_THROW(b.stabiliseState(1, c.source), talvo::json::DecodeError);
        }
    }
}

TEST(HostRoots, ANulInANameOrFolderIsRefusedBeforeTheHost) {
    auto& b = fake13();
    // The control: the same name and folder are accepted without a NUL. The views below carry
    // explicit lengths, 3 and 11, because a plain literal would be cut at the NUL.
    EXPECT_TRUE(b.declareRoot("m0", "/media/a"));
    EXPECT_FALSE(b.declareRoot(std::string_view("m\0x", 3), "/media/a"));
    EXPECT_FALSE(b.declareRoot("m0", std::string_view("/media/a\0/b", 11)));
}

// The engine's answers and the documents are read into the same tree, member order, repeated keys
// and number kinds included, as the library's own parser makes, and a broken text fails alike.
TEST(JsonReading, ReadsEveryTextAsTheLibraryParserDoes) {
    // The list does not say which texts are valid; the library parser decides that below.
    // 18446744073709551615 is the largest unsigned 64-bit number, 1e400 is too large for a double
    // and is refused, and the byte order mark in the last text is skipped by the library.
    const char* texts[] = {
        R"({"b":1,"a":{"z":[1,-2,3.5,-0.0,18446744073709551615],"y":null},"c":"\u00e9"})",
        R"({"a":1,"b":2,"a":{"x":3},"b":[true,false]})",
        R"([{},[],[[{"k":[{"k":{}}]}]],"",0])",
        R"("just a text")",
        R"(  42  )",
        R"([1e400])",
        R"({"a":1,})",
        R"({"a":1} trailing)",
        R"({"a")",
        "",
        "\xEF\xBB\xBF{\"bom\":1}",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::optional<Json> expected;
        std::string problem;
        try {
            expected = Json::parse(text);
        } catch (const nlohmann::json::exception& e) {
            problem = std::string("not JSON: ") + e.what();
        }
        if (expected) {
            const Json read = talvo::json::parse(text);
            // Equality alone is too weak: the library treats 1 and 1.0, or 0.0 and -0.0, as equal.
            // The dumped text tells them apart and shows the member order as well.
            EXPECT_EQ(read.dump(), expected->dump());
            EXPECT_EQ(read, *expected);
        } else {
            try {
                (void)talvo::json::parse(text);
                ADD_FAILURE() << "read a broken text";
            } catch (const talvo::json::DecodeError& e) {
                // The whole message is compared, so the prefix and the library's own wording, with
                // the position it reports, must both match.
                EXPECT_EQ(e.problem(), problem);
            }
        }
    }
}
