#pragma once
// Where the widget render tests put their pictures for reviewers: BV_RENDER_OUTPUT_DIR,
// else a folder under the temporary directory. Each case is drawn in light, dark and
// accented appearance.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"

namespace brinkvault::testsupport {

inline std::filesystem::path renderOutputDirectory(const std::string& fallbackName) {
    if (const char* configured = std::getenv("BV_RENDER_OUTPUT_DIR"); configured && *configured) return configured;
    return std::filesystem::temp_directory_path() / fallbackName;
}

struct RenderAppearance {
    const char* name;
    platform::ui::ColorScheme scheme;
    platform::ui::WidgetRenderingMode mode;
};

inline constexpr RenderAppearance renderAppearances[] = {
    {"light", platform::ui::ColorScheme::light, platform::ui::WidgetRenderingMode::fullColor},
    {"dark", platform::ui::ColorScheme::dark, platform::ui::WidgetRenderingMode::fullColor},
    {"accented", platform::ui::ColorScheme::dark, platform::ui::WidgetRenderingMode::accented},
};

// Draws the laid-out view at 2× into "<directory>/<name>-<appearance>@2x.png"; returns
// the bytes written.
inline std::size_t writeRender(const std::filesystem::path& directory, const std::string& name,
                               const platform::ui::LayoutResult& laidOut, const RenderAppearance& appearance) {
    std::filesystem::create_directories(directory);
    const platform::Data png = platform::ui::renderPNG(laidOut, 2);
    std::ofstream(directory / (name + "-" + appearance.name + "@2x.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return png.size();
}

} // namespace brinkvault::testsupport
