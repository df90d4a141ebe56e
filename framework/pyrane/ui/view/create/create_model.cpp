#include "pyrane/ui/view/create/create_model.hpp"

namespace pyrane::ui {

IntentCardTexts intentCardTexts(const model::OfferCreateIntentDto& intent) {
    IntentCardTexts texts;
    if (intent.object) {
        // A blank title says nothing: the card names the offer untitled.
        if (!intent.object->title.empty()) texts.title = intent.object->title;
        const auto& sections = intent.object->description.sections;
        if (!sections.empty()) {
            texts.hasDescriptionLine = true;
            texts.sectionTitle = sections.front().title;
        }
    }
    texts.remainingSteps = intent.remainingSteps ? intent.remainingSteps->size() : 0;
    return texts;
}

}  // namespace pyrane::ui
