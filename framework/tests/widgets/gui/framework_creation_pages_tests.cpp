// The offer creation, choice and update pages in the real app against the loopback fake: what is
// sent, where each answer leads, the loading layer, percent-encoded ids, and real input by xdotool.
#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../app_window.hpp"
#include "pyrane/bloc/cubits.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/form/editors.hpp"
#include "pyrane/ui/form/fields.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/ui/view/create/create.hpp"
#include "pyrane/ui/view/update/update.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "real_input.hpp"

namespace model = pyrane::model;
namespace routing = pyrane::routing;
namespace t = talvo::ui::testing;
using model::Json;
using pyrane::ui::CheckedField;
using pyrane::ui::CreateOfferView;
using pyrane::ui::SelectOfferCreationView;
using pyrane::ui::UpdateOfferView;
namespace form = pyrane::ui::form;

namespace {

const char* kUploadStep = R"({"type": "file-upload", "maxFileSize": 1000, "maxFilesAmount": 3, "maxTotalSize": 3000,
                              "allowedMediaTypes": ["image/png"], "uploadedMedia": []})";

// A stored offer as the server writes it.
Json offerJson(const std::string& id, const std::string& title) {
    model::OfferDto o;
    o.id = id;
    o.title = title;
    model::TextDescriptionElement text;
    text.text = "Well kept.";
    model::DescriptionSection section;
    section.title = "State";
    section.content.push_back(model::DescriptionElement{text});
    o.description.sections.push_back(section);
    o.category = "bikes";
    o.contact = model::Contact{"123 456 789", "ada@x.pl"};
    o.tags = model::TextSet{"city"};
    o.media = model::TextSet{"m1"};
    return o.toJson();
}

std::vector<std::string> labelTexts(Gtk::Widget& root) {
    std::vector<std::string> out;
    for (auto* l : t::findAll<Gtk::Label>(root)) out.push_back(l->get_text());
    return out;
}
bool showsText(Gtk::Widget& root, const std::string& text) {
    for (const auto& s : labelTexts(root))
        if (s == text) return true;
    return false;
}


