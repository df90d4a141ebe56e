// The upload stage and the publish page inside the real app, against the loopback fake: what is
// sent, what the pages show after each answer, and one real-input run per page.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "../../app_window.hpp"
#include "pyrane/bloc/cubits.hpp"
#include "pyrane/model/records.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/view/publish_offer.hpp"
#include "pyrane/ui/view/upload_files_stage.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "real_input.hpp"

using namespace pyrane;
using framework_tests::AppWindow;
namespace t = talvo::ui::testing;

namespace {

// Stands in for the desktop's dialog: answers what the test queued, or fails when told to.
struct ScriptedPicker final : platform::FilePicker {
    // Used up from the front, one entry for each dialog that opens without failing; once empty,
    // the dialog answers with an empty list, as if nothing had been chosen.
    std::vector<std::vector<std::string>> answers;
    // While this is set, each call throws and leaves the queued answers untouched, so a test has
    // to reset it before it picks again.
    std::optional<std::string> failure;
    // Noted before the failure check, so a dialog that fails still leaves its filter here.
    std::vector<std::optional<std::vector<std::string>>> filtersAsked;
    // The co_return makes this a coroutine, so the throw happens inside the task's body and
    // reaches the page through the task rather than as an ordinary exception from a plain
    // function.
    core::Task<std::vector<std::string>> pickFiles(std::string, std::optional<std::vector<std::string>> extensions) override {
        filtersAsked.push_back(extensions);
        if (failure) throw std::runtime_error(*failure);
        std::vector<std::string> next;
        if (!answers.empty()) {
            next = answers.front();
            answers.erase(answers.begin());
        }
        co_return next;
    }
};

// A 2 x 2 red PNG.
std::string smallPng() {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 2, 2);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(0.9, 0.1, 0.1);
    cr->paint();
    std::string out;
    // Cairo hands the PNG over in pieces. The explicit length matters because the bytes contain
    // zeros, and any status other than success would make Cairo stop writing.
    surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
        out.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return out;
}

// The default limit makes a 1025 byte file the smallest that is too large. The allowed types are
// the source of the "txt" and "png" filters that the first test expects from the dialog.
model::FileUploadIntentStep uploadStep(std::int64_t maxFileSize = 1024) {
    model::FileUploadIntentStep step;
    step.maxFileSize = maxFileSize;
    step.maxFilesAmount = 5;
    step.maxTotalSize = 1000;
    step.allowedMediaTypes = {"text/plain", "image/png"};
    return step;
}

// Serialised by the model's own toJson, so the fake server's answers keep the field names the app
// parses. Without an id this is the answer the publish page has to treat as a failure. The empty
// Location is what leads to the "location-not-specified" text.
std::string offerJson(std::optional<std::string> id, const std::string& title = "Bike") {
    model::OfferDto o;
    o.id = std::move(id);
    o.title = title;
    o.price = model::PriceRange{100, 200, "PLN"};
    o.location = model::Location{};
    return o.toJson().dump();
}

// Leaving out the object gives an intent with nothing to summarise. Steps left at nullopt stay
// unset in the DTO, which differs from passing an empty vector, meaning a list with no steps left.
std::string intentJson(bool withObject, std::optional<std::vector<model::IntentStep>> steps = std::nullopt) {
    model::OfferCreateIntentDto intent;
    intent.id = "i1";
    if (withObject) intent.object = model::OfferDto::fromJson(model::Json::parse(offerJson(std::nullopt)));
    intent.remainingSteps = std::move(steps);
    return intent.toJson().dump();
}

