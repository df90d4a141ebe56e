/*
 * Pins down how the model's records read and write JSON: defaults for absent keys, the order of
 * written keys, number and date conversion, set semantics and the exact text of decode errors.
 * Most tests follow one path, parsing a literal with fromJson, checking the members and comparing
 * the toJson result as a value or as dumped text. Dumps are used where key order matters. Bad
 * input goes through tables of small functions whose failure text is compared with the expected
 * message.
 */
#include <gtest/gtest.h>

#include "../log_capture.hpp"
#include "pyrane/model/forms.hpp"
#include "pyrane/model/records.hpp"
#include "pyrane/model/registration.hpp"
#include "pyrane/util/json.hpp"

using namespace pyrane::model;

namespace {

// An offer with one description element of each known kind. Keys such as "subtypes", "updatedAt"
// and the anchor's "label" are left out on purpose, since the tests check what the reader puts in
// their place. A fresh copy is returned on each call, so a test may change it freely.
Json offer() {
    return Json::parse(R"({"title":"T","description":{"sections":[{"order":2,"title":null,"content":[
        {"type":"text","text":"hi","bold":true,"italic":false,"underline":false},
        {"type":"anchor","url":"https://x"},{"type":"image","imageUrl":"i"},{"type":"list","items":["a"]}]}]},
        "createdAt":"2024-05-01T10:20:30Z","status":"ACTIVE","views":3,"banned":false,
        "location":{"latitude":52,"longitude":21.5}})");
}

// Returns the keys in iteration order, so comparing the result checks order as well as presence.
std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

// Turns a failure into text that can be compared. A reader that wrongly accepts its input gives
// "no failure", which shows up as a mismatch with the expected message instead of passing
// unnoticed.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace

