#pragma once
// Shared by the brand view tests: a resources folder of brand image files for the
// life of the object, and readers of view-tree descriptions.

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Data.h"
#include "platform/Text.h"
#include "platform/ui/Color.h"
#include "tests/usage/MetadataCatalogEnvironment.h"

namespace brinkvault::testsupport {

// BRINKVAULT_RESOURCES_DIR points at a fresh folder (with an empty metadata catalog);
// files go into its "ProviderIcons".
class BrandImageResources {
public:
    std::filesystem::path iconFolder() const { return catalog_.codeBundle() / "ProviderIcons"; }
    std::filesystem::path resources() const { return catalog_.codeBundle(); }

    std::filesystem::path write(const std::filesystem::path& relative, const platform::Data& bytes) const {
        const std::filesystem::path path = iconFolder() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

private:
    MetadataCatalogEnvironment catalog_;
};

// The text a tree description gives a solid fill or stroke of this colour.
inline std::string styleText(const platform::ui::Color& color) {
    const platform::ui::RGBA rgba = color.resolve(platform::ui::ColorScheme::light);
    return platform::cFormat("rgba(%.3g, %.3g, %.3g, %.3g)", rgba.red, rgba.green, rgba.blue, rgba.alpha);
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace brinkvault::testsupport
