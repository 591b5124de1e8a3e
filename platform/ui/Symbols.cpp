/*
 * Draws a fixed set of named symbols and one named asset with cairo. Each symbol is a recipe in a
 * unit space sized by its own aspect ratio. drawSymbol fits that space into a box, records the
 * recipe into an alpha-only group through SymbolPen, and then paints the caller's current source
 * through it, so the caller must set the colour or pattern before calling. Unknown symbol names
 * get a placeholder outline, and symbolMetrics sizes them from the same table. The asset and the
 * missing-image box are drawn directly in fixed colours, not through a mask.
 */
#include "platform/ui/Symbols.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Path.h"

namespace brinkvault::platform::ui {
namespace {

// Draws one symbol in a unit space of [0, aspect] × [0, 1]: solid parts add to an alpha
// mask, cut parts clear it; the mask is painted with the caller's source at the end.
class SymbolPen {
public:
    // The pen does not own the context; it only issues drawing calls into whatever group is
    // current on it.
    explicit SymbolPen(cairo_t* context) : context_(context) {}

    // Solid parts use OVER with opaque black. Only the resulting alpha matters, because the group
    // the pen draws into holds alpha alone.
    void fill(const Path& path) { draw(path, false, 0, CAIRO_OPERATOR_OVER); }
    void stroke(const Path& path, double width) { draw(path, true, width, CAIRO_OPERATOR_OVER); }
    // Cuts use CLEAR, which erases coverage under the shape. Anything drawn before a cut loses
    // that area, while later fills can paint into it again, so call order in a recipe matters.
    void cut(const Path& path) { draw(path, false, 0, CAIRO_OPERATOR_CLEAR); }
    void cutStroke(const Path& path, double width) { draw(path, true, width, CAIRO_OPERATOR_CLEAR); }

private:
    // Converts the Path's elements one by one into a cairo path. cairo_new_path first drops any
    // leftover path, so separate pen calls never join into one shape.
    void draw(const Path& path, bool stroked, double width, cairo_operator_t op) {
        cairo_new_path(context_);
        for (const Path::Element& element : path.elements()) {
            switch (element.verb) {
            case Path::Verb::move: cairo_move_to(context_, element.points[0].x, element.points[0].y); break;
            case Path::Verb::line: cairo_line_to(context_, element.points[0].x, element.points[0].y); break;
            case Path::Verb::curve:
                cairo_curve_to(context_, element.points[0].x, element.points[0].y, element.points[1].x,
                               element.points[1].y, element.points[2].x, element.points[2].y);
                break;
            case Path::Verb::close: cairo_close_path(context_); break;
            }
        }
        // Operator and source are set on every call because a cut leaves CLEAR on the context,
        // which would otherwise make the next fill erase.
        cairo_set_operator(context_, op);
        cairo_set_source_rgba(context_, 0, 0, 0, 1);
        if (stroked) {
            cairo_set_line_width(context_, width);
            // Strokes always get round caps and joins, so line ends extend half the width past
            // their endpoints: a 0.07 stroke reaches 0.035 beyond each end.
            cairo_set_line_cap(context_, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(context_, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(context_);
        } else {
            // With the winding rule, overlapping subpaths that run the same way stay filled
            // instead of cancelling out.
            cairo_set_fill_rule(context_, CAIRO_FILL_RULE_WINDING);
            cairo_fill(context_);
        }
    }

    cairo_t* context_;
};

// These helpers express shapes in the symbol's unit coordinates by centre and size; circle passes
// its bounding square to addEllipse.
Path circle(double cx, double cy, double radius) {
    return Path().addEllipse({cx - radius, cy - radius, 2 * radius, 2 * radius});
}
Path ellipse(double cx, double cy, double width, double height) {
    return Path().addEllipse({cx - width / 2, cy - height / 2, width, height});
}
// Every symbol rectangle uses continuous corners, whatever the radius.
Path roundedRect(double x, double y, double width, double height, double radius) {
    return Path().addRoundedRect({x, y, width, height}, radius, RoundedCornerStyle::continuous);
}
Path polygon(std::vector<Point> points) { return Path().addPolygon(points); }
// Builds an open path through the points, meant for strokes. Nothing is closed, and an empty list
// gives an empty path.
Path polyline(std::vector<Point> points) {
    Path path;
    for (size_t index = 0; index < points.size(); ++index) {
        if (index == 0) path.moveTo(points[index]);
        else path.lineTo(points[index]);
    }
    return path;
}
Path line(Point from, Point to) { return Path().moveTo(from).lineTo(to); }

// A four-pointed sparkle with concave sides.
Path sparkle(double cx, double cy, double radius) {
    // Each side is a quadratic curve whose control point sits pinch off both axes near the centre,
    // which pulls the sides inward. A radius of 0.36 puts the control points about 0.065 from the
    // centre.
    const double pinch = radius * 0.18;
    Path path;
    path.moveTo({cx, cy - radius});
    path.quadCurveTo({cx + pinch, cy - pinch}, {cx + radius, cy});
    path.quadCurveTo({cx + pinch, cy + pinch}, {cx, cy + radius});
    path.quadCurveTo({cx - pinch, cy + pinch}, {cx - radius, cy});
    path.quadCurveTo({cx - pinch, cy - pinch}, {cx, cy - radius});
    return path.closeSubpath();
}

Path hexagon(double cx, double cy, double radius) {
    std::vector<Point> points;
    for (int corner = 0; corner < 6; ++corner) {
        // Corners start at 30° and step by 60°. Because y grows downward, the 90° and 270° corners
        // sit straight below and above the centre.
        const double angle = 3.14159265358979323846 / 3 * corner + 3.14159265358979323846 / 6;
        points.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
    }
    return polygon(points);
}

// Three faces with small gaps between them: a top diamond and two side faces whose inner edges
// stop at x 0.47 and 0.53.
void isometricBox(SymbolPen& pen) {
    pen.fill(polygon({{0.5, 0.06}, {0.92, 0.27}, {0.5, 0.48}, {0.08, 0.27}}));
    pen.fill(polygon({{0.08, 0.33}, {0.47, 0.53}, {0.47, 0.95}, {0.08, 0.75}}));
    pen.fill(polygon({{0.53, 0.53}, {0.92, 0.33}, {0.92, 0.75}, {0.53, 0.95}}));
}

// aspect is the drawing's width in units of its height; x coordinates used by draw run from 0 to
// aspect.
struct SymbolOutline {
    double aspect;
    std::function<void(SymbolPen&)> draw;
};

const std::map<std::string, SymbolOutline, std::less<>>& symbolTable() {
    // Built once on first use as a function-local static and only read afterwards. std::less<>
    // lets find and count take a string_view without building a string.
    static const std::map<std::string, SymbolOutline, std::less<>> table = {
        {"gauge.with.dots.needle.bottom.50percent",
         {1.0,
          [](SymbolPen& pen) {
              pen.stroke(circle(0.5, 0.5, 0.43), 0.07);
              for (int dot = 0; dot < 5; ++dot) {
                  // Five dots run from angle π to 2π in quarter steps, which with y downward goes
                  // from the left, over the top, to the right. π gives (0.23, 0.58) and 3π/2 gives
                  // (0.5, 0.31).
                  const double angle = 3.14159265358979323846 * (1.0 + dot / 4.0);
                  pen.fill(circle(0.5 + 0.27 * std::cos(angle), 0.58 + 0.27 * std::sin(angle), 0.04));
              }
              pen.stroke(line({0.5, 0.72}, {0.5, 0.34}), 0.07);
              pen.fill(circle(0.5, 0.72, 0.08));
          }}},
        {"chevron.left", {0.6, [](SymbolPen& pen) { pen.stroke(polyline({{0.42, 0.16}, {0.14, 0.5}, {0.42, 0.84}}), 0.12); }}},
        {"chevron.right", {0.6, [](SymbolPen& pen) { pen.stroke(polyline({{0.18, 0.16}, {0.46, 0.5}, {0.18, 0.84}}), 0.12); }}},
        {"bell.badge.fill",
         {1.0,
          [](SymbolPen& pen) {
              Path bell;
              bell.moveTo({0.13, 0.76}).lineTo({0.24, 0.62}).lineTo({0.24, 0.44});
              bell.curveTo({0.24, 0.26}, {0.36, 0.15}, {0.48, 0.15});
              bell.curveTo({0.62, 0.15}, {0.74, 0.26}, {0.74, 0.44});
              bell.lineTo({0.74, 0.62}).lineTo({0.85, 0.76}).closeSubpath();
              pen.fill(bell);
              pen.fill(circle(0.49, 0.84, 0.08));
              // The cut circle is wider than the dot filled after it, leaving a transparent ring
              // 0.06 wide between the badge and the bell.
              pen.cut(circle(0.78, 0.22, 0.19));
              pen.fill(circle(0.78, 0.22, 0.13));
          }}},
        {"bolt.fill", {0.8, [](SymbolPen& pen) {
             pen.fill(polygon({{0.5, 0.04}, {0.1, 0.57}, {0.38, 0.57}, {0.3, 0.96}, {0.72, 0.42}, {0.44, 0.42}}));
         }}},
        {"bolt.horizontal.circle",
         {1.0,
          [](SymbolPen& pen) {
              pen.stroke(circle(0.5, 0.5, 0.43), 0.07);
              pen.fill(polygon({{0.2, 0.53}, {0.52, 0.3}, {0.48, 0.46}, {0.8, 0.47}, {0.48, 0.7}, {0.52, 0.54}}));
          }}},
        {"hourglass",
         {0.75,
          [](SymbolPen& pen) {
              Path glass;
              glass.moveTo({0.16, 0.1}).lineTo({0.59, 0.1});
              glass.curveTo({0.59, 0.34}, {0.42, 0.42}, {0.42, 0.5});
              glass.curveTo({0.42, 0.58}, {0.59, 0.66}, {0.59, 0.9});
              glass.lineTo({0.16, 0.9});
              glass.curveTo({0.16, 0.66}, {0.33, 0.58}, {0.33, 0.5});
              glass.curveTo({0.33, 0.42}, {0.16, 0.34}, {0.16, 0.1}).closeSubpath();
              pen.stroke(glass, 0.07);
              pen.stroke(line({0.08, 0.06}, {0.67, 0.06}), 0.08);
              pen.stroke(line({0.08, 0.94}, {0.67, 0.94}), 0.08);
              pen.fill(polygon({{0.24, 0.86}, {0.51, 0.86}, {0.375, 0.7}}));
          }}},
        {"app.fill", {1.0, [](SymbolPen& pen) { pen.fill(roundedRect(0.08, 0.08, 0.84, 0.84, 0.22)); }}},
        {"brain.head.profile",
         {1.0,
          [](SymbolPen& pen) {
              Path head;
              head.moveTo({0.32, 0.94}).lineTo({0.32, 0.76});
              head.curveTo({0.18, 0.66}, {0.13, 0.5}, {0.17, 0.36});
              head.curveTo({0.23, 0.14}, {0.46, 0.05}, {0.62, 0.09});
              head.curveTo({0.8, 0.14}, {0.88, 0.3}, {0.86, 0.44});
              head.lineTo({0.94, 0.6}).lineTo({0.86, 0.62}).lineTo({0.86, 0.74});
              head.curveTo({0.86, 0.8}, {0.8, 0.82}, {0.72, 0.8});
              head.lineTo({0.66, 0.8}).lineTo({0.66, 0.94});
              pen.stroke(head, 0.07);
              Path brain;
              brain.moveTo({0.34, 0.44}).curveTo({0.32, 0.3}, {0.48, 0.22}, {0.56, 0.31});
              brain.curveTo({0.7, 0.28}, {0.76, 0.44}, {0.64, 0.5});
              brain.moveTo({0.47, 0.4}).lineTo({0.47, 0.56});
              pen.stroke(brain, 0.05);
          }}},
        {"circle.hexagongrid.fill",
         {1.0,
          [](SymbolPen& pen) {
              // The central hole and six more, placed at distance 0.22 every 60° from 3 o'clock,
              // are cut out of the filled disc.
              pen.fill(circle(0.5, 0.5, 0.46));
              pen.cut(hexagon(0.5, 0.5, 0.09));
              for (int ring = 0; ring < 6; ++ring) {
                  const double angle = 3.14159265358979323846 / 3 * ring;
                  pen.cut(hexagon(0.5 + 0.22 * std::cos(angle), 0.5 + 0.22 * std::sin(angle), 0.08));
              }
          }}},
        {"cursorarrow.motionlines",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(polygon({{0.42, 0.14}, {0.42, 0.84}, {0.56, 0.7}, {0.66, 0.92}, {0.76, 0.88},
                                {0.66, 0.66}, {0.86, 0.66}}));
              pen.stroke(line({0.08, 0.3}, {0.3, 0.3}), 0.06);
              pen.stroke(line({0.12, 0.45}, {0.3, 0.45}), 0.06);
              pen.stroke(line({0.16, 0.6}, {0.3, 0.6}), 0.06);
          }}},
        {"sparkles",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(sparkle(0.4, 0.56, 0.36));
              pen.fill(sparkle(0.78, 0.2, 0.17));
              pen.fill(sparkle(0.82, 0.8, 0.13));
          }}},
        {"atom",
         {1.0,
          [](SymbolPen& pen) {
              // The same ellipse is rotated about the centre by 0°, 60° and 120°.
              for (double degrees : {0.0, 60.0, 120.0}) {
                  pen.stroke(ellipse(0.5, 0.5, 0.9, 0.32).rotated(Angle::degrees(degrees), {0.5, 0.5}), 0.055);
              }
              pen.fill(circle(0.5, 0.5, 0.08));
          }}},
        {"point.topleft.down.curvedto.point.bottomright.up",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(circle(0.18, 0.2, 0.11));
              pen.fill(circle(0.82, 0.8, 0.11));
              pen.stroke(Path().moveTo({0.18, 0.3}).curveTo({0.18, 0.92}, {0.82, 0.08}, {0.82, 0.7}), 0.07);
          }}},
        {"pawprint.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(ellipse(0.5, 0.7, 0.44, 0.34));
              pen.fill(ellipse(0.2, 0.45, 0.16, 0.22));
              pen.fill(ellipse(0.39, 0.25, 0.16, 0.23));
              pen.fill(ellipse(0.61, 0.25, 0.16, 0.23));
              pen.fill(ellipse(0.8, 0.45, 0.16, 0.22));
          }}},
        {"shippingbox.fill",
         {1.0,
          [](SymbolPen& pen) {
              isometricBox(pen);
              // A stroked cut across the top face removes a band from the box drawn by
              // isometricBox; cube.fill is the same box without it.
              pen.cutStroke(line({0.29, 0.17}, {0.71, 0.38}), 0.06);
          }}},
        {"sparkles.rectangle.stack",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(roundedRect(0.08, 0.3, 0.84, 0.62, 0.1));
              pen.fill(roundedRect(0.18, 0.17, 0.64, 0.08, 0.04));
              pen.fill(roundedRect(0.28, 0.06, 0.44, 0.07, 0.035));
              // The sparkle is cut after the front card is filled, so it shows the background
              // through the card.
              pen.cut(sparkle(0.5, 0.61, 0.2));
          }}},
        {"bubble.left.and.text.bubble.right.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(roundedRect(0.04, 0.08, 0.58, 0.42, 0.16));
              pen.fill(polygon({{0.12, 0.44}, {0.07, 0.62}, {0.28, 0.48}}));
              // A rounded rect slightly larger than the second bubble is cut first, leaving a
              // transparent margin of 0.06 between the two bubbles.
              pen.cut(roundedRect(0.34, 0.36, 0.66, 0.54, 0.18));
              pen.fill(roundedRect(0.4, 0.42, 0.56, 0.42, 0.16));
              pen.fill(polygon({{0.86, 0.78}, {0.93, 0.96}, {0.72, 0.82}}));
              // The text lines are stroked cuts, so they show through the filled bubble.
              pen.cutStroke(line({0.5, 0.56}, {0.86, 0.56}), 0.05);
              pen.cutStroke(line({0.5, 0.7}, {0.76, 0.7}), 0.05);
          }}},
        {"chevron.left.forwardslash.chevron.right",
         {1.2,
          [](SymbolPen& pen) {
              // This drawing's aspect is 1.2, so the right chevron can reach x 1.12 and still lie
              // within the unit space.
              pen.stroke(polyline({{0.32, 0.24}, {0.08, 0.5}, {0.32, 0.76}}), 0.08);
              pen.stroke(line({0.7, 0.14}, {0.5, 0.86}), 0.08);
              pen.stroke(polyline({{0.88, 0.24}, {1.12, 0.5}, {0.88, 0.76}}), 0.08);
          }}},
        {"sparkles.square.filled.on.square",
         {1.0,
          [](SymbolPen& pen) {
              pen.stroke(roundedRect(0.07, 0.33, 0.58, 0.58, 0.12), 0.06);
              // The cut is 0.06 larger on each side than the front square filled next, clearing
              // the back square's outline where they overlap.
              pen.cut(roundedRect(0.28, 0.0, 0.72, 0.72, 0.16));
              pen.fill(roundedRect(0.34, 0.06, 0.6, 0.6, 0.12));
              pen.cut(sparkle(0.64, 0.36, 0.2));
          }}},
        {"water.waves",
         {1.0,
          [](SymbolPen& pen) {
              for (double y : {0.28, 0.5, 0.72}) {
                  Path wave;
                  // Each wave is two cubic segments whose control points lie 0.1 above and below
                  // its baseline y.
                  wave.moveTo({0.08, y}).curveTo({0.22, y - 0.1}, {0.36, y + 0.1}, {0.5, y});
                  wave.curveTo({0.64, y - 0.1}, {0.78, y + 0.1}, {0.92, y});
                  pen.stroke(wave, 0.07);
              }
          }}},
        {"scribble.variable",
         {1.0,
          [](SymbolPen& pen) {
              Path scribble;
              scribble.moveTo({0.1, 0.62}).curveTo({0.2, 0.1}, {0.36, 0.1}, {0.36, 0.5});
              scribble.curveTo({0.36, 0.9}, {0.56, 0.9}, {0.58, 0.46});
              scribble.curveTo({0.6, 0.14}, {0.8, 0.14}, {0.9, 0.46});
              pen.stroke(scribble, 0.07);
          }}},
        {"square.split.2x2",
         {1.0,
          [](SymbolPen& pen) {
              pen.stroke(roundedRect(0.1, 0.1, 0.8, 0.8, 0.14), 0.07);
              pen.stroke(line({0.5, 0.1}, {0.5, 0.9}), 0.07);
              pen.stroke(line({0.1, 0.5}, {0.9, 0.5}), 0.07);
          }}},
        {"terminal.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(roundedRect(0.05, 0.14, 0.9, 0.72, 0.12));
              pen.cutStroke(polyline({{0.2, 0.34}, {0.34, 0.47}, {0.2, 0.6}}), 0.07);
              pen.cutStroke(line({0.42, 0.63}, {0.64, 0.63}), 0.07);
          }}},
        {"hand.draw.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(roundedRect(0.3, 0.42, 0.42, 0.52, 0.14));
              pen.fill(roundedRect(0.31, 0.22, 0.09, 0.34, 0.045));
              pen.fill(roundedRect(0.41, 0.13, 0.09, 0.4, 0.045));
              pen.fill(roundedRect(0.51, 0.15, 0.09, 0.4, 0.045));
              pen.fill(roundedRect(0.61, 0.23, 0.09, 0.34, 0.045));
              pen.fill(ellipse(0.25, 0.6, 0.12, 0.26).rotated(Angle::degrees(-30), {0.25, 0.6}));
              pen.stroke(Path().moveTo({0.05, 0.34}).curveTo({0.08, 0.1}, {0.2, 0.1}, {0.2, 0.26}), 0.05);
          }}},
        {"heart.fill",
         {1.0,
          [](SymbolPen& pen) {
              Path heart;
              heart.moveTo({0.5, 0.88}).curveTo({0.1, 0.6}, {0.02, 0.42}, {0.1, 0.26});
              heart.curveTo({0.2, 0.06}, {0.44, 0.1}, {0.5, 0.27});
              heart.curveTo({0.56, 0.1}, {0.8, 0.06}, {0.9, 0.26});
              heart.curveTo({0.98, 0.42}, {0.9, 0.6}, {0.5, 0.88}).closeSubpath();
              pen.fill(heart);
          }}},
        {"magnifyingglass.circle.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(circle(0.5, 0.5, 0.46));
              pen.cutStroke(circle(0.44, 0.44, 0.16), 0.07);
              pen.cutStroke(line({0.56, 0.56}, {0.7, 0.7}), 0.08);
          }}},
        {"book.closed.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(roundedRect(0.18, 0.06, 0.64, 0.88, 0.08));
              pen.cutStroke(line({0.3, 0.06}, {0.3, 0.94}), 0.04);
          }}},
        {"sparkles.tv.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(roundedRect(0.04, 0.14, 0.92, 0.64, 0.1));
              pen.fill(roundedRect(0.3, 0.84, 0.4, 0.06, 0.03));
              pen.cut(sparkle(0.5, 0.46, 0.2));
          }}},
        {"waveform",
         {1.0,
          [](SymbolPen& pen) {
              // The loop count must match the nine heights. Bars sit 0.1 apart from x 0.1 to 0.9,
              // each centred on y 0.5.
              const double heights[] = {0.18, 0.42, 0.7, 0.34, 0.84, 0.5, 0.66, 0.3, 0.14};
              for (int bar = 0; bar < 9; ++bar) {
                  const double x = 0.1 + 0.1 * bar, half = heights[bar] / 2;
                  pen.stroke(line({x, 0.5 - half}, {x, 0.5 + half}), 0.06);
              }
          }}},
        {"square.stack.3d.up.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(polygon({{0.5, 0.06}, {0.92, 0.28}, {0.5, 0.5}, {0.08, 0.28}}));
              pen.stroke(polyline({{0.08, 0.5}, {0.5, 0.72}, {0.92, 0.5}}), 0.07);
              pen.stroke(polyline({{0.08, 0.7}, {0.5, 0.92}, {0.92, 0.7}}), 0.07);
          }}},
        {"waveform.path.ecg",
         {1.0,
          [](SymbolPen& pen) {
              pen.stroke(polyline({{0.04, 0.55}, {0.26, 0.55}, {0.34, 0.3}, {0.44, 0.85}, {0.54, 0.15},
                                   {0.62, 0.65}, {0.68, 0.55}, {0.96, 0.55}}),
                         0.07);
          }}},
        {"hifispeaker.fill",
         {0.75,
          [](SymbolPen& pen) {
              pen.fill(roundedRect(0.06, 0.04, 0.63, 0.92, 0.1));
              pen.cut(circle(0.375, 0.27, 0.08));
              // The larger hole is cut at radius 0.19 and refilled to 0.1, leaving a ring-shaped
              // gap around a solid centre.
              pen.cut(circle(0.375, 0.64, 0.19));
              pen.fill(circle(0.375, 0.64, 0.1));
          }}},
        {"cpu.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(roundedRect(0.2, 0.2, 0.6, 0.6, 0.08));
              for (int pin = 0; pin < 4; ++pin) {
                  // Pins sit at 0.3, 0.433, 0.566 and 0.699 along each of the four sides, stroked
                  // from the body's edge at 0.2 or 0.8 outward.
                  const double position = 0.3 + 0.133 * pin;
                  pen.stroke(line({position, 0.07}, {position, 0.2}), 0.05);
                  pen.stroke(line({position, 0.8}, {position, 0.93}), 0.05);
                  pen.stroke(line({0.07, position}, {0.2, position}), 0.05);
                  pen.stroke(line({0.8, position}, {0.93, position}), 0.05);
              }
              // A stroked cut leaves a square outline inside the filled body.
              pen.cutStroke(roundedRect(0.34, 0.34, 0.32, 0.32, 0.04), 0.05);
          }}},
        {"sparkle.magnifyingglass",
         {1.0,
          [](SymbolPen& pen) {
              pen.stroke(circle(0.42, 0.42, 0.3), 0.07);
              pen.stroke(line({0.64, 0.64}, {0.9, 0.9}), 0.1);
              pen.fill(sparkle(0.42, 0.42, 0.17));
          }}},
        {"cube.fill", {1.0, [](SymbolPen& pen) { isometricBox(pen); }}},
        {"newspaper.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(roundedRect(0.06, 0.1, 0.88, 0.8, 0.1));
              // One rectangular hole plus stroked cuts for lines: two short ones beside the hole
              // and two full-width ones below it.
              pen.cut(Path().addRect({0.16, 0.22, 0.3, 0.24}));
              for (double y : {0.26, 0.4}) pen.cutStroke(line({0.56, y}, {0.84, y}), 0.05);
              for (double y : {0.58, 0.72}) pen.cutStroke(line({0.16, y}, {0.84, y}), 0.05);
          }}},
        {"wand.and.stars.inverse",
         {1.0,
          [](SymbolPen& pen) {
              pen.stroke(line({0.12, 0.88}, {0.6, 0.4}), 0.1);
              pen.fill(sparkle(0.72, 0.27, 0.18));
              pen.fill(sparkle(0.34, 0.2, 0.1));
              pen.fill(sparkle(0.86, 0.66, 0.1));
          }}},
        {"globe",
         {1.0,
          [](SymbolPen& pen) {
              pen.stroke(circle(0.5, 0.5, 0.43), 0.06);
              pen.stroke(ellipse(0.5, 0.5, 0.4, 0.86), 0.05);
              pen.stroke(line({0.5, 0.07}, {0.5, 0.93}), 0.05);
              pen.stroke(line({0.08, 0.5}, {0.92, 0.5}), 0.05);
              pen.stroke(line({0.16, 0.3}, {0.84, 0.3}), 0.05);
              pen.stroke(line({0.16, 0.7}, {0.84, 0.7}), 0.05);
          }}},
        {"briefcase.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(roundedRect(0.06, 0.28, 0.88, 0.62, 0.1));
              pen.stroke(roundedRect(0.34, 0.1, 0.32, 0.24, 0.06), 0.07);
              pen.cutStroke(line({0.06, 0.52}, {0.94, 0.52}), 0.05);
          }}},
        {"book.fill",
         {1.0,
          [](SymbolPen& pen) {
              Path left;
              left.moveTo({0.47, 0.24}).curveTo({0.36, 0.14}, {0.2, 0.12}, {0.05, 0.16});
              left.lineTo({0.05, 0.84}).curveTo({0.2, 0.8}, {0.36, 0.82}, {0.47, 0.9}).closeSubpath();
              pen.fill(left);
              // scaled(-1, 1) followed by translated(1, 0) maps x to 1 − x, mirroring the left
              // page about x 0.5; x 0.05 becomes 0.95.
              pen.fill(left.scaled(-1, 1).translated(1, 0));
          }}},
        {"message.fill",
         {1.0,
          [](SymbolPen& pen) {
              pen.fill(ellipse(0.5, 0.45, 0.9, 0.72));
              pen.fill(polygon({{0.2, 0.66}, {0.12, 0.94}, {0.44, 0.76}}));
          }}},
    };
    return table;
}

