// The form engine without a display: the handlers' conversions and order, the validators on any
// text, the composite editors' update rules, the parameters map and the forms' transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/model/forms.hpp"
#include "pyrane/model/registration.hpp"
#include "pyrane/service/security.hpp"
#include "pyrane/ui/form/editor_models.hpp"
#include "pyrane/util/log.hpp"
#include "../../log_capture.hpp"

using namespace pyrane;
using pyrane::testing::logged;
using model::PropertyHandler;
using service::InputValidator;
namespace form = pyrane::ui::form;

namespace {

// Returns a reference into `rows`, so the vector must outlive it and must not grow or be sorted
// while it is held. The first row with the label wins. A missing label throws, which fails the
// test with the label in the message instead of dereferencing `end()`.
PropertyHandler& byLabel(std::vector<PropertyHandler>& rows, const std::string& label) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.labelKey == label; });
    if (it == rows.end()) throw std::runtime_error("no row " + label);
    return *it;
}

}  // namespace

// Each row runs one validator while the vector is built. A validator answers `std::nullopt` for
// text it accepts and a message key for text it refuses, so one table covers both outcomes.
TEST(FrameworkFormValidators, AnyTextGetsItsMessageOrPasses) {
    // Far longer than any real phone number or e-mail. The validators must still come back with
    // their ordinary message for it.
    const std::string longText(5000, 'x');
    struct Case {
        const char* what;
        std::optional<std::string> got, expected;
    };
    // The password rows probe length and character kinds: 8 characters pass and 21 fail, and an
    // inner space fails although all kinds are present. The repeat validator also checks the
    // password itself, so "weak" repeated exactly still gets the "must be the same" message.
    // Spaces around an e-mail are tolerated, while a space inside a first or last name is not.
    for (const Case& c : std::vector<Case>{
             {"password of 8 with all kinds", InputValidator::validatePassword("Abcdef1!"), std::nullopt},
             {"password of 21", InputValidator::validatePassword("Abcdefghijklmnopqr1!x"), "please-enter-valid-password"},
             {"password with a space", InputValidator::validatePassword("Abc def1!"), "please-enter-valid-password"},
             {"empty password", InputValidator::validatePassword(""), "please-enter-valid-password"},
             {"non-ASCII letters beside all kinds", InputValidator::validatePassword("Zażółć1!Ab"), std::nullopt},
             {"repeat of a valid password", InputValidator::validateRepeatPassword("Abcdef1!", std::string("Abcdef1!")),
              std::nullopt},
             {"repeat differs", InputValidator::validateRepeatPassword("Abcdef1!", std::string("Abcdef1?")),
              "passwords-must-be-the-same"},
             {"repeat of an invalid password", InputValidator::validateRepeatPassword("weak", std::string("weak")),
              "passwords-must-be-the-same"},
             {"phone +48 in groups", InputValidator::validatePhoneNumber("+48 123 456 789"), std::nullopt},
             {"phone with hyphens", InputValidator::validatePhoneNumber("123-456-789"), std::nullopt},
             {"phone without prefix", InputValidator::validatePhoneNumber("123456789"), std::nullopt},
             {"phone of 8 digits", InputValidator::validatePhoneNumber("12345678"), "please-enter-valid-phone-number"},
             {"phone spaces only", InputValidator::validatePhoneNumber("   "), "please-enter-valid-phone-number"},
             {"phone very long", InputValidator::validatePhoneNumber(longText), "please-enter-valid-phone-number"},
             {"e-mail with spaces around", InputValidator::validateEmail(std::string("  ada@x.pl ")), std::nullopt},
             {"e-mail pasted garbage", InputValidator::validateEmail(std::string("ada@@x")), "please-enter-valid-email"},
             {"e-mail very long", InputValidator::validateEmail(longText), "please-enter-valid-email"},
             {"name with an inner space", InputValidator::validateFirstname(std::string("Ada Maria")),
              "please-enter-your-name"},
             {"name non-ASCII", InputValidator::validateFirstname(std::string("Łucja")), std::nullopt},
             {"last name with an inner space", InputValidator::validateLastname(std::string("de Vries")),
              "please-enter-your-lastname"},
             {"last name spaces only", InputValidator::validateLastname(std::string("   ")),
              "please-enter-your-lastname"},
         }) {
        // Compares the optionals whole, so a missing message and a wrong message both fail.
        // `c.what` names the row.
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

// A row's callbacks write straight into the form that made the rows. The test calls them as an
// editor would and then reads the form's fields, which shows the conversion done on the way.
TEST(FrameworkFormHandlers, ConversionsBeforeTheFormIsWritten) {
    model::OrganizationTransitionalCreationForm org;
    // The rows write into `org`, so the form has to stay alive for as long as they are used.
    auto orgRows = org.propertyHandlers();
    // Surrounding spaces are trimmed before the name is stored.
    byLabel(orgRows, "name").onText("  Firma  ");
    byLabel(orgRows, "category").onText("   ");
    // The size arrives as a floating-point number and is cut, not rounded: 41.9 becomes 41.
    byLabel(orgRows, "size").onSize(41.9);
    byLabel(orgRows, "quarters").onChips({});
    // The reported list may hold duplicates. The form stores a set, so three chips become two
    // entries.
    byLabel(orgRows, "competencies").onChips({"C++", "C++", "Rust"});
    EXPECT_EQ(org.name, "Firma");
    EXPECT_EQ(org.category, "");  // an emptied field is empty text, not absent
    EXPECT_EQ(org.size, 41);
    EXPECT_EQ(org.quarters, model::TextSet{});  // passed as reported, empty included
    EXPECT_EQ(org.competencies, (model::TextSet{"C++", "Rust"}));
    byLabel(orgRows, "competencies").onChips({});
    EXPECT_EQ(org.competencies, model::TextSet{});  // the last competency removed: an empty set

    model::CustomerTransitionalCreationForm customer;
    auto rows = customer.propertyHandlers();
    // Filling the field first matters: the empty report that follows must clear a stored value,
    // not just leave an untouched field absent. This differs from `competencies` above, where the
    // same report leaves an empty set.
    byLabel(rows, "work-history").onChips({"A"});
    byLabel(rows, "work-history").onChips({});
    EXPECT_FALSE(customer.workHistory);  // the last entry removed: absent
    // A placeholder row has a label and a place in the form but no text, chips or flag callback.
    // Code that walks the rows must test a callback before calling it, because calling an empty
    // `std::function` throws.
    auto& social = byLabel(rows, "social-media");
    EXPECT_EQ(social.kind, PropertyHandler::Kind::placeholder);
    EXPECT_FALSE(social.onText || social.onChips || social.onFlag);  // nothing can ever report
    EXPECT_FALSE(customer.socialMedia);

    model::OfferTransitionalCreationForm offer;
    auto offerRows = offer.propertyHandlers();
    // Tags follow the work history's rule: set, then emptied, means absent and not an empty set.
    byLabel(offerRows, "tags").onChips({"x"});
    byLabel(offerRows, "tags").onChips({});
    EXPECT_FALSE(offer.tags);
}

// The rows are comparable by weight, and here all weights are equal. The order on screen therefore
// rests on the order in which `propertyHandlers()` lists the rows and on the sort being stable.
TEST(FrameworkFormHandlers, SortingKeepsTheFormsOrder) {
    model::OfferTransitionalCreationForm offer;
    auto rows = offer.propertyHandlers();
    // Copies the labels out, so the order before the sort can be compared after `rows` has been
    // rearranged.
    auto labels = [](const std::vector<PropertyHandler>& list) {
        std::vector<std::string> out;
        for (auto& r : list) out.push_back(r.labelKey);
        return out;
    };
    auto before = labels(rows);
    EXPECT_EQ(before, (std::vector<std::string>{"title", "description", "category", "price", "location", "contact",
                                                "tags", "parameters"}));
    // `std::stable_sort` keeps equal elements in their original order. `std::sort` gives no such
    // promise, and with equal weights it could shuffle the fields.
    std::stable_sort(rows.begin(), rows.end());
    EXPECT_EQ(labels(rows), before);
    for (auto& r : rows) {
        // The equal weights are what make the sort above a no-op. A row with another weight would
        // move, and the expected label list would have to change with it.
        EXPECT_EQ(r.weight, 10);
        EXPECT_EQ(r.compareTo(rows.front()), 0);
    }
}

// The model reports a whole contact after a change, or `std::nullopt` when there is nothing valid
// to report. The calls share one model, so each expectation depends on the texts entered before
// it.
TEST(FrameworkCompositeEditors, ContactKeepsWhatItAccepted) {
    form::ContactEditorModel contact;
    // The e-mail has not been typed yet. It is reported as absent and does not hold the phone
    // back.
    EXPECT_EQ(contact.phoneChanged("123 456 789"), (model::Contact{"123 456 789", std::nullopt}));
    EXPECT_EQ(contact.phoneChanged(""), (model::Contact{"123 456 789", std::nullopt}));  // cleared: kept
    EXPECT_EQ(contact.emailChanged("ada@"), std::nullopt);  // invalid e-mail stops every report
    EXPECT_EQ(contact.emailError(), "please-enter-valid-email");
    // The phone is valid, but the e-mail still holds "ada@", so nothing is reported. The new
    // number is remembered all the same.
    EXPECT_EQ(contact.phoneChanged("987 654 321"), std::nullopt);
    // Once valid again, the phone typed meanwhile is the one reported, as the field shows it.
    EXPECT_EQ(contact.emailChanged(" ada@x.pl "), (model::Contact{"987 654 321", "ada@x.pl"}));
    // The rule works the other way too: a phone that is too short stops the report although the
    // e-mail is valid by now.
    EXPECT_EQ(contact.phoneChanged("12"), std::nullopt);
    EXPECT_EQ(contact.phoneError(), "please-enter-valid-phone-number");

    // Seeded from a stored contact, a change of one field keeps the other.
    form::ContactEditorModel stored(model::Contact{"111 222 333", "old@x.pl"});
    // The seeded phone is available as text for its field before anything is typed.
    EXPECT_EQ(stored.phoneText(), "111 222 333");
    EXPECT_EQ(stored.emailChanged("new@x.pl"), (model::Contact{"111 222 333", "new@x.pl"}));
}

// Country and tax ID are required and the two register numbers are optional. A record comes back
// while both required fields hold text; otherwise the missing one carries an error.
TEST(FrameworkCompositeEditors, BusinessIdentifiersNeedCountryAndTaxId) {
    using F = form::BusinessIdentifiersEditorModel;
    F ids;
    // Changing one field validates the others as well: the untouched tax ID gets its error at
    // once, while the filled country has none.
    EXPECT_EQ(ids.changed(F::country, "PL"), std::nullopt);
    EXPECT_EQ(ids.error(F::taxId), "Tax ID is required");
    EXPECT_EQ(ids.error(F::country), std::nullopt);
    // Both required fields are filled now, so a record comes back, with " 123 " trimmed to "123".
    auto record = ids.changed(F::taxId, " 123 ");
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->country, "PL");
    EXPECT_EQ(record->taxId, "123");
    EXPECT_FALSE(record->nationalBusinessRegistryNumber || record->nationalCourtRegisterNumber);
    // A blank optional number is stored as absent and does not stop the record. The arrow relies
    // on that: it dereferences the returned optional without a check.
    EXPECT_EQ(ids.changed(F::registryNumber, "  ")->nationalBusinessRegistryNumber, std::nullopt);
    // Blank text counts as missing, so a country that was accepted earlier no longer yields a
    // record once it is overwritten with spaces.
    EXPECT_EQ(ids.changed(F::country, "   "), std::nullopt);
    EXPECT_EQ(ids.error(F::country), "Country is required");

    // The organization form sends the one record as a set of one.
    model::OrganizationTransitionalCreationForm org;
    auto rows = org.propertyHandlers();
    // `record` is a copy from before the country was blanked, so it is still complete here.
    byLabel(rows, "business_identifiers").onIdentifiers(*record);
    ASSERT_TRUE(org.businessIdentifiers);
    EXPECT_EQ(org.businessIdentifiers->size(), 1u);
}

// Text is accepted when, apart from surrounding spaces, all of it is one finite number with a
// decimal point. The test also covers the error keys and the way back from number to text.
TEST(FrameworkCompositeEditors, CoordinatesAreWholeFiniteNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // "52.5x" and "52,5" start with a valid number but leave characters over, so they are refused
    // rather than read as 52.5 or 52. "nan" and "inf" are spellings that number parsers commonly
    // accept, and "1e999" is beyond the range of a double. None of them gives a finite value. A
    // leading plus is refused too, while a minus and an exponent are fine.
    for (const Case& c : std::vector<Case>{{"52.5", 52.5},
                                           {" -0.25 ", -0.25},
                                           {"1e2", 100.0},
                                           {"abc", std::nullopt},
                                           {"52.5x", std::nullopt},
                                           {"52,5", std::nullopt},
                                           {"nan", std::nullopt},
                                           {"inf", std::nullopt},
                                           {"-infinity", std::nullopt},
                                           {"1e999", std::nullopt},
                                           {"", std::nullopt},
                                           {"+5", std::nullopt}}) {
        EXPECT_EQ(form::parseCoordinate(c.text), c.value) << c.text;
    }
    // Latitude and longitude share the parsing rules but have separate message keys.
    EXPECT_EQ(form::latitudeError("abc"), "invalid-latitude");
    EXPECT_EQ(form::longitudeError("nan"), "invalid-longitude");
    // A blank field is not an error: the coordinate is simply absent. A caller can't tell blank
    // from wrong by `parseCoordinate` alone, because it gives `std::nullopt` for both "" and
    // "abc".
    EXPECT_EQ(form::latitudeError("  "), std::nullopt);
    EXPECT_EQ(form::latitudeError("200"), std::nullopt);  // no range is checked
    // Number to text and back must give exactly the same double, with no tolerance.
    // -179.99999999999997 is the hard case: fixed formatting with few decimals would turn it into
    // -180.
    for (double v : {50.0614587, 0.1, -179.99999999999997, 85.05112878})
        EXPECT_EQ(form::parseCoordinate(form::coordinateText(v)), v);
    // The text is also short: no trailing ".0", and 0.1 is not spelled out with its binary
    // rounding error.
    EXPECT_EQ(form::coordinateText(52.0), "52");
    EXPECT_EQ(form::coordinateText(0.1), "0.1");
}

TEST(FrameworkCompositeEditors, LocationReportsWhatItsFieldsHold) {
    form::LocationTexts t;
    // The city is trimmed, and the four fields left empty become absent rather than empty text.
    t.city = "  Kraków ";
    EXPECT_EQ(form::updateLocation(t), (model::Location{"Kraków", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    // One unreadable coordinate does not block the report. The latitude is left out and the
    // longitude is still sent.
    t.latitude = "abc";
    t.longitude = "19.94";
    auto l = form::updateLocation(t);
    EXPECT_FALSE(l.latitude);
    EXPECT_EQ(l.longitude, 19.94);

    // Seeded from the stored location, a changed city keeps region and postal code.
    model::Location stored{"Kraków", "Małopolska", "30-001", 50.0614587, 19.9365};
    // Turns the stored location into the texts the fields show. The coordinate texts must read
    // back to the same doubles, or an untouched form would change the location; the equality below
    // checks that.
    auto seeded = form::locationTexts(stored);
    EXPECT_EQ(seeded.latitude, "50.0614587");
    EXPECT_EQ(form::updateLocation(seeded), stored);
    // Every field is sent again from the texts, so whatever is to survive an edit must have been
    // seeded into them.
    seeded.city = "Wieliczka";
    auto changed = form::updateLocation(seeded);
    EXPECT_EQ(changed.region, "Małopolska");
    EXPECT_EQ(changed.postalCode, "30-001");
    EXPECT_EQ(changed.latitude, 50.0614587);
}

// Plain text is wrapped as one section with order 0 and no title, holding one text element without
// styling. The same model then shows when a change is reported and which stored descriptions it
// can show as text.
TEST(FrameworkCompositeEditors, DescriptionIsOneTextElement) {
    form::DescriptionEditorModel d;
    // Blank text still produces a description, whose element holds "" in place of the spaces.
    auto spaces = d.textChanged("   ");
    ASSERT_TRUE(spaces);
    ASSERT_EQ(spaces->sections.size(), 1u);
    EXPECT_EQ(spaces->sections[0].order, 0);
    EXPECT_FALSE(spaces->sections[0].title);
    ASSERT_EQ(spaces->sections[0].content.size(), 1u);
    // `std::get` throws if the variant holds another kind of element, so this line also checks the
    // kind. The reference points into `spaces`, which must stay alive.
    auto& element = std::get<model::TextDescriptionElement>(spaces->sections[0].content[0].kind);
    EXPECT_EQ(element.text, "");
    EXPECT_FALSE(element.bold || element.italic || element.underline);
    // Blank text is reduced to "", but spaces before other text are kept as typed.
    auto leading = d.textChanged("  Hello");
    EXPECT_EQ(std::get<model::TextDescriptionElement>(leading->sections[0].content[0].kind).text, "  Hello");
    EXPECT_EQ(d.textChanged("  Hello"), std::nullopt);  // a caret move: the text is the same

    auto one = *leading;
    // A description made of a single text goes back into the editor unchanged.
    EXPECT_EQ(form::DescriptionEditorModel(one).initialText(), "  Hello");
    auto two = one;
    // Two sections can't be shown in a single text field. Showing just one of them would look like
    // the whole description, and the next keystroke would replace both.
    two.sections.push_back(one.sections[0]);
    form::DescriptionEditorModel untouched(two);
    EXPECT_EQ(untouched.initialText(), "");  // not one text: nothing shown, nothing reported yet
}

// The test feeds the map returned by each `put` or `setFlag` back through the form's row, as the
// editor does. It checks the order of the keys, the values kept as text and the JSON made from
// them.
TEST(FrameworkParametersEditor, OneLiveMapInFirstTouchOrder) {
    // The loop is declared before the scope object that refers to it, so it is destroyed after it.
    core::VirtualEventLoop loop;
    core::ScopedLoop scoped(loop);
    model::OfferTransitionalCreationForm offer;
    auto rows = offer.propertyHandlers();
    auto& parameters = byLabel(rows, "parameters");
    form::ParametersEditorModel editor;
    EXPECT_EQ(form::ParametersEditorModel::parametersTypes().size(), 20u);
    // "model" is touched before "brand", and that order has to survive into the form and the JSON.
    auto map = editor.put("model", "Corolla");
    parameters.onParameters(map);
    map = editor.put("brand", "Toyota");
    EXPECT_EQ(editor.put("brand", "Toyota"), map);  // the same map object every time
    parameters.onParameters(map);
    EXPECT_EQ(editor.touchOrder(), (std::vector<std::string>{"model", "brand"}));
    // Flags are stored as the texts "true" and "false". Toggling rewrites the value in place, so
    // the key keeps its position, and the last call leaves "false".
    for (bool on : {false, true, false}) parameters.onParameters(editor.setFlag("serviced-at-aso", on));
    // Values are not checked against the parameter's meaning: "five" is kept as typed.
    parameters.onParameters(editor.put("doors-amount", "five"));
    parameters.onParameters(editor.put("version", "GR"));
    // Clearing a field leaves its key with an empty text. The key is not removed, so it still
    // appears in the JSON.
    parameters.onParameters(editor.put("version", ""));
    // The form's map keeps the order of first touch, as the wire does.
    EXPECT_EQ(offer.parameters, (model::TextMap{{"model", "Corolla"}, {"brand", "Toyota"}, {"serviced-at-aso", "false"},
                                                {"doors-amount", "five"}, {"version", ""}}));
    // Comparing the dumped string, not a JSON object, makes the order of the keys part of the
    // check.
    EXPECT_EQ(offer.toJson()["parameters"].dump(),
              R"({"model":"Corolla","brand":"Toyota","serviced-at-aso":"false","doors-amount":"five","version":""})");
    EXPECT_FALSE(editor.flag("serviced-at-aso"));

    // An update starts from a copy of the stored map; the stored one is not changed by typing.
    model::TextMap stored{{"gearbox", "manual"}};
    // `stored` is read once to seed the editor. Its keys come first, and newly touched ones
    // follow.
    form::ParametersEditorModel update(stored);
    update.put("brand", "Fiat");
    EXPECT_EQ(*update.holder().state(), (model::TextMap{{"gearbox", "manual"}, {"brand", "Fiat"}}));
    EXPECT_EQ(stored.size(), 1u);
}

// `tryTransform` turns a half-filled form into the one to send, or gives nothing while a required
// value is missing. The test follows an offer's creation, an offer's update and an organization's
// creation, including what gets logged.
TEST(FrameworkTransitionalForms, TransformsAndTheirTraces) {
    // A title without a description gives nothing, and says nothing.
    model::OfferTransitionalCreationForm offer;
    auto rows = offer.propertyHandlers();
    rows[0].onText(" Car ");
    std::optional<model::OfferCreationForm> created;
    // The lambda runs inside `logged`, which hands back the lines written meanwhile, so `created`
    // must be declared outside it.
    EXPECT_TRUE(logged([&] { created = offer.tryTransform(); }).empty());
    EXPECT_FALSE(created);
    form::DescriptionEditorModel d;
    rows[1].onDescription(*d.textChanged("Fast"));
    created = offer.tryTransform();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->title, "Car");
    EXPECT_EQ(created->type, "offer");
    EXPECT_FALSE(created->media);

    // An untouched update sends back the ten loaded properties.
    model::OfferDto loaded;
    loaded.id = "o1";
    loaded.title = "Car";
    // The same `d` reported "Fast" above. The text has to differ from that, because repeated text
    // returns `std::nullopt`, which is dereferenced here.
    loaded.description = *d.textChanged("Old");
    loaded.category = "cars";
    loaded.price = model::PriceRange{100, 200, "PLN"};
    loaded.location = model::Location{"Kraków", "Małopolska", "30-001", 50.06, 19.94};
    loaded.contact = model::Contact{"123 456 789", "a@x.pl"};
    loaded.status = model::Status::archived;
    loaded.media = model::TextSet{"m1"};
    loaded.tags = model::TextSet{"t"};
    loaded.parameters = model::TextMap{{"brand", "Fiat"}};
    // All ten properties are filled in the loaded offer, so any that the update form failed to
    // copy would show up as a difference below.
    auto update = model::OfferTransitionalUpdateForm::from(loaded);
    auto updateRows = update.propertyHandlers();
    auto sent = update.tryTransform();
    ASSERT_TRUE(sent);
    // Building the update form directly from the transitional one must give the same JSON as
    // `tryTransform`.
    EXPECT_EQ(sent->toJson(), model::OfferUpdateForm(update).toJson());
    EXPECT_EQ(sent->title, "Car");
    EXPECT_EQ(sent->status, model::Status::archived);
    EXPECT_EQ(sent->media, loaded.media);
    EXPECT_EQ(sent->parameters, loaded.parameters);
    EXPECT_EQ(sent->location, loaded.location);
    // The update's editors read what the form holds, once, through its getters.
    EXPECT_EQ(updateRows[0].storedText(), "Car");
    EXPECT_EQ(updateRows[4].storedLocation(), loaded.location);
    EXPECT_EQ(updateRows[5].storedContact(), loaded.contact);
    EXPECT_EQ(updateRows[7].storedParameters(), loaded.parameters);
    EXPECT_FALSE(rows[4].storedLocation);  // a creation form's editors start empty

    // The slash in the id is percent-encoded, so the id stays a single path segment. Without an id
    // the endpoint ends after the slash.
    EXPECT_EQ(model::OfferTransitionalCreationForm::successEndpoint("a/b"), "/offers/a%2Fb");
    EXPECT_EQ(model::OfferTransitionalUpdateForm::successEndpoint(std::nullopt), "/offers/");

    // The organization's offices are its quarters.
    model::OrganizationTransitionalCreationForm org;
    auto orgRows = org.propertyHandlers();
    // The first four rows are addressed by position: e-mail, password, its repetition and a flag.
    // Reordering the organization's handlers breaks these lines.
    orgRows[0].onText("o@x.pl");
    orgRows[1].onText("Secret#12");
    orgRows[2].onText("Secret#12");
    orgRows[3].onFlag(true);
    byLabel(orgRows, "name").onText("Firma");
    byLabel(orgRows, "country").onText("PL");
    byLabel(orgRows, "quarters").onChips({"Kraków", "Gdańsk"});
    std::optional<model::OrganizationCreationForm> result;
    // The marketing question has not been answered, so the transform stops and logs that
    // property's name. The two escaped bytes are the UTF-8 form of the "»" that starts the line.
    EXPECT_EQ(logged([&] { result = org.tryTransform(); }), std::vector<std::string>{"\xC2\xBB agreeToMarketing"});
    // An explicit "no" is an answer: false lets the transform through, where an absent value did
    // not.
    byLabel(orgRows, "agree-to-marketing").onFlag(false);
    result = org.tryTransform();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->offices, (model::TextSet{"Kraków", "Gdańsk"}));
}

// Each case spoils an otherwise filled customer form in one way, then expects exactly one log
// line. That line names a property or a comparison and must not contain the typed passwords.
TEST(FrameworkTransitionalForms, DebugLinesNameOnlyProperties) {
    const std::string secret = "Secret#12";
    struct Case {
        const char* what;
        std::function<void(model::CustomerTransitionalCreationForm&)> edit;
        std::string line;
    };
    // The rows also fix the order of the checks. In the last two `acceptRules` is still unset, yet
    // only the password line appears, so the passwords are compared first and the transform stops
    // at the first failure. In the second row `acceptRules = false` is enough to reach the
    // marketing check.
    for (const Case& c : std::vector<Case>{
             {"rules never touched", [](auto&) {}, "acceptRules"},
             {"marketing never touched", [](auto& f) { f.acceptRules = false; }, "agreeToMarketing"},
             {"no repetition", [](auto& f) { f.repeatPassword.reset(); }, "password != repeatPassword"},
             {"another repetition", [](auto& f) { f.repeatPassword = "Other#123"; }, "password != repeatPassword"},
         }) {
        model::CustomerTransitionalCreationForm f;
        auto rows = f.propertyHandlers();
        rows[0].onText("ada@x.pl");
        rows[1].onText(secret);
        rows[2].onText(secret);
        rows[4].onText("Ada");
        // Row 4 holds two texts, first name and last name, each with its own callback.
        rows[4].onSecondText("Nowak");
        // Runs after the handlers, so the edit overrides what they wrote.
        c.edit(f);
        std::vector<std::string> lines = logged([&] { EXPECT_FALSE(f.tryTransform()) << c.what; });
        EXPECT_EQ(lines, std::vector<std::string>{"\xC2\xBB " + c.line}) << c.what;
        // "Secret" and "Other" are the starts of the two passwords used above, so even part of a
        // typed value in a line would be found.
        for (const auto& l : lines) EXPECT_EQ(l.find("Secret"), std::string::npos) << c.what;
        for (const auto& l : lines) EXPECT_EQ(l.find("Other"), std::string::npos) << c.what;
    }
}

#include <cmath>
#include <numbers>

#include "pyrane/ui/widget/coordinates_picker_model.hpp"

TEST(FrameworkCoordinatesPicker, TappedPixelsAgainstADoublePrecisionOracle) {
    using pyrane::ui::GeoPoint;
    // The other form of the inverse projection: 2·atan(e^n) − π/2.
    auto oracle = [](double gx, double gy, int zoom) {
        // The world is a square of 256 pixels at zoom 0 and doubles its side with each zoom level.
        const double world = 256.0 * std::pow(2.0, zoom);
        // Runs from π at the top edge to -π at the bottom. At half the height it is 0, which gives
        // latitude 0.
        const double n = std::numbers::pi * (1 - 2 * gy / world);
        return GeoPoint{(2 * std::atan(std::exp(n)) - std::numbers::pi / 2) * 180 / std::numbers::pi,
                        gx / world * 360 - 180};
    };
    double cx = 0, cy = 0;
    // Writes the global pixel position of the point through its last two arguments.
    pyrane::ui::pixelOfPoint({52.0, 20.0}, 18, cx, cy);
    const double mapX = cx - 320, mapY = cy - 240;  // a 640 × 480 view centred on (52, 20)
    struct Tap {
        double x, y;
    };
    // The centre, both extreme corners, a fractional position and an ordinary point. An offset or
    // rounding mistake could cancel out at the centre alone.
    for (const Tap& t : std::vector<Tap>{{320, 240}, {0, 0}, {639, 479}, {321.5, 10.25}, {100, 400}}) {
        auto got = pyrane::ui::pointAtPixel(t.x, t.y, 18, mapX, mapY);
        auto expected = oracle(mapX + t.x, mapY + t.y, 18);
        EXPECT_NEAR(got.latitude, expected.latitude, 1e-9) << t.x << "," << t.y;
        EXPECT_NEAR(got.longitude, expected.longitude, 1e-9) << t.x << "," << t.y;
    }
    auto centre = pyrane::ui::pointAtPixel(320, 240, 18, mapX, mapY);
    EXPECT_NEAR(centre.latitude, 52.0, 1e-9);
    EXPECT_NEAR(centre.longitude, 20.0, 1e-9);
    // One pixel at zoom 18 is under a micro-degree: finer than single precision holds at 52°.
    auto next = pyrane::ui::pointAtPixel(321, 240, 18, mapX, mapY);
    // At zoom 18 the world is 67,108,864 pixels wide, so one pixel is 360 / 67,108,864, about
    // 0.0000054 degrees. The two bounds enclose that value.
    EXPECT_GT(next.longitude - centre.longitude, 1e-6);
    EXPECT_LT(next.longitude - centre.longitude, 1e-5);

    // Past the projection's edge the latitude clamps; the longitude wraps.
    const double world = 256.0 * std::pow(2.0, 3);
    // At zoom 3 the world is 2048 pixels high, so y = -500 lies above it and y = 2548 below it.
    // The clamped result must be the limit constant itself, hence the exact comparison.
    auto above = pyrane::ui::pointAtPixel(10, -500, 3, 0, 0);
    EXPECT_EQ(above.latitude, pyrane::ui::kMercatorLatitudeLimit);
    auto below = pyrane::ui::pointAtPixel(10, world + 500, 3, 0, 0);
    EXPECT_EQ(below.latitude, -pyrane::ui::kMercatorLatitudeLimit);
    // x = 2560 gives 2560 / 2048 · 360 - 180 = 270 degrees, which wraps to -90. On the other side
    // x = -512 gives -270, which wraps to 90.
    auto east = pyrane::ui::pointAtPixel(world * 1.25, world / 2, 3, 0, 0);
    EXPECT_NEAR(east.longitude, -90.0, 1e-9);
    auto west = pyrane::ui::pointAtPixel(-world * 0.25, world / 2, 3, 0, 0);
    EXPECT_NEAR(west.longitude, 90.0, 1e-9);
    EXPECT_NEAR(east.latitude, 0.0, 1e-9);

    // The movement is judged per axis: 10 pixels both ways is still a tap, although the diagonal
    // is about 14, while 11 along x alone is not.
    EXPECT_TRUE(pyrane::ui::isTap(100, 100, 110, 90));
    EXPECT_FALSE(pyrane::ui::isTap(100, 100, 111, 100));
}

TEST(FrameworkCoordinatesPicker, FooterAndTheSheetsPoint) {
    // Six decimals, rounded: 50.0614587 becomes 50.061459, and whole degrees are padded with
    // zeros.
    EXPECT_EQ(pyrane::ui::coordinatesLine({50.0614587, 19.9365}, "Latitude", "Longitude"),
              "Latitude: 50.061459, Longitude: 19.936500");
    EXPECT_EQ(pyrane::ui::coordinatesLine({52.0, 20.0}, "A", "B"), "A: 52.000000, B: 20.000000");
    // The sheet has a chosen point before any tap, so confirming does not depend on one.
    pyrane::ui::CoordinatesSheetModel sheet;
    EXPECT_EQ(sheet.chosen(), (pyrane::ui::GeoPoint{52.0, 20.0}));
    // A later tap replaces the earlier one.
    sheet.tap({50, 19});
    sheet.tap({51, 18});
    EXPECT_EQ(sheet.confirm(), (pyrane::ui::GeoPoint{51, 18}));
    EXPECT_EQ(sheet.confirm(), std::nullopt);  // only once
    pyrane::ui::CoordinatesSheetModel closed;
    closed.tap({1, 2});
    // Closing drops the tapped point: a confirm that comes afterwards yields nothing.
    closed.close();
    EXPECT_EQ(closed.confirm(), std::nullopt);
}
