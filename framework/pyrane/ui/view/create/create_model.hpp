#pragma once
// The creation pages without a toolkit: what follows the server's answer to a creation, and the
// texts of an unfinished creation's card.
#include <optional>
#include <string>

#include "pyrane/model/records.hpp"

namespace pyrane::ui {

// The client keeps an offer's intent as the server sent it.
using OfferCreateIntent = model::OfferCreateIntentDto;

// Where a creation page goes once the server opened the intent.
struct AfterCreation {
    enum class Kind {
        itemPage,     // nothing left to do: the new item's page
        uploadStage,  // the first file-upload step
        stay,         // steps remain, none of them an upload
    };
    Kind kind = Kind::stay;
    std::optional<std::string> itemId;              // itemPage: the id of the intent's object
    std::optional<model::FileUploadIntentStep> step;  // uploadStage
};

namespace detail {
inline std::optional<std::string> idOf(const std::optional<std::string>& id) { return id; }
inline std::optional<std::string> idOf(const std::string& id) { return id; }
}  // namespace detail

// An absent step list means the item is done; a present one is searched for its first upload
// step, wherever it stands in the list. An intent without an id cannot be continued, so its
// upload step is not offered.
template <class Dto>
AfterCreation afterCreation(const model::CreateIntentDto<Dto>& intent) {
    AfterCreation next;
    if (!intent.remainingSteps) {
        next.kind = AfterCreation::Kind::itemPage;
        if (intent.object) next.itemId = detail::idOf(intent.object->id);
        return next;
    }
    if (!intent.id) return next;
    for (const auto& s : *intent.remainingSteps) {
        if (s.step.type != "file-upload") continue;
        next.kind = AfterCreation::Kind::uploadStage;
        next.step = s.step;
        return next;
    }
    return next;
}

// The lines of an unfinished offer's card, untranslated where the card uses a fixed key.
struct IntentCardTexts {
    std::optional<std::string> title;        // none: "untitled-offer"
    bool hasDescriptionLine = false;         // the object's description has a section
    std::optional<std::string> sectionTitle;  // none while shown: "description"
    std::size_t remainingSteps = 0;
};
IntentCardTexts intentCardTexts(const model::OfferCreateIntentDto& intent);

}  // namespace pyrane::ui