// Drawn for any name not in the table, with aspect 1, so unknown names still mark their box.
void placeholder(SymbolPen& pen) {
    pen.stroke(roundedRect(0.12, 0.12, 0.76, 0.76, 0.16), 0.06);
    pen.fill(circle(0.5, 0.5, 0.07));
}

// Records draw into a temporary alpha group, then uses that group as a mask for the caller's
// source. The source is referenced first because the pen replaces it with black inside the group,
// and the pattern must stay alive to be set again afterwards.
void paintMaskWithCurrentSource(cairo_t* context, double aspect, Rect box, const std::function<void(SymbolPen&)>& draw) {
    cairo_pattern_t* source = cairo_pattern_reference(cairo_get_source(context));
    cairo_save(context);
    // Groups are as large as the clip: keep them to the symbol's box.
    const double margin = box.height * 0.1 + 1;
    cairo_new_path(context);
    cairo_rectangle(context, box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin);
    cairo_clip(context);
    cairo_push_group_with_content(context, CAIRO_CONTENT_ALPHA);
    // A uniform scale by the box height; the drawing is centred horizontally.
    const double unit = box.height;
    // With a box 30 wide and 20 high and aspect 1, the drawing starts 5 points in. A box narrower
    // than aspect × height would give a negative offset.
    cairo_translate(context, box.x + (box.width - aspect * unit) / 2, box.y);
    // After this scale, line widths in the recipes are fractions of the box height: 0.07 becomes
    // 1.4 points in a 20-point box.
    cairo_scale(context, unit, unit);
    SymbolPen pen(context);
    draw(pen);
    // Popping the group also ends the drawing state pushed with it, so the pen's operator and
    // black source stop applying here.
    cairo_pattern_t* mask = cairo_pop_group(context);
    cairo_identity_matrix(context);
    cairo_set_source(context, source);
    cairo_restore(context);
    // The first restore dropped the clip, so the mask is painted under a fresh save with the same
    // enlarged clip.
    cairo_save(context);
    cairo_new_path(context);
    cairo_rectangle(context, box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin);
    cairo_clip(context);
    cairo_set_source(context, source);
    cairo_mask(context, mask);
    cairo_restore(context);
    // The mask and the extra source reference taken at the start are both released; the context
    // still holds its restored source.
    cairo_pattern_destroy(mask);
    cairo_pattern_destroy(source);
}

} // namespace

