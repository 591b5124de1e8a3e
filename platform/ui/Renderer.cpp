/*
 * Draws a laid-out node tree into premultiplied ARGB32 pixels with cairo. A LayoutNode may carry a
 * DrawCommand, and drawNode passes it a callback that draws the node's children. Content commands
 * paint the node's frame and ignore that callback. Effect commands wrap the children in a group,
 * clip or transform, or skip them. DrawContext holds the cairo context and the widget rendering
 * mode, and turns that mode plus a command's accent flags into a Recolouring that is applied to
 * solid colours, to gradient stops or, through paintRecoloured, to already drawn pixels. render
 * and renderPNG size the canvas from the canvas size and scale, paint a plate in the tinted modes,
 * and then draw the container background and the root.
 */
#include "platform/ui/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/Drawing.h"
#include "platform/ui/Image.h"
#include "platform/ui/Node.h"
#include "platform/ui/Symbols.h"

namespace brinkvault::platform::ui {
namespace {

// Upper bound, in device pixels, for each side of the canvas and of the shadow mask buffer.
constexpr int kMaximumPixels = 8192;

// Weighted sum of the straight colour components. The weights add up to 1, so white gives 1 and
// black gives 0.
double luminance(const RGBA& color) { return 0.2126 * color.red + 0.7152 * color.green + 0.0722 * color.blue; }

// Rounds a length in points up to whole pixels. The 1e-9 keeps a product such as 200.0000000001 at
// 200 instead of 201. NaN, infinity and anything under one pixel give 1, and large values stop at
// kMaximumPixels. For example, 100.3 points at scale 1 gives 101.
int pixelCount(double points, double scale) {
    const double pixels = std::ceil(points * scale - 1e-9);
    if (!std::isfinite(pixels) || pixels < 1) return 1;
    return static_cast<int>(std::min(pixels, static_cast<double>(kMaximumPixels)));
}

// Copies the whole stroke style onto the cairo context. The caller must build the path first and
// call cairo_stroke afterwards.
void applyStroke(cairo_t* context, const StrokeStyle& style) {
    cairo_set_line_width(context, style.lineWidth);
    switch (style.lineCap) {
    case LineCap::butt: cairo_set_line_cap(context, CAIRO_LINE_CAP_BUTT); break;
    case LineCap::round: cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND); break;
    case LineCap::square: cairo_set_line_cap(context, CAIRO_LINE_CAP_SQUARE); break;
    }
    switch (style.lineJoin) {
    case LineJoin::miter: cairo_set_line_join(context, CAIRO_LINE_JOIN_MITER); break;
    case LineJoin::round: cairo_set_line_join(context, CAIRO_LINE_JOIN_ROUND); break;
    case LineJoin::bevel: cairo_set_line_join(context, CAIRO_LINE_JOIN_BEVEL); break;
    }
    cairo_set_miter_limit(context, style.miterLimit);
    // A dash count of zero turns dashing off, so a solid stroke does not keep a dash pattern left
    // on the context by an earlier call.
    if (!style.dash.empty()) {
        cairo_set_dash(context, style.dash.data(), static_cast<int>(style.dash.size()), style.dashPhase);
    } else {
        cairo_set_dash(context, nullptr, 0, 0);
    }
}

// Groups are as large as the clip; drawing that may spill over its frame (strokes,
// rotated content, shadows) keeps a generous margin.
void clipAround(cairo_t* cr, Rect bounds, double margin) {
    // Drops any pending path so that only the rectangle becomes the clip.
    cairo_new_path(cr);
    cairo_rectangle(cr, bounds.x - margin, bounds.y - margin, bounds.width + 2 * margin, bounds.height + 2 * margin);
    cairo_clip(cr);
}

// Half the longer side plus 20 points. For example, a 100 × 40 frame gets a margin of 70.
double spillMargin(Rect bounds) { return std::max(bounds.width, bounds.height) / 2 + 20; }

// ---------------------------------------------------------------------------------

class TextDrawing final : public DrawCommand {
public:
    TextDrawing(TextParagraph paragraph, TextFit fit, bool accentable)
        : paragraph_(std::move(paragraph)), fit_(fit), accentable_(accentable) {}

