// Layout and drawing cost of a large widget (364 × 382 points) drawn at 2×: a header,
// five provider cards with icons, bars and figures, a ring strip and a paging footer.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"

using namespace brinkvault::platform;
using namespace brinkvault::platform::ui;

namespace {

// A ButtonAction that only describes itself. Each footer button gets its own instance.
class PageAction final : public ButtonAction {
public:
    std::string describe() const override { return "page"; }
};

// GeometryReader lets the fill width depend on the width offered to the bar: width times progress,
// but at least 10 points. For example, 300 × 0.72 gives 216, while 300 × 0.02 gives 6, which is
// raised to 10. Leading alignment makes the fill grow from the left edge over the faint track.
View bar(double progress, const Color& color) {
    return GeometryReader([progress, color](const GeometryProxy& proxy) {
        return ZStack({Capsule(RoundedCornerStyle::continuous).fill(Color::primary().opacity(0.12)),
                       Capsule(RoundedCornerStyle::continuous).fill(color).frame(std::max(proxy.size.width * progress, 10.0), std::nullopt)},
                      Alignment::leading());
    });
}

// int() truncates the percentage for the label, so 72.9 would show "72%". The bar receives
// used/100. The icon sits on a 24 × 24 tile, and the footer row holds fixed strings, so only the
// name, symbol, tint, value and colour differ between cards.
View card(const std::string& name, const std::string& symbol, const std::string& tint, double used, const Color& color) {
    return VStack({HStack({ZStack({RoundedRectangle(8, RoundedCornerStyle::continuous).fill(Color::fromHex("#2A2A2E")),
                                   Image::systemName(symbol).font(Font::system(10, FontWeight::semibold)).foregroundStyle(Color::fromHex(tint))})
                               .frame(24, 24),
                           VStack({Text::verbatim(name).font(Font::system(14, FontWeight::semibold)).lineLimit(1).minimumScaleFactor(0.8),
                                   Text::verbatim("Pro · $20").font(Font::caption2()).foregroundStyle(ShapeStyle::secondary())},
                                  HorizontalAlignment::leading, 1),
                           Spacer(6),
                           Text::verbatim(std::to_string(int(used)) + "%")
                               .font(Font::system(18, FontWeight::bold, FontDesign::rounded).monospacedDigit())
                               .widgetAccentable()},
                          VerticalAlignment::center, 8),
                   bar(used / 100, color).frame(std::nullopt, 6),
                   HStack({Text::verbatim("5h"), Spacer(), Text::verbatim("2h 10m · 14:30")})
                       .font(Font::caption2().monospacedDigit())
                       .foregroundStyle(ShapeStyle::secondary())},
                  HorizontalAlignment::leading, 5)
        .padding(EdgeInsets{7, 10, 7, 10})
        .background(RoundedRectangle(12, RoundedCornerStyle::continuous).fill(Color::primary().opacity(0.05)));
}

// The track covers trim 0.12 to 0.88, which is 0.76 of the circle. The progress arc starts at the
// same point and covers 0.76 × progress; for 0.42 it ends at 0.4392. Both arcs get the same −90°
// rotation, so they stay aligned. The label truncates progress × 100.
View ring(double progress, const Color& color) {
    StrokeStyle stroke;
    stroke.lineWidth = 6;
    stroke.lineCap = LineCap::round;
    return ZStack({Circle().trim(0.12, 0.88).stroke(Color::primary().opacity(0.12), stroke).rotationEffect(Angle::degrees(-90)),
                   Circle().trim(0.12, 0.12 + 0.76 * progress).stroke(color, stroke).rotationEffect(Angle::degrees(-90)),
                   Text::verbatim(std::to_string(int(progress * 100)) + "%").font(Font::system(11, FontWeight::bold, FontDesign::rounded))})
        .frame(44, 44);
}

// The scene is a header with a fixed-date time, three provider cards, a strip of three rings with
// a non-Latin caption, and a paging footer. Its layout changes little from run to run, so timings
// can be compared.
View largeScene() {
    return VStack({HStack({Image::named("BrandMark").resizable().frame(16, 16).clipShape(RoundedRectangle(5, RoundedCornerStyle::continuous)),
                           Text("Brinkvault").font(Font::caption().weight(FontWeight::semibold)), Spacer(8),
                           Text(Date(788947200), DateStyle::time).font(Font::caption2().monospacedDigit())},
                          VerticalAlignment::firstTextBaseline, 6),
                   card("Claude", "brain.head.profile", "#F0BE2D", 72, Color::orange()),
                   card("Codex", "circle.hexagongrid.fill", "#9FEA57", 91, Color::red()),
                   card("Gemini", "sparkles", "#8B7CFF", 35, Color::green()),
                   HStack({ring(0.42, Color::green()), ring(0.88, Color::red()), ring(0.61, Color::orange()),
                           Text::verbatim("按量计费").font(Font::caption()).foregroundStyle(Color::cyan())},
                          VerticalAlignment::center, 14),
                   Spacer(0),
                   HStack({Button(std::make_shared<PageAction>(), Image::systemName("chevron.left")), Spacer(0),
                           Text(LocalizedStringKey("%lld / %lld", {1, 2})).font(Font::caption2().monospacedDigit()), Spacer(0),
                           Button(std::make_shared<PageAction>(), Image::systemName("chevron.right"))})
                       .buttonStyle(ButtonStyle::plain)},
                  HorizontalAlignment::leading, 8)
        .padding(16)
        .containerBackground(ShapeStyle::background(2));
}

// Counts the root and every descendant recursively.
size_t countNodes(const LayoutNode& node) {
    size_t count = 1;
    for (const LayoutNode& child : node.children) count += countNodes(child);
    return count;
}

// Computed once during static initialisation and shared by all three benchmarks.
const Size kLarge = familySize(WidgetFamily::systemLarge);

void BM_LayoutLargeWidget(benchmark::State& state) {
    // The view tree is built once outside the timed loop, so each pass measures layout alone. The
    // node count from the last pass is reported.
    const View scene = largeScene();
    const Environment environment = Environment::forWidget(WidgetFamily::systemLarge, ColorScheme::dark);
    size_t nodes = 0;
    for (auto _ : state) {
        LayoutResult result = layout(scene, kLarge, environment);
        nodes = countNodes(result.root);
        benchmark::DoNotOptimize(result);
    }
    state.counters["layoutNodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_LayoutLargeWidget)->Unit(benchmark::kMicrosecond);

void BM_RenderLargeWidgetAt2x(benchmark::State& state) {
    // Laid out once before timing, so only drawing at scale 2 is measured.
    const LayoutResult laidOut =
        layout(largeScene(), kLarge, Environment::forWidget(WidgetFamily::systemLarge, ColorScheme::dark));
    for (auto _ : state) {
        RenderedImage image = render(laidOut, 2);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_RenderLargeWidgetAt2x)->Unit(benchmark::kMicrosecond);

void BM_RenderLargeWidgetAt2xToPNG(benchmark::State& state) {
    // Like the previous benchmark but with PNG encoding added. The difference between the two
    // timings gives the cost of encoding.
    const LayoutResult laidOut =
        layout(largeScene(), kLarge, Environment::forWidget(WidgetFamily::systemLarge, ColorScheme::dark));
    for (auto _ : state) {
        Data png = renderPNG(laidOut, 2);
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_RenderLargeWidgetAt2xToPNG)->Unit(benchmark::kMicrosecond);

} // namespace
