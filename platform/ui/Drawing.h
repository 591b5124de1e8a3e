#pragma once
// Internal: what the renderer does for each laid-out node. Leaves draw themselves;
// effects wrap the drawing of their children.

#include <functional>
#include <memory>
#include <optional>

#include <cairo.h>

#include "platform/ui/Environment.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/TextEngine.h"

namespace brinkvault::platform::ui {

struct ShapeNode;
class Bitmap;

// What a rendering mode does to the colours of a view: keeps them, turns them grey, or
// draws the view in one colour by its alpha (or by its luminance taken as alpha).
struct Recolouring {
    enum class Kind { keep, grey, byAlpha, byLuminance };
    Kind kind = Kind::keep;
    RGBA color{};

    RGBA apply(RGBA original) const;
    // Recolours premultiplied ARGB32 pixels in place.
    void apply(cairo_surface_t* imageSurface) const;
};

// The state of one drawing pass: the cairo context and how the host's rendering mode
// recolours content.
class DrawContext {
public:
    DrawContext(cairo_t* context, const Environment& environment, double scale);

    cairo_t* cairo() const { return context_; }
    double scale() const { return scale_; }
    // How the rendering mode shows a view of the accent group (accentable) or of the
    // default group. Accented: each group in one colour, the accent colour or the
    // appearance's default colour, by the view's alpha; an image's accented rendering mode
    // may keep its colours, move it to the accent group or take its luminance as alpha.
    // Vibrant: everything grey. Full colour: nothing changes.
    Recolouring recolouring(bool accentable, std::optional<WidgetAccentedRenderingMode> imageMode = std::nullopt) const;
    RGBA present(RGBA color, bool accentable) const { return recolouring(accentable).apply(color); }
    // Sets the paint, recoloured, as cairo's source for a shape in `bounds`.
    void setSource(const Paint& paint, Rect bounds, const Recolouring& recolouring) const;
    void setSource(const Paint& paint, Rect bounds, bool accentable) const {
        setSource(paint, bounds, recolouring(accentable));
    }
    // Runs `draw` (content in its own colours) and paints it recoloured.
    void paintRecoloured(Rect bounds, const Recolouring& recolouring, const std::function<void(cairo_t*)>& draw);

    void drawNode(const LayoutNode& node);

private:
    cairo_t* context_;
    WidgetRenderingMode mode_;
    RGBA accent_;
    RGBA defaultColor_;
    double scale_;
};

class DrawCommand {
public:
    virtual ~DrawCommand() = default;
    virtual void draw(DrawContext& context, const LayoutNode& node, const std::function<void()>& drawChildren) const = 0;
};

std::shared_ptr<const DrawCommand> makeTextDrawing(TextParagraph paragraph, TextFit fit, bool accentable);
std::shared_ptr<const DrawCommand> makeShapeDrawing(std::shared_ptr<const ShapeNode> shape, Paint paint, bool accentable);
// Images: `accentable` is the image's group, `accentedMode` its accented rendering mode.
std::shared_ptr<const DrawCommand> makeSymbolDrawing(std::string name, Paint paint, bool accentable,
                                                     std::optional<WidgetAccentedRenderingMode> accentedMode = std::nullopt);
std::shared_ptr<const DrawCommand> makeAssetDrawing(std::string name, bool accentable,
                                                    std::optional<WidgetAccentedRenderingMode> accentedMode);
std::shared_ptr<const DrawCommand> makeBitmapDrawing(std::shared_ptr<const Bitmap> bitmap, bool highQuality,
                                                     std::optional<Paint> templatePaint, bool accentable,
                                                     std::optional<WidgetAccentedRenderingMode> accentedMode);
std::shared_ptr<const DrawCommand> makeOpacityEffect(double opacity);
std::shared_ptr<const DrawCommand> makeShadowEffect(RGBA color, double radius, double x, double y, bool accentable);
std::shared_ptr<const DrawCommand> makeTransformEffect(double rotationRadians, double scale, Point anchor);
std::shared_ptr<const DrawCommand> makeClipEffect(std::shared_ptr<const ShapeNode> shape);
std::shared_ptr<const DrawCommand> makeHiddenEffect();

// The outline of a shape node in a frame (inset, form and trim applied).
Path shapeOutline(const ShapeNode& shape, Rect rect);
void appendPath(cairo_t* context, const Path& path);

} // namespace brinkvault::platform::ui