TEST(RecordsTest, OfferDefaultsNumbersAndDates) {
    auto o = OfferDto::fromJson(offer());
    // An absent list reads as empty here, and is written back below as [] and not as null.
    EXPECT_TRUE(o.subtypes.empty());
    // The literal holds the integer 52, which must be accepted where a fraction is allowed.
    EXPECT_EQ(o.location->latitude, 52.0);
    EXPECT_EQ(o.description.sections[0].content.size(), 4u);
    auto j = o.toJson();
    EXPECT_EQ(j["subtypes"], Json::array());
    // Milliseconds are written even when the input had none: 10:20:30Z becomes 10:20:30.000Z.
    EXPECT_EQ(j["createdAt"], "2024-05-01T10:20:30.000Z");
    EXPECT_EQ(j["updatedAt"], nullptr);
    // The absent label comes back as an explicit null, so the written element has a key that the
    // input lacked.
    EXPECT_EQ(j["description"]["sections"][0]["content"][1].dump(), R"({"type":"anchor","url":"https://x","label":null})");
    // Every key is written, in the table's order, and reads back to the same record.
    EXPECT_EQ(j.size(), 18u);
    EXPECT_EQ(j.begin().key(), "id");
    EXPECT_EQ(OfferDto::fromJson(j), o);
    // The Offer wrapper adds nothing of its own to the JSON.
    EXPECT_EQ(Offer{o}.toJson(), j);

    // Times with an offset are turned into UTC: 12:20:30.5 at +02:00 is 10:20:30.500Z. The next
    // check shows that six digits are written when there are microseconds to keep.
    EXPECT_EQ(DateTime::parse("2024-05-01T12:20:30.5+02:00").iso(), "2024-05-01T10:20:30.500Z");
    EXPECT_EQ(DateTime::parse("2024-05-01T10:20:30.000123Z").iso(), "2024-05-01T10:20:30.000123Z");
    EXPECT_THROW(DateTime::parse("yesterday"), DecodeError);
}

TEST(RecordsTest, SetsIntegersEnumsAndElements) {
    auto org = OrganizationDto::fromJson(Json::parse(
        R"({"id":"o","imageUrl":"","name":"N","country":"PL","verified":true,"offices":["a","b","a"],"size":12.9})"));
    // The list is read as a set: a, b, a gives a, b, with each entry at the place where it first
    // appeared.
    EXPECT_EQ(org.offices->items, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(org.toJson()["offices"].dump(), R"(["a","b"])");
    // Fractions are cut off, not rounded: 12.9 gives 12, and 4.9 years below gives 4.
    EXPECT_EQ(org.size, 12);
    auto customer = CustomerDto::fromJson(
        Json::parse(R"({"id":"c","firstName":"A","lastName":"B","yearsOfExperience":4.9,"englishLevel":"B2"})"));
    EXPECT_EQ(customer.yearsOfExperience, 4);
    EXPECT_EQ(customer.englishLevel, LanguageLevel::b2);
    EXPECT_EQ(Customer{customer}.displayName(), "A B");

    struct Case {
        std::function<void()> read;
        std::string message;
    };
    auto engagement = Json::parse(R"({"targets":[{"id":"t","amount":1}],"createdAt":"2024-01-01T00:00:00Z","banned":false})");
    // Works on a copy, so that the case with no status at all still finds the base record
    // untouched.
    auto withStatus = [engagement](Json status) {
        auto j = engagement;
        j["status"] = status;
        return j;
    };
    // A missing key, an unknown value and a value of the wrong type each have their own message.
    // The first two list the supported values, so adding an enum value or changing the order
    // changes the expected texts here.
    const Case cases[] = {
        {[&] { EngagementDto::fromJson(withStatus("LOST")); },
         "\"status\": \"LOST\" is no EngagementStatus value (supported: PENDING, APPROVED, REJECTED, CANCELED, COMPLETED)"},
        {[&] { EngagementDto::fromJson(engagement); },
         "\"status\" is missing (supported EngagementStatus values: PENDING, APPROVED, REJECTED, CANCELED, COMPLETED)"},
        {[&] { EngagementDto::fromJson(withStatus(1)); }, "\"status\" must be a text"},
        {[] { DescriptionElement::fromJson(Json::array()); }, "a description element must be a JSON object"},
        {[] { TextDescriptionElement::fromJson(Json{{"type", "text"}, {"bold", true}}); }, "\"text\" is missing"},
        {[] { TextDescriptionElement::fromJson(Json{{"text", "x"}, {"bold", "yes"}}); }, "\"bold\" must be true or false"},
        {[] { OrganizationDto::fromJson(Json::array()); }, "OrganizationDto must be a JSON object"},
        {[] { Legal::fromJson(Json{{"text", {{"en", 1}}}, {"lastUpdate", "2024-01-01"}}); }, "\"text\" must be a text"},
        {[] { IntentStep::fromJson(Json{{"type", "payment"}}); }, "Unknown type: payment"},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.read), c.message);
    // When read directly, a text element does not need its "type" key; the member falls back to
    // "text".
    EXPECT_EQ(TextDescriptionElement::fromJson(Json{{"text", "x"}, {"bold", true}, {"italic", false}, {"underline", false}}).type,
              "text");
    EXPECT_EQ(EngagementDto::fromJson(withStatus("CANCELED")).status, EngagementStatus::canceled);

    auto issue = IssueDto::fromJson(Json{{"description", "d"}, {"status", "IN_PROGRESS"}});
    // An absent priority stays absent when read and is written as null. A creation form differs:
    // it starts from a real priority.
    EXPECT_EQ(issue.toJson()["priority"], nullptr);
    EXPECT_EQ(issue.toJson()["status"], "IN_PROGRESS");
}

// An element of a kind this reader does not know, or of none, is kept as it came and shows
// nothing: its offer still reads, the skip is logged, and writing gives the element back unchanged.
TEST(RecordsTest, UnknownDescriptionElementsAreKeptAndLogged) {
    // Three ways to be unknown: a type name nobody handles, no type at all, and a type that is not
    // even a text. The second must not be taken for a text element just because it has a "text"
    // key.
    for (const char* json : {R"({"type":"video","src":"v.mp4","loop":true})", R"({"text":"x"})", R"({"type":7})"}) {
        SCOPED_TRACE(json);
        // Declared outside the function passed to logged(), so that the element is still there
        // once the lines have been collected.
        DescriptionElement element;
        auto lines = pyrane::testing::logged([&] { element = DescriptionElement::fromJson(Json::parse(json)); });
        ASSERT_TRUE(std::holds_alternative<UnknownDescriptionElement>(element.kind));
        EXPECT_EQ(element.toJson(), Json::parse(json));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("unknown type"), std::string::npos) << lines[0];
    }
    // The same rule inside a whole offer: the unknown element keeps its place between two known
    // ones, so it is at index 1 both after reading and after writing.
    auto mixed = offer();
    mixed["description"]["sections"][0]["content"] =
        Json::parse(R"([{"type":"text","text":"Hello"},{"type":"video","src":"v.mp4"},{"type":"list","items":["a"]}])");
    auto read = OfferDto::fromJson(mixed);
    const auto& content = read.description.sections[0].content;
    ASSERT_EQ(content.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<TextDescriptionElement>(content[0].kind));
    EXPECT_TRUE(std::holds_alternative<UnknownDescriptionElement>(content[1].kind));
    EXPECT_TRUE(std::holds_alternative<ListDescriptionElement>(content[2].kind));
    EXPECT_EQ(read.toJson()["description"]["sections"][0]["content"][1], Json::parse(R"({"type":"video","src":"v.mp4"})"));
}

