#pragma once
// The start page: the server's proposed offers page by page, as a list or a grid, with search,
// refresh and further pages fetched as the user scrolls to the end.
#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/ui/widget/offer_entry.hpp"

namespace pyrane::ui {

class Search;

// The page's content over the resolved offer service; the results live in the service.
class HomeScrollView : public Gtk::Box {
public:
    HomeScrollView(const core::Context& parent, std::shared_ptr<service::OfferService> offers);
    ~HomeScrollView() override;

    // Empties the results and fetches the next page (what pulling at the top does).
    void refresh();
    // Replaces the results by the offers found for the query.
    void search(const std::string& query);
    // Flips between list and grid: the same cards, each turned to the other form and laid out again.
    void toggleLayout();
    // Fetches the next page unless one is being fetched already.
    void fetchNextPage();
    // Shows the service's results: the new ones appended, or all anew when the list was replaced.
    void showResults();
    // Builds every entry anew from the service's results.
    void rebuild();

    bool grid() const { return grid_; }
    bool fetching() const { return paging_.busy(); }
    int gridColumns() const { return columns_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }
    Gtk::Button& layoutSwitch() { return switch_; }
    Search& searchBar() { return *search_; }
    // The entries shown, in order (none while the results are empty).
    const std::vector<OfferEntryWidget*>& entries() const { return entries_; }
    bool showsNoResults() const { return noResults_ != nullptr; }
    // Times the whole list was built anew (appending a page does not count).
    int rebuilds() const { return rebuilds_; }

private:
    void append(std::size_t from);
    void applyWidth(int width);
    Gtk::Widget* wrapCell(OfferEntryWidget* entry);
    // The cards' box for the list or the grid.
    void applyForm();
    std::function<void()> redrawWhileShown();

    core::Context context_;
    std::shared_ptr<service::OfferService> offers_;
    SingleFlight paging_;
    bool grid_ = false;
    int columns_ = 2;
    double windowWidth_ = 800;
    int rebuilds_ = 0;
    Gtk::FlowBox header_;
    Search* search_ = nullptr;
    Gtk::Button switch_;
    Gtk::Image switchIcon_;
    MorphController morph_{std::chrono::milliseconds(250)};
    Gtk::ScrolledWindow scroller_;
    Gtk::Box holder_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 8};  // what shows when there are no results
    // The cards, one a line in the list and `columns_` a line in the grid.
    Gtk::FlowBox grid_box_;
    Gtk::Widget* noResults_ = nullptr;
    std::vector<OfferEntryWidget*> entries_;
    // The results already shown, and the first of them (to tell an appended page from a new list).
    std::size_t shownCount_ = 0;
    std::optional<std::string> shownFirst_;
    sigc::connection endWatch_, overshoot_;
    std::unique_ptr<WidthLayout> width_;
};

class HomeView : public Gtk::Box {
public:
    explicit HomeView(const core::Context& parent);
    // The content once the offer service is resolved (null before).
    HomeScrollView* content() const { return content_; }

private:
    core::Context context_;
    HomeScrollView* content_ = nullptr;
};

}  // namespace pyrane::ui
