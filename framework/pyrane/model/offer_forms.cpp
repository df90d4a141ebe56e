// The offer forms' handler lists and transforms.
#include "pyrane/model/forms.hpp"
#include "pyrane/routing/typed_routes.hpp"

namespace pyrane::model {

namespace {

// Captures the property itself, not its value, so the reader returns what the form holds when the
// editor asks. Like the setters from `into`, it needs the form to outlive the rows and to stay
// where it is: a copy of the form made later is not what these rows read or fill.
template <class T>
auto reading(const std::optional<T>& property) {
    return [&property]() -> std::optional<T> { return property; };
}

// The eight editors both offer forms show, in their order; `Form` names the properties.
template <class Form>
std::vector<PropertyHandler> offerHandlers(Form& f) {
    std::vector<PropertyHandler> rows;
    rows.push_back(titleHandler(into(f.title)));
    rows.push_back(descriptionHandler(into(f.description)));
    rows.push_back(categoryHandler(into(f.category)));
    rows.push_back(priceRangeHandler(into(f.price)));
    rows.push_back(locationHandler(into(f.location)));
    rows.push_back(contactHandler(into(f.contact)));
    // `into` would accept only a plain set; this setter must also take nothing, which clears the
    // tags.
    rows.push_back(tagsHandler([&f](std::optional<TextSet> v) { f.tags = std::move(v); }));
    // The editor's map is live; the form keeps its latest content after every change.
    rows.push_back(parametersHandler([&f](std::shared_ptr<TextMap> map) {
        // A null map leaves the earlier parameters in place.
        if (map) f.parameters = *map;
    }));
    return rows;
}

}  // namespace

std::vector<PropertyHandler> OfferTransitionalCreationForm::propertyHandlers() { return offerHandlers(*this); }

std::optional<OfferCreationForm> OfferTransitionalCreationForm::tryTransform() const {
    // Only these two are required; the other properties pass on as they are, absent ones included.
    if (!title || !description) return std::nullopt;
    OfferCreationForm f;
    f.title = *title;
    f.description = *description;
    f.category = category;
    f.price = price;
    f.location = location;
    f.contact = contact;
    f.tags = tags;
    f.parameters = parameters;
    return f;  // media is uploaded after the creation
}

std::string OfferTransitionalCreationForm::successEndpoint(const std::optional<std::string>& id) {
    return routing::OffersRoute{{}, id.value_or("")}.location();
}

OfferTransitionalUpdateForm OfferTransitionalUpdateForm::from(const OfferDto& offer) {
    OfferTransitionalUpdateForm f;
    f.title = offer.title;
    f.description = offer.description;
    f.category = offer.category;
    f.price = offer.price;
    f.location = offer.location;
    f.contact = offer.contact;
    // Status and media have no row in propertyHandlers, yet the form carries the offer's values
    // for them.
    f.status = offer.status;
    f.media = offer.media;
    f.tags = offer.tags;
    f.parameters = offer.parameters;
    return f;
}

std::vector<PropertyHandler> OfferTransitionalUpdateForm::propertyHandlers() {
    auto rows = offerHandlers(*this);
    // The indexes follow the push order in offerHandlers. A row inserted or moved there must be
    // matched here, or stored values reach the wrong editors.
    rows[0].storedText = reading(title);
    rows[1].storedDescription = reading(description);
    rows[2].storedText = reading(category);
    rows[3].storedPrice = reading(price);
    rows[4].storedLocation = reading(location);
    rows[5].storedContact = reading(contact);
    rows[7].storedParameters = reading(parameters);
    return rows;
}

}  // namespace pyrane::model
