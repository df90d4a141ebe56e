// The form editors on real widgets: an update form's editors start from the stored offer and a
// first change keeps the rest of each value; the price pickers of both offer forms; the gradient
// icons; the registration tabs show every row and collect chips and the size slider; shots of
// each composite editor and of both tabs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/bloc/cubits.hpp"
#include "pyrane/model/forms.hpp"
#include "pyrane/routing/router.hpp"
#include "pyrane/ui/form/build_editor.hpp"
#include "pyrane/ui/form/editors.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "pyrane/ui/view/sign_in/register.hpp"
#include "pyrane/ui/widget/chips.hpp"
#include "pyrane/ui/widget/price.hpp"
#include "pyrane/ui/widget/range_slider.hpp"
#include "tests/ui/support/gui.hpp"
#include "organization_rows.hpp"

namespace core = pyrane::core;
namespace model = pyrane::model;
namespace form = pyrane::ui::form;
namespace t = talvo::ui::testing;
using namespace pyrane::ui;

namespace {

// Puts single widgets in a test window with no app around them. The context carries what the
// editors and the registration page look up, and the loop is declared before the ScopedLoop that
// refers to it, so it is also destroyed after it.
struct Forms : ::testing::Test {
    core::VirtualEventLoop loop;
    core::ScopedLoop scoped{loop};
    core::Context context;
    t::TestWindow window{520, 900};
    std::shared_ptr<pyrane::routing::Router> router;
    Forms() {
        namespace routing = pyrane::routing;
        // The routes need a builder but the tests look at widgets placed in the window directly,
        // so an empty managed label is enough.
        auto blank = [](const core::Context&, const routing::RouteState&) -> Gtk::Widget* {
            return Gtk::manage(new Gtk::Label());
        };
        router = std::make_shared<routing::Router>(
            routing::Routes{std::make_shared<routing::GoRoute>("/", blank),
                            std::make_shared<routing::GoRoute>("/account-activation", blank)},
            "/");
        context.provide<routing::Router>(router);
        context.provide<pyrane::bloc::LoadingCubit>(std::make_shared<pyrane::bloc::LoadingCubit>());
        // Without animations a switch or a tab reaches its final look at once, so a shot does not
        // catch it halfway.
        Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
        auto css = Gtk::CssProvider::create();
        css->load_from_data(".forms-shot { background-color: @theme_bg_color; }");
        // User priority ranks above the theme and the application's own style sheets, so the
        // background rule wins.
        Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                                   GTK_STYLE_PROVIDER_PRIORITY_USER);
    }
    // Shots are drawn off screen: each shot widget paints the theme's background itself.
    static void shot(Gtk::Widget& w, const std::string& name) {
        w.get_style_context()->add_class("forms-shot");
        t::pump();
        t::shoot(w, name);
    }
    // The widget must be in a presented window before it gets a size. GTK reports a width of 1
    // until then, so anything larger means the layout has run; the last pump lets the remaining
    // events settle.
    void show(Gtk::Widget& w) {
        w.get_style_context()->add_class("forms-shot");
        window.setChild(w);
        window.present();
        w.show_all();
        t::pumpUntil(loop, [&] { return w.get_allocated_width() > 1; });
        t::pump();
    }
};

// Every value an update form's editor can show here is filled in, apart from the price, which the
// price test adds. The latitude has seven decimals so that a loss of digits on its way into the
// text field would be noticed.
model::OfferDto storedOffer() {
    model::OfferDto o;
    o.id = "o/1";
    o.title = "Toyota Corolla";
    model::TextDescriptionElement text;
    text.text = "Well kept, one owner.";
    model::DescriptionSection section;
    section.content.push_back(model::DescriptionElement{text});
    o.description.sections.push_back(section);
    o.category = "cars";
    o.location = model::Location{"Kraków", "Małopolska", "30-001", 50.0614587, 19.9365};
    o.contact = model::Contact{"123 456 789", "ada@x.pl"};
    o.parameters = model::TextMap{{"brand", "Toyota"}, {"serviced-at-aso", "true"}};
    return o;
}

}  // namespace

