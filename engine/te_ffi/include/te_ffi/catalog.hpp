#pragma once
// The effect catalogue and the font list as the application reads them: every effect,
// transition and generator with its parameters, the menus' fixed vocabularies, and the
// installed faces. Members of every object in ascending byte order of their keys.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "te_fx/schema.hpp"
#include "te_text/identity.hpp"

namespace te_ffi::catalog {

// One parameter descriptor as its JSON object.
nlohmann::json param_json(const te_fx::schema::Param& param);
// The whole catalogue document.
nlohmann::json catalogue_json();
// {"families":[...],"generic":["sans-serif","serif","monospace"]} for these faces.
nlohmann::json fonts_json(const std::vector<te_text::fonts::FontIdentity>& faces);

}  // namespace te_ffi::catalog
