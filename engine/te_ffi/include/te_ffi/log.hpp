#pragma once
// Where the engine's render jobs send their diagnostic records and spans; nothing is recorded
// until a sink is set.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace te_ffi::log {

enum class Level { Trace, Debug, Info, Warning };

using Fields = std::vector<std::pair<std::string, std::string>>;
using Sink = std::function<void(Level, const std::string& event, const Fields& fields)>;

// Replaces the sink; the previous one is not called again once this returns.
void set_sink(Sink sink);
void emit(Level level, const std::string& event, const Fields& fields = {});

// A span: its fields are filled while it is open and it is recorded once, at its end.
class Span {
 public:
  Span(std::string name, Fields fields) : name_(std::move(name)), fields_(std::move(fields)) {}
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
  void record(const std::string& field, std::string value);

 private:
  std::string name_;
  Fields fields_;
};

}  // namespace te_ffi::log
