// The road of an offer's creation without a display: which page follows an intent, and the upload
// stage's rules for the chosen files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/model/records.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/view/intent_step_navigator.hpp"
#include "pyrane/ui/view/upload_files_stage_model.hpp"
#include "pyrane/util/text.hpp"

using namespace pyrane;
using namespace pyrane::ui;
using StepKind = NextStep::Kind;

namespace {

// A message as the page shows it: the catalogue's text, capitalised.
std::string shown(const char* key) { return util::capitalize(platform::tr(key)); }

// What the offer service's reader makes of an answer, failures included.
IntentStepNavigator::Loaded read(const char* json) {
    // Parsing and reading both run inside the try, so malformed JSON and a field the reader
    // rejects come out the same way, as an exception pointer held in Loaded. A case can then hand
    // a failure to decide as a value.
    try {
        return std::optional(model::OfferCreateIntentDto::fromJson(model::Json::parse(json)));
    } catch (...) {
        return std::current_exception();
    }
}

// The object is left open: the closing brace is missing, so a case can append uploadedMedia or
// close it at once. Appending "}]}" ends the step, the list and the intent in turn.
const char* kUploadStep =
    R"({"type":"file-upload","maxFileSize":10,"maxFilesAmount":3,"maxTotalSize":30,"allowedMediaTypes":["image/png"])";

}  // namespace

// Each answer goes through read and decide, and the outcome is checked as a kind, one text and the
// presence of a step. Absent, null and empty step lists all count as nothing left to do and lead
// to publishing.
TEST(FrameworkStepNavigator, DecidesThePageFromTheOpenSteps) {
    // A std::string is needed here because the cases join it to raw literals with +, which two
    // character pointers do not support.
    std::string step = kUploadStep;
    struct Case {
        const char* what;
        const char* type;
        std::string answer;  // empty: no intent
        StepKind kind;
        // The location for publish and upload, the message for error, and empty for stop, which
        // leads to no page.
        std::string locationOrMessage;
    };
    // A single entry in uploadedMedia closes the upload step, while an empty or absent list leaves
    // it open. The type word is copied into the path as given: "Offer" is accepted and yields
    // /create/upload/Offer/i1, with its capital kept.
    for (const Case& c : std::vector<Case>{
             {"steps absent", "offers", R"({"id":"i1"})", StepKind::publish, "/create/offer/publish/offers/i1"},
             {"steps null", "offers", R"({"id":"i1","remainingSteps":null})", StepKind::publish,
              "/create/offer/publish/offers/i1"},
             {"steps empty", "offers", R"({"id":"i1","remainingSteps":[]})", StepKind::publish,
              "/create/offer/publish/offers/i1"},
             {"upload done", "offers", R"({"remainingSteps":[)" + step + R"(,"uploadedMedia":["m1"]}]})", StepKind::publish,
              "/create/offer/publish/offers/i1"},
             {"upload open", "offers", R"({"remainingSteps":[)" + step + R"(,"uploadedMedia":[]}]})", StepKind::upload,
              "/create/upload/offers/i1"},
             {"upload never started", "offers", R"({"remainingSteps":[)" + step + "}]}", StepKind::upload,
              "/create/upload/offers/i1"},
             {"singular word, publish", "offer", R"({"remainingSteps":[]})", StepKind::publish,
              "/create/offer/publish/offer/i1"},
             {"singular word, upload", "Offer", R"({"remainingSteps":[)" + step + "}]}", StepKind::upload,
              "/create/upload/Offer/i1"},
             {"another word", "engagements", R"({"remainingSteps":[]})", StepKind::stop, ""},
             {"no intent", "offers", "", StepKind::stop, ""},
             {"unknown kind", "offers", R"({"remainingSteps":[{"type":"x"}]})", StepKind::error,
              "Exception: Unknown type: x"},
             {"step not an object", "offers", R"({"remainingSteps":["file-upload"]})", StepKind::error,
              "Exception: \"remainingSteps\" must be an object"},
         }) {
        // An empty answer becomes an empty optional without going through the parser, which keeps
        // "there is no intent" (stop) apart from "the intent could not be read" (error).
        auto loaded = c.answer.empty() ? IntentStepNavigator::Loaded{std::optional<model::OfferCreateIntentDto>{}}
                                       : read(c.answer.c_str());
        // The id in the expected paths is this argument, not the answer's own: most of the answers
        // carry no id and still lead to .../i1.
        auto next = IntentStepNavigator::decide(c.type, "i1", loaded);
        EXPECT_EQ(next.kind, c.kind) << c.what;
        EXPECT_EQ(next.kind == StepKind::error ? next.message : next.location, c.locationOrMessage) << c.what;
        // The step travels only with an upload decision. In the "upload done" case the list does
        // hold a step, yet none may be handed on.
        EXPECT_EQ(next.step.has_value(), c.kind == StepKind::upload) << c.what;
    }
    // Only the offer words load anything: another word makes no request.
    EXPECT_TRUE(IntentStepNavigator::loadsIntent("OFFERS"));
    // Letter case and singular or plural make no difference, in line with the words that decide
    // accepts in the table above.
    EXPECT_TRUE(IntentStepNavigator::loadsIntent("offer"));
    EXPECT_FALSE(IntentStepNavigator::loadsIntent("engagements"));
    EXPECT_FALSE(IntentStepNavigator::loadsIntent(""));
}

