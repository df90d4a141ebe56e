#include "bloc/editor/transcript_records.hpp"

namespace talvo::bloc::editor {

using namespace talvo::json;

Json TranscriptEdit::toJson() const {
    Json o = Json::object();
    o["id"] = id;
    o["sourcePath"] = sourcePath;
    o["srcStart"] = finite(srcStart);
    o["srcEnd"] = finite(srcEnd);
    o["text"] = text;
    o["tlLen"] = finite(tlLen);
    o["atSeconds"] = finite(atSeconds);
    if (!removed.empty()) {
        Json a = Json::array();
        for (const auto& c : removed) a.push_back(c.toJson());
        o["removed"] = std::move(a);
    }
    return o;
}

TranscriptEdit TranscriptEdit::fromJson(const Json& o, const Path& at) {
    requireObject(o, at);
    TranscriptEdit e;
    e.id = reqText(o, "id", at);
    e.sourcePath = optText(o, "sourcePath", at);
    e.srcStart = optNumber(o, "srcStart", at, 0);
    e.srcEnd = optNumber(o, "srcEnd", at, 0);
    e.text = optText(o, "text", at);
    e.tlLen = optNumber(o, "tlLen", at, 0);
    e.atSeconds = optNumber(o, "atSeconds", at, 0);
    if (const Json* r = find(o, "removed")) {
        Path rp = at.child("removed");
        requireArray(*r, rp);
        for (std::size_t i = 0; i < r->size(); ++i) e.removed.push_back(timeline::TimelineClip::fromJson((*r)[i], rp.item(i)));
    }
    return e;
}

}  // namespace talvo::bloc::editor
