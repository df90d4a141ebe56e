// The render job exports: start, status, events, cancel and release.

#include <string_view>
#include <system_error>

#include "te_engine.h"
#include "te_ffi/error.hpp"
#include "te_ffi/job.hpp"
#include "te_ffi/media.hpp"
#include "te_ffi/project.hpp"
#include "te_ffi/thread.hpp"

#define TE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace te_ffi;
using error::argument;
using error::envelope;

namespace {

// An unknown or already released ticket is a STATE error, with the ticket number kept as the
// note's value.
TeStatus unknown(std::uint64_t ticket) { return error::note_with(TE_STATUS_STATE, 0, ticket, "ticket"); }

}  // namespace

// Checks the pointers, parses the options, takes its own copy of the project and hands everything
// to a new thread. It returns once the thread exists, so OK means started, not exported; later
// failures arrive as events.
TE_EXPORT TeStatus te_render_start(TeProject* project, const uint8_t* options, uint64_t len, const TeMediaSink* sink,
                                   uint64_t* ticket) {
  return envelope("te_render_start", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!options) return argument("options");
    if (!sink) return argument("sink");
    if (!ticket) return argument("out");
    if (!sink->write) return argument("write");
    // A sink that does not claim to be seekable may leave seek null.
    if (sink->seekable != 0 && !sink->seek) return argument("seek");
    auto wanted = job::wanted(std::string_view(reinterpret_cast<const char*>(options), static_cast<std::size_t>(len)));
    if (!wanted) return error::note_with(TE_STATUS_ARGUMENT, wanted.error().detail, 0, wanted.error().path);

    std::shared_ptr<const media::Host> host;
    {
      std::lock_guard guard(project->media_mutex);
      // Sharing the pointer under the lock keeps this host alive for the job even if the project
      // is given another one later.
      host = project->media;
    }
    if (!host) return error::note_with(TE_STATUS_STATE, 0, 0, "media");
    std::optional<te_timeline::model::Project> copy;
    {
      auto state = project::Held::read(*project);
      // The export works on this copy, so the read lock is held for the copying alone and not for
      // the render.
      copy.emplace(state->project);
    }
    // The requested size must be in place before unwritable runs, since that checks the profile
    // actually exported.
    if (wanted->size) copy->profile.size = te_image::size::Size{wanted->size->width, wanted->size->height};
    if (auto member = job::unwritable(*wanted, copy->profile)) return error::note_with(TE_STATUS_ARGUMENT, 3, 0, *member);

    const std::uint64_t number = job::next_ticket();
    auto job = std::make_shared<job::Job>();
    job::enter(number, job);
    job::Start start{std::move(*wanted), std::move(*copy), *sink, std::move(host), job};
    try {
      // The thread's callable shares ownership of the Start, so the data outlives this call.
      auto body = std::make_shared<job::Start>(std::move(start));
      job->adopt(thread::spawn("te-render-" + std::to_string(number), [body] { job::render_start(std::move(*body)); }));
    } catch (const std::system_error&) {
      // No thread will ever run this job, so its entry is taken out again, and the caller's ticket
      // stays unwritten.
      job::leave(number);
      return error::note_with(TE_STATUS_RESOURCE, 0, 0, "thread");
    }
    *ticket = number;
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_job_status(uint64_t ticket, TeJobStatus* out) {
  return envelope("te_job_status", [&]() -> TeStatus {
    if (!out) return argument("out");
    auto job = job::job_of(ticket);
    if (!job) return unknown(ticket);
    TeJobStatus status{};
    // The flag first: once it reads 0 (acquire), the counters and succeeded are final.
    const bool running = job->running.load(std::memory_order_acquire);
    status.frames_done = job->frames_done.load(std::memory_order_relaxed);
    status.frames_total = job->frames_total.load(std::memory_order_relaxed);
    status.running = running ? 1 : 0;
    status.succeeded = job->succeeded.load(std::memory_order_relaxed) ? 1 : 0;
    *out = status;
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_job_next_event(uint64_t ticket, TeEvent* out) {
  return envelope("te_job_next_event", [&]() -> TeStatus {
    if (!out) return argument("out");
    auto job = job::job_of(ticket);
    if (!job) return unknown(ticket);
    auto happened = job->take();
    // An empty queue is not an error: the caller gets OK and a zeroed event.
    if (!happened) {
      *out = TeEvent{};
      return TE_STATUS_OK;
    }
    TeEvent event{};
    event.kind = happened->kind;
    event.status = happened->status;
    event.detail = happened->detail;
    event.value = happened->value;
    // happened dies with this call, so the message is lent from the job and stays readable until
    // the next event is fetched or the job is released.
    event.message = job->lend(happened->message);
    *out = event;
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_job_cancel(uint64_t ticket) {
  return envelope("te_job_cancel", [&]() -> TeStatus {
    auto job = job::job_of(ticket);
    if (!job) return unknown(ticket);
    // Only sets a flag that the export polls through JobWatch::cancelled. The call does not wait;
    // the outcome comes as the final event.
    job->cancel.store(true, std::memory_order_relaxed);
    return TE_STATUS_OK;
  });
}

// Takes the ticket out first, so no new call can find the job, then asks it to cancel and waits
// for its thread to end. The join can therefore take as long as the export needs to notice the
// flag. Releasing an unknown ticket, or the same one twice, is OK.
TE_EXPORT TeStatus te_job_release(uint64_t ticket) {
  return envelope("te_job_release", [&]() -> TeStatus {
    auto job = job::leave(ticket);
    if (!job) return TE_STATUS_OK;
    job->cancel.store(true, std::memory_order_relaxed);
    std::thread thread = job->give_up_thread();
    if (thread.joinable()) thread.join();
    return TE_STATUS_OK;
  });
}
