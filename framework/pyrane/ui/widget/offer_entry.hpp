#pragma once
// How an offer looks: its card in the lists (row and tile forms, optionally with a remove button)
// and the sections of its own page (header, media, description, parameters).
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/model/records.hpp"
#include "pyrane/ui/network_image.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/ui/widget/offer_entry_model.hpp"

namespace pyrane::ui {

// What the saved list holds: something shown as the offer it stands for.
struct OfferEntry {
    model::Offer offer;
};

// The offer card of the lists: the first picture of the offer, its title and place, its price;
// tapping it opens the offer's page.
class OfferEntryWidget : public Gtk::Button {
public:
    // `tile`: the grid form, with more room above and below.
    OfferEntryWidget(const core::Context& parent, const model::Offer& offer, bool tile, double windowWidth,
                     AppNetworkImage::Fetch fetch = {});
    // The entry with a remove button beside it; pressing the button calls `onRemove` only.
    static Gtk::Widget* withRemoveButton(const core::Context& parent, const OfferEntry& entry,
                                         std::function<void()> onRemove, double windowWidth,
                                         AppNetworkImage::Fetch fetch = {});
    // Places the groups for a new window width.
    void layoutFor(double windowWidth);
    // Turns the card into the other form in place: its parts are laid out anew, not made again.
    void setTile(bool tile);
    bool tile() const { return tile_; }
    AppNetworkImage* thumbnail() { return thumbnail_; }
    // Title group at the start and price at the end (true), or both centred.
    bool spread() const { return spread_; }
    const Gtk::Label& title() const { return title_; }
    const std::optional<std::string>& offerId() const { return id_; }

private:
    void arrange();
    const core::Context* context_;
    std::optional<std::string> id_;
    bool tile_;
    double windowWidth_;
    AppNetworkImage* thumbnail_ = nullptr;
    bool spread_ = false;
    Gtk::Box content_{Gtk::ORIENTATION_HORIZONTAL, 12};
    // The row form's groups: the thumbnail with the title over its place.
    Gtk::Box first_{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::Box titleLine_{Gtk::ORIENTATION_VERTICAL, 2};
    Gtk::Label title_;
    // The parts both forms show, owned here so that a change of form only moves them; made after
    // the boxes, so they leave them first.
    std::unique_ptr<Gtk::Widget> picture_, place_, price_;
    bool showsPlace_ = false;
};

// An entry in row form and its remove button, centred together in wide windows.
class RemovableOfferEntry : public Gtk::Box {
public:
    RemovableOfferEntry(const core::Context& parent, const OfferEntry& entry, std::function<void()> onRemove,
                        double windowWidth, AppNetworkImage::Fetch fetch = {});
    void layoutFor(double windowWidth);
    OfferEntryWidget& entry() { return *entry_; }
    Gtk::Button& removeButton() { return remove_; }
    const Gtk::Box& entryBox() const { return box_; }

private:
    std::function<void()> onRemove_;
    Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL};
    OfferEntryWidget* entry_;
    Gtk::Button remove_;
};

// One block of the offer page: its content in a clipped card with margins at both sides.
class OfferSectionBase : public Gtk::Box {
public:
    explicit OfferSectionBase(Gtk::Widget& content);

protected:
    // For sections whose content is a member of their own, made after this base.
    OfferSectionBase();
    void setContent(Gtk::Widget& content);
};

// The title band: title and place at one side, price, "new" badge and contact button at the other.
class OfferHeader : public OfferSectionBase {
public:
    OfferHeader(const core::Context& parent, const model::Offer& offer, double windowWidth);
    void layoutFor(double windowWidth);
    bool startAligned() const { return startAligned_; }
    bool showsNewTag() const { return newTag_ != nullptr; }
    const Gtk::Label& title() const { return title_; }

private:
    Gtk::EventBox band_;
    Gtk::FlowBox groups_;
    Gtk::Box first_{Gtk::ORIENTATION_VERTICAL, 4};
    WrapRow second_{3};
    Gtk::Label title_;
    Gtk::Widget* newTag_ = nullptr;
    bool startAligned_ = false;
};

class MediaCarousel;
class OfferMediaSlider : public OfferSectionBase {
public:
    OfferMediaSlider(const core::Context& parent, const std::optional<model::TextSet>& media, double width,
                     double windowWidth, AppNetworkImage::Fetch fetch = {});
    MediaCarousel& carousel() { return *carousel_; }

private:
    Gtk::Box holder_{Gtk::ORIENTATION_VERTICAL};
    MediaCarousel* carousel_;
};

// Nothing for a description without sections.
class OfferDescription : public Gtk::Box {
public:
    OfferDescription(const core::Context& parent, const model::Description& description, int width,
                     AppNetworkImage::Fetch fetch = {});
    bool empty() const { return get_children().empty(); }
};

// Nothing for no map or an empty one; else a titled two-column table.
class OfferParameters : public Gtk::Box {
public:
    OfferParameters(const std::optional<model::TextMap>& parameters);
    bool empty() const { return get_children().empty(); }
    // The shown rows' texts, in order.
    const std::vector<ParameterRow>& rows() const { return rows_; }

private:
    std::vector<ParameterRow> rows_;
};

}  // namespace pyrane::ui
