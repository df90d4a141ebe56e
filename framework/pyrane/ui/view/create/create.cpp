/*
 * Sets up the offer form page and runs the page that chooses between a new offer and an unfinished
 * one. The chooser keeps a fixed title and swaps the content of one body box as its state changes:
 * it starts empty, shows a progress indicator while load() waits, then ends with cards, an error
 * or the empty choice again. Each swap goes through replaceBody(), which also resets the pointers
 * to the buttons and cards of the old content, so new content is attached first and filled
 * afterwards. A pressed card hands its intent's id to next_.
 */
#include "pyrane/ui/view/create/create.hpp"

#include "pyrane/core/event_loop.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/view/intent_step_navigator.hpp"
#include "pyrane/ui/widgets.hpp"
#include "pyrane/ui/widget/info.hpp"


namespace pyrane::ui {

CreateOfferView::CreateOfferView(const core::Context& parent, platform::DependencyRegistry& registry)
    : CreateArtifactView(parent, registry) {
    get_style_context()->add_class("pyrane-create-offer");
    // build() calls the virtual defaultTransitionalForm(), so it has to run in this constructor:
    // during the base constructors the override here would not be reached yet.
    build("create-offer");
}

// Ownership of the new form passes to the page, which edits this one object from then on.
std::unique_ptr<model::OfferTransitionalCreationForm> CreateOfferView::defaultTransitionalForm() const {
    return std::make_unique<model::OfferTransitionalCreationForm>();
}

namespace {

Gtk::Label* wrappedLabel(const std::string& shown, int lines = 0) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(shown);  // server texts: plain text, never markup
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    // GTK applies a line limit only to a label that both wraps and ellipsizes, so the two calls
    // belong together. With lines at 0 the text wraps without a limit.
    if (lines > 0) {
        label->set_lines(lines);
        label->set_ellipsize(Pango::ELLIPSIZE_END);
    }
    return label;
}

// Matches the signature of ContinueCreation, so it can stand in when the caller gives no function
// of its own.
void continueThroughNavigator(const core::Context& context, const std::string& intentId, const std::string& type) {
    auto navigating = IntentStepNavigator::navigateToNextStep(context, intentId, type);
    (void)navigating;  // it shows its own failures
}

Gtk::Widget* addSymbol() {
    auto* image = Gtk::manage(new Gtk::Image());
    image->set_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_DIALOG);
    // The pixel size overrides the icon size named above.
    image->set_pixel_size(96);
    image->set_halign(Gtk::ALIGN_CENTER);
    return image;
}

}  // namespace

SelectOfferCreationView::SelectOfferCreationView(const core::Context& parent, ContinueCreation next,
                                                 platform::DependencyRegistry& registry)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(&parent), next_(std::move(next)), registry_(&registry) {
    if (!next_) next_ = continueThroughNavigator;
    get_style_context()->add_class("pyrane-select-offer-creation");
    auto* title = Gtk::manage(new StageTitle(text("create-offer")));
    title->set_margin_start(16);
    title->set_margin_top(12);
    title->set_margin_bottom(12);
    pack_start(*title, false, false);
    pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
    body_.set_hexpand(true);
    body_.set_vexpand(true);
    pack_start(body_, true, true);
    showEmpty();
    show_all();
}

// Unmounting goes with the liveness checks in load() and in the posted press, which must not touch
// the page once it is gone.
SelectOfferCreationView::~SelectOfferCreationView() { context_.unmount(); }

// The pointers are cleared first because they refer to widgets inside the content about to be
// deleted. Whoever fills the new content sets them again after this call.
void SelectOfferCreationView::replaceBody(Gtk::Widget* content) {
    create_ = nullptr;
    finish_ = nullptr;
    cards_.clear();
    for (auto* child : body_.get_children()) {
        body_.remove(*child);
        delete child;
    }
    content->set_hexpand(true);
    content->set_vexpand(true);
    body_.pack_start(*content, true, true);
    content->show_all();
}

void SelectOfferCreationView::addCreateRow(Gtk::Box& into) {
    into.pack_start(*addSymbol(), false, false);
    create_ = Gtk::manage(new Gtk::Button(text("create-new-offer")));
    create_->get_style_context()->add_class("suggested-action");
    create_->signal_clicked().connect([this] { routing::CreateOfferRoute{}.go(context_); });
    into.pack_start(*create_, false, false);
}

