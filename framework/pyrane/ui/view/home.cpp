/*
 * Shows the offers held in the service's proposed list as cards in one FlowBox, which serves as
 * the list with one card a line and as the grid with several. Scrolling to the end, pulling at the
 * top and searching change that list through the service, and showResults() or rebuild() then
 * brings the cards in line with it. Callbacks that finish later carry the context's liveness and
 * check it before they touch the page. The card pointers in entries_ are valid only until the next
 * rebuild().
 */
#include "pyrane/ui/view/home.hpp"

#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/view/offer.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/ui/widget/search.hpp"
#include "pyrane/ui/widgets.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

HomeScrollView::HomeScrollView(const core::Context& parent, std::shared_ptr<service::OfferService> offers)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(&parent), offers_(std::move(offers)) {
    header_.set_selection_mode(Gtk::SELECTION_NONE);
    header_.set_max_children_per_line(2);
    header_.set_halign(Gtk::ALIGN_CENTER);
    header_.set_border_width(8);
    search_ = Gtk::manage(new Search([this](const std::string& q) { search(q); }));
    header_.add(*search_);
    switch_.set_relief(Gtk::RELIEF_NONE);
    // An icon button of its own size, beside the field or centred under it, never a bar.
    switch_.set_valign(Gtk::ALIGN_CENTER);
    switch_.set_halign(Gtk::ALIGN_CENTER);
    switch_.add(switchIcon_);
    switch_.set_name("home-layout-switch");
    header_.add(switch_);
    pack_start(header_, false, false);
    pack_start(*Gtk::manage(new Gtk::Separator()), false, false);

    // The symbol stands at its list end at first; its morph plays with every switch.
    morph_.onChange = [this] {
        // The symbol changes when the morph passes its middle. It shows the form a press would
        // lead to: the grid symbol while the list is up.
        switchIcon_.set_from_icon_name(morph_.value() < 0.5 ? "view-grid-symbolic" : "view-list-symbolic",
                                       Gtk::ICON_SIZE_BUTTON);
    };
    switchIcon_.set_from_icon_name("view-grid-symbolic", Gtk::ICON_SIZE_BUTTON);
    switch_.set_tooltip_text(util::capitalize(platform::tr(layoutSwitchTooltipKey(grid_))));
    switch_.signal_clicked().connect([this] { toggleLayout(); });

    grid_box_.set_selection_mode(Gtk::SELECTION_NONE);
    grid_box_.set_row_spacing(unsigned(kGridSpacing));
    grid_box_.set_column_spacing(unsigned(kGridSpacing));
    grid_box_.set_valign(Gtk::ALIGN_START);
    list_.set_border_width(8);
    grid_box_.set_border_width(8);
    holder_.pack_start(list_, false, false);
    holder_.pack_start(grid_box_, false, false);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(holder_);
    scroller_.set_vexpand(true);
    pack_start(scroller_, true, true);

    // Runs on each scroll movement, so the same end position can trigger it many times;
    // fetchNextPage() drops the surplus calls.
    endWatch_ = scroller_.get_vadjustment()->signal_value_changed().connect([this] {
        auto adj = scroller_.get_vadjustment();
        if (atListEnd(adj->get_value(), adj->get_upper(), adj->get_page_size())) fetchNextPage();
    });
    overshoot_ = scroller_.signal_edge_overshot().connect([this](Gtk::PositionType pos) {
        if (pos == Gtk::POS_TOP) refresh();
    });
    width_ = std::make_unique<WidthLayout>(*this, WidthLayout::Source::window, [this](int w) { applyWidth(w); });

    applyForm();
    // Every opening starts from an empty list and the next page.
    offers_->proposed.clear();
    rebuild();
    fetchNextPage();
}

HomeScrollView::~HomeScrollView() {
    // Both handlers capture this, so they are cut before the members they use are torn down.
    endWatch_.disconnect();
    overshoot_.disconnect();
}

// The liveness is taken when the callback is made, not when it runs, so the service may call it
// after the page has gone and nothing happens.
std::function<void()> HomeScrollView::redrawWhileShown() {
    return [this, alive = context_.liveness()] {
        if (stillShown(alive)) showResults();
    };
}

void HomeScrollView::fetchNextPage() {
    // A second trigger while a page is on its way would only queue a page nobody scrolled to.
    if (!paging_.tryStart()) return;
    auto fetching = offers_->fetchPropose(redrawWhileShown());
    fetching.onComplete([this, fetching, alive = context_.liveness()] {
        (void)fetching.error();  // a failed page leaves the results as they were
        // Runs after a failure too, so the next scroll to the end can try again. The liveness
        // check comes first because paging_ belongs to the page.
        if (stillShown(alive)) paging_.finish();
    });
}

void HomeScrollView::refresh() {
    auto refreshing = offers_->refreshPropose(redrawWhileShown());
    // Draws at once what the service holds now, without waiting for the answer. Later results
    // arrive through the callback passed above.
    rebuild();
    refreshing.onComplete([refreshing] { (void)refreshing.error(); });
}