// Runs the app window with a scripted file dialog and a fresh directory per test. The usual order
// is openUpload, then pick, then a server handler, then a click and a wait for its effect.
class CreationStages : public AppWindow {
protected:
    void SetUp() override {
        AppWindow::SetUp();
        platform::plugins().filePicker = picker;
        // g_mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a string literal.
        char pattern[] = "/tmp/upload-stage-XXXXXX";
        dir = g_mkdtemp(pattern);
        // The real-input tests have xdotool look the window up by this title, so the two must stay
        // the same.
        window().set_title("framework-creation-stages");
    }
    void TearDown() override {
        // The base teardown comes first, while the picker and the directory still exist; the
        // shared plugin slot is then emptied so that this test's picker is not left for the next
        // one.
        AppWindow::TearDown();
        platform::plugins().filePicker.reset();
        std::filesystem::remove_all(dir);
    }
    // The temporary stream is closed at the end of its statement, so the bytes are on disk before
    // the path is returned. Using a name again overwrites the file, or brings back one that was
    // removed.
    std::string file(const std::string& name, const std::string& bytes) {
        auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Searches the whole window, so bars and messages outside the page count too. Unmapped labels
    // are skipped, because text that is in the tree but not on screen should not satisfy a test.
    static bool shows(const std::string& text) {
        for (auto* l : t::findAll<Gtk::Label>(window()))
            if (l->get_mapped() && std::string(l->get_text()).find(text) != std::string::npos) return true;
        return false;
    }
    // The step travels as the route's extra value, and an empty any stands for arriving without
    // one. The default id holds an encoded slash, so the tests can check that it is still encoded
    // in the requests. Only a page that has its step is waited for, since the other has no select
    // button to appear.
    ui::UploadFilesStageView* openUpload(std::optional<model::FileUploadIntentStep> step,
                                         const std::string& intentId = "i%2F1") {
        open("/create/upload/offers/" + intentId, step ? std::any(*step) : std::any());
        auto* page = this->page<ui::UploadFilesStageView>();
        if (page && step) pumpUntil([&] { return page->selectButton() != nullptr; });
        return page;
    }
    // The answer must be queued before the click that opens the dialog. Both conditions are
    // needed: the entries may already count as computed while the list is still empty. Call this
    // with an empty list, or the second condition holds before the new files arrive.
    void pick(ui::UploadFilesStageView& page, std::vector<std::string> paths) {
        picker->answers.push_back(std::move(paths));
        page.selectButton()->clicked();
        pumpUntil([&] { return page.entriesComputed() && !page.model().files().empty(); });
    }

    // Shared with the plugin slot, so a test can change the script while the app is already using
    // the picker.
    std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
    std::filesystem::path dir;
};

TEST_F(CreationStages, UploadSendsOnlyValidFilesAndEmptiesTheList) {
    auto* page = openUpload(uploadStep());
    ASSERT_TRUE(page);
    // Opening a pipe that has no writer for reading would block, so the page has to reject it by
    // its file type instead of by trying to read it.
    auto fifo = (dir / "pipe.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Two files of the four are valid: big.txt is one byte over the limit and the pipe is not a
    // regular file.
    pick(*page, {file("notes.txt", "hello"), file("big.txt", std::string(1025, 'x')), fifo, file("shot.png", smallPng())});
    // The allowed types offer their extensions to the dialog.
    EXPECT_EQ(picker->filtersAsked.back(), (std::vector<std::string>{"txt", "png"}));
    // 1025 bytes are about 1.001 KB, so the size and the limit both round to 1.0 KB in the
    // message.
    EXPECT_TRUE(shows(ui::stageText("file-size-too-large") + " (1.0 KB / 1.0 KB)"));
    EXPECT_TRUE(shows(ui::stageText("not-a-regular-file")));
    EXPECT_TRUE(t::findByName(*page, "image-showcase"));
    // Thumbnails arrive later than the entries. Only shot.png is a picture, so one settled
    // thumbnail is the complete set.
    pumpUntil([&] { return page->thumbnailsSettled() == 1; });
    EXPECT_TRUE(t::findByName(*page, "thumbnail-picture"));
    shot("upload_stage_files");

    server().handler = [](const fake::Request& r) {
        if (r.method == "POST") return fake::Reply(200, R"(["m1","m2"])");
        return fake::Reply(500, "{}");  // the intent: the page stays, with the navigator's red bar
    };
    page->uploadButton()->clicked();
    // The failed intent request comes after the upload, so once its error shows, the POST has been
    // answered and the list has been handled.
    pumpUntil([&] { return shows("Error: "); });
    auto posts = requestsTo("POST", "/api/v1/assets/");
    ASSERT_EQ(posts.size(), 1u);
    // The raw path is compared because decoding would turn %2F into a slash and hide an id split
    // into two path segments.
    EXPECT_EQ(posts[0].rawPath, "/api/v1/assets/offers/i%2F1");
    ASSERT_EQ(posts[0].parts.size(), 2u);
    for (const auto& part : posts[0].parts) EXPECT_EQ(part.name, "content");
    EXPECT_EQ(posts[0].parts[0].body, "hello");
    EXPECT_EQ(posts[0].parts[1].fileName, "shot.png");
    EXPECT_EQ(requestsTo("GET", "/api/v1/offers/intents/i%2F1").size(), 1u);
    EXPECT_TRUE(page->model().files().empty());  // the invalid ones too
    EXPECT_TRUE(shows(ui::stageText("files-uploaded-successfully") + " (2)"));
    shot("upload_stage_uploaded");
}

TEST_F(CreationStages, UploadErrorsAndTheirClearing) {
    auto* page = openUpload(uploadStep());
    ASSERT_TRUE(page);
    pick(*page, {file("big.txt", std::string(1025, 'x'))});
    page->uploadButton()->clicked();
    pumpUntil([&] { return page->errorBox()->message() == ui::stageText("no-valid-files-to-upload"); });
    // With no valid file the upload stops before the network: not even the intent is asked for.
    EXPECT_TRUE(server().requests.empty());
    ASSERT_EQ(page->model().files().size(), 1u);
    pumpUntil([&] { return page->entriesComputed(); });
    // The message about having no valid files must go away with the file that caused it, without
    // another upload attempt.
    auto* remove = t::findByName(*page, "remove-file");
    ASSERT_TRUE(remove);
    static_cast<Gtk::Button*>(remove)->clicked();
    pump();
    EXPECT_EQ(page->errorBox()->message(), "");

    // Files that vanished after they were chosen, a text and a picture, are marked as gone and
    // left out; the rest is sent. A failed upload keeps the list and says why.
    auto gone = file("gone.txt", "abc");
    auto gonePicture = file("gone.png", smallPng());
    pick(*page, {file("notes.txt", "hello"), gone, gonePicture});
    // Removed only after pick has returned, when the entries are already computed, so the loss can
    // be noticed only by looking at the files again during the upload.
    std::filesystem::remove(gone);
    std::filesystem::remove(gonePicture);
    server().handler = [](const fake::Request&) { return fake::Reply(500, "{}"); };
    page->uploadButton()->clicked();
    // rfind with position 0 tests for a prefix; the cause after the colon is left open.
    pumpUntil([&] { return page->errorBox()->message().rfind(ui::stageText("upload-failed") + ": ", 0) == 0; });
    auto sent = requestsTo("POST", "/api/v1/assets/");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].parts.size(), 1u);
    EXPECT_EQ(sent[0].parts[0].body, "hello");
    // The failed upload makes the page compute its entries again, and the missing picture's
    // thumbnail then turns into a message.
    pumpUntil([&] { return page->entriesComputed() && t::findByName(*page, "thumbnail-message"); });
    auto* pictureMessage = dynamic_cast<Gtk::Label*>(t::findByName(*page, "thumbnail-message"));
    ASSERT_TRUE(pictureMessage);
    EXPECT_EQ(pictureMessage->get_text(), ui::stageText("file-not-found"));
    auto messages = t::findAllByName(*page, "file-message");
    ASSERT_EQ(messages.size(), 1u);  // gone.txt's; notes.txt is valid
    EXPECT_EQ(static_cast<Gtk::Label*>(messages[0])->get_text(), ui::stageText("file-not-found"));
    shot("upload_stage_gone_files");
    // Emptied so that the counts below cover the second attempt alone.
    server().requests.clear();
    // Only the text file comes back. gone.png stays missing, so two of the three listed files are
    // sent.
    file("gone.txt", "abc");
    page->uploadButton()->clicked();
    // The first attempt's error already has the expected prefix, so waiting for that text alone
    // could end too early. A new request and a finished upload are waited for first.
    pumpUntil([&] { return !page->model().uploading() && !server().requests.empty(); });
    pumpUntil([&] { return page->errorBox()->message().rfind(ui::stageText("upload-failed") + ": ", 0) == 0; });
    sent = requestsTo("POST", "/api/v1/assets/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parts.size(), 2u);  // back again, it goes with the rest
    EXPECT_EQ(page->model().files().size(), 3u);
    EXPECT_TRUE(page->uploadButton());

    // A failing dialog says so.
    picker->failure = "no portal";
    page->selectButton()->clicked();
    pumpUntil([&] { return page->errorBox()->message() == ui::stageText("failed-to-select-files") + ": no portal"; });
    picker->failure.reset();
}

TEST_F(CreationStages, ImagesOnlyShowTheShowcaseAlone) {
    auto* page = openUpload(uploadStep(1 << 20));
    ASSERT_TRUE(page);
    // broken.png has the right extension but no PNG data. It counts as an image in the showcase
    // and the badge, and fails only when its thumbnail is decoded.
    pick(*page, {file("a.png", smallPng()), file("b.png", smallPng()), file("c.png", smallPng()),
                 file("broken.png", "not a picture")});
    // Settled covers both outcomes: three pictures and one broken thumbnail make four.
    pumpUntil([&] { return page->thumbnailsSettled() == 4; });
    EXPECT_EQ(t::findAllByName(*page, "thumbnail-picture").size(), 3u);
    EXPECT_EQ(t::findAllByName(*page, "thumbnail-broken").size(), 1u);
    EXPECT_FALSE(t::findByName(*page, "other-files-count"));
    auto* badge = t::findAs<Gtk::Label>(*page, "image-showcase-count");
    ASSERT_TRUE(badge);
    EXPECT_EQ(std::string(badge->get_text()), "4");
    EXPECT_TRUE(page->uploadButton());
    EXPECT_EQ(std::string(static_cast<Gtk::Label*>(
                              t::findAll<Gtk::Label>(*page->selectButton()).front())->get_text()),
              ui::stageText("add-more-files"));
    // Three columns 12 pixels apart.
    auto grids = t::findAll<Gtk::Grid>(*page);
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids[0]->get_column_spacing(), 12);
    EXPECT_EQ(grids[0]->get_row_spacing(), 12);
    auto* first = t::findByName(*page, "thumbnail-0");
    auto* fourth = t::findByName(*page, "thumbnail-3");
    ASSERT_TRUE(first && fourth);
    // The translation fails until both widgets are realised, and y stays at 0 until the second row
    // has been laid out, so positions are read only after this.
    pumpUntil([&] {
        int x = 0, y = 0;
        return fourth->translate_coordinates(*page, 0, 0, x, y) && y > 0;
    });
    auto a = t::boundsIn(*first, *page), d = t::boundsIn(*fourth, *page);
    EXPECT_EQ(d.get_x(), a.get_x());  // the fourth starts the second row
    EXPECT_GT(d.get_y(), a.get_y());
    shot("upload_stage_images");
    // The column is at most 800 wide, or the window's width when that is narrower.
    EXPECT_EQ(page->selectButton()->get_allocated_width(), 800);
    // Two gaps of 12 take 24 of the 800 pixels; the remaining 776 over three columns is 258 in
    // whole pixels.
    EXPECT_EQ(first->get_allocated_width(), (800 - 24) / 3);
    resize(640, 720);
    // The narrower window leaves 640 - 32 = 608 for the column, and (608 - 24) / 3 = 194 for each
    // thumbnail.
    pumpUntil([&] { return page->selectButton()->get_allocated_width() == 640 - 32; });
    EXPECT_EQ(page->selectButton()->get_allocated_width(), 640 - 32);
    pumpUntil([&] {
        // Looked up again on each poll, so the wait does not rely on the earlier pointer if the
        // grid is rebuilt.
        auto* cell = t::findByName(*page, "thumbnail-0");
        return cell && cell->get_allocated_width() == (640 - 32 - 24) / 3;
    });
    shot("upload_stage_narrow");
}