    // When no span is solid, the whole layout is filled as one outline with the first span's paint
    // across the node frame. Otherwise each span's own (presented) colour is drawn by pango. The
    // paragraph is copied so that the recoloured solid colours never change the stored one.
    void draw(DrawContext& context, const LayoutNode& node, const std::function<void()>&) const override {
        TextParagraph shown = paragraph_;
        bool oneGradient = !shown.spans.empty();
        for (TextSpan& span : shown.spans) {
            if (span.paint.kind == Paint::Kind::solid) {
                span.paint.color = context.present(span.paint.color, accentable_);
                oneGradient = false;
            }
        }
        cairo_t* cr = context.cairo();
        PangoLayout* layout = TextEngine::forThisThread().createLayout(shown, fit_, true);
        cairo_save(cr);
        // The layout is placed at the frame origin, shifted back by the fit's origin offset.
        cairo_move_to(cr, node.frame.x - fit_.originX, node.frame.y - fit_.originY);
        if (oneGradient) {
            pango_cairo_layout_path(cr, layout);
            context.setSource(shown.spans.front().paint, node.frame, accentable_);
            cairo_fill(cr);
        } else {
            pango_cairo_show_layout(cr, layout);
        }
        cairo_restore(cr);
        // The layout was created for this call, so its reference is dropped once drawing ends.
        g_object_unref(layout);
    }

private:
    TextParagraph paragraph_;
    TextFit fit_;
    bool accentable_;
};

class ShapeDrawing final : public DrawCommand {
public:
    ShapeDrawing(std::shared_ptr<const ShapeNode> shape, Paint paint, bool accentable)
        : shape_(std::move(shape)), paint_(std::move(paint)), accentable_(accentable) {}

    // Returns without drawing when the paint is none or the outline is empty. The outline is built
    // from the shape for the current frame on every draw.
    void draw(DrawContext& context, const LayoutNode& node, const std::function<void()>&) const override {
        if (paint_.kind == Paint::Kind::none) return;
        cairo_t* cr = context.cairo();
        const Path outline = shapeOutline(*shape_, node.frame);
        if (outline.isEmpty()) return;
        cairo_save(cr);
        cairo_new_path(cr);
        appendPath(cr, outline);
        context.setSource(paint_, node.frame, accentable_);
        // Both stroke and strokeBorder are stroked along the outline with the shape's stroke
        // style. Every other paint mode is filled with the non-zero winding rule.
        if (shape_->paint == ShapeNode::Paint::stroke || shape_->paint == ShapeNode::Paint::strokeBorder) {
            applyStroke(cr, shape_->strokeStyle);
            cairo_stroke(cr);
        } else {
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }

private:
    std::shared_ptr<const ShapeNode> shape_;
    Paint paint_;
    bool accentable_;
};

class SymbolDrawing final : public DrawCommand {
public:
    SymbolDrawing(std::string name, Paint paint, bool accentable, std::optional<WidgetAccentedRenderingMode> accentedMode)
        : name_(std::move(name)), paint_(std::move(paint)), accentable_(accentable), accentedMode_(accentedMode) {}

    void draw(DrawContext& context, const LayoutNode& node, const std::function<void()>&) const override {
        cairo_t* cr = context.cairo();
        cairo_save(cr);
        // The source is set inside the save, before drawSymbol runs, and the restore drops it
        // again afterwards.
        context.setSource(paint_, node.frame, context.recolouring(accentable_, accentedMode_));
        drawSymbol(cr, name_, node.frame);
        cairo_restore(cr);
    }

private:
    std::string name_;
    Paint paint_;
    bool accentable_;
    std::optional<WidgetAccentedRenderingMode> accentedMode_;
};

class AssetDrawing final : public DrawCommand {
public:
    AssetDrawing(std::string name, bool accentable, std::optional<WidgetAccentedRenderingMode> accentedMode)
        : name_(std::move(name)), accentable_(accentable), accentedMode_(accentedMode) {}

    void draw(DrawContext& context, const LayoutNode& node, const std::function<void()>&) const override {
        // The asset is first drawn with its own colours and then recoloured as pixels, because its
        // colours cannot be replaced by setting a source.
        context.paintRecoloured(node.frame, context.recolouring(accentable_, accentedMode_),
                                [&](cairo_t* cr) { drawAsset(cr, name_, node.frame); });
    }

private:
    std::string name_;
    bool accentable_;
    std::optional<WidgetAccentedRenderingMode> accentedMode_;
};

class BitmapDrawing final : public DrawCommand {
public:
    BitmapDrawing(std::shared_ptr<const Bitmap> bitmap, bool highQuality, std::optional<Paint> templatePaint, bool accentable,
                  std::optional<WidgetAccentedRenderingMode> accentedMode)
        : bitmap_(std::move(bitmap)), highQuality_(highQuality), templatePaint_(std::move(templatePaint)),
          accentable_(accentable), accentedMode_(accentedMode) {}

