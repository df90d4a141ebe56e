#pragma once
// Render jobs: the process-wide registry of tickets, each job's bounded event queue and status
// counters, and the thread that runs one export.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "te_engine.h"
#include "te_ffi/options.hpp"
#include "te_render/capability.hpp"
#include "te_timeline/compile/records.hpp"
#include "te_timeline/model.hpp"

namespace te_ffi::media {
class Host;
}

namespace te_ffi::job {

inline constexpr std::size_t queue_limit = 256;

// One queued event.
struct Happened {
  std::uint32_t kind = TE_EVENT_KIND_NONE;
  std::uint32_t status = 0;
  std::uint32_t detail = 0;
  std::uint64_t value = 0;
  std::string message;
};

class Job {
 public:
  // Read and written without locks from any thread: relaxed, except that the thread publishes
  // running = false (release) only after its final event is queued.
  std::atomic<bool> running{true};
  std::atomic<bool> succeeded{false};
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> frames_done{0};
  std::atomic<std::uint64_t> frames_total{0};

  // Queues one event; a full queue loses its oldest PROGRESS event, else its oldest event.
  void say(Happened happened);
  // The oldest event, taken off the queue.
  std::optional<Happened> take();
  // Copies the message into the job's buffer and lends it until the next call.
  TeSpan lend(const std::string& message);

  void adopt(std::thread thread);
  std::thread give_up_thread();

 private:
  std::mutex events_mutex_;
  std::deque<Happened> events_;
  std::mutex message_mutex_;
  std::string message_;
  std::mutex thread_mutex_;
  std::thread thread_;
};

// Tickets from 1, never reused in a process, shared by all projects.
std::uint64_t next_ticket();

// The registry: lives for the whole process and is never destroyed, so a job thread still
// running at exit touches no freed map.
void enter(std::uint64_t ticket, std::shared_ptr<Job> job);
std::shared_ptr<Job> job_of(std::uint64_t ticket);
std::shared_ptr<Job> leave(std::uint64_t ticket);

// What a job needs from the rest of the engine: a fresh encoder catalogue, and a node factory
// over the project's media host. Tests stand in their own.
struct Services {
  std::function<te_render::capability::Catalogue()> catalogue;
  std::function<std::shared_ptr<const te_timeline::compile::NodeFactory>(std::shared_ptr<const media::Host>)> factory;
};
Services& services();

// Everything the thread owns.
struct Start {
  Wanted wanted;
  te_timeline::model::Project project;  // the job's copy, its size already replaced
  TeMediaSink sink{};
  std::shared_ptr<const media::Host> host;
  std::shared_ptr<Job> job;
};

// The member that makes the output impossible to write whatever the machine (a size that is odd,
// empty, above 65536 or past every encoder of the codec; an absurd frame rate), so the job is
// refused before it starts; nothing when it can be tried.
std::optional<std::string> unwritable(const Wanted& wanted, const te_image::profile::Profile& profile);

// The thread body: admits the encoders, runs the export and queues exactly one final event.
void render_start(Start start) noexcept;

}  // namespace te_ffi::job