// Real input by xdotool into a toplevel: the app's window, or one of its own for a view built with
// test parts, whose context hangs below the app's (its router and registry).
struct OwnWindow {
    Gtk::Window window;
    pyrane::core::Context context;
    explicit OwnWindow(const std::string& title) : context(&framework_tests::AppWindow::app().context()) {
        window.set_title(title);
        window.set_default_size(1024, 768);
    }
    ~OwnWindow() {
        window.hide();
        t::pump();
    }
    void show(Gtk::Widget& page) {
        window.add(page);
        window.show_all();
        t::pumpUntil(framework_tests::AppWindow::loop(), [&] { return page.get_allocated_width() > 1; });
        focus();
    }
    // Takes the X input focus (there is no window manager to give it on a click).
    static void focus(Gtk::Window& window) {
        window.present();
        t::pumpUntil(framework_tests::AppWindow::loop(), [&] { return window.has_toplevel_focus(); });
        t::pump();
    }
    void focus() { focus(window); }
    static bool run(Gtk::Window& window, const std::string& script) {
        return framework_tests::runWhilePumping(framework_tests::AppWindow::loop(),
                                                "xdotool search --sync --onlyvisible --name '" + window.get_title() +
                                                    "' >/dev/null && " + script);
    }
    bool run(const std::string& script) { return run(window, script); }
    // The xdotool command pressing the middle of `w`.
    static std::string pressAt(Gtk::Widget& w) {
        int x = 0, y = 0;
        framework_tests::screenPoint(w, w.get_allocated_width() / 2, w.get_allocated_height() / 2, x, y);
        return "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    }
    bool press(Gtk::Widget& w) { return run(pressAt(w)); }
    // `w` after its scrolling page moved to the end.
    Gtk::Widget& scrolledTo(Gtk::ScrolledWindow& page, Gtk::Widget& w) { return scrolledTo(window, page, w); }
    static Gtk::Widget& scrolledTo(Gtk::Window& window, Gtk::ScrolledWindow& page, Gtk::Widget& w) {
        auto adjustment = page.get_vadjustment();
        adjustment->set_value(adjustment->get_upper());
        t::pumpUntil(framework_tests::AppWindow::loop(), [&] {
            int x = 0, y = 0;
            return w.translate_coordinates(window, 0, 0, x, y) && y + w.get_allocated_height() <= window.get_allocated_height();
        });
        t::pump();
        return w;
    }
};

class CreationPages : public framework_tests::AppWindow {
protected:
    void TearDown() override {
        if (loading_) EXPECT_FALSE(loading_->state()) << "the loading layer was left up";
        AppWindow::TearDown();
    }
    // The shell's loading layer, watched until the test ends.
    pyrane::bloc::LoadingCubit& loadingOf(pyrane::core::Context& pageContext) {
        loading_ = pageContext.findShared<pyrane::bloc::LoadingCubit>();
        EXPECT_TRUE(loading_);
        return *loading_;
    }
    CreateOfferView& openCreate() {
        open(routing::CreateOfferRoute{}.location());
        auto* page = this->page<CreateOfferView>();
        EXPECT_NE(page, nullptr);
        loadingOf(page->context());
        return *page;
    }
    static CheckedField& titleField(CreateOfferView& page) { return *dynamic_cast<CheckedField*>(page.column().rows()[0]); }
    static form::DescriptionEditor& descriptionEditor(CreateOfferView& page) {
        return *dynamic_cast<form::DescriptionEditor*>(page.column().rows()[1]);
    }
    // Answers a creation with `intent`; every other request with 404.
    void answerCreation(const std::string& intent) {
        server().handler = [intent](const fake::Request& r) {
            if (r.method == "POST" && r.rawPath == "/api/v1/offers/") return fake::Reply{200, intent};
            return fake::Reply{404, "{}"};
        };
    }
    void sendAndWait(CreateOfferView& page) {
        auto before = requestsTo("POST", "/api/v1/offers/").size();
        auto sending = page.send();
        ASSERT_TRUE(sending);
        ASSERT_TRUE(pumpUntil([&] { return sending->done(); }));
        pump();
        EXPECT_EQ(requestsTo("POST", "/api/v1/offers/").size(), before + 1);
    }
    UpdateOfferView& openUpdate(const std::string& id) {
        open(routing::UpdateOfferRoute{{}, id}.location());
        auto* page = this->page<UpdateOfferView>();
        EXPECT_NE(page, nullptr);
        loadingOf(page->context());
        EXPECT_TRUE(pumpUntil([&] { return page->loading().done(); }));
        pump();
        return *page;
    }

    // Leaves the page right after its send; the layer, up until then, is down once the answer came.
    void leaveWhileSending(std::optional<pyrane::core::Task<void>> sending) {
        ASSERT_TRUE(sending);
        EXPECT_TRUE(loading_->state());
        router().go("/editor/edit");
        ASSERT_TRUE(pumpUntil([&] { return sending->done(); }));
        pump();
        EXPECT_FALSE(loading_->state());
    }

    std::shared_ptr<pyrane::bloc::LoadingCubit> loading_;
};

}  // namespace

// What was typed before a resize is what is sent: the page keeps one form and its editors.
TEST_F(CreationPages, TypedValuesSurviveAResizeAndBlankTextsGoAsNull) {
    answerCreation(R"({"id": "i1", "object": )" + offerJson("a/b", "Bike").dump() + "}");
    auto& page = openCreate();
    auto* form = &page.form();
    auto* title = &titleField(page);
    title->entry().set_text("Bike");
    descriptionEditor(page).controller()->set_text("Two wheels.");
    dynamic_cast<CheckedField*>(page.column().rows()[2])->entry().set_text("   ");  // category
    // Narrower than a page column, then back: the column follows the window, the form stays.
    resize(700, 700);
    ASSERT_EQ(app().get_allocated_width(), 700);
    EXPECT_LE(page.column().get_allocated_width(), 700);
    shot("create_offer_narrow");
    resize(1024, 768);
    EXPECT_EQ(page.column().get_allocated_width(), pyrane::ui::FormColumn::kWidth);
    EXPECT_EQ(&page.form(), form);
    EXPECT_EQ(&titleField(page), title);
    EXPECT_EQ(title->entry().get_text(), "Bike");
    sendAndWait(page);
    auto body = Json::parse(requestsTo("POST", "/api/v1/offers/").back().body);
    EXPECT_EQ(body["title"], "Bike");
    EXPECT_EQ(body["description"]["sections"][0]["content"][0]["text"], "Two wheels.");
    EXPECT_TRUE(body["category"].is_null());
    EXPECT_TRUE(body["media"].is_null());
    EXPECT_EQ(body["type"], "offer");
    // No step list: the new offer's page, its id one segment.
    EXPECT_TRUE(pumpUntil([] { return router().location() == "/offers/a%2Fb"; })) << router().location();
}

