#pragma once
// The render jobs' diagnostic records and spans; nothing is recorded until a sink is set.
#include <string>
#include <utility>

#include "te_audio_out/log.hpp"

namespace te_ffi::log {

// One sink for the whole engine: the render jobs' records go where the audio output's go.
using te_audio_out::log::emit;
using te_audio_out::log::Fields;
using te_audio_out::log::Level;
using te_audio_out::log::set_sink;
using te_audio_out::log::Sink;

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
