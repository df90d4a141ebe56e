#pragma once
// SVG pictures of the brand, drawn through librsvg onto a cairo context.
#include <cairomm/context.h>

#include <filesystem>
#include <memory>

namespace talvo::ui::widget::branding {

class SvgPicture {
public:
    // An unreadable or invalid file gives a picture that draws nothing.
    explicit SvgPicture(const std::filesystem::path& file);
    ~SvgPicture();
    SvgPicture(const SvgPicture&) = delete;
    SvgPicture& operator=(const SvgPicture&) = delete;

    bool valid() const;
    // The whole picture fitted (aspect kept, centred) into the box at the origin.
    void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace talvo::ui::widget::branding