TEST_F(CreationPages, StepsDecideWhereTheCreationGoes) {
    // An answer of the wrong shape fails the creation: the page shows nothing and stays.
    answerCreation(R"([{"id": "i2"}])");
    auto& page = openCreate();
    titleField(page).entry().set_text("Lamp");
    descriptionEditor(page).controller()->set_text("Bright.");
    sendAndWait(page);
    EXPECT_EQ(router().location(), "/create/offer");
    EXPECT_FALSE(loading_->state());

    // Steps, none an upload: the page stays, the layer down.
    answerCreation(R"({"id": "i2", "remainingSteps": []})");
    sendAndWait(page);
    EXPECT_EQ(router().location(), "/create/offer");
    EXPECT_FALSE(loading_->state());
    ASSERT_EQ(this->page<CreateOfferView>(), &page);

    // A file-upload step: the upload stage with the word "offer", the intent's id one segment,
    // and the step as the route's extra data.
    answerCreation(std::string(R"({"id": "x?y", "remainingSteps": [)") + kUploadStep + "]}");
    sendAndWait(page);
    ASSERT_TRUE(pumpUntil([] { return router().location() == "/create/upload/offer/x%3Fy"; })) << router().location();
    const auto* step = std::any_cast<model::FileUploadIntentStep>(&router().current().extra);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->maxFileSize, 1000);
    EXPECT_EQ(step->allowedMediaTypes, model::TextSet{"image/png"});
}

TEST_F(CreationPages, AnIncompleteOrInvalidFormSendsNothing) {
    answerCreation(R"({"id": "i3"})");
    auto& page = openCreate();
    // Without a description the form cannot be turned into a creation: nothing goes, the layer is down.
    titleField(page).entry().set_text("Desk");
    EXPECT_FALSE(page.send());
    pump();
    EXPECT_FALSE(loading_->state());
    // An invalid field stops the send and shows its message.
    descriptionEditor(page).controller()->set_text("Oak.");
    auto* location = dynamic_cast<form::LocationEditor*>(page.column().rows()[4]);
    ASSERT_NE(location, nullptr);
    location->latitude().entry().set_text("north");
    EXPECT_FALSE(page.send());
    EXPECT_FALSE(location->latitude().message().get_text().empty());
    pump();
    EXPECT_TRUE(requestsTo("POST", "/api/v1/offers/").empty());
}

// A send with an invalid field out of sight brings that field into view and gives it the keys.
TEST_F(CreationPages, SendShowsTheFirstInvalidFieldOutOfSight) {
    answerCreation(R"({"id": "i6"})");
    resize(1024, 500);
    window().set_title("framework-create-offer");
    auto* page = &openCreate();
    OwnWindow::focus(window());
    titleField(*page).entry().set_text("Desk");
    descriptionEditor(*page).controller()->set_text("Oak.");
    auto* location = dynamic_cast<form::LocationEditor*>(page->column().rows()[4]);
    ASSERT_NE(location, nullptr);
    location->latitude().entry().set_text("north");
    auto& latitude = location->latitude();
    auto inSight = [&](Gtk::Widget& w) {
        int x = 0, y = 0;
        return w.translate_coordinates(*page, 0, 0, x, y) && y >= 0 && y + w.get_allocated_height() <= page->get_allocated_height();
    };
    auto& send = OwnWindow::scrolledTo(window(), *page, page->column().button());
    ASSERT_FALSE(inSight(latitude));
    ASSERT_TRUE(OwnWindow::run(window(), OwnWindow::pressAt(send)));
    ASSERT_TRUE(pumpUntil([&] { return latitude.message().get_visible(); }));
    EXPECT_TRUE(pumpUntil([&] { return inSight(latitude); }));
    EXPECT_TRUE(inSight(const_cast<Gtk::Label&>(latitude.message())));
    EXPECT_TRUE(latitude.entry().has_focus());
    shot("create_offer_invalid_field_in_sight");
    pump();
    EXPECT_TRUE(requestsTo("POST", "/api/v1/offers/").empty());
}

