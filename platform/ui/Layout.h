#pragma once
// Lays a view tree out the way the platform does: a parent proposes a size, each child
// chooses its own, stacks serve their least flexible children first and give spacers
// what is left, frames and padding wrap their child. The result is a tree of plain
// rectangles in the root's coordinate space that tests can read and the renderer draws.
//
//   LayoutResult result = layout(view, familySize(WidgetFamily::systemSmall), environment);
//   const LayoutNode* percent = result.root.find("percent");   // by .id("percent")
//   EXPECT_EQ(percent->frame, (Rect{120, 14, 38, 21}));
//
// Layout runs on the calling thread; a result may be read from any thread and drawn on
// any thread (text is laid out again by the drawing thread's own text engine).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace brinkvault::platform::ui {

class DrawCommand;

struct LayoutNode {
    // "VStack", "HStack", "ZStack", "Grid", "Text", "Image", "Shape", "Spacer", "Divider",
    // "Button", "GeometryReader", "Frame", "Padding", "AspectRatio", "FixedSize",
    // "Offset", "Background", "Overlay", "Opacity", "Shadow", "Rotation", "Scale", "Clip",
    // "Hidden", "Empty".
    std::string kind;
    Rect frame;
    std::string id;
    std::string accessibilityLabel;
    bool accessibilityCombine = false;
    std::string widgetURL;
    bool accentable = false;

    // Text: the shown string (localized, formatted, cased; before truncation), the font
    // scale chosen within the minimum scale factor, whether it was truncated, its lines,
    // its baseline and how many of its characters no installed font can draw.
    std::string text;
    double textScale = 1;
    bool textTruncated = false;
    int textLineCount = 0;
    double textBaseline = 0;      // the first baseline, in root coordinates
    int textMissingGlyphs = 0;    // characters drawn as missing-glyph boxes
    // Image: the symbol or asset name; Shape: the shape's name.
    std::string imageName;
    // Button: the action the host runs when it is pressed.
    std::shared_ptr<const ButtonAction> buttonAction;

    std::vector<LayoutNode> children;
    std::shared_ptr<const DrawCommand> drawing;

    // Depth-first searches including this node.
    const LayoutNode* find(std::string_view identity) const;
    const LayoutNode* findByAccessibilityLabel(std::string_view label) const;
    const LayoutNode* findText(std::string_view shownText) const;
    std::vector<const LayoutNode*> findAll(std::string_view nodeKind) const;
};

struct LayoutResult {
    Size canvasSize;
    Environment environment;
    LayoutNode root;
    // The widget's container background, laid out over the whole canvas.
    std::optional<LayoutNode> containerBackground;

    // The first widget URL in the tree (the tap target of the whole widget).
    std::string widgetURL() const;
    // The innermost button whose frame holds the point.
    const LayoutNode* buttonAt(Point point) const;
    // One node per line: kind, frame, and the node's id, text or image.
    std::string dump() const;
};

// Proposes the canvas (less the content margins) to the view and centres the view in it.
LayoutResult layout(const View& view, Size canvasSize, const Environment& environment,
                    const EdgeInsets& contentMargins = {});

// The size the view chooses for a proposal.
Size sizeThatFits(const View& view, ProposedSize proposal, const Environment& environment);

} // namespace brinkvault::platform::ui
