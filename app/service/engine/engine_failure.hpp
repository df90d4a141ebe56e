#pragma once
// How a failed engine call reaches the application: the engine's status numbers mirrored as
// enumerations, the failure every refused export becomes, and the errors that are not the
// engine's refusal (a bad number, an answer of the wrong shape, a call at the wrong time).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talvo::service::engine {

// The engine's status numbers, in the engine's order.
enum class TeStatusMirror : std::uint32_t { ok, argument, document, unsupported, state, resource, internal };
// The kinds of a render job's events.
enum class TeEventKindMirror : std::uint32_t { none, started, progress, finished, failed, cancelled };
// The status a failure carries, at the position of the engine's status.
enum class EngineStatus : std::uint32_t { ok, argument, document, unsupported, state, resource, internal };

// A number the engine or a caller gave that names nothing; not an engine failure.
class ArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};
// Engine bytes that are not UTF-8 or not JSON, or a picture shorter than its rows. JSON of the
// wrong shape is a json::DecodeError instead.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// An operation asked for at the wrong time, or an unknown worker operation.
class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Throw ArgumentError ("Unknown value for TeStatus: 9") outside 0..6 or 0..5.
TeStatusMirror teStatusFromValue(std::int64_t n);
TeEventKindMirror teEventKindFromValue(std::int64_t n);
// "TeStatus.TE_STATUS_DOCUMENT", "TeEventKind.TE_EVENT_KIND_FINISHED", "EngineStatus.document".
std::string toString(TeStatusMirror s);
std::string toString(TeEventKindMirror k);
std::string toString(EngineStatus s);
EngineStatus engineStatusOf(TeStatusMirror s);

// A refused engine call. `what()` reads
// EngineFailure(te_project_apply: EngineStatus.document/3, value=0, subject="x").
class EngineFailure : public std::runtime_error {
public:
    EngineFailure(EngineStatus status, std::uint32_t detail, std::int64_t value, std::string subject, std::string call);
    EngineStatus status() const { return status_; }
    std::uint32_t detail() const { return detail_; }
    std::int64_t value() const { return value_; }
    // The engine's message.
    const std::string& subject() const { return subject_; }
    // The export, exactly as bound.
    const std::string& call() const { return call_; }

private:
    EngineStatus status_;
    std::uint32_t detail_;
    std::int64_t value_;
    std::string subject_;
    std::string call_;
};

}  // namespace talvo::service::engine