// A page closed while its creation runs still lowers the layer when the answer comes.
TEST_F(CreationPages, LeavingDuringTheCreationLowersTheLayer) {
    answerCreation(R"({"id": "i4", "object": )" + offerJson("o4", "Chair").dump() + "}");
    auto& page = openCreate();
    titleField(page).entry().set_text("Chair");
    descriptionEditor(page).controller()->set_text("Wood.");
    leaveWhileSending(page.send());
    EXPECT_EQ(router().location(), "/editor/edit");  // the gone page navigates nowhere
}

// Real input: click into the title, type, the same in the description, then press "send".
TEST_F(CreationPages, RealTypingAndSend) {
    answerCreation(R"({"id": "i5", "object": )" + offerJson("o5", "Kayak").dump() + "}");
    window().set_title("framework-create-offer");
    auto* page = &openCreate();
    OwnWindow::focus(window());
    auto& title = titleField(*page).entry();
    auto* text = t::findAll<Gtk::TextView>(descriptionEditor(*page)).at(0);
    ASSERT_TRUE(OwnWindow::run(window(), OwnWindow::pressAt(title) + " sleep 0.3 type --delay 30 Kayak && sleep 0.2 && " + OwnWindow::pressAt(*text) +
                        " sleep 0.3 type --delay 30 Red"));
    ASSERT_TRUE(pumpUntil([&] { return title.get_text() == "Kayak" && page->form().description; })) << title.get_text();
    shot("create_offer_typed");
    ASSERT_TRUE(OwnWindow::run(window(), OwnWindow::pressAt(OwnWindow::scrolledTo(window(), *page, page->column().button()))));
    ASSERT_TRUE(pumpUntil([] { return router().location() == "/offers/o5"; })) << router().location();
    auto body = Json::parse(requestsTo("POST", "/api/v1/offers/").at(0).body);
    EXPECT_EQ(body["title"], "Kayak");
    EXPECT_EQ(body["description"]["sections"][0]["content"][0]["text"], "Red");
}

