#pragma once

#include "src/kit/entity.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace scrivlet::image {

struct PanOffset {
    float x = 0.0F;
    float y = 0.0F;

    bool operator==(const PanOffset&) const = default;
};

// A wheel step as the pointer device reports it: in lines or in pixels.
struct WheelDelta {
    float x = 0.0F;
    float y = 0.0F;
    bool in_lines = false;
};

// The state of an image document's viewer: the picture's path and header
// size, the zoom (none: fitted to the viewport) and the pan offset. The
// picture itself is decoded by the widget that draws it.
class ImageView : public kit::Entity {
    Q_OBJECT

public:
    static constexpr float min_zoom = 0.1F;
    static constexpr float max_zoom = 16.0F;

    ImageView(std::filesystem::path path, std::uint32_t width, std::uint32_t height, QObject* parent = nullptr);

    const std::filesystem::path& path() const { return path_; }
    // After a rename: the name shown changes, the picture stays.
    void set_path(std::filesystem::path path);
    const std::optional<float>& zoom() const { return zoom_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    PanOffset pan() const { return pan_; }
    bool dragging() const { return drag_.has_value(); }

    // A picture of unknown size (SVG, an unreadable header) is always fitted.
    bool is_vector() const { return width_ == 0; }
    bool shows_fitted() const { return !zoom_ || is_vector(); }

    // "name · W×H · P%", or "name · 矢量" for a picture of unknown size.
    std::string status_text() const;

    // Toolbar.
    void on_fit();
    void on_actual_size();
    void on_zoom_out();
    void on_zoom_in();

    // Viewport.
    void on_double_click();
    void on_wheel(WheelDelta delta, bool ctrl);
    void begin_pan(float x, float y);
    void pan_to(float x, float y);
    void end_pan();

private:
    struct Drag {
        float pointer_x = 0.0F;
        float pointer_y = 0.0F;
        PanOffset pan;
    };

    void set_zoom(std::optional<float> zoom);

    std::filesystem::path path_;
    std::optional<float> zoom_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    PanOffset pan_;
    std::optional<Drag> drag_;
};

} // namespace scrivlet::image