    void draw(DrawContext& context, const LayoutNode& node, const std::function<void()>&) const override {
        cairo_t* cr = context.cairo();
        // A missing bitmap or a frame with no area draws the missing-image placeholder instead.
        if (!bitmap_ || node.frame.width <= 0 || node.frame.height <= 0) {
            drawMissingImage(cr, node.frame);
            return;
        }
        // Wraps the bitmap's pixel memory without copying it, with a stride of 4 bytes per pixel.
        // The surface is only valid while bitmap_ holds that memory, so it is destroyed before
        // draw returns.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap_->pixels().data())), CAIRO_FORMAT_ARGB32,
            bitmap_->width(), bitmap_->height(), bitmap_->width() * 4);
        const Recolouring recolouring = context.recolouring(accentable_, accentedMode_);
        const auto paint = [&](cairo_t* target) {
            cairo_save(target);
            cairo_translate(target, node.frame.x, node.frame.y);
            // Maps bitmap pixels onto the frame. For example, a 64 px wide bitmap in a 32 pt frame
            // is scaled by 0.5.
            cairo_scale(target, node.frame.width / bitmap_->width(), node.frame.height / bitmap_->height());
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
            cairo_pattern_set_filter(pattern, highQuality_ ? CAIRO_FILTER_BEST : CAIRO_FILTER_FAST);
            // Pad extension repeats the edge pixels, so filtering at the border samples the edge
            // instead of transparency. The clip below then limits the painting to the bitmap
            // rectangle.
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
            if (templatePaint_) {
                // In template mode the bitmap transform is undone while the paint source is set,
                // so that setSource places gradients in node coordinates. The transform is then
                // applied again so the bitmap's alpha can be used as a mask.
                cairo_restore(target);
                cairo_save(target);
                context.setSource(*templatePaint_, node.frame, recolouring);
                cairo_translate(target, node.frame.x, node.frame.y);
                cairo_scale(target, node.frame.width / bitmap_->width(), node.frame.height / bitmap_->height());
                cairo_rectangle(target, 0, 0, bitmap_->width(), bitmap_->height());
                cairo_clip(target);
                cairo_mask(target, pattern);
            } else {
                cairo_rectangle(target, 0, 0, bitmap_->width(), bitmap_->height());
                cairo_clip(target);
                cairo_set_source(target, pattern);
                cairo_paint(target);
            }
            cairo_pattern_destroy(pattern);
            cairo_restore(target);
        };
        // A template image takes its colour from the template paint, so it is drawn directly.
        // Other bitmaps go through paintRecoloured, which does nothing extra in the keep case.
        if (templatePaint_) {
            paint(cr);
        } else {
            context.paintRecoloured(node.frame, recolouring, paint);
        }
        cairo_surface_destroy(surface);
    }

private:
    std::shared_ptr<const Bitmap> bitmap_;
    bool highQuality_;
    std::optional<Paint> templatePaint_;
    bool accentable_;
    std::optional<WidgetAccentedRenderingMode> accentedMode_;
};

class OpacityEffect final : public DrawCommand {
public:
    // NaN and infinity become fully opaque, and other values are clamped to the range 0 to 1.
    explicit OpacityEffect(double opacity) : opacity_(std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0)) {}

    void draw(DrawContext& context, const LayoutNode& node, const std::function<void()>& drawChildren) const override {
        // At zero opacity the children are not drawn at all.
        if (opacity_ <= 0) return;
        cairo_t* cr = context.cairo();
        cairo_save(cr);
        clipAround(cr, node.frame, spillMargin(node.frame));
        // Children are composited into one group and faded together, so overlapping children do
        // not show through one another as they would if each were faded on its own.
        cairo_push_group(cr);
        drawChildren();
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity_);
        cairo_restore(cr);
    }

private:
    double opacity_;
};