// Servers leave off the flags that are off: an absent or null flag is false, and the writer
// still writes all three, so one flagless element never fails its offer or the offer's page.
TEST(RecordsTest, TextElementFlagsDefaultToOff) {
    struct Case {
        const char* json;
        bool bold, italic, underline;
    };
    const Case cases[] = {
        {R"({"type":"text","text":"Hello","bold":true,"italic":true,"underline":true})", true, true, true},
        {R"({"type":"text","text":"Hello","bold":true})", true, false, false},
        {R"({"type":"text","text":"Hello"})", false, false, false},
        {R"({"type":"text","text":"Hello","bold":null,"italic":null,"underline":true})", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto element = DescriptionElement::fromJson(Json::parse(c.json));
        // std::get throws if the element was read as another kind, so a wrong kind fails the case
        // here.
        const auto& text = std::get<TextDescriptionElement>(element.kind);
        EXPECT_EQ(text.text, "Hello");
        EXPECT_EQ(text.bold, c.bold);
        EXPECT_EQ(text.italic, c.italic);
        EXPECT_EQ(text.underline, c.underline);
        // All five keys are expected for each case, even for the input that had only "type" and
        // "text".
        EXPECT_EQ(keysOf(element.toJson()), (std::vector<std::string>{"type", "text", "bold", "italic", "underline"}));
    }
    // Runs the same default through the offer reader, where the element sits inside a section of
    // the description.
    auto flagless = offer();
    flagless["description"]["sections"][0]["content"] = Json::parse(R"([{"type":"text","text":"Hello","bold":true}])");
    EXPECT_TRUE(std::get<TextDescriptionElement>(OfferDto::fromJson(flagless).description.sections[0].content[0].kind).bold);
}

// Parameter maps keep the order their keys came in, from the server and to it.
TEST(RecordsTest, ParameterMapsKeepTheirOrder) {
    auto stored = offer();
    // The keys are deliberately not in alphabetical order. A map that sorts them would put "brand"
    // first and fail the checks below.
    stored["parameters"] = Json::parse(R"({"serviced-at-aso":"true","brand":"BMW","registration-number":"false",)"
                                       R"("doors-amount":"5"})");
    auto o = OfferDto::fromJson(stored);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *o.parameters) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"serviced-at-aso", "brand", "registration-number", "doors-amount"}));
    // Compared as text, so that a changed order shows.
    EXPECT_EQ(o.toJson()["parameters"].dump(), stored["parameters"].dump());

    TextMap typed;
    typed["model"] = "X5";
    typed["brand"] = "BMW";
    typed["model"] = "X6";  // a second change keeps the key's place
    OfferCreationForm form;
    form.parameters = typed;
    // Of three assignments two went to "model", so there are two entries: the value is the later
    // X6, the place is still the first.
    EXPECT_EQ(form.toJson()["parameters"].dump(), R"({"model":"X6","brand":"BMW"})");
    EXPECT_EQ(OfferCreationForm::fromJson(form.toJson()).parameters, typed);
    // The same entries in another order are another map.
    EXPECT_NE(typed, (TextMap{{"brand", "BMW"}, {"model", "X6"}}));
    EXPECT_EQ(typed, (TextMap{{"model", "X6"}, {"brand", "BMW"}}));
    EXPECT_TRUE(typed.erase("model"));
    EXPECT_FALSE(typed.contains("model"));
    EXPECT_EQ(typed.at("brand"), "BMW");
    // Looking up a key that was erased throws and does not create an empty entry.
    EXPECT_THROW(typed.at("model"), std::out_of_range);
}