TEST(FrameworkStepNavigator, TheUploadStageGetsTheFirstStepAsRead) {
    auto next = IntentStepNavigator::decide(
        "offers", "a/b",
        read(R"({"remainingSteps":[{"type":"file-upload","maxFileSize":2.9,"maxFilesAmount":-1.5,"maxTotalSize":0,
                 "allowedMediaTypes":["image/png","text/plain"]}]})"));
    // An assertion that stops the test, because the lines below dereference next.step, which is
    // filled only for an upload.
    ASSERT_EQ(next.kind, StepKind::upload);
    // Identifiers are one path segment each, whatever they hold.
    EXPECT_EQ(next.location, "/create/upload/offers/a%2Fb");
    EXPECT_EQ(next.step->maxFileSize, 2);  // decimals cut toward zero
    // Cutting -1.5 toward zero gives -1, where rounding down would give -2. The negative value is
    // passed on and not raised to 0.
    EXPECT_EQ(next.step->maxFilesAmount, -1);
    EXPECT_EQ(next.step->allowedMediaTypes, (model::TextSet{"image/png", "text/plain"}));
    // The answer "{}" has no steps, so both ids lead to publishing. Two dots hold nothing to
    // escape and stay as they are, while the question mark becomes %3F and so cannot begin a
    // query.
    for (const char* id : {"..", "x?y"})
        EXPECT_EQ(IntentStepNavigator::decide("offers", id, read("{}")).location,
                  std::string("/create/offer/publish/offers/") + (id[0] == '.' ? ".." : "x%3Fy"));
}

TEST(FrameworkStepNavigator, BadStepFieldsEndInTheRedBar) {
    // Each entry spoils one field and leaves the others good: a missing number, text in place of a
    // number, a missing list, and 1e300, which is valid JSON but far beyond any 64-bit integer.
    for (const char* fields : {R"("maxFilesAmount":1,"maxTotalSize":1,"allowedMediaTypes":[])",  // no maxFileSize
                               R"("maxFileSize":"big","maxFilesAmount":1,"maxTotalSize":1,"allowedMediaTypes":[])",
                               R"("maxFileSize":1,"maxFilesAmount":1,"maxTotalSize":1)",  // no allowed types
                               R"("maxFileSize":1e300,"maxFilesAmount":1,"maxTotalSize":1,"allowedMediaTypes":[])"}) {
        // The joined string is a temporary that lives to the end of the full expression, so the
        // pointer from c_str() stays valid while read uses it.
        auto next = IntentStepNavigator::decide(
            "offers", "i", read((std::string(R"({"remainingSteps":[{"type":"file-upload",)") + fields + "}]}").c_str()));
        EXPECT_EQ(next.kind, StepKind::error) << fields;
        // Just the prefix is compared, since the rest of the text differs with the field that
        // failed.
        EXPECT_TRUE(next.message.starts_with("Exception: ")) << next.message;
    }
    // The client's own failures keep their description.
    EXPECT_EQ(IntentStepNavigator::failureText(std::make_exception_ptr(std::runtime_error("boom"))), "Exception: boom");
}