TEST_F(CreationStages, UploadWithoutItsStepSaysSo) {
    auto* page = openUpload(std::nullopt);
    ASSERT_TRUE(page);
    EXPECT_TRUE(t::findByName(*page, "upload-step-missing"));
    EXPECT_FALSE(page->selectButton());
    shot("upload_stage_no_step");
}

TEST_F(CreationStages, ClosingThePageMidUploadHidesTheLayer) {
    // A limit of 0 is used here to mean no limit, so the 4 MiB file below counts as valid. Its
    // size gives the test time to leave the page during the upload.
    auto* page = openUpload(uploadStep(0));
    ASSERT_TRUE(page);
    pick(*page, {file("big.txt", std::string(4 << 20, 'x'))});
    // Held as a shared pointer, because the state has to be read after the page that supplied the
    // context is gone.
    auto loading = page->context().findShared<bloc::LoadingCubit>();
    ASSERT_TRUE(loading);
    server().handler = [](const fake::Request&) { return fake::Reply(200, R"(["m1"])"); };
    page->uploadButton()->clicked();
    // The layer must be seen on before the page is left; otherwise the final check would pass
    // without anything having been hidden.
    pumpUntil([&] { return loading->state(); });
    // The page pointer must not be used from here on, as the route now shows another page.
    open(framework_tests::app_window_detail::Process::kRest);
    pumpUntil([&] { return !requestsTo("POST", "/api/v1/assets/").empty() && !loading->state(); });
    EXPECT_FALSE(loading->state());
}