// Uses the same aspect lookup as drawing, falling back to 1 for unknown names as the placeholder
// does. Height is 1.2 × pointSize and width is aspect × height; the third value is 0.95 ×
// pointSize. For pointSize 10, chevron.left gives 7.2 wide, 12 high and 9.5.
SymbolMetrics symbolMetrics(std::string_view name, double pointSize) {
    const auto& table = symbolTable();
    const auto found = table.find(name);
    const double aspect = found == table.end() ? 1.0 : found->second.aspect;
    const double height = 1.2 * pointSize;
    return {aspect * height, height, 0.95 * pointSize};
}

void drawSymbol(cairo_t* context, std::string_view name, Rect box) {
    const auto& table = symbolTable();
    const auto found = table.find(name);
    if (found == table.end()) {
        // Unknown names draw the placeholder into the box as given, skipping the aspect fit below.
        paintMaskWithCurrentSource(context, 1.0, box, placeholder);
        return;
    }
    const double aspect = found->second.aspect;
    // Fit the drawing's [0, aspect] × [0, 1] space into the box.
    Rect fitted = box;
    // Only a box too narrow for the aspect is changed: its height shrinks to width ÷ aspect and
    // the drawing is centred vertically. A 10 × 20 box for an aspect-1 symbol becomes 10 × 10,
    // starting 5 points down. A wider box keeps its height and is centred horizontally when
    // painted.
    if (box.width < aspect * box.height) {
        fitted.height = box.width / aspect;
        fitted.y = box.y + (box.height - fitted.height) / 2;
    }
    paintMaskWithCurrentSource(context, aspect, fitted, found->second.draw);
}

