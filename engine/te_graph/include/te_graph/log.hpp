#pragma once
// Where the render graph sends its diagnostics: records and nested spans with named fields.
// Nothing is formatted while no sink is set; callers test `enabled` before building fields.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace te_graph::log {

enum class Level { Trace, Debug, Info, Warning };
using Fields = std::vector<std::pair<std::string, std::string>>;

enum class Event { Record, Enter, Exit };
// `depth` is the number of spans open on the emitting thread (a record inside one span has 1).
using Sink = std::function<void(Event event, Level level, const std::string& name, const Fields& fields, int depth)>;

// The target of the video graph module's records.
inline constexpr const char* video_target = "te_graph::video";

void set_sink(Sink sink);
bool enabled();
void emit(Level level, const std::string& message, const Fields& fields = {});

// A span open from construction to destruction; inert when no sink was set at construction.
class Span {
 public:
  Span() = default;
  Span(Level level, const char* name, Fields fields);
  Span(Span&& o) noexcept
      : active_(std::exchange(o.active_, false)), level_(o.level_), name_(o.name_), late_(std::move(o.late_)) {}
  Span& operator=(Span&& o) noexcept;
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
  ~Span();
  // Adds a field reported when the span ends (such as an outcome known only then).
  void record(std::string key, std::string value);

 private:
  bool active_ = false;
  Level level_ = Level::Trace;
  const char* name_ = "";
  Fields late_;
};

}  // namespace te_graph::log