// Serves as the first view and also as the answer when load() gets no list at all.
void SelectOfferCreationView::showEmpty() {
    state_ = State::empty;
    // Not managed, because replaceBody() deletes the body's children itself.
    auto* column = new WidthBox(Gtk::ORIENTATION_VERTICAL, 16);
    column->setWanted(FormColumn::kWidth);
    column->set_halign(Gtk::ALIGN_CENTER);
    column->set_valign(Gtk::ALIGN_CENTER);
    column->set_border_width(16);
    // Attached before it is filled: replaceBody() resets create_ and finish_, so a row added
    // earlier would lose its pointer.
    replaceBody(column);
    addCreateRow(*column);
    auto* finish = Gtk::manage(new Gtk::Button(text("finish-creating-offer")));
    finish->get_style_context()->add_class("pyrane-outlined");
    // The body is rebuilt after the press, never inside the button's own handler.
    finish->signal_clicked().connect([this] {
        // The page may go away before the loop runs this, so the liveness token travels along and
        // is checked before load() is called on it.
        core::loop().post([this, alive = context_.liveness()] {
            auto still = alive.lock();
            if (!still || !*still) return;
            auto loading = load();
            (void)loading;
        });
    });
    column->pack_start(*finish, false, false);
    // The rows were added after replaceBody() had shown the column, so they need showing
    // themselves.
    column->show_all();
    finish_ = finish;
}

core::Task<void> SelectOfferCreationView::load() {
    if (state_ == State::loading) co_return;  // one load at a time
    // Set before the first wait, so a second call made meanwhile returns at once and does not
    // replace the body again.
    state_ = State::loading;
    auto* progress = new Gtk::Box(Gtk::ORIENTATION_VERTICAL);
    progress->pack_start(*makeProgressIndicator(), true, true);
    replaceBody(progress);
    auto alive = context_.liveness();
    // An absent list and an empty one differ: without a service or an answer the page returns to
    // the empty choice, while an empty list counts as loaded and shows the create button alone.
    std::optional<std::vector<model::OfferCreateIntentDto>> intents;
    bool failed = false;
    try {
        auto resolving = registry_->get<service::OfferService>();
        auto offers = co_await resolving;
        if (offers) {
            auto listing = offers->getCreateIntents();
            intents = co_await listing;
        }
    } catch (...) {
        // Only logs and sets a local flag, since the page may already be gone here; its members
        // are touched after the liveness check below.
        util::debugLog("Loading the unfinished offers failed: " + core::describe(std::current_exception()));
        failed = true;
    }
    auto still = alive.lock();
    if (!still || !*still) co_return;
    if (failed) {
        state_ = State::failed;
        replaceBody(makeErrorInfo());
    } else if (!intents) {
        showEmpty();
    } else {
        showLoaded(*intents);
    }
}

void SelectOfferCreationView::showLoaded(const std::vector<model::OfferCreateIntentDto>& intents) {
    state_ = State::loaded;
    auto* scroll = new Gtk::ScrolledWindow();
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* column = Gtk::manage(new WidthBox(Gtk::ORIENTATION_VERTICAL, 16));
    column->setWanted(FormColumn::kWidth);
    column->set_halign(Gtk::ALIGN_CENTER);
    column->set_border_width(16);
    scroll->add(*column);
    // Has to precede the rows and cards, because it clears create_ and cards_. It also leaves
    // finish_ null, as this view has no finish button.
    replaceBody(scroll);
    addCreateRow(*column);
    if (!intents.empty()) {
        auto* heading = Gtk::manage(new Gtk::Label());
        heading->set_text(text("unfinished-intents"));
        heading->set_xalign(0);
        heading->get_style_context()->add_class("heading");
        column->pack_start(*heading, false, false);
        for (const auto& intent : intents) {
            auto* card = intentCard(intent);
            cards_.push_back(card);
            column->pack_start(*card, false, false);
        }
    }
    column->show_all();
}

// Builds one card from the texts that intentCardTexts() picks. An offer without a title gets the
// translated fallback, and an absent step list counts as 0 remaining steps.
Gtk::Button* SelectOfferCreationView::intentCard(const model::OfferCreateIntentDto& intent) {
    auto texts = intentCardTexts(intent);
    auto* card = Gtk::manage(new Gtk::Button());
    card->get_style_context()->add_class("pyrane-intent-card");
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    auto* lines = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    auto* title = wrappedLabel(texts.title.value_or(platform::tr("untitled-offer")));
    title->get_style_context()->add_class("heading");
    lines->pack_start(*title, false, false);
    // A first section without a title still gets a line, with the translated word for description.
    // An offer without sections gets no line.
    if (texts.hasDescriptionLine)
        lines->pack_start(*wrappedLabel(texts.sectionTitle.value_or(platform::tr("description")), 2), false, false);
    auto* steps = wrappedLabel(platform::tr("remaining-steps", {std::to_string(texts.remainingSteps)}));
    steps->get_style_context()->add_class("dim-label");
    lines->pack_start(*steps, false, false);
    row->pack_start(*lines, true, true);
    auto* arrow = Gtk::manage(new Gtk::Image());
    arrow->set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    row->pack_end(*arrow, false, false);
    card->add(*row);
    // An intent without an id cannot be continued, so its card is shown but has no press handler.
    // The id is copied into the handler because the list of intents ends with load().
    if (intent.id)
        card->signal_clicked().connect([this, id = *intent.id] {
            if (next_) next_(context_, id, "offers");
        });
    return card;
}

}  // namespace pyrane::ui