TEST_F(CreationStages, UploadThenPublishLeadsToTheOffer) {
    auto* upload = openUpload(uploadStep(), "i1");
    ASSERT_TRUE(upload);
    pick(*upload, {file("notes.txt", "hello")});
    // The same step, now with its media recorded. The intent returns it as the only remaining
    // step, and the app is expected to go on to publishing instead of back to the upload.
    auto done = uploadStep();
    done.uploadedMedia = model::TextSet{"m1"};
    server().handler = [&](const fake::Request& r) {
        if (r.rawPath == "/api/v1/assets/offers/i1") return fake::Reply(200, R"(["m1"])");
        if (r.rawPath == "/api/v1/offers/intents/i1") return fake::Reply(200, intentJson(true, std::vector<model::IntentStep>{model::IntentStep{done}}));
        // The slash in the id shows that the app encodes it when it builds the offer's route: o/1
        // becomes /offers/o%2F1.
        if (r.method == "POST" && r.rawPath == "/api/v1/offers/i1") return fake::Reply(200, offerJson("o/1"));
        return fake::Reply(404, "{}");
    };
    upload->uploadButton()->clicked();
    pumpUntil([&] { return page<ui::PublishOfferView>() && page<ui::PublishOfferView>()->loaded(); });
    EXPECT_EQ(router().location(), "/create/offer/publish/offers/i1");
    auto* publish = page<ui::PublishOfferView>();
    EXPECT_TRUE(shows(ui::stageText("review-and-publish")));
    EXPECT_TRUE(shows("100 - 200 PLN"));
    EXPECT_TRUE(shows(platform::tr("location-not-specified")));  // not capitalised
    shot("publish_offer_summary");
    // A double click sends one request.
    publish->publishButton()->clicked();
    // No pumping between the two clicks, so the page has to refuse the second from state it set
    // during the first, before any answer arrives.
    publish->publishButton()->clicked();
    pumpUntil([&] { return router().location() == "/offers/o%2F1"; });
    EXPECT_EQ(requestsTo("POST", "/api/v1/offers/i1").size(), 1u);
    EXPECT_TRUE(shows(ui::stageText("offer-published-successfully")));
}