TEST(FrameworkUploadRules, FormatsBytesInStepsOf1024) {
    // The unit is chosen from the byte count before rounding: 1048575 is one short of a megabyte,
    // so it stays in KB, and 1023.999 is then rounded to 1024.0. GB is the largest unit, so 5 *
    // 2^40 bytes give 5120.0 GB. Plain bytes have no decimals.
    for (auto [bytes, text] : std::vector<std::pair<std::int64_t, std::string>>{{0, "0 B"},
                                                                               {1023, "1023 B"},
                                                                               {1024, "1.0 KB"},
                                                                               {1048575, "1024.0 KB"},
                                                                               {1048576, "1.0 MB"},
                                                                               {1073741824, "1.0 GB"},
                                                                               {5LL << 40, "5120.0 GB"}})
        EXPECT_EQ(UploadFilesStageModel::_formatBytes(bytes), text) << bytes;
}

TEST(FrameworkUploadRules, LimitsOfTheStep) {
    model::FileUploadIntentStep step;
    step.maxFileSize = 1024;
    step.allowedMediaTypes = {"image/png", "text/plain"};
    // The step is changed right after this and used again for the next model, so the cases hold
    // only if the model keeps its own copy: with a shared step, the limit of 1024 would turn into
    // 0 here too.
    UploadFilesStageModel limited(step, "i", "offers");
    // A size limit of 0 and an empty type set both mean no restriction, as the "limit 0" case
    // shows with a GIF of 2^40 bytes.
    step.maxFileSize = 0;
    step.allowedMediaTypes = {};
    UploadFilesStageModel open(step, "i", "offers");
    UploadFilesStageModel noStep(std::nullopt, "i", "offers");
    // The probe's values are, in order, whether the path exists, whether it is a regular file, and
    // its size. Cases pass the probe in, so none of the paths has to exist on disk.
    auto regular = [](std::int64_t size) { return FileProbe{true, true, size}; };
    struct Case {
        const char* what;
        // A reference to one of the three models above, which outlive the list of cases.
        const UploadFilesStageModel& model;
        SelectedFile file;
        FileProbe probe;
        bool valid;
        std::string message;
    };
    // A declared type wins over the extension: a.png declared as image/gif is refused as
    // image/gif. An unknown type or size passes, but a missing or non-regular file is refused even
    // without a step. The limit is inclusive, and 1025 bytes are rounded to 1.0 KB, so that
    // message shows the same figure on both sides.
    for (const Case& c : std::vector<Case>{
             {"exactly the limit", limited, {"/d/a.png", {}}, regular(1024), true, ""},
             {"one byte more", limited, {"/d/a.png", {}}, regular(1025), false, shown("file-size-too-large") + " (1.0 KB / 1.0 KB)"},
             {"far more", limited, {"/d/a.png", {}}, regular(5 << 20), false, shown("file-size-too-large") + " (5.0 MB / 1.0 KB)"},
             {"declared type refused", limited, {"/d/a.png", "image/gif"}, regular(1), false,
              platform::tr("file-type-not-allowed") + ": image/gif"},
             {"type from the extension", limited, {"/d/a.gif", {}}, regular(1), false, platform::tr("file-type-not-allowed") + ": image/gif"},
             {"unknown type passes", limited, {"/d/blob", {}}, regular(1), true, ""},
             {"size unknown passes", limited, {"/d/a.png", {}}, FileProbe{true, true, {}}, true, ""},
             {"a file gone since it was picked", limited, {"/d/gone.png", {}}, FileProbe{}, false, shown("file-not-found")},
             {"gone, without a step", noStep, {"/d/gone.txt", {}}, FileProbe{}, false, shown("file-not-found")},
             {"a FIFO never", limited, {"/d/pipe.png", {}}, FileProbe{true, false, {}}, false, shown("not-a-regular-file")},
             {"limit 0", open, {"/d/a.gif", {}}, regular(1LL << 40), true, ""},
             {"no step", noStep, {"/d/a.gif", "x/y"}, regular(1LL << 40), true, ""},
             {"no step, a device", noStep, {"/dev/zero", {}}, FileProbe{true, false, {}}, false, shown("not-a-regular-file")},
         }) {
        auto data = c.model.itemData(c.file, c.probe);
        EXPECT_EQ(data.valid, c.valid) << c.what;
        EXPECT_EQ(data.message, c.message) << c.what;
    }
    // A size that cannot be read shows the file's name.
    EXPECT_EQ(UploadFilesStageModel::_getFileSize({"/d/gone.png", {}}, FileProbe{}), "gone.png");
    EXPECT_EQ(UploadFilesStageModel::_getFileSize({"/d/a.png", {}}, regular(2048)), "2.0 KB");
}

