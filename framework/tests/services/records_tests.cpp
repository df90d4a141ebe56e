#include <gtest/gtest.h>

#include "pyrane/model/forms.hpp"
#include "pyrane/model/records.hpp"

using namespace pyrane::model;

namespace {

Json offer() {
    return Json::parse(R"({"title":"T","description":{"sections":[{"order":2,"title":null,"content":[
        {"type":"text","text":"hi","bold":true,"italic":false,"underline":false},
        {"type":"anchor","url":"https://x"},{"type":"image","imageUrl":"i"},{"type":"list","items":["a"]}]}]},
        "createdAt":"2024-05-01T10:20:30Z","status":"ACTIVE","views":3,"banned":false,
        "location":{"latitude":52,"longitude":21.5}})");
}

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
    EXPECT_TRUE(o.subtypes.empty());
    EXPECT_EQ(o.location->latitude, 52.0);
    EXPECT_EQ(o.description.sections[0].content.size(), 4u);
    auto j = o.toJson();
    EXPECT_EQ(j["subtypes"], Json::array());
    EXPECT_EQ(j["createdAt"], "2024-05-01T10:20:30.000Z");
    EXPECT_EQ(j["updatedAt"], nullptr);
    EXPECT_EQ(j["description"]["sections"][0]["content"][1].dump(), R"({"type":"anchor","url":"https://x","label":null})");
    // Every key is written, in the table's order, and reads back to the same record.
    EXPECT_EQ(j.size(), 18u);
    EXPECT_EQ(j.begin().key(), "id");
    EXPECT_EQ(OfferDto::fromJson(j), o);
    EXPECT_EQ(Offer{o}.toJson(), j);

    EXPECT_EQ(DateTime::parse("2024-05-01T12:20:30.5+02:00").iso(), "2024-05-01T10:20:30.500Z");
    EXPECT_EQ(DateTime::parse("2024-05-01T10:20:30.000123Z").iso(), "2024-05-01T10:20:30.000123Z");
    EXPECT_THROW(DateTime::parse("yesterday"), DecodeError);
}

TEST(RecordsTest, SetsIntegersEnumsAndElements) {
    auto org = OrganizationDto::fromJson(Json::parse(
        R"({"id":"o","imageUrl":"","name":"N","country":"PL","verified":true,"offices":["a","b","a"],"size":12.9})"));
    EXPECT_EQ(org.offices->items, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(org.toJson()["offices"].dump(), R"(["a","b"])");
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
    auto withStatus = [engagement](Json status) {
        auto j = engagement;
        j["status"] = status;
        return j;
    };
    const Case cases[] = {
        {[&] { EngagementDto::fromJson(withStatus("LOST")); },
         "\"LOST\" is no EngagementStatus value (supported: PENDING, APPROVED, REJECTED, CANCELED, COMPLETED)"},
        {[&] { EngagementDto::fromJson(engagement); },
         "\"status\" is missing (supported EngagementStatus values: PENDING, APPROVED, REJECTED, CANCELED, COMPLETED)"},
        {[&] { EngagementDto::fromJson(withStatus(1)); }, "\"status\" must be a text"},
        {[] { DescriptionElement::fromJson(Json{{"type", "video"}}); }, "Wrong description element type!"},
        {[] { DescriptionElement::fromJson(Json{{"text", "x"}}); }, "Wrong description element type!"},
        {[] { TextDescriptionElement::fromJson(Json{{"type", "text"}, {"text", "x"}, {"italic", false}, {"underline", false}}); },
         "\"bold\" is missing"},
        {[] { OrganizationDto::fromJson(Json::array()); }, "OrganizationDto must be a JSON object"},
        {[] { Legal::fromJson(Json{{"text", {{"en", 1}}}, {"lastUpdate", "2024-01-01"}}); }, "\"text\" must be a text"},
        {[] { IntentStep::fromJson(Json{{"type", "payment"}}); }, "Unknown type: payment"},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.read), c.message);
    EXPECT_EQ(TextDescriptionElement::fromJson(Json{{"text", "x"}, {"bold", true}, {"italic", false}, {"underline", false}}).type,
              "text");
    EXPECT_EQ(EngagementDto::fromJson(withStatus("CANCELED")).status, EngagementStatus::canceled);

    auto issue = IssueDto::fromJson(Json{{"description", "d"}, {"status", "IN_PROGRESS"}});
    EXPECT_EQ(issue.toJson()["priority"], nullptr);
    EXPECT_EQ(issue.toJson()["status"], "IN_PROGRESS");
}

TEST(RecordsTest, IntentsAndAccountForms) {
    auto intent = IssueCreateIntentDto::fromJson(Json{{"id", "i1"}, {"remainingSteps", Json::array()}});
    ASSERT_TRUE(intent.remainingSteps);
    EXPECT_TRUE(intent.remainingSteps->empty());
    EXPECT_FALSE(IssueCreateIntentDto::fromJson(Json{{"id", "i1"}}).remainingSteps);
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
    EXPECT_EQ(j["birthDay"], "1990-03-01T00:00:00.000");
    EXPECT_EQ(j.begin().key(), "email");
    EXPECT_EQ(j.size(), 18u);
    EXPECT_THROW(CustomerCreationForm::fromJson(Json::parse(
                     R"({"email":"a","password":"p","firstName":"A","lastName":"B","acceptRules":true,
                         "agreeToMarketing":false,"englishLevel":"D1"})")),
                 DecodeError);
    auto org = OrganizationCreationForm::fromJson(Json::parse(
        R"({"email":"a","password":"p","name":"N","country":"PL","acceptRules":true,"agreeToMarketing":true,"size":12.9})"));
    EXPECT_EQ(org.size, 12);
    EXPECT_EQ(org.toJson()["type"], "organization");
    IssueCreationForm form{"d", Priority::high, "v", "issue"};
    EXPECT_EQ(form.toJson().dump(),
              R"({"description":"d","priority":"HIGH","appVersion":"v","type":"issue"})");
}