TEST_F(Forms, UpdateEditorsStartFromTheStoredOffer) {
    auto form = model::OfferTransitionalUpdateForm::from(storedOffer());
    // The editors built from these handlers write back into this form, which is why the checks
    // below can read the form after changing a widget.
    auto handlers = form.propertyHandlers();
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL, 10);
    column.set_border_width(10);
    std::vector<Gtk::Widget*> editors;
    // The handlers are picked by position, but the editors are stored without gaps: handler 4, the
    // location, ends up as editors[2], and handler 7, the parameters, as editors[4]. A change in
    // the handler order has to be followed here.
    for (std::size_t i : {0u, 1u, 4u, 5u, 7u}) {  // the price picker needs the currency service
        // The local variable form does not hide the namespace here, because a name in front of ::
        // is looked up among namespaces and types only.
        auto e = form::buildEditor(context, handlers[i]);
        editors.push_back(e.widget);
        column.pack_start(*e.widget, false, false);
    }
    Gtk::ScrolledWindow scroll;
    scroll.add(column);
    show(scroll);
    auto* title = dynamic_cast<CheckedField*>(editors[0]);
    auto* description = dynamic_cast<form::DescriptionEditor*>(editors[1]);
    auto* location = dynamic_cast<form::LocationEditor*>(editors[2]);
    auto* contact = dynamic_cast<form::ContactEditor*>(editors[3]);
    auto* parameters = dynamic_cast<form::ParametersEditor*>(editors[4]);
    // A cast gives null when a handler built another kind of editor, so this also checks that each
    // position holds the expected property.
    ASSERT_TRUE(title && description && location && contact && parameters);
    EXPECT_EQ(title->entry().get_text(), "Toyota Corolla");
    EXPECT_EQ(description->controller()->get_text(), "Well kept, one owner.");
    EXPECT_EQ(location->city().entry().get_text(), "Kraków");
    EXPECT_EQ(location->latitude().entry().get_text(), "50.0614587");
    EXPECT_EQ(contact->phone().entry().get_text(), "123 456 789");
    EXPECT_EQ(parameters->entry("brand")->get_text(), "Toyota");
    EXPECT_TRUE(parameters->flagSwitch("serviced-at-aso")->get_active());
    // Showing the stored values wrote nothing back.
    EXPECT_EQ(form.tryTransform()->toJson(), model::OfferUpdateForm(model::OfferTransitionalUpdateForm::from(storedOffer())).toJson());

    // A first change keeps the rest of each stored value.
    location->city().entry().set_text("Wieliczka");
    EXPECT_EQ(form.location, (model::Location{"Wieliczka", "Małopolska", "30-001", 50.0614587, 19.9365}));
    contact->email().entry().set_text("new@x.pl");
    EXPECT_EQ(form.contact, (model::Contact{"123 456 789", "new@x.pl"}));
    parameters->entry("model")->set_text("Corolla");
    // The stored entries keep their places; the new key comes last.
    EXPECT_EQ(form.parameters, (model::TextMap{{"brand", "Toyota"}, {"serviced-at-aso", "true"}, {"model", "Corolla"}}));
    // Switches are stored as text, so turning one off writes "false" and keeps the key instead of
    // removing it.
    parameters->flagSwitch("serviced-at-aso")->set_active(false);
    EXPECT_EQ(form.parameters->at("serviced-at-aso"), "false");
    // Letters in the latitude are absent from the report and shown on the host's check.
    location->latitude().entry().set_text("abc");
    EXPECT_FALSE(form.location->latitude);
    EXPECT_FALSE(location->validate());
    EXPECT_EQ(location->latitude().message().get_text(), text("invalid-latitude"));
    // A picked point is written back as its shortest text.
    location->setPoint(52.0, 20.25);
    EXPECT_EQ(location->latitude().entry().get_text(), "52");
    EXPECT_EQ(form.location->longitude, 20.25);
    EXPECT_TRUE(location->validate());
    t::pump();
    shot(*location, "location_editor");
    shot(*contact, "contact_editor");
    shot(*description, "description_editor");
    shot(*parameters, "parameters_editor");
    // The child lives on the test's stack and the window in the fixture, so it is taken out before
    // the locals are destroyed.
    window.window().remove();
}