TEST(FrameworkUploadRules, FiltersAndIcons) {
    auto filtersFor = [](std::optional<model::TextSet> types) {
        std::optional<model::FileUploadIntentStep> step;
        if (types) {
            step.emplace();
            step->allowedMediaTypes = *types;
        }
        return UploadFilesStageModel(step, "i", "offers").filters();
    };
    // Three results must stay distinct: nullopt when there is no step or no type restriction, an
    // empty list when types are given but none has a known extension, and otherwise the
    // extensions.
    EXPECT_EQ(filtersFor(std::nullopt), std::nullopt);
    EXPECT_EQ(filtersFor(model::TextSet{}), std::nullopt);
    EXPECT_EQ(filtersFor(model::TextSet{"video/mp4", "x/y"}), std::vector<std::string>{});  // only unknown types
    // The unknown video/mp4 is dropped without spoiling the rest, and the extensions follow the
    // order of the types given.
    EXPECT_EQ(filtersFor(model::TextSet{"text/plain", "video/mp4", "image/jpeg",
                                        "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}),
              (std::vector<std::string>{"txt", "jpg", "docx"}));

    struct Case {
        SelectedFile file;
        FileIcon icon;
        bool image;
    };
    // Where a type matches several rules, the order decides: image, video and audio prefixes come
    // before the words inside the type, and pdf before document. So audio/pdf is audio, and
    // application/pdf+word is a PDF. Without a declared type the extension is used.
    for (const Case& c : std::vector<Case>{
             {{"a.png", {}}, FileIcon::picture, true},
             {{"a.bin", "image/x-pdf-document"}, FileIcon::picture, true},  // the prefix comes first
             {{"a.mp4", {}}, FileIcon::video, false},
             {{"a", "audio/pdf"}, FileIcon::audio, false},
             {{"a.pdf", {}}, FileIcon::pdf, false},
             {{"a", "application/pdf+word"}, FileIcon::pdf, false},
             {{"a.doc", {}}, FileIcon::document, false},
             {{"a", "application/x-document"}, FileIcon::document, false},
             {{"a.zzz-unknown", {}}, FileIcon::generic, false},
             {{"noext", {}}, FileIcon::generic, false},
         }) {
        EXPECT_EQ(UploadFilesStageModel::_getFileIcon(c.file), c.icon) << c.file.path;
        EXPECT_EQ(UploadFilesStageModel::_isImageFile(c.file), c.image) << c.file.path;
    }
}

// One model goes through its whole life: picking fails, files are added, an upload is refused for
// lack of valid files, one is removed, an upload fails, and a second attempt succeeds. The steps
// build on each other, so their order matters.
TEST(FrameworkUploadRules, TheListAndTheUpload) {
    UploadFilesStageModel m(std::nullopt, "i", "offers");
    m.addFiles({});
    EXPECT_TRUE(m.files().empty());
    m.pickFailed("no portal");
    EXPECT_EQ(m.error(), shown("failed-to-select-files") + ": no portal");
    m.addFiles({"/d/a.png", "/d/b.txt", "/d/a.png"});  // the same file twice stands twice
    EXPECT_FALSE(m.error());
    // Positions are indexes into files(), not into the images alone, so the second a.png stands at
    // 2. Together the two lists cover each file once.
    EXPECT_EQ(m.imagePositions(), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(m.otherPositions(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(m.files()[1].name(), "b.txt");

    // Probes are matched to files by index, one for each file. All three exist but are not
    // regular, so no file is valid.
    std::vector<FileProbe> probes(3, FileProbe{true, false, {}});
    EXPECT_TRUE(m.validFiles(probes).empty());
    // With nothing to send, the upload does not start: the call returns false, sets the message
    // and leaves the list as it was.
    EXPECT_FALSE(m.beginUpload(m.validFiles(probes)));
    EXPECT_EQ(m.error(), shown("no-valid-files-to-upload"));
    EXPECT_EQ(m.files().size(), 3u);
    // Removal goes by index, so this drops the second a.png and keeps the first. Two files remain,
    // which is why the next probes are two.
    m._removeFile(2);
    EXPECT_FALSE(m.error());  // removing clears the message

    probes = {FileProbe{true, true, 1}, FileProbe{true, false, {}}};
    auto valid = m.validFiles(probes);
    ASSERT_EQ(valid.size(), 1u);
    ASSERT_TRUE(m.beginUpload(valid));
    EXPECT_TRUE(m.uploading());
    struct P {
        std::int64_t sent, total;
        double progress;
        bool known;
        const char* text;
    };
    // Progress is known only when the total is above zero; otherwise it reads 0%. The fraction is
    // held between 0 and 1, so 9 of 3 gives 100% and -4 of 3 gives 0%. Percentages are rounded: 2
    // of 3 is 66.7, shown as 67%.
    for (const P& p : std::vector<P>{{0, 0, 0, false, "0%"},
                                     {5, -1, 0, false, "0%"},
                                     {1, 3, 1.0 / 3, true, "33%"},
                                     {2, 3, 2.0 / 3, true, "67%"},
                                     {9, 3, 1, true, "100%"},
                                     {-4, 3, 0, true, "0%"}}) {
        m.setProgress(p.sent, p.total);
        EXPECT_DOUBLE_EQ(m.progress(), p.progress) << p.sent << "/" << p.total;
        EXPECT_EQ(m.progressKnown(), p.known);
        EXPECT_EQ(m.percentText(), p.text);
    }
    m.uploadFailed("boom");
    EXPECT_FALSE(m.uploading());
    EXPECT_EQ(m.progress(), 0);
    EXPECT_EQ(m.error(), shown("upload-failed") + ": boom");
    EXPECT_EQ(m.files().size(), 2u);  // kept on failure
    // The earlier valid list can be used again because the failure left the files in place.
    // Starting anew also clears the failure message.
    ASSERT_TRUE(m.beginUpload(valid));
    EXPECT_FALSE(m.error());
    m.uploadSucceeded();
    EXPECT_TRUE(m.files().empty());  // invalid files go too
}

TEST(FrameworkUploadRules, ProbesWithoutBlocking) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("upload-probe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The stream is a temporary, closed at the end of the statement, so the ten bytes are in
        // the file before it is probed.
        std::ofstream(dir / "ten.bin", std::ios::binary) << std::string(10, 'x');
        std::ofstream(dir / "empty.bin", std::ios::binary);
    }
    // The pipe has no writer, so a probe that opened it for reading in the ordinary way would hang
    // the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto ten = probeFile((dir / "ten.bin").string());
    EXPECT_TRUE(ten.regular);
    EXPECT_EQ(ten.size, 10);
    // A size of 0 is a known size, unlike the pipe's below, which is absent.
    EXPECT_EQ(probeFile((dir / "empty.bin").string()).size, 0);
    auto pipe = probeFile((dir / "pipe").string());  // returns at once: no writer is waited for
    EXPECT_TRUE(pipe.exists);
    EXPECT_FALSE(pipe.regular);
    EXPECT_FALSE(pipe.size);
    auto folder = probeFile(dir.string());
    EXPECT_TRUE(folder.exists && !folder.regular);
    auto gone = probeFile((dir / "gone").string());
    EXPECT_FALSE(gone.exists);
    // An empty path counts as a file that does not exist, and probing it must not throw.
    EXPECT_FALSE(probeFile("").exists);
    std::filesystem::remove_all(dir);
}
