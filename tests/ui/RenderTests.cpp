#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "tests/ui/SampleScene.h"

using namespace brinkvault::platform;
using namespace brinkvault::platform::ui;

TEST(RenderTests, SampleSceneWritesPNGsInBothAppearancesAndScales) {
    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "bv-ui-render-test";
    std::filesystem::create_directories(directory);
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const Environment environment = Environment::forWidget(WidgetFamily::systemMedium, scheme);
        const LayoutResult laidOut = layout(ui::testing::sampleScene(), familySize(WidgetFamily::systemMedium), environment);
        for (double scale : {1.0, 2.0}) {
            const Data png = renderPNG(laidOut, scale);
            const auto file = directory / (std::string("sample-") + toString(scheme) + "@" + std::to_string(int(scale)) + "x.png");
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            const auto decoded = Bitmap::decodePNG(png);
            ASSERT_NE(decoded, nullptr);
            EXPECT_EQ(decoded->width(), int(364 * scale));
            EXPECT_EQ(decoded->height(), int(170 * scale));
        }
    }
}