TEST(RecordsTest, IntentsAndAccountForms) {
    // An empty list of steps and no list at all are different answers, and the reader keeps them
    // apart: the first gives an empty list, the second no value.
    auto intent = IssueCreateIntentDto::fromJson(Json{{"id", "i1"}, {"remainingSteps", Json::array()}});
    ASSERT_TRUE(intent.remainingSteps);
    EXPECT_TRUE(intent.remainingSteps->empty());
    EXPECT_FALSE(IssueCreateIntentDto::fromJson(Json{{"id", "i1"}}).remainingSteps);
    // The file size 1.5 is cut to 1, the empty list of media types stays a list, and the absent
    // "uploadedMedia" is written as null.
    auto step = IntentStep::fromJson(Json::parse(
        R"({"type":"file-upload","maxFileSize":1.5,"maxFilesAmount":2,"maxTotalSize":3,"allowedMediaTypes":[]})"));
    EXPECT_EQ(step.toJson().dump(),
              R"({"type":"file-upload","maxFileSize":1,"maxFilesAmount":2,"maxTotalSize":3,"allowedMediaTypes":[],"uploadedMedia":null})");
    EXPECT_THROW(IssueCreateIntentDto::fromJson(Json{{"id", 5}}), DecodeError);

    auto customer = CustomerCreationForm::fromJson(Json::parse(
        R"({"email":"a@b.pl","password":"p","firstName":"A","lastName":"B","acceptRules":true,"agreeToMarketing":false,
            "englishLevel":"B2","sex":"FEMALE","birthDay":"1990-03-01T00:00:00"})"));
    auto j = customer.toJson();
    EXPECT_EQ(j["type"], "customer");
    EXPECT_EQ(j["englishLevel"], "B2");
    EXPECT_EQ(j["sex"], "FEMALE");
    // The input has no zone, so the output has none either: milliseconds are added but no Z, and
    // the birthday cannot shift to another day.
    EXPECT_EQ(j["birthDay"], "1990-03-01T00:00:00.000");
    EXPECT_EQ(j.begin().key(), "email");
    // Nine keys were given and 18 are written, "type" among them although the input did not have
    // it.
    EXPECT_EQ(j.size(), 18u);
    // D1 is outside the supported levels, so the whole form is refused; an unknown enum value is
    // not dropped quietly.
    EXPECT_THROW(CustomerCreationForm::fromJson(Json::parse(
                     R"({"email":"a","password":"p","firstName":"A","lastName":"B","acceptRules":true,
                         "agreeToMarketing":false,"englishLevel":"D1"})")),
                 DecodeError);
    auto org = OrganizationCreationForm::fromJson(Json::parse(
        R"({"email":"a","password":"p","name":"N","country":"PL","acceptRules":true,"agreeToMarketing":true,"size":12.9})"));
    EXPECT_EQ(org.size, 12);
    EXPECT_EQ(org.toJson()["type"], "organization");
    // Initialised by position, so the order of the members in the struct matters here.
    IssueCreationForm form{"d", Priority::high, "v", "issue"};
    EXPECT_EQ(form.toJson().dump(),
              R"({"description":"d","priority":"HIGH","appVersion":"v","type":"issue"})");
}