// The choice page: the empty state, loading, the loaded cards, an empty list and a failure.
TEST_F(CreationPages, ChoiceFollowsTheLoadOfUnfinishedOffers) {
    std::string intents = std::string(R"([{"id": "u1", "remainingSteps": [)") + kUploadStep + R"(]},
        {"id": "u2", "object": )" + offerJson("o7", "Boat").dump() + R"(, "remainingSteps": [)" + kUploadStep + "," +
                          R"({"type": "file-upload", "maxFileSize": 5, "maxFilesAmount": 1, "maxTotalSize": 5,
                              "allowedMediaTypes": []}]}])";
    int status = 200;
    std::string answer = intents;
    server().handler = [&](const fake::Request& r) {
        if (r.method == "GET" && r.rawPath == "/api/v1/offers/intents") return fake::Reply{status, answer};
        return fake::Reply{404, "{}"};
    };
    open(routing::SelectOfferCreationRoute{}.location());
    auto* page = this->page<SelectOfferCreationView>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->state(), SelectOfferCreationView::State::empty);
    ASSERT_TRUE(page->createButton() && page->finishButton());
    EXPECT_TRUE(requestsTo("GET", "/api/v1/offers/intents").empty());  // nothing loads before the press
    shot("choice_empty");

    page->finishButton()->clicked();
    ASSERT_TRUE(pumpUntil([&] { return page->state() == SelectOfferCreationView::State::loaded; }));
    pump();
    EXPECT_EQ(page->finishButton(), nullptr);
    ASSERT_TRUE(page->createButton());
    ASSERT_EQ(page->cards().size(), 2u);
    auto first = labelTexts(*page->cards()[0]);
    EXPECT_EQ(first, (std::vector<std::string>{pyrane::platform::tr("untitled-offer"),
                                               pyrane::platform::tr("remaining-steps", {"1"})}));
    auto second = labelTexts(*page->cards()[1]);
    EXPECT_EQ(second, (std::vector<std::string>{"Boat", "State", pyrane::platform::tr("remaining-steps", {"2"})}));
    EXPECT_TRUE(showsText(*page, pyrane::ui::text("unfinished-intents")));
    shot("choice_loaded");

    // A loaded but empty list: the add row only.
    answer = "[]";
    auto again = page->load();
    EXPECT_EQ(page->state(), SelectOfferCreationView::State::loading);  // until the answer comes
    EXPECT_EQ(t::findAll<pyrane::ui::AppProgressIndicator>(page->body()).size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return again.done(); }));
    EXPECT_EQ(page->state(), SelectOfferCreationView::State::loaded);
    EXPECT_TRUE(page->cards().empty());
    EXPECT_FALSE(showsText(*page, pyrane::ui::text("unfinished-intents")));
    ASSERT_TRUE(page->createButton());

    // A failed load: the error mark in the body, the title bar kept.
    status = 500;
    auto failing = page->load();
    ASSERT_TRUE(pumpUntil([&] { return failing.done(); }));
    EXPECT_EQ(page->state(), SelectOfferCreationView::State::failed);
    EXPECT_TRUE(showsText(*page, pyrane::ui::text("create-offer")));
    EXPECT_EQ(page->createButton(), nullptr);

    // "create-new-offer" opens the creation page.
    status = 200;
    auto reloading = page->load();
    ASSERT_TRUE(pumpUntil([&] { return reloading.done(); }));
    page->createButton()->clicked();
    EXPECT_TRUE(pumpUntil([] { return router().location() == "/create/offer"; }));
}

// A card goes on with its own intent and the word "offers"; real presses by xdotool.
TEST_F(CreationPages, RealPressesOnTheChoicePageContinueAnIntent) {
    server().handler = [](const fake::Request& r) {
        if (r.method == "GET" && r.rawPath == "/api/v1/offers/intents")
            return fake::Reply{200, std::string(R"([{"id": "a/b", "remainingSteps": [)") + kUploadStep + "]}]"};
        return fake::Reply{404, "{}"};
    };
    std::vector<std::pair<std::string, std::string>> continued;
    // A window of its own, so the choice can be given a recorder in place of the step navigator.
    OwnWindow own("framework-choice");
    auto* view = Gtk::manage(new SelectOfferCreationView(
        own.context, [&](const pyrane::core::Context&, const std::string& id, const std::string& type) {
            continued.emplace_back(id, type);
        }));
    own.show(*view);
    auto press = [&](Gtk::Widget& w) { return own.press(w); };
    ASSERT_TRUE(press(*view->finishButton()));
    ASSERT_TRUE(pumpUntil([&] { return view->cards().size() == 1 && view->cards()[0]->get_allocated_width() > 1; }));
    pump();
    ASSERT_TRUE(press(*view->cards()[0]));
    ASSERT_TRUE(pumpUntil([&] { return !continued.empty(); }));
    EXPECT_EQ(continued, (std::vector<std::pair<std::string, std::string>>{{"a/b", "offers"}}));
}

