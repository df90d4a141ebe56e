// The creation pages without a display: where a page goes after the server opened an intent,
// and the lines of an unfinished offer's card.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pyrane/model/forms.hpp"
#include "pyrane/ui/view/create/create_model.hpp"

using namespace pyrane;
using AfterKind = ui::AfterCreation::Kind;

namespace {

// The intent as the server writes it; an object names only what the case needs, the rest of the
// offer is a default one.
model::OfferCreateIntentDto intent(const std::string& json) {
    auto j = model::Json::parse(json);
    if (j.contains("object") && j["object"].is_object()) {
        auto full = model::OfferDto{}.toJson();
        full.update(j["object"]);
        j["object"] = full;
    }
    return model::OfferCreateIntentDto::fromJson(j);
}

const char* kUpload = R"({"type": "file-upload", "maxFileSize": 100, "maxFilesAmount": 3, "maxTotalSize": 300,
                          "allowedMediaTypes": ["image/png"], "uploadedMedia": []})";
const char* kOtherUpload = R"({"type": "file-upload", "maxFileSize": 7, "maxFilesAmount": 1, "maxTotalSize": 7,
                               "allowedMediaTypes": []})";

}  // namespace

TEST(CreationAnswer, LeadsToTheItemTheUploadOrNowhere) {
    struct Case {
        std::string json;
        AfterKind kind;
        std::optional<std::string> itemId;
        std::optional<std::int64_t> stepMaxFileSize;
    };
    const Case cases[] = {
        // No step list at all: the new offer's page, by the object's id.
        {R"({"id": "i1", "object": {"id": "o1", "title": "t"}})", AfterKind::itemPage, "o1", {}},
        {R"({"id": "i1", "object": {"id": "a/b", "title": "t"}, "remainingSteps": null})", AfterKind::itemPage, "a/b", {}},
        {R"({"id": "i1"})", AfterKind::itemPage, std::nullopt, {}},
        // A list without an upload step keeps the user on the page.
        {R"({"id": "i1", "remainingSteps": []})", AfterKind::stay, std::nullopt, {}},
        // The first upload step in the list's order, carried along.
        {std::string(R"({"id": "i1", "remainingSteps": [)") + kUpload + "," + kOtherUpload + "]}", AfterKind::uploadStage,
         std::nullopt, 100},
        {std::string(R"({"id": "x?y", "remainingSteps": [)") + kOtherUpload + "]}", AfterKind::uploadStage, std::nullopt, 7},
        // An intent without an id cannot be continued.
        {std::string(R"({"remainingSteps": [)") + kUpload + "]}", AfterKind::stay, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto next = ui::afterCreation(intent(c.json));
        EXPECT_EQ(next.kind, c.kind);
        EXPECT_EQ(next.itemId, c.itemId);
        EXPECT_EQ(next.step ? std::optional(next.step->maxFileSize) : std::nullopt, c.stepMaxFileSize);
    }
}

TEST(CreationAnswer, TheItemsPageIsOneSegmentWhateverItsId) {
    using Form = model::OfferTransitionalCreationForm;
    EXPECT_EQ(Form::successEndpoint(std::string("a/b")), "/offers/a%2Fb");
    EXPECT_EQ(Form::successEndpoint(std::string("x?y")), "/offers/x%3Fy");
    EXPECT_EQ(Form::successEndpoint(std::nullopt), "/offers/");
}

TEST(IntentCard, NamesTheOfferItsFirstSectionAndItsSteps) {
    struct Case {
        std::string json;
        std::optional<std::string> title;
        bool descriptionLine;
        std::optional<std::string> sectionTitle;
        std::size_t steps;
    };
    const Case cases[] = {
        // No object: untitled, no description line, no steps.
        {R"({"id": "i"})", std::nullopt, false, std::nullopt, 0},
        {R"({"id": "i", "object": {"title": ""}, "remainingSteps": []})", std::nullopt, false, std::nullopt, 0},
        // A description without sections shows no line.
        {R"({"id": "i", "object": {"title": "Bike", "description": {"sections": []}}})", "Bike", false, std::nullopt, 0},
        // The first section's title, or the word "description" when it has none.
        {R"({"id": "i", "object": {"title": "Bike", "description": {"sections": [
             {"order": 2, "title": "State", "content": []}, {"order": 1, "title": "Other", "content": []}]}}})",
         "Bike", true, "State", 0},
        {std::string(R"({"id": "i", "object": {"title": "Bike", "description": {"sections": [{"order": 1, "content": []}]}},
                         "remainingSteps": [)") + kUpload + "," + kOtherUpload + "]}",
         "Bike", true, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto texts = ui::intentCardTexts(intent(c.json));
        EXPECT_EQ(texts.title, c.title);
        EXPECT_EQ(texts.hasDescriptionLine, c.descriptionLine);
        EXPECT_EQ(texts.sectionTitle, c.sectionTitle);
        EXPECT_EQ(texts.remainingSteps, c.steps);
    }
}