TEST(RecordsTest, OfferAndTransitionalFormsWriteEveryKeyInOrder) {
    OfferCreationForm bare;
    bare.title = "Bike";
    auto j = bare.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"title", "description", "category", "price", "location", "contact",
                                                   "media", "tags", "parameters", "type"}));
    // Ten keys are written. Title, description and type have values, which leaves seven nulls.
    int nulls = 0;
    for (const auto& v : j) nulls += v.is_null();
    EXPECT_EQ(nulls, 7);
    EXPECT_EQ(j["type"], "offer");
    // An untouched description is an empty list of sections, not null.
    EXPECT_EQ(j["description"].dump(), R"({"sections":[]})");

    OfferUpdateForm update;
    // Only two members are set. The others are still written, as null, so the receiver gets the
    // same set of keys for each update.
    update.status = Status::archived;
    update.media = TextSet{"a", "b"};
    EXPECT_EQ(update.toJson().dump(),
              R"({"title":null,"description":null,"category":null,"price":null,"location":null,"contact":null,)"
              R"("status":"ARCHIVED","media":["a","b"],"tags":null,"parameters":null})");
    OfferTransitionalUpdateForm transitionalUpdate;
    transitionalUpdate.status = Status::archived;
    transitionalUpdate.media = update.media;
    // Both update forms must write the same JSON; a key added to one has to be added to the other.
    EXPECT_EQ(transitionalUpdate.toJson(), update.toJson());

    // Unlike the creation form above, this one writes an untouched description as null and has no
    // "type" key.
    OfferTransitionalCreationForm draft;
    draft.title = "Bike";
    draft.parameters = TextMap{{"colour", "red"}};
    EXPECT_EQ(draft.toJson().dump(),
              R"({"title":"Bike","description":null,"category":null,"price":null,"location":null,"contact":null,)"
              R"("media":null,"tags":null,"parameters":{"colour":"red"}})");

    CustomerTransitionalCreationForm customer;
    customer.email = "a@b.pl";
    // Both members get the same text, so the masking check further down covers two separate keys.
    customer.password = customer.repeatPassword = "Secret#12";
    customer.yearsOfExperience = 7;
    customer.categories = TextSet{"x"};
    customer.birthDay = DateTime::parse("1990-03-01T00:00:00");
    auto c = customer.toJson();
    EXPECT_EQ(keysOf(c), (std::vector<std::string>{"email", "password", "repeatPassword", "acceptRules", "firstName",
                                                   "lastName", "phoneNumber", "description", "socialMedia", "workHistory",
                                                   "profession", "yearsOfExperience", "categories", "competencies",
                                                   "locations", "englishLevel", "sex", "birthDay", "agreeToMarketing"}));
    EXPECT_EQ(c["repeatPassword"], "Secret#12");
    // Years were set to 7 and categories to one entry above, yet both are written as null. The
    // keys stay in the record while the values are left out; birthDay and repeatPassword do carry
    // theirs.
    EXPECT_EQ(c["yearsOfExperience"], nullptr);
    EXPECT_EQ(c["categories"], nullptr);
    EXPECT_EQ(c["birthDay"], "1990-03-01T00:00:00.000");
    // A debug dump hides both passwords.
    auto masked = pyrane::util::maskSecrets(c);
    EXPECT_EQ(masked["password"], "***");
    EXPECT_EQ(masked["repeatPassword"], "***");

    OrganizationTransitionalCreationForm organization;
    organization.quarters = TextSet{"Warsaw"};
    auto o = organization.toJson();
    EXPECT_EQ(keysOf(o), (std::vector<std::string>{"email", "password", "repeatPassword", "acceptRules", "name",
                                                   "description", "category", "size", "phoneNumber", "socialMedia",
                                                   "businessIdentifiers", "quarters", "competencies", "country",
                                                   "agreeToMarketing"}));
    // Here the set is written with its content, as a plain array.
    EXPECT_EQ(o["quarters"].dump(), R"(["Warsaw"])");

    // "role" and "priority" are never absent: their members carry a value.
    EXPECT_EQ(OperatorCreationForm{}.toJson()["role"], "OWNER");
    EXPECT_EQ(IssueCreationForm{}.toJson()["priority"], "LOW");
}

