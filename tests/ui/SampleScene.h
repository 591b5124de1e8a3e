/*
 * Builds one fixed view tree for tests from four helpers: sampleScene stacks a header, two
 * providerRow calls beside a ring, and a footer whose buttons carry NamedAction values. Each
 * providerRow combines a brandTile and a progressBar. Every input is a literal, including the
 * timestamp, so each call produces the same tree. Ids such as "row-Claude", "percent-Codex" and
 * "chinese" give nodes stable names to look up after layout.
 */
#pragma once
// A widget-like scene built only from the view layer's primitives: a header with the
// brand mark and the time, provider rows with icon tiles, bars and a ring, Chinese text,
// a footer with buttons, and the adaptive container background.

#include <memory>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"

namespace brinkvault::platform::ui::testing {

// A button action that only reports the name it was built with, so the footer's two buttons can be
// told apart by describe().
class NamedAction final : public ButtonAction {
public:
    explicit NamedAction(std::string name) : name_(std::move(name)) {}
    std::string describe() const override { return name_; }

private:
    std::string name_;
};

// Draws a track capsule and, over it at the leading edge, a fill capsule whose width is the
// reader's width times progress, with a floor of 10 points. At a width of 120, progress 0.72 gives
// 86.4 and progress 0.05 gives 10 rather than 6. No height is set here, so the caller's frame
// decides it, as providerRow does with 6.
inline View progressBar(double progress, const Color& color) {
    return GeometryReader([progress, color](const GeometryProxy& proxy) {
        return ZStack({Capsule(RoundedCornerStyle::continuous).fill(Color::primary().opacity(0.12)),
                       Capsule(RoundedCornerStyle::continuous)
                           .fill(color)
                           .frame(std::max(proxy.size.width * progress, 10.0), std::nullopt)
                           .widgetAccentable()},
                      Alignment::leading());
    });
}

// Both arcs begin at 0.12 of the circle and are turned a quarter turn back. The track stops at
// 0.88, leaving a gap, and the value arc spans 0.76 times progress, so 0.42 ends at 0.4392 and 1
// meets the track's end. The label truncates progress times 100 toward zero, so 0.999 shows 99%.
// Its font size is 0.26 of the diameter, which is 16.64 points for 64.
inline View ring(double progress, const Color& color, double diameter, double lineWidth) {
    // One stroke style serves both the track and the value arc, so they share the same width and
    // round caps.
    StrokeStyle stroke;
    stroke.lineWidth = lineWidth;
    stroke.lineCap = LineCap::round;
    return ZStack({Circle().trim(0.12, 0.88).stroke(Color::primary().opacity(0.12), stroke).rotationEffect(Angle::degrees(-90)),
                   Circle()
                       .trim(0.12, 0.12 + 0.76 * progress)
                       .stroke(color, stroke)
                       .rotationEffect(Angle::degrees(-90))
                       .widgetAccentable(),
                   Text::verbatim(std::to_string(static_cast<int>(progress * 100)) + "%")
                       .font(Font::system(diameter * 0.26, FontWeight::bold, FontDesign::rounded).monospacedDigit())
                       .foregroundStyle(color)})
        .frame(diameter, diameter);
}

// The corner radius is 0.28 of the tile size but never below 8, and the symbol is drawn at 0.42 of
// the size. For the rows' 18-point tiles that gives a radius of 8 (not 5.04) and a 7.56-point
// symbol. Both colours are hex strings passed to Color::fromHex.
inline View brandTile(const std::string& symbol, const std::string& tint, const std::string& background, double size) {
    return ZStack({RoundedRectangle(std::max(size * 0.28, 8.0), RoundedCornerStyle::continuous).fill(Color::fromHex(background)),
                   Image::systemName(symbol)
                       .font(Font::system(size * 0.42, FontWeight::semibold))
                       .foregroundStyle(Color::fromHex(tint))})
        .frame(size, size);
}

// used is a percentage from 0 to 100: the bar receives used / 100 and the label receives its
// integer part. Both the row and its percentage text get ids built from name, so names must differ
// for those ids to stay unique.
inline View providerRow(const std::string& name, const std::string& symbol, const std::string& tint,
                        const std::string& background, double used, const Color& color, const std::string& reset) {
    // The cast truncates, so 72 gives "72%" and 91.9 would give "91%".
    const std::string percent = std::to_string(static_cast<int>(used)) + "%";
    return VStack({HStack({brandTile(symbol, tint, background, 18),
                           Text::verbatim(name).font(Font::system(13, FontWeight::semibold)).lineLimit(1)
                               .minimumScaleFactor(0.8).widgetAccentable(),
                           Spacer(6),
                           Image::systemName("bell.badge.fill").font(Font::caption2()).foregroundStyle(Color::yellow().opacity(0.92)),
                           Text::verbatim(percent)
                               .font(Font::system(15, FontWeight::semibold, FontDesign::rounded).monospacedDigit())
                               .widgetAccentable()
                               .id("percent-" + name)},
                          VerticalAlignment::firstTextBaseline, 8),
                   progressBar(used / 100, color).frame(std::nullopt, 6),
                   HStack({Text::verbatim("5h"), Spacer(), Text::verbatim(reset).monospacedDigit()})
                       .font(Font::caption2())
                       .foregroundStyle(ShapeStyle::secondary())},
                  HorizontalAlignment::leading, 4)
        .id("row-" + name);
}

inline View sampleScene() {
    // A fixed instant instead of the current time keeps the header's time text identical from run
    // to run.
    const Date generatedAt = Date::fromTimeIntervalSince1970(1767254400);  // 2026-01-01T08:00:00Z
    // The middle row pairs a 72% row and a 91% row with a ring at 0.42, 64 points across with a
    // 7-point line. The footer's LocalizedStringKey carries 2 and 3 for its two %lld slots. The
    // final Spacer(0) takes any spare height below the footer, and the 12-point padding sits
    // inside the container background.
    return VStack({HStack({HStack({Image::named("BrandMark")
                                       .resizable()
                                       .interpolation(ImageInterpolation::high)
                                       .frame(16, 16)
                                       .clipShape(RoundedRectangle(5, RoundedCornerStyle::continuous)),
                                   Text("Brinkvault").font(Font::caption().weight(FontWeight::semibold)).lineLimit(1)},
                                  VerticalAlignment::center, 6)
                               .accessibilityElement(AccessibilityChildBehavior::combine)
                               .accessibilityLabel(Text("Brinkvault")),
                           Spacer(8),
                           Text(generatedAt, DateStyle::time).font(Font::caption2().monospacedDigit())
                               .foregroundStyle(ShapeStyle::secondary())},
                          VerticalAlignment::firstTextBaseline, 8),
                   HStack({VStack({providerRow("Claude", "brain.head.profile", "#F0BE2D", "#4A3B16", 72, Color::orange(),
                                               "2h 10m · 14:30"),
                                   providerRow("Codex", "circle.hexagongrid.fill", "#9FEA57", "#18351E", 91, Color::red(),
                                               "3d · 09:00")},
                                  HorizontalAlignment::leading, 6),
                           ring(0.42, Color::green(), 64, 7)},
                          VerticalAlignment::center, 12),
                   HStack({Button(std::make_shared<NamedAction>("previous"), Text("<").font(Font::caption2().weight(FontWeight::semibold)))
                               .buttonStyle(ButtonStyle::plain),
                           Spacer(0),
                           Text::verbatim("按量计费 · 长周期").font(Font::caption2()).foregroundStyle(Color::cyan()).id("chinese"),
                           Text(LocalizedStringKey("%lld / %lld", {2, 3})).font(Font::caption2().monospacedDigit())
                               .foregroundStyle(ShapeStyle::secondary()),
                           Spacer(0),
                           Button(std::make_shared<NamedAction>("next"), Text(">").font(Font::caption2().weight(FontWeight::semibold)))
                               .buttonStyle(ButtonStyle::plain)},
                          VerticalAlignment::center, 12),
                   Spacer(0)},
                  HorizontalAlignment::leading, 8)
        .padding(12)
        .containerBackground(ShapeStyle::background(2))
        .widgetURL("brinkvault://quota");
}

} // namespace brinkvault::platform::ui::testing