TEST_F(CreationStages, PublishFailuresStayOnThePage) {
    // Captured by reference, so changing it later switches the handler's answer: 0 gives a success
    // without an offer id, anything else a server error.
    int finalizeAnswer = 0;
    server().handler = [&](const fake::Request& r) {
        if (r.method == "GET") return fake::Reply(200, intentJson(false));
        if (finalizeAnswer == 0) return fake::Reply(200, offerJson(std::nullopt));
        return fake::Reply(500, "{}");
    };
    // The encoded question mark has to survive into the requests; decoded, it would begin a query
    // and cut the id down to x.
    open("/create/offer/publish/offers/x%3Fy");
    auto* publish = page<ui::PublishOfferView>();
    ASSERT_TRUE(publish);
    pumpUntil([&] { return publish->loaded(); });
    EXPECT_EQ(requestsTo("GET", "/api/v1/offers/intents/x%3Fy").size(), 1u);
    EXPECT_TRUE(shows(ui::stageText("offer-data-not-available")));
    publish->publishButton()->clicked();
    // A success without an id gives the page no offer to open, so it has to finish and show the
    // plain failure text.
    pumpUntil([&] { return !publish->publishing(); });
    pumpUntil([&] { return publish->errorBox()->message() == ui::stageText("failed-to-publish-offer"); });
    EXPECT_EQ(requestsTo("POST", "/api/v1/offers/x%3Fy").size(), 1u);
    finalizeAnswer = 1;
    publish->publishButton()->clicked();
    // The colon tells this failure from the previous one, whose message is the bare text, so the
    // wait cannot end on the old message.
    auto failedPrefix = ui::stageText("failed-to-publish-offer") + ": ";
    pumpUntil([&] { return publish->errorBox()->message().rfind(failedPrefix, 0) == 0; });
    EXPECT_GT(publish->errorBox()->message().size(), failedPrefix.size());
    EXPECT_LE(publish->publishButton()->get_allocated_width(), 800);  // a long message wraps
    EXPECT_EQ(router().location(), "/create/offer/publish/offers/x%3Fy");
    shot("publish_offer_failed");

    // A failed load offers no button; ".." is never sent as a path step.
    open("/create/offer/publish/offers/..");
    // Fetched again because the earlier pointer belongs to the page that was just left.
    publish = page<ui::PublishOfferView>();
    ASSERT_TRUE(publish);
    pumpUntil([&] { return !t::findAll<ui::ErrorInfo>(*publish).empty(); });
    EXPECT_FALSE(publish->publishButton());
    EXPECT_TRUE(requestsTo("GET", "/api/v1/offers/intents/..").empty());
}