// The price picker of both offer forms: an update form's picker starts at the stored range, so a
// drag of one handle keeps the other end and the currency; a creation form's reports a first drag.
TEST_F(Forms, PricePickerStartsFromTheStoredRangeAndReportsADrag) {
    auto offer = storedOffer();
    // Added on top of storedOffer, whose price is unset; both ends lie apart from the values the
    // fresh picker starts with.
    offer.price = model::PriceRange{2000, 5000, "pln"};
    auto update = model::OfferTransitionalUpdateForm::from(offer);
    auto creation = model::OfferTransitionalCreationForm{};
    auto updateHandlers = update.propertyHandlers();
    auto creationHandlers = creation.propertyHandlers();
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL, 10);
    column.set_border_width(10);
    // Position 3 is the price in both forms' handler lists.
    auto* stored = dynamic_cast<PriceRangePicker*>(form::buildEditor(context, updateHandlers[3]).widget);
    auto* fresh = dynamic_cast<PriceRangePicker*>(form::buildEditor(context, creationHandlers[3]).widget);
    ASSERT_TRUE(stored && fresh);
    column.pack_start(*stored, false, false);
    column.pack_start(*fresh, false, false);
    show(column);
    // The currency chips come from an asynchronous load, so chips() stays null for a while. The
    // wait is asserted because the lines below dereference it.
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return stored->currencies().chips() && fresh->currencies().chips(); }));
    t::pump();
    EXPECT_EQ(stored->model().handles().lower(), 2000);
    EXPECT_EQ(stored->model().handles().upper(), 5000);
    EXPECT_EQ(stored->currencies().chips()->selected(), std::optional<std::string>("pln"));
    EXPECT_TRUE(stored->currencies().chips()->chips()[2]->get_active());
    // Building the chips and selecting the stored currency must not count as a user's change.
    EXPECT_EQ(update.price, offer.price) << "showing it wrote nothing back";
    shot(column, "price_pickers");

    RangeSlider& slider = stored->slider();
    const double y = slider.get_allocated_height() / 2.0;
    // Takes hold of the upper handle where it stands, at 5000, and moves it to about 60000 in
    // eight steps.
    t::drag(slider, slider.xOf(5000), y, slider.xOf(60000), y, 8);
    ASSERT_TRUE(update.price);
    EXPECT_EQ(update.price->min, 2000);
    // Only a lower bound, as the value depends on how pixels map to prices. The untouched minimum
    // and currency are compared exactly.
    EXPECT_GT(update.price->max, 50000);
    EXPECT_EQ(update.price->currency, "pln");

    // Still unset: showing the picker reported nothing, and the drag on the other one did not
    // reach this form.
    EXPECT_FALSE(creation.price);
    RangeSlider& other = fresh->slider();
    // The fresh picker's lower handle starts at 10000. Moving it to about 3000 reports a complete
    // range, in which the untouched upper end, 20000, and the currency, "eur", come from the
    // picker's starting values.
    t::drag(other, other.xOf(10000), y, other.xOf(3000), y, 8);
    ASSERT_TRUE(creation.price);
    EXPECT_LT(creation.price->min, 5000);
    EXPECT_EQ(creation.price->max, 20000);
    EXPECT_EQ(creation.price->currency, "eur");
    window.window().remove();
}

