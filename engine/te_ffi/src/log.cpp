#include "te_ffi/log.hpp"

namespace te_ffi::log {

Span::~Span() {
  try {
    emit(Level::Info, name_, fields_);
  } catch (...) {
    // A sink that throws loses its record; the span's owner goes on.
  }
}

void Span::record(const std::string& field, std::string value) {
  for (auto& [key, old] : fields_)
    if (key == field) {
      old = std::move(value);
      return;
    }
  fields_.emplace_back(field, std::move(value));
}

}  // namespace te_ffi::log