// Three box blurs approximate a Gaussian blur of the alpha channel.
void blurAlpha(std::vector<float>& alpha, int width, int height, int radius) {
    if (radius < 1) return;
    std::vector<float> temporary(alpha.size());
    // Each pass is a sliding-window mean along one row or column. Samples outside the line count
    // as zero, but the sum is still divided by the full window, so edges fade. For example, with
    // radius 1 the first output is (a0 + a1) / 3.
    const auto pass = [&](std::vector<float>& source, std::vector<float>& target, bool horizontal) {
        const int length = horizontal ? width : height, lines = horizontal ? height : width;
        for (int lineIndex = 0; lineIndex < lines; ++lineIndex) {
            const auto at = [&](int position) -> float& {
                const int x = horizontal ? position : lineIndex, y = horizontal ? lineIndex : position;
                return source[static_cast<size_t>(y) * width + x];
            };
            const auto out = [&](int position) -> float& {
                const int x = horizontal ? position : lineIndex, y = horizontal ? lineIndex : position;
                return target[static_cast<size_t>(y) * width + x];
            };
            double sum = 0;
            const int window = 2 * radius + 1;
            // Seeds the window centred on position 0. Only the in-range samples 0…radius are
            // added.
            for (int position = -radius; position <= radius; ++position) {
                if (position >= 0 && position < length) sum += at(position);
            }
            for (int position = 0; position < length; ++position) {
                out(position) = static_cast<float>(sum / window);
                // After the output is written, the window slides one step: the sample radius
                // behind leaves and the one radius + 1 ahead enters.
                const int leaving = position - radius, entering = position + radius + 1;
                if (leaving >= 0) sum -= at(leaving);
                if (entering < length) sum += at(entering);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(alpha, temporary, true);
        pass(temporary, alpha, false);
    }
}

class ShadowEffect final : public DrawCommand {
public:
    ShadowEffect(RGBA color, double radius, double x, double y, bool accentable)
        : color_(color), radius_(radius), x_(x), y_(y), accentable_(accentable) {}

    // Children are rendered once into a group. That group is used both as the shadow's shape and
    // as the content, which is painted last so it sits above its shadow.
    void draw(DrawContext& context, const LayoutNode& node, const std::function<void()>& drawChildren) const override {
        cairo_t* cr = context.cairo();
        cairo_save(cr);
        clipAround(cr, node.frame, spillMargin(node.frame));
        cairo_push_group(cr);
        drawChildren();
        cairo_pattern_t* content = cairo_pop_group(cr);
        // Restoring here removes the spill clip before the shadow is composited, so the shadow is
        // not cut off at the content's margin.
        cairo_restore(cr);
        const RGBA shadow = context.present(color_, accentable_);
        // The radius is clamped to 0…200 points, and NaN or infinity gives 0, so the mask buffer
        // stays bounded.
        const double radius = std::isfinite(radius_) ? std::clamp(radius_, 0.0, 200.0) : 0.0;
        if (shadow.alpha > 0) {
            // The device-space box the shadow can reach.
            const double margin = radius * 2 + std::fabs(x_) + std::fabs(y_) + 2;
            double left = node.frame.x - margin, top = node.frame.y - margin;
            double right = node.frame.maxX() + margin, bottom = node.frame.maxY() + margin;
            cairo_user_to_device(cr, &left, &top);
            cairo_user_to_device(cr, &right, &bottom);
            const double deviceLeft = std::floor(std::min(left, right)), deviceTop = std::floor(std::min(top, bottom));
            // Two extra pixels cover the floor of the left and top edges. Each side is clamped to
            // 1…kMaximumPixels.
            const int width = std::clamp(static_cast<int>(std::ceil(std::fabs(right - left))) + 2, 1, kMaximumPixels);
            const int height = std::clamp(static_cast<int>(std::ceil(std::fabs(bottom - top))) + 2, 1, kMaximumPixels);
            cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            cairo_t* maskContext = cairo_create(mask);
            cairo_matrix_t matrix;
            cairo_get_matrix(cr, &matrix);
            // The current transform is shifted so that mask pixel (0, 0) lands on device pixel
            // (deviceLeft, deviceTop).
            matrix.x0 -= deviceLeft;
            matrix.y0 -= deviceTop;
            cairo_set_matrix(maskContext, &matrix);
            cairo_set_source(maskContext, content);
            cairo_paint(maskContext);
            cairo_destroy(maskContext);
            // The surface is flushed before its bytes are read directly. Only the top byte, the
            // alpha, is taken from each pixel.
            cairo_surface_flush(mask);
            const int stride = cairo_image_surface_get_stride(mask);
            unsigned char* data = cairo_image_surface_get_data(mask);
            std::vector<float> alpha(static_cast<size_t>(width) * height);
            for (int row = 0; row < height; ++row) {
                const auto* line = reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(row) * stride);
                for (int column = 0; column < width; ++column) alpha[static_cast<size_t>(row) * width + column] = (line[column] >> 24) / 255.0f;
            }
            // The box radius is half the shadow radius, converted to device pixels. For example,
            // radius 10 at scale 2 gives 5 points, which is 10 pixels.
            double deviceRadius = radius / 2, unused = 0;
            cairo_user_to_device_distance(cr, &deviceRadius, &unused);
            blurAlpha(alpha, width, height, static_cast<int>(std::lround(std::fabs(deviceRadius))));
            for (int row = 0; row < height; ++row) {
                auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(row) * stride);
                for (int column = 0; column < width; ++column) {
                    const auto value = static_cast<std::uint32_t>(
                        std::clamp(std::lround(alpha[static_cast<size_t>(row) * width + column] * 255.0f), 0L, 255L));
                    // Only alpha is written back, and the colour bytes stay zero. That is still
                    // valid premultiplied data, and it makes the surface usable as a mask.
                    line[column] = value << 24;
                }
            }
            // Tells cairo that the pixels were changed outside its drawing calls.
            cairo_surface_mark_dirty(mask);
            double offsetX = x_, offsetY = y_;
            // The offset is converted as a distance, so the translation part of the transform is
            // ignored.
            cairo_user_to_device_distance(cr, &offsetX, &offsetY);
            cairo_save(cr);
            // The identity matrix places the mask in device pixels, where it was built.
            cairo_identity_matrix(cr);
            cairo_set_source_rgba(cr, shadow.red, shadow.green, shadow.blue, shadow.alpha);
            cairo_mask_surface(cr, mask, deviceLeft + offsetX, deviceTop + offsetY);
            cairo_restore(cr);
            cairo_surface_destroy(mask);
        }
        cairo_set_source(cr, content);
        cairo_paint(cr);
        cairo_pattern_destroy(content);
    }

private:
    RGBA color_;
    double radius_;
    double x_;
    double y_;
    bool accentable_;
};

