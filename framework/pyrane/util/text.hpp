#pragma once
// Text and list helpers shared by the framework's pages. Case mapping is Unicode-aware.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/task.hpp"

namespace pyrane::util {

// First character upper case, the rest lower case ("hELLO" -> "Hello", "żółw" -> "Żółw"); "" stays "".
std::string capitalize(std::string_view text);
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);
// True for "" and for texts of spaces, tabs and line feeds only (a carriage return is not blank).
bool isBlank(std::string_view text);
// Without leading and trailing spaces, tabs, line feeds and carriage returns.
std::string trim(std::string_view text);
inline bool isNotBlank(std::string_view text) { return !isBlank(text); }
// A space before every A-Z that follows an a-z ("fooBarBaz" -> "foo Bar Baz").
std::string camelCaseToNormal(std::string_view text);

template <class T>
std::vector<T> withSeparator(const std::vector<T>& items, const T& separator) {
    std::vector<T> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(separator);
        out.push_back(items[i]);
    }
    return out;
}

// Runs `action` with the value and hands the value back.
template <class T, class F>
T also(T value, F&& action) {
    action(value);
    return value;
}

// When the result arrives, runs `action` with it and passes the result on unchanged.
template <class T, class F>
core::Task<T> alsoOnComplete(core::Task<T> task, F action) {
    T value = co_await task;
    action(value);
    co_return value;
}

}  // namespace pyrane::util