// Real input: xdotool presses "select-files" and then the upload button.
TEST_F(CreationStages, RealClicksUploadAFile) {
    auto* page = openUpload(uploadStep(), "i2");
    ASSERT_TRUE(page);
    // Queued directly rather than through pick, which would make the click itself in code.
    picker->answers.push_back({file("notes.txt", "hello")});
    server().handler = [](const fake::Request& r) {
        if (r.method == "POST") return fake::Reply(200, R"(["m1"])");
        return fake::Reply(500, "{}");
    };
    // Turns the widget's centre into screen coordinates and runs xdotool while the loop keeps
    // pumping, because the app has to handle the pointer events as they come. The && holds the
    // click back unless the window was found, and the short sleep gives the button time to notice
    // the pointer.
    auto clickAt = [&](Gtk::Widget& w) {
        int sx = 0, sy = 0;
        framework_tests::screenPoint(w, w.get_allocated_width() / 2, w.get_allocated_height() / 2, sx, sy);
        return framework_tests::runWhilePumping(
            loop(), "xdotool search --sync --onlyvisible --name framework-creation-stages >/dev/null && xdotool mousemove " +
                        std::to_string(sx) + " " + std::to_string(sy) + " sleep 0.2 click 1");
    };
    ASSERT_TRUE(clickAt(*page->selectButton()));
    pumpUntil([&] { return page->entriesComputed() && page->uploadButton(); });
    shot("upload_stage_real_input");
    ASSERT_TRUE(clickAt(*page->uploadButton()));
    // The list empties only after the server has answered, so this waits for the whole upload and
    // not just for the request.
    pumpUntil([&] { return !requestsTo("POST", "/api/v1/assets/offers/i2").empty() && page->model().files().empty(); });
    EXPECT_EQ(requestsTo("POST", "/api/v1/assets/offers/i2")[0].parts.at(0).body, "hello");
}

// Real input: xdotool presses "publish-offer".
TEST_F(CreationStages, RealClickPublishes) {
    server().handler = [](const fake::Request& r) {
        if (r.method == "GET") return fake::Reply(200, intentJson(true, std::vector<model::IntentStep>{}));
        return fake::Reply(200, offerJson("o9"));
    };
    // The route says "offer" in the singular here, while the request checked below still goes to
    // the "offers" path.
    open("/create/offer/publish/offer/i3");
    auto* publish = page<ui::PublishOfferView>();
    ASSERT_TRUE(publish);
    // GTK gives a widget a width of 1 until it is laid out, and a centre computed from that would
    // miss the button.
    pumpUntil([&] { return publish->loaded() && publish->publishButton()->get_allocated_width() > 1; });
    auto& button = *publish->publishButton();
    int sx = 0, sy = 0;
    framework_tests::screenPoint(button, button.get_allocated_width() / 2, button.get_allocated_height() / 2, sx, sy);
    ASSERT_TRUE(framework_tests::runWhilePumping(
        loop(), "xdotool search --sync --onlyvisible --name framework-creation-stages >/dev/null && xdotool mousemove " +
                    std::to_string(sx) + " " + std::to_string(sy) + " sleep 0.2 click 1"));
    pumpUntil([&] { return router().location() == "/offers/o9"; });
    EXPECT_EQ(requestsTo("POST", "/api/v1/offers/i3").size(), 1u);
}

}  // namespace