TEST(RecordsTest, ReadersFailNamingTheKey) {
    auto offerForm = OfferCreationForm::fromJson(Json::parse(
        R"({"title":"T","description":{"sections":[]},"tags":["a","a","b"],"parameters":{"k":"v"},"type":null})"));
    // The input has "type" as null, which is treated like an absent key and gives the default.
    EXPECT_EQ(offerForm.type, "offer");
    EXPECT_EQ(offerForm.tags->items, (std::vector<std::string>{"a", "b"}));
    // After the first read the repeated tag is gone, so another round trip must change nothing
    // more.
    EXPECT_EQ(OfferCreationForm::fromJson(offerForm.toJson()).toJson(), offerForm.toJson());

    // Builds a valid form in which only the size varies, so a failure can come from nothing else.
    auto organization = [](Json size) {
        auto j = Json::parse(R"({"email":"a","password":"p","name":"N","country":"PL","acceptRules":true,
                                 "agreeToMarketing":true})");
        j["size"] = size;
        return OrganizationCreationForm::fromJson(j);
    };
    // Cutting goes towards zero: -12.9 gives -12, where rounding down would give -13.
    EXPECT_EQ(organization(-12.9).size, -12);
    // The largest signed 64-bit value must survive exactly. Passing it through a double would
    // round it up to 9223372036854775808, which no longer fits.
    EXPECT_EQ(organization(9223372036854775807LL).size, 9223372036854775807LL);
    auto step = Json::parse(R"({"type":"file-upload","maxFileSize":1,"maxFilesAmount":2,"maxTotalSize":3,
                                "allowedMediaTypes":["image/png"]})");
    // Both helpers change a copy of the step, so the cases do not affect each other.
    auto without = [&](const char* key) {
        auto j = step;
        j.erase(key);
        return j;
    };
    auto with = [&](const char* key, Json v) {
        auto j = step;
        j[key] = v;
        return j;
    };
    auto operatorForm = Json::parse(R"({"email":"a","password":"p","firstName":"A","lastName":"B","country":"PL",
                                        "acceptRules":true,"agreeToMarketing":false})");
    struct Case {
        std::function<void()> read;
        std::string message;
    };
    // The range cases include the first values past the edge: 9223372036854775808.0 is one more
    // than the largest signed value, and 18446744073709551615 fits only an unsigned integer and
    // would become negative if simply cast. A wrong value inside a list or map is reported under
    // the key of that list or map: {"k":1} in the parameters names "parameters", not "k".
    const Case cases[] = {
        {[&] { organization(1e300); }, "\"size\" is out of the integer range"},
        {[&] { organization(-1e300); }, "\"size\" is out of the integer range"},
        {[&] { organization(9223372036854775808.0); }, "\"size\" is out of the integer range"},
        {[&] { organization(Json(18446744073709551615ULL)); }, "\"size\" is out of the integer range"},
        {[&] { FileUploadIntentStep::fromJson(with("maxTotalSize", 1e19)); }, "\"maxTotalSize\" is out of the integer range"},
        {[&] { FileUploadIntentStep::fromJson(without("allowedMediaTypes")); }, "\"allowedMediaTypes\" is missing"},
        {[&] { FileUploadIntentStep::fromJson(with("allowedMediaTypes", Json::array({1}))); },
         "\"allowedMediaTypes\" must be a text"},
        {[&] { OfferCreateIntentDto::fromJson(Json{{"remainingSteps", Json::array({"file-upload"})}}); },
         "\"remainingSteps\" must be an object"},
        {[] { OfferCreationForm::fromJson(Json{{"description", Json::object()}}); }, "\"title\" is missing"},
        {[] { OfferCreationForm::fromJson(Json{{"title", "T"}}); }, "\"description\" is missing"},
        {[] { OfferCreationForm::fromJson(Json::parse(R"({"title":"T","description":{"sections":[]},"parameters":{"k":1}})")); },
         "\"parameters\" must be a text"},
        {[&] { OperatorCreationForm::fromJson(operatorForm); },
         "\"role\" is missing (supported OperatorRole values: OWNER, MODERATOR)"},
        {[] {
             CustomerCreationForm::fromJson(Json::parse(R"({"email":"a","password":"p","firstName":"A","lastName":"B",
                 "acceptRules":true,"agreeToMarketing":false,"englishLevel":"B7"})"));
         },
         "\"englishLevel\": \"B7\" is no LanguageLevel value (supported: A1, A2, B1, B2, C1, C2)"},
    };
    // The functions in the table run only now and most hold references to the locals above, so
    // those must still have the values the messages expect.
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.read), c.message);
    // Must come after the loop. The table refers to this same object, and with a role in place its
    // "is missing" case would no longer fail.
    operatorForm["role"] = "MODERATOR";
    EXPECT_EQ(OperatorCreationForm::fromJson(operatorForm).role, OperatorRole::moderator);
}

TEST(RecordsTest, RemainingStepsAreASet) {
    auto step = Json::parse(R"({"type":"file-upload","maxFileSize":1,"maxFilesAmount":2,"maxTotalSize":3,
                                "allowedMediaTypes":[]})");
    auto other = step;
    // Differs from the first step in one field only, which is enough to make it a separate member
    // of the set.
    other["maxFileSize"] = 9;
    auto intent = OfferCreateIntentDto::fromJson(Json{{"id", "i"}, {"remainingSteps", Json::array({step, other, step})}});
    // Three steps go in and two remain: the third equals the first in each field and is dropped.
    ASSERT_EQ(intent.remainingSteps->size(), 2u);
    // The survivors keep the order of first appearance, so the changed step is at index 1.
    EXPECT_EQ((*intent.remainingSteps)[1].step.maxFileSize, 9);
    auto written = intent.toJson();
    EXPECT_EQ(keysOf(written), (std::vector<std::string>{"id", "object", "remainingSteps"}));
    // An empty list and a missing one stay different in the output: [] for the media types, null
    // for the uploads.
    EXPECT_EQ(written["remainingSteps"][0]["allowedMediaTypes"], Json::array());
    EXPECT_EQ(written["remainingSteps"][0]["uploadedMedia"], nullptr);
    // No key of an intent is required: an empty object can be read, and all three keys are written
    // as null.
    EXPECT_EQ(OfferCreateIntentDto::fromJson(Json::object()).toJson().dump(),
              R"({"id":null,"object":null,"remainingSteps":null})");
}