// The update page shows the stored values in its editors and sends a change with the rest as loaded.
TEST_F(CreationPages, UpdateSendsTheChangeWithTheLoadedValues) {
    server().handler = [](const fake::Request& r) {
        if (r.method == "GET" && r.rawPath == "/api/v1/offers/u%2F1") return fake::Reply{200, offerJson("u/1", "Bike").dump()};
        if (r.method == "PATCH" && r.rawPath == "/api/v1/offers/u%2F1") {
            auto changed = offerJson("u/1", "Bike");
            changed["title"] = Json::parse(r.body)["title"];
            return fake::Reply{200, changed.dump()};
        }
        return fake::Reply{404, "{}"};
    };
    auto& page = openUpdate("u/1");
    ASSERT_EQ(page.state(), UpdateOfferView::State::editing);
    auto& title = *dynamic_cast<CheckedField*>(page.column()->rows()[0]);
    EXPECT_EQ(title.entry().get_text(), "Bike");
    EXPECT_EQ(dynamic_cast<form::DescriptionEditor*>(page.column()->rows()[1])->controller()->get_text(), "Well kept.");
    EXPECT_EQ(dynamic_cast<CheckedField*>(page.column()->rows()[2])->entry().get_text(), "bikes");
    shot("update_offer_loaded");
    title.entry().set_text("Road bike");
    auto sending = page.send();
    ASSERT_TRUE(sending);
    ASSERT_TRUE(pumpUntil([&] { return sending->done(); }));
    auto patches = requestsTo("PATCH", "/api/v1/offers/u%2F1");
    ASSERT_EQ(patches.size(), 1u);
    auto body = Json::parse(patches[0].body);
    auto stored = offerJson("u/1", "Bike");
    EXPECT_EQ(body["title"], "Road bike");
    for (const char* key : {"description", "category", "contact", "tags", "media", "status"})
        EXPECT_EQ(body[key], stored[key]) << key;
    EXPECT_TRUE(pumpUntil([] { return router().location() == "/offers/u%2F1"; })) << router().location();
}

TEST_F(CreationPages, UpdateFailuresKeepTheUserOnThePage) {
    bool failPatch = false;
    server().handler = [&](const fake::Request& r) {
        if (r.method == "GET" && r.rawPath == "/api/v1/offers/x%3Fy") return fake::Reply{200, offerJson("x?y", "Lamp").dump()};
        if (r.method == "PATCH") {
            if (failPatch) return fake::Reply{500, R"({"message": "down"})"};
            auto answer = offerJson("x?y", "Lamp");
            answer.erase("id");  // an answer without an id
            return fake::Reply{200, answer.dump()};
        }
        return fake::Reply{500, "{}"};
    };
    auto& page = openUpdate("x?y");
    ASSERT_EQ(page.state(), UpdateOfferView::State::editing);
    auto& title = *dynamic_cast<CheckedField*>(page.column()->rows()[0]);
    title.entry().set_text("Desk lamp");
    auto sending = page.send();
    ASSERT_TRUE(sending);
    ASSERT_TRUE(pumpUntil([&] { return sending->done(); }));
    pump();
    EXPECT_EQ(router().location(), (routing::UpdateOfferRoute{{}, "x?y"}.location()));
    EXPECT_FALSE(loading_->state());

    // A failed update: the red bar, the typed value kept.
    failPatch = true;
    auto* stack = pyrane::ui::layers::stackOf(page.context());
    ASSERT_NE(stack, nullptr);
    auto layersBefore = stack->size();
    auto failing = page.send();
    ASSERT_TRUE(failing);
    ASSERT_TRUE(pumpUntil([&] { return failing->done(); }));
    pump();
    EXPECT_EQ(stack->size(), layersBefore + 1);
    bool redBar = false;
    for (const auto& s : labelTexts(window()))
        if (s.rfind("Error: ", 0) == 0) redBar = true;
    EXPECT_TRUE(redBar);
    EXPECT_FALSE(loading_->state());
    EXPECT_EQ(title.entry().get_text(), "Desk lamp");
    EXPECT_EQ(page.state(), UpdateOfferView::State::editing);
    shot("update_offer_failed");
    // The bar is transient: it goes by itself and leaves the page as it was.
    EXPECT_TRUE(pumpUntil([&] { return stack->size() == layersBefore; }));
}

// An update whose page is closed before the answer still lowers the layer, and goes nowhere.
TEST_F(CreationPages, LeavingDuringTheUpdateLowersTheLayer) {
    server().handler = [](const fake::Request& r) {
        if (r.rawPath == "/api/v1/offers/l1") return fake::Reply{200, offerJson("l1", "Mug").dump()};
        return fake::Reply{404, "{}"};
    };
    auto& page = openUpdate("l1");
    ASSERT_EQ(page.state(), UpdateOfferView::State::editing);
    leaveWhileSending(page.send());
    EXPECT_EQ(router().location(), "/editor/edit");
    EXPECT_EQ(requestsTo("PATCH", "/api/v1/offers/l1").size(), 1u);
}

