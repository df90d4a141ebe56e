// The home page's list at 1,000 offers when a page of 20 more comes: appending the new entries
// beside building the whole list anew, each until the toolkit has laid the window out again.
// Prints the median of each and their ratio. Needs a display (run it under tools/with-xvfb.sh).
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/ui/view/home.hpp"
#include "services/recording_client.hpp"

using namespace pyrane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEntries = 1000;
constexpr int kPage = 20;
constexpr int kRounds = 7;

model::Offer offer(int i) {
    model::Offer o;
    o.id = "o" + std::to_string(i);
    o.title = "Offer number " + std::to_string(i);
    model::PriceRange price;
    price.min = 100;
    price.max = 900;
    price.currency = "PLN";
    o.price = price;
    return o;
}

// Work run on the virtual loop can queue GTK events, and their handlers can post back to that
// loop, so the two are drained in turn, three times over. iteration(false) returns at once instead
// of blocking.
void settle(core::VirtualEventLoop& loop) {
    for (int i = 0; i < 3; ++i) {
        loop.runUntilIdle();
        while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    }
}

// Takes a copy, so sorting leaves the caller's order alone. v must not be empty; seven rounds give
// index 3, the middle one.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    Gtk::Main kit(argc, argv);
    core::VirtualEventLoop loop;
    core::ScopedLoop scoped{loop};
    auto http = std::make_shared<fake::RecordingClient>();
    http->answer = [](const fake::Sent&) { return client::HttpResponse{200, {}, "[]", false}; };
    auto offers = std::make_shared<service::OfferService>(http, "/api/v1/offers/");
    core::Context root;
    Gtk::Window window;
    window.set_default_size(1024, 768);
    // The window owns the managed view and, being declared after root and offers, is destroyed
    // before them.
    auto* home = Gtk::manage(new ui::HomeScrollView(root, offers));
    window.add(*home);
    window.show_all();
    settle(loop);

    std::vector<double> appendMs, rebuildMs;
    for (int round = 0; round < kRounds; ++round) {
        // Back to 1,000 entries: the round before left 1,020.
        offers->proposed.clear();
        for (int i = 0; i < kEntries; ++i) offers->proposed.push_back(offer(i));
        home->rebuild();
        // The layout of the first 1,000 is worked off here, before the clock starts, so the append
        // is not charged for it.
        settle(loop);
        for (int i = kEntries; i < kEntries + kPage; ++i) offers->proposed.push_back(offer(i));
        auto t0 = Clock::now();
        // The list was last built from 1,000 entries and proposed now holds 1,020, so just the new
        // 20 are missing from it.
        home->showResults();
        settle(loop);
        appendMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        auto t1 = Clock::now();
        // Works on the same 1,020 entries as the append, so both timings end with equal content.
        home->rebuild();
        settle(loop);
        rebuildMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
    }
    // Below, the floor of 1e-6 ms under the append time keeps the ratio from dividing by zero.
    double a = median(appendMs), r = median(rebuildMs);
    std::printf("home list, %d entries + %d: append %.2f ms, full rebuild %.2f ms, rebuild/append %.1fx\n", kEntries,
                kPage, a, r, r / std::max(a, 1e-6));
    return 0;
}