bool isKnownSymbol(std::string_view name) { return symbolTable().count(name) > 0; }

const std::vector<std::string>& knownSymbolNames() {
    // Collected once. Because the table is a map, the names come out sorted in the string order
    // std::less gives.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const auto& entry : symbolTable()) result.push_back(entry.first);
        return result;
    }();
    return names;
}

// Only the exact name BrandMark is an asset; every other name, symbol names included, is reported
// as missing.
bool hasAsset(std::string_view name) { return name == "BrandMark"; }

// Names that are not assets still get a 24 × 24 size, so layout can reserve room for the
// missing-image box.
Size assetNaturalSize(std::string_view name) { return hasAsset(name) ? Size{64, 64} : Size{24, 24}; }

// The product's mark: an open quota ring with a needle on a green tile.
void drawAsset(cairo_t* context, std::string_view name, Rect box) {
    if (!hasAsset(name)) {
        drawMissingImage(context, box);
        return;
    }
    cairo_save(context);
    cairo_translate(context, box.x, box.y);
    // After this the box is the unit square. A non-square box stretches the mark, since x and y
    // are scaled separately.
    cairo_scale(context, box.width, box.height);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, 1);
    // A vertical gradient between two fixed colours, with the first stop at the top and the second
    // at the bottom.
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0x3B / 255.0, 0xC8 / 255.0, 0x6E / 255.0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0x0B / 255.0, 0x6B / 255.0, 0x55 / 255.0);
    cairo_rectangle(context, 0, 0, 1, 1);
    cairo_set_source(context, gradient);
    cairo_fill(context);
    cairo_pattern_destroy(gradient);
    // The whole track is drawn first in 28% white, then the filled part over it in opaque white.
    cairo_set_source_rgba(context, 1, 1, 1, 0.28);
    cairo_set_line_width(context, 0.11);
    cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
    const double pi = 3.14159265358979323846;
    // Fractions 0.12 … 0.88 of a turn, counted clockwise from 12 o'clock.
    const auto angleOf = [&](double fraction) { return -pi / 2 + 2 * pi * fraction; };
    cairo_new_path(context);
    // cairo_arc runs toward larger angles, which is clockwise on a y-down surface. The track spans
    // 0.12 to 0.88 of a turn, leaving its gap centred at the bottom.
    cairo_arc(context, 0.5, 0.53, 0.3, angleOf(0.12), angleOf(0.88));
    cairo_stroke(context);
    cairo_set_source_rgba(context, 1, 1, 1, 1);
    cairo_new_path(context);
    // The filled part stops at 0.62 of a turn, and the needle drawn next points at that end.
    cairo_arc(context, 0.5, 0.53, 0.3, angleOf(0.12), angleOf(0.62));
    cairo_stroke(context);
    cairo_set_line_width(context, 0.08);
    // The previous stroke cleared the path, so this move starts a separate needle 0.2 long from
    // the ring's centre.
    cairo_move_to(context, 0.5, 0.53);
    cairo_line_to(context, 0.5 + 0.2 * std::cos(angleOf(0.62)), 0.53 + 0.2 * std::sin(angleOf(0.62)));
    cairo_stroke(context);
    // The stroke above leaves no current point, so the hub circle is not joined to the needle by a
    // line.
    cairo_arc(context, 0.5, 0.53, 0.07, 0, 2 * pi);
    cairo_fill(context);
    cairo_restore(context);
}

void drawMissingImage(cairo_t* context, Rect box) {
    // save and restore keep the translucent grey source from carrying over into the caller's later
    // drawing.
    cairo_save(context);
    cairo_rectangle(context, box.x, box.y, box.width, box.height);
    cairo_set_source_rgba(context, 0.56, 0.56, 0.58, 0.35);
    cairo_fill(context);
    cairo_restore(context);
}

} // namespace brinkvault::platform::ui
