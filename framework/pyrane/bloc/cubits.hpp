#pragma once
// The framework's small state holders.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/cubit.hpp"
#include "pyrane/model/text_map.hpp"

namespace pyrane::bloc {

class BooleanCubit : public core::Cubit<bool> {
public:
    explicit BooleanCubit(bool initial) : core::Cubit<bool>(initial) {}
    using core::Cubit<bool>::emit;
    void toggle() { emit(!state()); }
};

class LoadingCubit : public BooleanCubit {
public:
    LoadingCubit() : BooleanCubit(false) {}
};

class StringCubit : public core::Cubit<std::string> {
public:
    explicit StringCubit(std::string initial = {}) : core::Cubit<std::string>(std::move(initial)) {}
    using core::Cubit<std::string>::emit;
};

class NullableStringCubit : public core::Cubit<std::optional<std::string>> {
public:
    explicit NullableStringCubit(std::optional<std::string> initial = std::nullopt)
        : core::Cubit<std::optional<std::string>>(std::move(initial)) {}
    using core::Cubit<std::optional<std::string>>::emit;
};

// Changes its one map in place and emits that same map, so only the first put reaches the
// listeners; readers take the map from state() after each put.
class ParametersCubit : public core::Cubit<std::shared_ptr<model::TextMap>> {
public:
    using Map = model::TextMap;
    explicit ParametersCubit(Map initial = {})
        : core::Cubit<std::shared_ptr<Map>>(std::make_shared<Map>(std::move(initial))) {}
    void put(const std::string& key, std::string value) {
        auto map = state();
        (*map)[key] = std::move(value);
        emit(map);
    }
};

}  // namespace pyrane::bloc