// The rows the handler table marks "gradient" show their icon shaded from indigo at the left to
// light blue at the right; the others keep the theme's plain icon.
TEST_F(Forms, GradientRowsShadeTheirIcons) {
    // These only give the handlers somewhere to write; the test looks at the icons and not at the
    // values.
    std::optional<std::string> email, title;
    std::optional<std::int64_t> size;
    auto emailRow = form::buildEditor(context, model::emailHandler(model::into(email)));
    auto titleRow = form::buildEditor(context, model::titleHandler(model::into(title)));
    auto sizeRow = form::buildEditor(context, model::sizeHandler([&](std::optional<std::int64_t> v) { size = v; }));
    auto contactRow = form::buildEditor(context, model::contactHandler([](model::Contact) {}));
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL, 10);
    column.set_border_width(10);
    for (auto* w : {emailRow.widget, titleRow.widget, sizeRow.widget, contactRow.widget}) column.pack_start(*w, false, false);
    show(column);
    // The left- and right-most covered pixels of the icon, as ARGB.
    auto ends = [](const Glib::RefPtr<Gdk::Pixbuf>& p) {
        std::uint32_t left = 0, right = 0;
        int leftX = p->get_width(), rightX = -1;
        const int n = p->get_n_channels(), stride = p->get_rowstride();
        const guint8* px = p->get_pixels();
        for (int y = 0; y < p->get_height(); ++y)
            for (int x = 0; x < p->get_width(); ++x) {
                // Rows are reached through the stride because a pixbuf may pad them beyond width
                // times channels.
                const guint8* c = px + y * stride + x * n;
                // Faint edge pixels are left out, since their colour is unreliable. A pixbuf
                // without an alpha channel has no coverage to read, so nothing in it counts.
                if (n < 4 || c[3] < 200) continue;
                const std::uint32_t argb = 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2];
                if (x < leftX) leftX = x, left = argb;
                if (x > rightX) rightX = x, right = argb;
            }
        return std::pair{left, right};
    };
    // Asks which of the two colours each end is nearer to, so blending at the edges does not
    // matter. An icon in a single colour fails, and so does an empty one, because the same colour
    // cannot be nearer to both.
    auto shadedIndigoToBlue = [&](const Glib::RefPtr<Gdk::Pixbuf>& p) {
        if (!p) return false;
        auto [left, right] = ends(p);
        return t::colourDistance(left, 0xFF3F51B5) < t::colourDistance(left, 0xFF03A9F4) &&
               t::colourDistance(right, 0xFF03A9F4) < t::colourDistance(right, 0xFF3F51B5);
    };
    auto& emailEntry = dynamic_cast<CheckedField*>(emailRow.widget)->entry();
    // A shaded icon has to be drawn into a pixbuf, while a plain one is left to the theme by name,
    // so the storage type tells the two apart.
    ASSERT_EQ(emailEntry.get_icon_storage_type(), Gtk::IMAGE_PIXBUF);
    EXPECT_TRUE(shadedIndigoToBlue(emailEntry.get_icon_pixbuf()));
    EXPECT_EQ(dynamic_cast<CheckedField*>(titleRow.widget)->entry().get_icon_storage_type(), Gtk::IMAGE_ICON_NAME);
    auto images = t::findAll<Gtk::Image>(*sizeRow.widget);
    ASSERT_FALSE(images.empty());
    ASSERT_EQ(images.front()->get_storage_type(), Gtk::IMAGE_PIXBUF);
    EXPECT_TRUE(shadedIndigoToBlue(images.front()->get_pixbuf()));
    auto* contact = dynamic_cast<form::ContactEditor*>(contactRow.widget);
    ASSERT_TRUE(contact);
    EXPECT_TRUE(shadedIndigoToBlue(contact->phone().entry().get_icon_pixbuf()));
    EXPECT_TRUE(shadedIndigoToBlue(contact->email().entry().get_icon_pixbuf()));
    shot(column, "gradient_icons");
    window.window().remove();
}