// A failed load shows "Error: " and its text and nothing to send; ".." never reaches the server.
TEST_F(CreationPages, UpdateLoadFailuresShowTheErrorAndNoButton) {
    server().handler = [](const fake::Request&) { return fake::Reply{500, R"({"message": "down"})"}; };
    for (const std::string id : {"gone-1", ".."}) {
        SCOPED_TRACE(id);
        server().requests.clear();
        auto& page = openUpdate(id);
        EXPECT_EQ(page.state(), UpdateOfferView::State::failed);
        ASSERT_TRUE(page.loadError());
        EXPECT_TRUE(showsText(page, "Error: " + *page.loadError()));
        EXPECT_EQ(page.column(), nullptr);
        EXPECT_TRUE(t::findAll<Gtk::Button>(page).empty());
        EXPECT_EQ(requestsTo("GET", "/api/v1/offers/").size(), id == ".." ? 0u : 1u);
        if (id == "gone-1") shot("update_offer_load_failed");
    }
}

// Real input on the update page: select the stored title, type a new one, press "update".
TEST_F(CreationPages, RealTypingAndUpdate) {
    server().handler = [](const fake::Request& r) {
        if (r.method == "GET" && r.rawPath == "/api/v1/offers/r1") return fake::Reply{200, offerJson("r1", "Sofa").dump()};
        if (r.method == "PATCH" && r.rawPath == "/api/v1/offers/r1") return fake::Reply{200, offerJson("r1", "Couch").dump()};
        return fake::Reply{404, "{}"};
    };
    window().set_title("framework-update-offer");
    auto* page = &openUpdate("r1");
    ASSERT_EQ(page->state(), UpdateOfferView::State::editing);
    auto& title = dynamic_cast<CheckedField*>(page->column()->rows()[0])->entry();
    OwnWindow::focus(window());
    // A press in the text (the icon at the field's start takes no focus), then real keys.
    ASSERT_TRUE(OwnWindow::run(window(), OwnWindow::pressAt(title) + " sleep 0.3 key --delay 30 End BackSpace BackSpace BackSpace BackSpace" +
                        " sleep 0.1 type --delay 30 Couch"));
    ASSERT_TRUE(pumpUntil([&] { return title.get_text() == "Couch"; })) << title.get_text();
    shot("update_offer_typed");
    ASSERT_TRUE(OwnWindow::run(window(), OwnWindow::pressAt(OwnWindow::scrolledTo(window(), *page, page->column()->button()))));
    ASSERT_TRUE(pumpUntil([] { return router().location() == "/offers/r1"; })) << router().location();
    EXPECT_EQ(Json::parse(requestsTo("PATCH", "/api/v1/offers/r1").at(0).body)["title"], "Couch");
}

// The route's choice page goes on through the step navigator: an open upload step leads there.
TEST_F(CreationPages, ACardOfTheChoicePageOpensTheIntentsNextStep) {
    const std::string intent = std::string(R"({"id": "a/b", "remainingSteps": [)") + kUploadStep + "]}";
    server().handler = [intent](const fake::Request& r) {
        if (r.method == "GET" && r.rawPath == "/api/v1/offers/intents") return fake::Reply{200, "[" + intent + "]"};
        if (r.method == "GET" && r.rawPath == "/api/v1/offers/intents/a%2Fb") return fake::Reply{200, intent};
        return fake::Reply{404, "{}"};
    };
    open(routing::SelectOfferCreationRoute{}.location());
    auto* page = this->page<SelectOfferCreationView>();
    ASSERT_NE(page, nullptr);
    page->finishButton()->clicked();
    ASSERT_TRUE(pumpUntil([&] { return page->cards().size() == 1; }));
    page->cards()[0]->clicked();
    EXPECT_TRUE(pumpUntil([] { return router().location() == "/create/upload/offers/a%2Fb"; })) << router().location();
}