void HomeScrollView::search(const std::string& query) {
    service::SearchRequest request;
    request.q = query;
    auto finding = offers_->search(request);
    finding.onComplete([this, finding, alive = context_.liveness()] {
        auto failure = finding.error();
        if (!stillShown(alive)) return;
        // A failed search keeps the old results, and the rebuild below then draws those again.
        if (!failure) offers_->proposed = finding.result();
        rebuild();
    });
}

void HomeScrollView::toggleLayout() {
    grid_ = !grid_;
    if (grid_) morph_.forward();
    else morph_.reverse();
    switch_.set_tooltip_text(util::capitalize(platform::tr(layoutSwitchTooltipKey(grid_))));
    // The line count has to be set before the cells are sized, and the cards are turned rather
    // than rebuilt, so rebuilds_ does not change.
    applyForm();
    for (auto* entry : entries_) {
        entry->setTile(grid_);
        if (grid_) wrapCell(entry);
    }
}

void HomeScrollView::applyForm() {
    grid_box_.set_homogeneous(grid_);
    // Minimum and maximum get the same number, which keeps the FlowBox from choosing a count by
    // itself: 1 in the list, columns_ in the grid.
    const unsigned perLine = grid_ ? unsigned(columns_) : 1u;
    grid_box_.set_min_children_per_line(perLine);
    grid_box_.set_max_children_per_line(perLine);
}

void HomeScrollView::showResults() {
    // A shorter list or another first id means the list was replaced. With 20 cards shown, 40
    // results and the same first id, append(20) adds numbers 20 to 39; with 5 results everything
    // is rebuilt. The size test comes first, so front() is not reached on an empty list.
    if (offers_->proposed.size() < shownCount_ ||
        (shownCount_ > 0 && offers_->proposed.front().id != shownFirst_))
        rebuild();
    else
        append(shownCount_);
}

void HomeScrollView::rebuild() {
    ++rebuilds_;
    // get_children() returns a list of its own, so destroying children inside the loop does not
    // disturb it. The cards go with their cells, so the pointers kept below must be dropped as
    // well.
    for (auto* box : {static_cast<Gtk::Container*>(&list_), static_cast<Gtk::Container*>(&grid_box_)})
        for (auto* child : box->get_children()) gtk_widget_destroy(child->gobj());
    entries_.clear();
    noResults_ = nullptr;
    shownCount_ = 0;
    shownFirst_.reset();
    append(0);
}

Gtk::Widget* HomeScrollView::wrapCell(OfferEntryWidget* entry) {
    // The grid shares its width out evenly; only the height follows, so a narrower window can
    // still shrink the cells.
    int room = scroller_.get_allocated_width();
    // A widget without an allocation reports a width of 1, so the window width stands in until
    // then. The 2 * 8 is grid_box_'s border on both sides: 800 leaves 784 for the cells.
    auto cell = homeGridCell((room > 1 ? room : windowWidth_) - 2 * 8, columns_);
    entry->set_size_request(-1, int(cell.height));
    return entry;
}

void HomeScrollView::append(std::size_t from) {
    const auto& results = offers_->proposed;
    if (results.empty()) {
        // Repeated calls with no results keep the one notice instead of stacking more.
        if (!noResults_) {
            noResults_ = Gtk::manage(new NoResultsFound());
            list_.pack_start(*noResults_, false, false);
            noResults_->show_all();
        }
        list_.show();
        grid_box_.hide();
        return;
    }
    if (noResults_) {
        gtk_widget_destroy(noResults_->gobj());
        noResults_ = nullptr;
    }
    for (std::size_t i = from; i < results.size(); ++i) {
        auto* entry = new OfferEntryWidget(context_, results[i], grid_, windowWidth_);
        entries_.push_back(entry);
        // The FlowBox puts each plain widget into a FlowBoxChild of its own, which is the parent
        // looked up below.
        grid_box_.add(*Gtk::manage(grid_ ? wrapCell(entry) : entry));
        // A line's room goes to its cards; the card itself takes the keys, not its cell.
        auto* cell = dynamic_cast<Gtk::FlowBoxChild*>(entry->get_parent());
        cell->set_hexpand(true);
        cell->set_can_focus(false);
        entry->show_all();
    }
    // Records what is on screen for the comparison in showResults(); it must follow every append.
    shownCount_ = results.size();
    shownFirst_ = results.front().id;
    list_.hide();
    grid_box_.show();
}

void HomeScrollView::applyWidth(int width) {
    windowWidth_ = width;
    // Set first, because applyForm() and wrapCell() both read columns_.
    columns_ = homeGridColumns(width);
    applyForm();
    for (auto* entry : entries_) {
        entry->layoutFor(width);
        if (grid_) wrapCell(entry);
    }
}

HomeView::HomeView(const core::Context& parent) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(&parent) {
    auto* builder = Gtk::manage(new DependencyBuilder<service::OfferService>(
        context_, [this](const core::Context& ctx, const std::shared_ptr<service::OfferService>& offers) {
            // The builder's container owns the view; content_ is only a plain pointer to it.
            content_ = Gtk::manage(new HomeScrollView(ctx, offers));
            return content_;
        }));
    pack_start(*builder, true, true);
}

}  // namespace pyrane::ui
