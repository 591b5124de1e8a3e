#pragma once
// Internal: what the renderer does for each laid-out node. Leaves draw themselves;
// effects wrap the drawing of their children.

#include <functional>
#include <memory>

#include <cairo.h>

#include "platform/ui/Environment.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/TextEngine.h"

namespace brinkvault::platform::ui {

struct ShapeNode;
class Bitmap;

// The state of one drawing pass: the cairo context and how the host's rendering mode
// recolours content.
class DrawContext {
public:
    DrawContext(cairo_t* context, const Environment& environment, double scale);

    cairo_t* cairo() const { return context_; }
    double scale() const { return scale_; }
    // The colour as the rendering mode shows it: accentable content in the accent tint
    // and the rest desaturated (accented), everything desaturated (vibrant).
    RGBA present(RGBA color, bool accentable) const;
    // True outside the full-colour mode, where images lose their hue.
    bool desaturates() const { return mode_ != WidgetRenderingMode::fullColor; }
    // Sets the paint as cairo's source for a shape in `bounds`.
    void setSource(const Paint& paint, Rect bounds, bool accentable) const;

    void drawNode(const LayoutNode& node);

private:
    cairo_t* context_;
    WidgetRenderingMode mode_;
    RGBA accent_;
    double scale_;
};

class DrawCommand {
public:
    virtual ~DrawCommand() = default;
    virtual void draw(DrawContext& context, const LayoutNode& node, const std::function<void()>& drawChildren) const = 0;
};

std::shared_ptr<const DrawCommand> makeTextDrawing(TextParagraph paragraph, TextFit fit, bool accentable);
std::shared_ptr<const DrawCommand> makeShapeDrawing(std::shared_ptr<const ShapeNode> shape, Paint paint, bool accentable);
std::shared_ptr<const DrawCommand> makeSymbolDrawing(std::string name, Paint paint, bool accentable);
std::shared_ptr<const DrawCommand> makeAssetDrawing(std::string name);
std::shared_ptr<const DrawCommand> makeBitmapDrawing(std::shared_ptr<const Bitmap> bitmap, bool highQuality,
                                                     std::optional<Paint> templatePaint, bool accentable);
std::shared_ptr<const DrawCommand> makeOpacityEffect(double opacity);
std::shared_ptr<const DrawCommand> makeShadowEffect(RGBA color, double radius, double x, double y);
std::shared_ptr<const DrawCommand> makeTransformEffect(double rotationRadians, double scale, Point anchor);
std::shared_ptr<const DrawCommand> makeClipEffect(std::shared_ptr<const ShapeNode> shape);
std::shared_ptr<const DrawCommand> makeHiddenEffect();

// The outline of a shape node in a frame (inset, form and trim applied).
Path shapeOutline(const ShapeNode& shape, Rect rect);
void appendPath(cairo_t* context, const Path& path);

} // namespace brinkvault::platform::ui
