#include "bloc/editor/multicam_cubit.hpp"

#include <algorithm>

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::bloc::editor {

namespace {

using namespace timeline;

const FieldTable<MulticamAngle>& angleTable() {
    using A = MulticamAngle;
    static const FieldTable<A> t{
        fields::requiredText("path", &A::path),
        fields::requiredText("label", &A::label),
        fields::number("total", &A::total, 0, Write::always),
        fields::flag("hasAudio", &A::hasAudio, false, Write::always),
        fields::number("offset", &A::offset, 0, Write::unlessDefault),
    };
    return t;
}

const FieldTable<MulticamCut>& cutTable() {
    static const FieldTable<MulticamCut> t{
        fields::number("at", &MulticamCut::at, 0, Write::always),
        fields::integer("angle", &MulticamCut::angle, 0, Write::always),
    };
    return t;
}

template <class T>
Field<MulticamState> listField(std::string_view key, std::vector<T> MulticamState::*m) {
    return {key,
            [=](const MulticamState& s, Json& o) {
                Json a = Json::array();
                for (const auto& e : s.*m) a.push_back(e.toJson());
                put(o, key, std::move(a));
            },
            [=](const Json& o, const Path& at, MulticamState& s) {
                (s.*m).clear();
                const Json* v = json::find(o, key);
                if (!v) return;
                const Path here = at.child(key);
                const auto& a = json::requireArray(*v, here);
                for (std::size_t i = 0; i < a.size(); ++i) (s.*m).push_back(T::fromJson(a[i], here.item(i)));
            }};
}

const FieldTable<MulticamState>& stateTable() {
    using S = MulticamState;
    static const FieldTable<S> t{
        listField("angles", &S::angles),
        listField("cuts", &S::cuts),
        fields::integer("activeAngle", &S::activeAngle, 0, Write::always),
        fields::integer("audioAngle", &S::audioAngle, 0, Write::always),
    };
    return t;
}

}  // namespace

Json MulticamAngle::toJson() const { return toObject(angleTable(), *this); }
MulticamAngle MulticamAngle::fromJson(const Json& object, const json::Path& at) {
    return fromObject(angleTable(), object, at);
}
Json MulticamCut::toJson() const { return toObject(cutTable(), *this); }
MulticamCut MulticamCut::fromJson(const Json& object, const json::Path& at) { return fromObject(cutTable(), object, at); }
Json MulticamState::toJson() const { return toObject(stateTable(), *this); }
MulticamState MulticamState::fromJson(const Json& object, const json::Path& at) {
    return fromObject(stateTable(), object, at);
}

double MulticamState::programDuration() const {
    double longest = 0;
    for (const auto& a : angles) longest = std::max(longest, std::max(0.0, a.total - a.offset));
    return longest;
}

}  // namespace talvo::bloc::editor