class TransformEffect final : public DrawCommand {
public:
    TransformEffect(double rotation, double scale, Point anchor) : rotation_(rotation), scale_(scale), anchor_(anchor) {}

    void draw(DrawContext& context, const LayoutNode&, const std::function<void()>& drawChildren) const override {
        // A NaN or infinite rotation or scale, or a scale of zero, skips the children entirely.
        if (!std::isfinite(rotation_) || !std::isfinite(scale_) || scale_ == 0) return;
        cairo_t* cr = context.cairo();
        cairo_save(cr);
        // Rotates and scales about the anchor. The anchor is moved to the origin, transformed, and
        // moved back.
        cairo_translate(cr, anchor_.x, anchor_.y);
        cairo_rotate(cr, rotation_);
        cairo_scale(cr, scale_, scale_);
        cairo_translate(cr, -anchor_.x, -anchor_.y);
        drawChildren();
        cairo_restore(cr);
    }

private:
    double rotation_;
    double scale_;
    Point anchor_;
};

class ClipEffect final : public DrawCommand {
public:
    explicit ClipEffect(std::shared_ptr<const ShapeNode> shape) : shape_(std::move(shape)) {}

    void draw(DrawContext& context, const LayoutNode& node, const std::function<void()>& drawChildren) const override {
        cairo_t* cr = context.cairo();
        cairo_save(cr);
        cairo_new_path(cr);
        // An empty outline gives an empty clip, so nothing from the children shows.
        appendPath(cr, shapeOutline(*shape_, node.frame));
        cairo_clip(cr);
        drawChildren();
        cairo_restore(cr);
    }

private:
    std::shared_ptr<const ShapeNode> shape_;
};

class HiddenEffect final : public DrawCommand {
public:
    // drawChildren is never called, so the whole subtree is skipped.
    void draw(DrawContext&, const LayoutNode&, const std::function<void()>&) const override {}
};

} // namespace

// Appends to the current cairo path without clearing it. The callers call cairo_new_path first.
void appendPath(cairo_t* context, const Path& path) {
    for (const Path::Element& element : path.elements()) {
        switch (element.verb) {
        case Path::Verb::move: cairo_move_to(context, element.points[0].x, element.points[0].y); break;
        case Path::Verb::line: cairo_line_to(context, element.points[0].x, element.points[0].y); break;
        case Path::Verb::curve:
            cairo_curve_to(context, element.points[0].x, element.points[0].y, element.points[1].x, element.points[1].y,
                           element.points[2].x, element.points[2].y);
            break;
        case Path::Verb::close: cairo_close_path(context); break;
        }
    }
}

RGBA Recolouring::apply(RGBA original) const {
    switch (kind) {
    case Kind::keep: return original;
    // Keeps the alpha and replaces the colour with its luminance. For example, pure red becomes a
    // grey of 0.2126.
    case Kind::grey: {
        const double grey = luminance(original);
        return {grey, grey, grey, original.alpha};
    }
    case Kind::byAlpha: return {color.red, color.green, color.blue, original.alpha * color.alpha};
    case Kind::byLuminance:
        // The target colour's alpha is scaled by the luminance, clamped to the range 0 to 1, and
        // by the original alpha. For example, opaque red with an opaque target colour gets an
        // alpha of 0.2126.
        return {color.red, color.green, color.blue, std::clamp(luminance(original), 0.0, 1.0) * original.alpha * color.alpha};
    }
    return original;
}

