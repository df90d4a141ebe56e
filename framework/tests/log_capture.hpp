#pragma once
// The debug lines written while a piece of a test runs.
#include <string>
#include <vector>

#include "pyrane/util/log.hpp"

namespace pyrane::testing {

template <class F>
std::vector<std::string> logged(F&& f) {
    std::vector<std::string> lines;
    auto previous = util::setLogSink([&](const std::string& l) { lines.push_back(l); });
    f();
    util::setLogSink(previous);
    return lines;
}

}  // namespace pyrane::testing