TEST_F(Forms, RegistrationTabsShowEveryRowAndCollectChipsAndSize) {
    // Declared before the page, so the list the callback fills outlives the page that calls it.
    std::vector<model::OrganizationCreationForm> sent;
    RegisterView page(
        context, [](model::CustomerCreationForm) -> core::Task<bool> { co_return true; },
        [&](model::OrganizationCreationForm f) -> core::Task<bool> {
            sent.push_back(f);
            co_return true;
        });
    show(page);
    auto& customerRows = page.customerPage().rows();
    // Rows are taken by position, and the assertion after the casts catches a changed order only
    // if another kind of widget has moved into the place.
    auto* workHistory = dynamic_cast<InputChoiceChips*>(customerRows[8]);
    auto* competencies = dynamic_cast<InputChoiceChips*>(customerRows[10]);
    ASSERT_TRUE(workHistory && competencies);
    // The trailing space ends the chip: "Acme " becomes the chip "Acme" without the space. The
    // second competency is set in the same entry and is added to the first instead of replacing
    // it.
    workHistory->input().entry().set_text("Acme ");
    competencies->input().entry().set_text("C++ ");
    competencies->input().entry().set_text("Rust ");
    t::pump();
    EXPECT_EQ(page.customerForm().workHistory, (model::TextSet{"Acme"}));
    EXPECT_EQ(page.customerForm().competencies, (model::TextSet{"C++", "Rust"}));
    shot(page, "registration_customer");

    // Page 1 is the organization tab; the customer tab is page 0.
    page.tabs().set_current_page(1);
    t::pump();
    auto& rows = page.organizationPage().rows();
    auto [size, ids, quarters] = framework_tests::organizationEditors(rows);
    ASSERT_TRUE(size && ids && quarters);
    framework_tests::moveSlider(*size, 42);
    quarters->input().entry().set_text("Kraków ");
    using F = model::BusinessIdentifiers;
    // A country alone makes the tax ID required, and the message appears without a call to
    // validate. Filling in the number next completes the entry.
    ids->field(form::BusinessIdentifiersEditorModel::country).entry().set_text("PL");
    EXPECT_EQ(ids->field(form::BusinessIdentifiersEditorModel::taxId).message().get_text(), "Tax ID is required");
    ids->field(form::BusinessIdentifiersEditorModel::taxId).entry().set_text("5260250995");
    // Fills the remaining required rows through the shared helper, so that the form can be sent.
    framework_tests::fillOrganizationRequiredRows(rows);
    t::pump();
    shot(page, "registration_organization");
    shot(*ids, "business_identifiers_editor");
    page.organizationPage().registerButton().clicked();
    // The callback is a coroutine run by the loop, so the form may arrive some time after the
    // click.
    t::pumpUntil(loop, [&] { return !sent.empty(); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size, 42);
    EXPECT_EQ(sent[0].offices, (model::TextSet{"Kraków"}));
    ASSERT_TRUE(sent[0].businessIdentifiers);
    EXPECT_EQ(sent[0].businessIdentifiers->size(), 1u);
    // Identifiers that were not entered must stay unset and not turn into empty strings.
    EXPECT_EQ(sent[0].businessIdentifiers->front(), (F{"PL", "5260250995", std::nullopt, std::nullopt}));
    window.window().remove();
}

#include "real_input.hpp"

// Real input: xdotool clicks into the registration page's competencies field and types two
// chips; the form holds them as typed.
TEST_F(Forms, RealTypingIntoARegistrationChipsField) {
    RegisterView page(
        context, [](model::CustomerCreationForm) -> core::Task<bool> { co_return true; },
        [](model::OrganizationCreationForm) -> core::Task<bool> { co_return true; });
    // The xdotool search below finds the window by this title.
    window.window().set_title("framework-registration");
    show(page);
    auto* chips = dynamic_cast<InputChoiceChips*>(page.customerPage().rows()[10]);
    ASSERT_TRUE(chips);
    Gtk::Entry& entry = chips->input().entry();
    // Scroll the field into the middle of the page.
    auto scrolls = t::findAll<Gtk::ScrolledWindow>(page);
    ASSERT_FALSE(scrolls.empty());
    int fx = 0, fy = 0;
    ASSERT_TRUE(entry.translate_coordinates(*scrolls.front()->get_child(), 0, 0, fx, fy));
    // Leaves the field about 300 pixels below the top: an offset of 900 scrolls to 600, while one
    // of 120 stays at 0 because of the max.
    scrolls.front()->get_vadjustment()->set_value(std::max(0, fy - 300));
    t::pumpUntil(loop, [&] {
        int x = 0, y = 0;
        // Checks that the scroll has taken effect and the field lies well inside the 900 pixel
        // high window; a click computed before that would land on something else.
        return entry.translate_coordinates(window.window(), 0, 0, x, y) && y > 0 && y < 800;
    }, std::chrono::seconds(60), core::Duration(std::chrono::milliseconds(16)));
    int sx = 0, sy = 0;
    // Aims 8 pixels in from the left edge, at half the entry's height.
    framework_tests::screenPoint(entry, 8, entry.get_allocated_height() / 2, sx, sy);
    // The quotes keep the spaces in the typed text: the one after Go ends the first chip and the
    // last one ends the second. The sleep lets the click give the entry focus before typing
    // starts, and the loop pumps meanwhile so that the keys are handled.
    ASSERT_TRUE(framework_tests::runWhilePumping(
        loop, "xdotool search --sync --onlyvisible --name framework-registration >/dev/null && xdotool mousemove " +
                  std::to_string(sx) + " " + std::to_string(sy) + " click 1 sleep 0.3 type --delay 40 'Go Rust '"));
    // The set stays unset until the first chip exists, so it is tested before its size is read.
    t::pumpUntil(loop, [&] { return page.customerForm().competencies && page.customerForm().competencies->size() == 2; },
                 std::chrono::seconds(60), core::Duration(std::chrono::milliseconds(16)));
    EXPECT_EQ(page.customerForm().competencies, (model::TextSet{"Go", "Rust"}));
    window.window().remove();
}