void Recolouring::apply(cairo_surface_t* imageSurface) const {
    // Only image surfaces are changed, in place. The surface is flushed before direct access and
    // marked dirty afterwards.
    if (kind == Kind::keep || !imageSurface || cairo_surface_get_type(imageSurface) != CAIRO_SURFACE_TYPE_IMAGE) return;
    cairo_surface_flush(imageSurface);
    unsigned char* data = cairo_image_surface_get_data(imageSurface);
    const int width = cairo_image_surface_get_width(imageSurface);
    const int height = cairo_image_surface_get_height(imageSurface);
    const int stride = cairo_image_surface_get_stride(imageSurface);
    const auto channel = [](double value) { return static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L)); };
    for (int row = 0; row < height && data; ++row) {
        auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(row) * stride);
        for (int column = 0; column < width; ++column) {
            const std::uint32_t pixel = line[column];
            const std::uint32_t alpha = pixel >> 24;
            // The luminance of premultiplied components is the colour's luminance times its alpha.
            const double grey = 0.2126 * ((pixel >> 16) & 0xFF) + 0.7152 * ((pixel >> 8) & 0xFF) + 0.0722 * (pixel & 0xFF);
            if (kind == Kind::grey) {
                // Keeping each component at or below the alpha preserves the premultiplied rule
                // that no component exceeds alpha.
                const std::uint32_t value = std::min(channel(grey), alpha);
                line[column] = (alpha << 24) | (value << 16) | (value << 8) | value;
                continue;
            }
            // coverage is on the 0…255 scale and becomes the new alpha. The target colour is
            // multiplied by it to stay premultiplied. For example, byAlpha on alpha 128 with the
            // colour (1, 0.5, 0, 1) gives the bytes (128, 128, 64, 0).
            const double coverage = (kind == Kind::byAlpha ? alpha : std::min(grey, static_cast<double>(alpha))) * color.alpha;
            line[column] = (channel(coverage) << 24) | (channel(color.red * coverage) << 16) |
                           (channel(color.green * coverage) << 8) | channel(color.blue * coverage);
        }
    }
    cairo_surface_mark_dirty(imageSurface);
}

// The accent is resolved once for the environment's colour scheme and reused by every recolouring.
DrawContext::DrawContext(cairo_t* context, const Environment& environment, double scale)
    : context_(context), mode_(environment.widgetRenderingMode),
      accent_(environment.accentColor.resolve(environment.colorScheme)),
      // The default group's one colour: white on the dark accented appearance, black on the light.
      defaultColor_(environment.colorScheme == ColorScheme::dark ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1}), scale_(scale) {}

// Full colour returns a default Recolouring. Vibrant turns everything grey, whatever the flags. In
// accented mode, content with no image mode is tinted by alpha with the accent if it is
// accentable, or with the default colour if not. An image mode picks its own rule.
Recolouring DrawContext::recolouring(bool accentable, std::optional<WidgetAccentedRenderingMode> imageMode) const {
    switch (mode_) {
    case WidgetRenderingMode::fullColor: return {};
    case WidgetRenderingMode::vibrant: return {Recolouring::Kind::grey, {}};
    case WidgetRenderingMode::accented: break;
    }
    if (!imageMode) return {Recolouring::Kind::byAlpha, accentable ? accent_ : defaultColor_};
    switch (*imageMode) {
    case WidgetAccentedRenderingMode::fullColor: return {};
    case WidgetAccentedRenderingMode::accented: return {Recolouring::Kind::byAlpha, accent_};
    case WidgetAccentedRenderingMode::desaturated: return {Recolouring::Kind::byLuminance, defaultColor_};
    case WidgetAccentedRenderingMode::accentedDesaturated: return {Recolouring::Kind::byLuminance, accent_};
    }
    return {};
}

