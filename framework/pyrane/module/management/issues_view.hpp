#pragma once
// The reported issues: cards page by page with search, and the full-window picture viewer.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/module/management/management_model.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/ui/network_image.hpp"

namespace pyrane::ui {
class Search;
}

namespace pyrane::module::management {

// The status's name on a background of its colour at 20 % with a border of it.
class StatusChip : public Gtk::Label {
public:
    explicit StatusChip(model::IssueStatus status);
    std::uint32_t colour() const { return colour_; }

private:
    std::uint32_t colour_;
};

class IssueCard : public Gtk::EventBox {
public:
    // `onPicture` opens the viewer on the tapped picture's index.
    IssueCard(const core::Context& context, const model::Issue& issue, double width,
              std::function<void(const std::vector<std::string>&, std::size_t)> onPicture,
              ui::AppNetworkImage::Fetch fetch = {});
    // The rows below the description, in order, by what they show ("priority", "version", "date",
    // "media", "grid").
    const std::vector<std::string>& rows() const { return rows_; }
    Gtk::Label& description() { return description_; }
    StatusChip& chip() { return *chip_; }
    // The picture cells of the media grid, in order.
    const std::vector<Gtk::EventBox*>& cells() const { return cells_; }
    // Texts of the rows below the description, in order.
    std::vector<std::string> rowTexts() const;
    // Sizes the media grid's cells for a list `width` wide; nothing when they already fit it.
    void layoutMedia(double width);

private:
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Box head_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label description_;
    StatusChip* chip_ = nullptr;
    std::vector<std::string> rows_;
    std::vector<Gtk::Label*> rowLabels_;
    std::vector<Gtk::EventBox*> cells_;
    std::vector<std::string> sources_;
    const core::Context* context_ = nullptr;
    std::function<void(const std::vector<std::string>&, std::size_t)> onPicture_;
    ui::AppNetworkImage::Fetch fetch_;
    Gtk::Grid* grid_ = nullptr;
    int side_ = 0;
    int columns_ = 0;
};

// The cards of a list of issues: a new page's issues are appended; only a replaced list is built
// again.
class IssueCardList : public Gtk::Box {
public:
    using OnPicture = std::function<void(const std::vector<std::string>&, std::size_t)>;
    IssueCardList(const core::Context& context, OnPicture onPicture, ui::AppNetworkImage::Fetch fetch = {});
    // Shows `items`; `replaced` says they are not the shown ones with more after them.
    void show(const std::vector<model::Issue>& items, bool replaced, double width);
    // Lays the shown cards out again for a list `width` wide.
    void layoutFor(double width);
    std::vector<IssueCard*> cards() const;
    std::size_t shown() const { return shown_; }

private:
    const core::Context* context_;
    OnPicture onPicture_;
    ui::AppNetworkImage::Fetch fetch_;
    std::size_t shown_ = 0;
};

// One picture in a pan-and-zoom area: dragging pans it (or turns the page while it is not zoomed),
// the wheel and the pinch zoom it.
class PictureViewer : public Gtk::DrawingArea {
public:
    PictureViewer(const core::Context& context, std::string source, std::function<void(double dx)> onSwipe,
                  ui::AppNetworkImage::Fetch fetch = {});
    const PanZoom& panZoom() const { return panZoom_; }
    bool loaded() const { return picture_ != nullptr; }
    bool failed() const { return failed_; }
    void resetZoom();

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_scroll_event(GdkEventScroll* event) override;
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void fitBox();
    core::Context context_;
    std::shared_ptr<GdkPixbuf> picture_;
    bool failed_ = false;
    PanZoom panZoom_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    Glib::RefPtr<Gtk::GestureZoom> zoom_;
    double dragX_ = 0, dragY_ = 0;
    double zoomScale_ = 1;
    std::function<void(double)> onSwipe_;
};

// The full-window viewer of an issue's pictures: swipeable pages, a counter, a close button.
class MediaDialog : public Gtk::Overlay {
public:
    MediaDialog(const core::Context& context, std::vector<std::string> sources, std::size_t index,
                ui::AppNetworkImage::Fetch fetch = {});
    // Opens it over the window on `index`.
    static MediaDialog* open(const core::Context& context, std::vector<std::string> sources, std::size_t index,
                             ui::AppNetworkImage::Fetch fetch = {});
    std::size_t index() const { return index_; }
    std::size_t count() const { return viewers_.size(); }
    void showPage(std::size_t index);
    // Null with one picture.
    Gtk::Label* counter() { return count() > 1 ? &counter_ : nullptr; }
    Gtk::Button& closeButton() { return close_; }
    PictureViewer& viewer(std::size_t i) { return *viewers_.at(i); }
    void close() { layer_.close(); }
    bool isOpen() const { return layer_.isOpen(); }

protected:
    bool on_key_press_event(GdkEventKey* event) override;

private:
    core::Context context_;
    Gtk::Stack pages_;
    std::vector<PictureViewer*> viewers_;
    Gtk::Button close_;
    Gtk::Label counter_;
    std::size_t index_ = 0;
    ui::layers::PageLayer layer_;
};

// The page: top bar with refresh and the search toggle, the search bar while shown, the cards.
class IssuesView : public Gtk::Box {
public:
    explicit IssuesView(const core::Context& parent, ui::AppNetworkImage::Fetch fetch = {});
    ~IssuesView() override;

    // Null until the issue service is resolved.
    Gtk::Button* refreshButton() { return page_ ? &refresh_ : nullptr; }
    Gtk::Button* searchToggle() { return page_ ? &searchToggle_ : nullptr; }
    ui::Search* search() { return search_; }
    bool searchShown() const { return searchShown_; }
    Gtk::ScrolledWindow* list() { return page_ ? &scroll_ : nullptr; }
    std::vector<IssueCard*> cards() const;
    bool showsNoResults() const { return page_ && stack_.get_visible_child_name() == "empty"; }
    bool fetchPending() const { return gate_.pending(); }
    Gtk::Label& title() { return title_; }
    // Reloads the list as the refresh button does.
    void refresh();
    void toggleSearch();

private:
    Gtk::Widget* buildPage(const std::shared_ptr<service::IssueService>& service);
    void firstFetch();
    void fetchNext();
    // Follows a fetch of this view: the gate and the cards once it ends.
    void follow(core::Task<void> task);
    void runSearch(const std::string& text);
    void sync();
    void openViewer(const std::vector<std::string>& sources, std::size_t index);

    core::Context context_;
    ui::AppNetworkImage::Fetch fetch_;
    std::shared_ptr<service::IssueService> service_;
    bool searchShown_ = false;
    bool firstFetchDone_ = false;
    bool replaced_ = false;
    PagingGate gate_;
    Gtk::Widget* page_ = nullptr;
    Gtk::Box pageBox_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box bar_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::Label title_;
    Gtk::Button refresh_;
    Gtk::Button searchToggle_;
    Gtk::Revealer searchRow_;
    ui::Search* search_ = nullptr;
    Gtk::Stack stack_;
    Gtk::ScrolledWindow scroll_;
    IssueCardList cardsBox_;
    // The list's own width once it has one: the room the shell gives the page.
    int listWidth_ = 0;
    sigc::connection listSized_;
    Gtk::Box emptyBox_{Gtk::ORIENTATION_VERTICAL};
    sigc::connection scrolled_;
};

}  // namespace pyrane::module::management