void DrawContext::setSource(const Paint& paint, Rect bounds, const Recolouring& recolouring) const {
    // Solid paint, none, and gradients without stops become one flat colour. None becomes fully
    // transparent.
    if (paint.kind == Paint::Kind::solid || paint.kind == Paint::Kind::none || paint.stops.empty()) {
        const RGBA color = recolouring.apply(paint.kind == Paint::Kind::none ? RGBA{0, 0, 0, 0} : paint.averageColor());
        cairo_set_source_rgba(context_, color.red, color.green, color.blue, color.alpha);
        return;
    }
    cairo_pattern_t* pattern = nullptr;
    if (paint.kind == Paint::Kind::linear) {
        // The start and end points are fractions of the bounds. For example, (0, 0) to (0, 1) on a
        // frame at (10, 20) of size 100 × 50 runs from (10, 20) to (10, 70).
        pattern = cairo_pattern_create_linear(bounds.x + paint.start.x * bounds.width, bounds.y + paint.start.y * bounds.height,
                                              bounds.x + paint.end.x * bounds.width, bounds.y + paint.end.y * bounds.height);
    } else {
        const double cx = bounds.x + paint.start.x * bounds.width, cy = bounds.y + paint.start.y * bounds.height;
        // Both circles share the centre taken from start. The radii are in points, are not scaled
        // by the bounds, and negative values become 0.
        pattern = cairo_pattern_create_radial(cx, cy, std::max(0.0, paint.startRadius), cx, cy, std::max(0.0, paint.endRadius));
    }
    for (const Paint::Stop& stop : paint.stops) {
        const RGBA color = recolouring.apply(stop.color);
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(stop.location, 0.0, 1.0), color.red, color.green, color.blue,
                                          color.alpha);
    }
    // cairo keeps its own reference to the pattern as the source, so the local one can be released
    // straight away.
    cairo_set_source(context_, pattern);
    cairo_pattern_destroy(pattern);
}

// In the keep case the drawing goes straight to the context. Otherwise it is drawn into a group
// clipped to the bounds plus 1 point, the group's pixels are recoloured in place, and the group is
// painted back.
void DrawContext::paintRecoloured(Rect bounds, const Recolouring& recolouring, const std::function<void(cairo_t*)>& draw) {
    if (recolouring.kind == Recolouring::Kind::keep) {
        draw(context_);
        return;
    }
    cairo_save(context_);
    clipAround(context_, bounds, 1);
    cairo_push_group(context_);
    draw(context_);
    cairo_pattern_t* group = cairo_pop_group(context_);
    cairo_surface_t* surface = nullptr;
    cairo_pattern_get_surface(group, &surface);
    recolouring.apply(surface);
    cairo_set_source(context_, group);
    cairo_paint(context_);
    cairo_restore(context_);
    cairo_pattern_destroy(group);
}

// A node's command decides whether and how its children are drawn. A node with no command draws
// its children directly, in order.
void DrawContext::drawNode(const LayoutNode& node) {
    const auto drawChildren = [&] {
        for (const LayoutNode& child : node.children) drawNode(child);
    };
    if (node.drawing) {
        node.drawing->draw(*this, node, drawChildren);
    } else {
        drawChildren();
    }
}

// The factories hide the command classes and return shared, immutable commands that layout nodes
// can hold.
std::shared_ptr<const DrawCommand> makeTextDrawing(TextParagraph paragraph, TextFit fit, bool accentable) {
    return std::make_shared<TextDrawing>(std::move(paragraph), fit, accentable);
}
std::shared_ptr<const DrawCommand> makeShapeDrawing(std::shared_ptr<const ShapeNode> shape, Paint paint, bool accentable) {
    return std::make_shared<ShapeDrawing>(std::move(shape), std::move(paint), accentable);
}
std::shared_ptr<const DrawCommand> makeSymbolDrawing(std::string name, Paint paint, bool accentable,
                                                     std::optional<WidgetAccentedRenderingMode> accentedMode) {
    return std::make_shared<SymbolDrawing>(std::move(name), std::move(paint), accentable, accentedMode);
}
std::shared_ptr<const DrawCommand> makeAssetDrawing(std::string name, bool accentable,
                                                    std::optional<WidgetAccentedRenderingMode> accentedMode) {
    return std::make_shared<AssetDrawing>(std::move(name), accentable, accentedMode);
}
std::shared_ptr<const DrawCommand> makeBitmapDrawing(std::shared_ptr<const Bitmap> bitmap, bool highQuality,
                                                     std::optional<Paint> templatePaint, bool accentable,
                                                     std::optional<WidgetAccentedRenderingMode> accentedMode) {
    return std::make_shared<BitmapDrawing>(std::move(bitmap), highQuality, std::move(templatePaint), accentable,
                                           accentedMode);
}
std::shared_ptr<const DrawCommand> makeOpacityEffect(double opacity) { return std::make_shared<OpacityEffect>(opacity); }
std::shared_ptr<const DrawCommand> makeShadowEffect(RGBA color, double radius, double x, double y, bool accentable) {
    return std::make_shared<ShadowEffect>(color, radius, x, y, accentable);
}
std::shared_ptr<const DrawCommand> makeTransformEffect(double rotationRadians, double scale, Point anchor) {
    return std::make_shared<TransformEffect>(rotationRadians, scale, anchor);
}
std::shared_ptr<const DrawCommand> makeClipEffect(std::shared_ptr<const ShapeNode> shape) {
    return std::make_shared<ClipEffect>(std::move(shape));
}
std::shared_ptr<const DrawCommand> makeHiddenEffect() { return std::make_shared<HiddenEffect>(); }

RenderedImage::RenderedImage(int width, int height, std::vector<std::uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

RenderedImage::Pixel RenderedImage::pixel(int x, int y) const {
    // Coordinates outside the image, and fully transparent pixels, give transparent black.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
    const std::uint32_t value = pixels_[static_cast<size_t>(y) * width_ + x];
    const int alpha = static_cast<int>(value >> 24);
    if (alpha == 0) return {0, 0, 0, 0};
    // Un-premultiplies with rounding and caps each component at 255. For example, a component of
    // 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    const auto unpremultiply = [&](int component) { return std::min(255, (component * 255 + alpha / 2) / alpha); };
    return {unpremultiply((value >> 16) & 0xFF), unpremultiply((value >> 8) & 0xFF), unpremultiply(value & 0xFF), alpha};
}


namespace {

// Draws into `pixels` (width × height premultiplied ARGB32 words, cleared first).
void drawInto(const LayoutResult& laidOut, double scale, std::vector<std::uint32_t>& pixels, int width, int height) {
    // assign both resizes and zeroes the buffer, so a reused buffer starts transparent. The
    // surface wraps the buffer and never owns it.
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                   CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(surface);
    // Everything after this is drawn in points.
    cairo_scale(cr, scale, scale);
    const Environment& environment = laidOut.environment;
    DrawContext context(cr, environment, scale);
    const WidgetRenderingMode mode = environment.widgetRenderingMode;
    if (mode != WidgetRenderingMode::fullColor) {
        // The host's plate behind a widget it tints: the appearance's base, tinted with
        // the accent in the accented mode.
        RGBA plate = environment.colorScheme == ColorScheme::dark ? RGBA{0.12, 0.12, 0.13, 1} : RGBA{0.9, 0.9, 0.92, 1};
        if (mode == WidgetRenderingMode::accented) {
            const RGBA accent = environment.accentColor.resolve(environment.colorScheme);
            // In accented mode the plate is 80% appearance base and 20% accent.
            plate = {plate.red * 0.8 + accent.red * 0.2, plate.green * 0.8 + accent.green * 0.2,
                     plate.blue * 0.8 + accent.blue * 0.2, 1};
        }
        cairo_set_source_rgba(cr, plate.red, plate.green, plate.blue, plate.alpha);
        cairo_paint(cr);
    }
    // The container background is skipped in accented mode and drawn in every other mode, before
    // the root.
    if (laidOut.containerBackground && mode != WidgetRenderingMode::accented) context.drawNode(*laidOut.containerBackground);
    context.drawNode(laidOut.root);
    // The context is destroyed and the surface flushed before the surface is released, so every
    // pending drawing reaches the buffer.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

// Zero, negative, NaN and infinite scales fall back to 1.
double validScale(double scale) { return scale > 0 && std::isfinite(scale) ? scale : 1; }

} // namespace

// Gives the image a fresh buffer of its own, which RenderedImage takes over.
RenderedImage render(const LayoutResult& laidOut, double scale) {
    scale = validScale(scale);
    const int width = pixelCount(laidOut.canvasSize.width, scale);
    const int height = pixelCount(laidOut.canvasSize.height, scale);
    std::vector<std::uint32_t> pixels;
    drawInto(laidOut, scale, pixels, width, height);
    return RenderedImage(width, height, std::move(pixels));
}

Data RenderedImage::encodePNG() const {
    // Encodes the image's stored width, height and premultiplied pixels.
    return ui::encodePNG(pixels_, width_, height_);
}

Data renderPNG(const LayoutResult& laidOut, double scale) {
    scale = validScale(scale);
    const int width = pixelCount(laidOut.canvasSize.width, scale);
    const int height = pixelCount(laidOut.canvasSize.height, scale);
    // One canvas per thread, reused: fresh multi-megabyte buffers cost page faults on
    // every frame.
    thread_local std::vector<std::uint32_t> canvas;
    drawInto(laidOut, scale, canvas, width, height);
    return ui::encodePNG(canvas, width, height);
}

// Lays out the view for the canvas size and environment, then renders the result at the given
// scale.
Data renderPNG(const View& view, Size canvasSize, const Environment& environment, double scale) {
    return renderPNG(layout(view, canvasSize, environment), scale);
}

} // namespace brinkvault::platform::ui
