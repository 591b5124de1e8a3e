/*
 * Turns a view tree into a tree of LayoutNode frames. resolve walks Views together with a shared,
 * immutable Environment and builds Element objects: leaves (text, images, shapes, spacers,
 * dividers), containers (linear and overlay stacks, grids, geometry readers) and wrappers for
 * modifiers. Each Element answers measure() for a proposed size and memoizes up to eight
 * proposals. Its place() appends one LayoutNode under a parent, usually re-measuring with the same
 * proposal so the caches answer. layout() offers the canvas less its margins to the root and
 * centers the result, then lays out any container background recorded in LayoutState over the
 * whole canvas.
 */
#include "platform/ui/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <sstream>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/CLocale.h"
#include "platform/DateFormatting.h"
#include "platform/TimeZone.h"
#include "platform/ui/Drawing.h"
#include "platform/ui/Node.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/TextEngine.h"

namespace brinkvault::platform::ui {
namespace {

using EnvironmentPointer = std::shared_ptr<const Environment>;

// A measured size plus optional text baselines, each an offset down from the element's own top
// edge; both stay unset for content without text.
struct Measured {
    Size size;
    std::optional<double> firstBaseline;
    std::optional<double> lastBaseline;
};

// An unset proposal dimension counts as unbounded here, so the aspect-ratio code can compare it
// like any finite offer.
double orInfinity(std::optional<double> value) { return value ? *value : infinity; }

// The key test for every per-proposal cache in this file: each dimension must be unset on both
// sides or hold equal values, so {nullopt, 10} and {0, 10} are different proposals.
bool sameProposal(const ProposedSize& left, const ProposedSize& right) {
    const auto same = [](std::optional<double> a, std::optional<double> b) {
        if (a.has_value() != b.has_value()) return false;
        return !a || *a == *b;
    };
    return same(left.width, right.width) && same(left.height, right.height);
}

// Where a child with the given guide value sits in a span (alignment offsets).
double horizontalGuide(HorizontalAlignment alignment, double width) {
    // The guide is an offset from the leading edge of a span: for center in a span of 40 it is 20.
    // The final return only covers values outside the listed enumerators.
    switch (alignment) {
    case HorizontalAlignment::leading: return 0;
    case HorizontalAlignment::center: return width / 2;
    case HorizontalAlignment::trailing: return width;
    }
    return width / 2;
}

// The baseline guides fall back to the bottom edge when the measured content has no text, so a
// shape in a baseline-aligned row sits with its bottom on the line.
double verticalGuide(VerticalAlignment alignment, const Measured& measured) {
    switch (alignment) {
    case VerticalAlignment::top: return 0;
    case VerticalAlignment::center: return measured.size.height / 2;
    case VerticalAlignment::bottom: return measured.size.height;
    case VerticalAlignment::firstTextBaseline: return measured.firstBaseline.value_or(measured.size.height);
    case VerticalAlignment::lastTextBaseline: return measured.lastBaseline.value_or(measured.size.height);
    }
    return measured.size.height / 2;
}

// The origin of a child of `child` size aligned inside `bounds`.
Point aligned(Rect bounds, const Measured& child, Alignment alignment, const Measured& container) {
    // Lines up the child's guide with the container's guide. For example, bounds x=10 and width
    // 100, child width 40, centered: 10 + 50 − 20 = 40. The vertical guide reads the container's
    // Measured, so a container with baselines can serve as the baseline reference.
    const double x = bounds.x + horizontalGuide(alignment.horizontal, bounds.width) -
                     horizontalGuide(alignment.horizontal, child.size.width);
    const double y = bounds.y + verticalGuide(alignment.vertical, container) - verticalGuide(alignment.vertical, child);
    return {x, y};
}

// Moves an optional baseline into a parent's coordinates; an unset baseline stays unset.
std::optional<double> shifted(std::optional<double> baseline, double by) {
    if (!baseline) return std::nullopt;
    return *baseline + by;
}

// A container's text baselines are its children's outermost ones: the top-most first
// baseline and the bottom-most last baseline. Children without text add none, and a
// container without any leaves both unset (aligning by its bottom edge).
void mergeBaselines(Measured& container, const Measured& child, double childY) {
    // childY is the child's top within the container. For example, a child at y=12 with first
    // baseline 9 gives 21, which replaces the container's first baseline only if it is higher up.
    if (child.firstBaseline) {
        const double baseline = childY + *child.firstBaseline;
        container.firstBaseline = container.firstBaseline ? std::min(*container.firstBaseline, baseline) : baseline;
    }
    if (child.lastBaseline) {
        const double baseline = childY + *child.lastBaseline;
        container.lastBaseline = container.lastBaseline ? std::max(*container.lastBaseline, baseline) : baseline;
    }
}

struct LayoutState;

// Base of every layout element. Callers ask measure() for sizes and then call place() to emit
// nodes. Subclasses supply compute() and place(); measure() caches compute() results, so compute
// must give the same answer for the same proposal.
class Element {
public:
    virtual ~Element() = default;

    // Linear search over at most eight cached proposals. When the cache is full, the oldest entry
    // is erased first; a cache hit does not reorder entries, so eviction follows insertion order.
    Measured measure(ProposedSize proposal) {
        for (const auto& entry : cache_) {
            if (sameProposal(entry.first, proposal)) return entry.second;
        }
        Measured result = compute(proposal);
        if (cache_.size() >= 8) cache_.erase(cache_.begin());
        cache_.emplace_back(proposal, result);
        return result;
    }

    // Appends exactly one node for this element to `parent`.
    virtual void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) = 0;

    // Ordering key used by LinearStackElement: higher values are offered space first.
    // layoutPriority sets it, spacers use −infinity, and wrappers copy their child's value.
    double priority = 0;

protected:
    virtual Measured compute(ProposedSize proposal) = 0;

    // The returned reference points into parent.children and stays valid only until another node
    // is appended to that same parent. Callers add grandchildren to the returned node, never
    // siblings to parent.
    static LayoutNode& append(LayoutNode& parent, const char* kind, Rect bounds) {
        parent.children.emplace_back();
        LayoutNode& node = parent.children.back();
        node.kind = kind;
        node.frame = bounds;
        return node;
    }

private:
    // Pairs of proposal and result, capped at eight by measure().
    std::vector<std::pair<ProposedSize, Measured>> cache_;
};

using ElementPointer = std::unique_ptr<Element>;

// Shared by one layout pass: where the container background was declared.
struct LayoutState {
    // Only the first container background reached during resolution is stored, together with the
    // alignment and the environment in force where it was declared, so that it can be resolved
    // later in layout().
    std::optional<View> containerBackground;
    Alignment containerBackgroundAlignment;
    EnvironmentPointer containerBackgroundEnvironment;
};

// Declared ahead of the element classes because GeometryReaderElement resolves its content lazily
// during place().
ElementPointer resolve(const View& view, const EnvironmentPointer& environment, std::optional<Axis> stackAxis,
                       LayoutState& state);

// ---------------------------------------------------------------------------------
// Leaves

class EmptyElement final : public Element {
public:
    // Emits a zero-sized node at the origin of its bounds, whatever space was offered.
    void place(Rect bounds, ProposedSize, LayoutNode& parent) override { append(parent, "Empty", {bounds.x, bounds.y, 0, 0}); }

protected:
    // Zero size and no baselines, for any proposal.
    Measured compute(ProposedSize) override { return {}; }
};

// Text keeps its own cache of full TextFit results, because place() needs the scale, truncation,
// line count and baselines, not just the Measured summary.
class TextElement final : public Element {
public:
    TextElement(TextParagraph paragraph, std::string shownText, std::string inlineSymbol, bool accentable)
        : paragraph_(std::move(paragraph)), shownText_(std::move(shownText)), inlineSymbol_(std::move(inlineSymbol)),
          accentable_(accentable) {}

    // The node takes the fitted text size rather than the bounds size, and its baseline is
    // converted to an absolute y by adding bounds.y.
    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        const TextFit fit = fitFor(proposal);
        LayoutNode& node = append(parent, "Text", {bounds.x, bounds.y, fit.size.width, fit.size.height});
        node.text = shownText_;
        node.imageName = inlineSymbol_;
        node.textScale = fit.scale;
        node.textTruncated = fit.truncated;
        node.textLineCount = fit.lineCount;
        node.textBaseline = bounds.y + fit.firstBaseline;
        node.textMissingGlyphs = fit.unknownGlyphs;
        node.accentable = accentable_;
        node.drawing = makeTextDrawing(paragraph_, fit, accentable_);
    }

protected:
    Measured compute(ProposedSize proposal) override {
        const TextFit fit = fitFor(proposal);
        return {fit.size, fit.firstBaseline, fit.lastBaseline};
    }

private:
    // Uses the same eight-entry, oldest-first eviction as Element::measure. The fit comes from the
    // thread's TextEngine, which is given measurements_ on every call.
    TextFit fitFor(ProposedSize proposal) {
        for (const auto& entry : fits_) {
            if (sameProposal(entry.first, proposal)) return entry.second;
        }
        TextFit fit = TextEngine::forThisThread().fit(paragraph_, proposal, measurements_);
        if (fits_.size() >= 8) fits_.erase(fits_.begin());
        fits_.emplace_back(proposal, fit);
        return fit;
    }

    TextParagraph paragraph_;
    // Concatenation of the non-symbol runs after case changes; written to the node for search and
    // dumps.
    std::string shownText_;
    // Name of the first symbol run, if any, recorded as the node's imageName.
    std::string inlineSymbol_;
    bool accentable_;
    std::vector<std::pair<ProposedSize, TextFit>> fits_;
    // Handed to every TextEngine fit call made for this paragraph.
    TextFitCache measurements_;
};

// Shapes, colours used as views and resizable images fill what they are offered; with
// no proposal they are 10 points.
Size flexibleSize(ProposedSize proposal, Size ideal = {10, 10}) {
    return {proposal.width.value_or(ideal.width), proposal.height.value_or(ideal.height)};
}

class ShapeElement final : public Element {
public:
    ShapeElement(std::shared_ptr<const ShapeNode> shape, Paint paint, bool accentable)
        : shape_(std::move(shape)), paint_(std::move(paint)), accentable_(accentable) {}

    // Fills whatever bounds it is given; the proposal plays no part in placement.
    void place(Rect bounds, ProposedSize, LayoutNode& parent) override {
        LayoutNode& node = append(parent, "Shape", bounds);
        node.imageName = shapeName();
        node.accentable = accentable_;
        node.drawing = makeShapeDrawing(shape_, paint_, accentable_);
    }

protected:
    Measured compute(ProposedSize proposal) override { return {flexibleSize(proposal), {}, {}}; }

private:
    // The label stored in imageName, used by dumps and searches; custom shapes report their own
    // customName.
    std::string shapeName() const {
        switch (shape_->form) {
        case ShapeNode::Form::rectangle: return "Rectangle";
        case ShapeNode::Form::roundedRectangle: return "RoundedRectangle";
        case ShapeNode::Form::capsule: return "Capsule";
        case ShapeNode::Form::circle: return "Circle";
        case ShapeNode::Form::ellipse: return "Ellipse";
        case ShapeNode::Form::path: return "Path";
        case ShapeNode::Form::custom: return shape_->customName;
        }
        return "Shape";
    }

    std::shared_ptr<const ShapeNode> shape_;
    Paint paint_;
    bool accentable_;
};

class ImageElement final : public Element {
public:
    // The natural size is computed once. Symbols come from font metrics at the effective point
    // size; assets use their catalog size; bitmaps convert pixels to points by dividing by scale
    // (200 px at scale 2 is 100 pt); anything else is 24 × 24.
    ImageElement(std::shared_ptr<const ImageNode> image, const Environment& environment)
        : image_(std::move(image)), accentable_(environment.widgetAccentable) {
        const ImageNode& node = *image_;
        // The paint is resolved from the foreground style here, once, in the environment that was
        // in force at resolution.
        paint_ = resolvePaint(environment.foregroundStyle, environment);
        if (node.source == ImageNode::Source::symbol) {
            const SymbolMetrics metrics = symbolMetrics(node.name, environment.effectiveFont().pointSize());
            natural_ = {metrics.width, metrics.height};
            baseline_ = metrics.baseline;
        } else if (node.source == ImageNode::Source::asset) {
            natural_ = assetNaturalSize(node.name);
        } else if (node.bitmap) {
            natural_ = {node.bitmap->width() / node.scale, node.bitmap->height() / node.scale};
        } else {
            natural_ = {24, 24};
        }
    }

    void place(Rect bounds, ProposedSize, LayoutNode& parent) override {
        LayoutNode& node = append(parent, "Image", bounds);
        node.imageName = image_->name;
        const ImageNode& image = *image_;
        // Symbols are tinted unless drawn in original mode; assets and bitmaps are tinted only in
        // template mode.
        const bool tinted = image.source == ImageNode::Source::symbol
                                ? image.renderingMode != ImageRenderingMode::original
                                : image.renderingMode == ImageRenderingMode::templateMode;
        node.accentable = accentable_;
        const std::optional<WidgetAccentedRenderingMode> accentedMode = image.accentedRenderingMode;
        switch (image.source) {
        case ImageNode::Source::symbol:
            node.drawing = makeSymbolDrawing(image.name, paint_, accentable_, accentedMode);
            break;
        case ImageNode::Source::asset:
            node.drawing = tinted && hasAsset(image.name) ? makeSymbolDrawing("app.fill", paint_, accentable_, accentedMode)
                                                          : makeAssetDrawing(image.name, accentable_, accentedMode);
            break;
        case ImageNode::Source::bitmap:
            // Smooth sampling is used when interpolation is medium or higher, and the foreground
            // paint is passed only when the image is tinted.
            node.drawing = makeBitmapDrawing(image.bitmap, image.interpolation >= ImageInterpolation::medium,
                                             tinted ? std::optional<Paint>(paint_) : std::nullopt, accentable_, accentedMode);
            break;
        }
    }

protected:
    // A resizable image fills the proposal and falls back to its natural size in any unset
    // dimension. A fixed image always reports its natural size, and a symbol's baseline is used as
    // both first and last baseline.
    Measured compute(ProposedSize proposal) override {
        if (image_->resizable) return {flexibleSize(proposal, natural_), {}, {}};
        Measured measured{natural_, {}, {}};
        if (baseline_) measured.firstBaseline = measured.lastBaseline = baseline_;
        return measured;
    }

private:
    std::shared_ptr<const ImageNode> image_;
    Paint paint_;
    bool accentable_;
    Size natural_;
    std::optional<double> baseline_;
};

class SpacerElement final : public Element {
public:
    // A spacer yields to every other child of its stack: they share the stack less the
    // spacers' minimum lengths, and the spacers take what they leave.
    SpacerElement(std::optional<Axis> axis, double minLength) : axis_(axis), minLength_(minLength) {
        // −infinity puts spacers after every other child in a linear stack's ordering, and all
        // spacers of one stack fall into a single priority group.
        priority = -infinity;
    }

    void place(Rect bounds, ProposedSize, LayoutNode& parent) override { append(parent, "Spacer", bounds); }

protected:
    Measured compute(ProposedSize proposal) override {
        // Never below minLength: an offer of 0 with a minimum of 8 gives 8, an offer of 100 gives
        // 100, and no offer gives the minimum. Across its stack axis a spacer is 0 thick; with no
        // stack axis it grows both ways.
        const auto along = [&](std::optional<double> offered) { return std::max(minLength_, offered.value_or(minLength_)); };
        if (axis_ == Axis::horizontal) return {{along(proposal.width), 0}, {}, {}};
        if (axis_ == Axis::vertical) return {{0, along(proposal.height)}, {}, {}};
        return {{along(proposal.width), along(proposal.height)}, {}, {}};
    }

private:
    // The axis of the enclosing linear stack; unset when the spacer sits anywhere else.
    std::optional<Axis> axis_;
    double minLength_;
};

class DividerElement final : public Element {
public:
    // vertical is true only when the divider sits in a horizontal stack. Its paint is the
    // separator colour resolved once for the current colour scheme.
    DividerElement(bool vertical, const Environment& environment)
        : vertical_(vertical), paint_(Paint::solid(Color::separator().resolve(environment.colorScheme))),
          accentable_(environment.widgetAccentable) {}

    void place(Rect bounds, ProposedSize, LayoutNode& parent) override {
        LayoutNode& node = append(parent, "Divider", bounds);
        // A single fill rectangle shared by all dividers, built once on first use; static local
        // initialization is thread-safe in C++11.
        static const std::shared_ptr<const ShapeNode> rectangle = [] {
            auto shape = std::make_shared<ShapeNode>();
            shape->form = ShapeNode::Form::rectangle;
            shape->paint = ShapeNode::Paint::fill;
            return shape;
        }();
        node.drawing = makeShapeDrawing(rectangle, paint_, accentable_);
    }

protected:
    Measured compute(ProposedSize proposal) override {
        // The divider is 1 point thick and spans the offered length, or 10 when nothing is offered
        // in that direction.
        if (vertical_) return {{1, proposal.height.value_or(10)}, {}, {}};
        return {{proposal.width.value_or(10), 1}, {}, {}};
    }

private:
    bool vertical_;
    Paint paint_;
    bool accentable_;
};

// ---------------------------------------------------------------------------------
// Stacks

class LinearStackElement final : public Element {
public:
    // A missing spacing falls back to defaultSpacing at construction, so spacing_ is always a
    // number.
    LinearStackElement(Axis axis, Alignment alignment, std::optional<double> spacing, std::vector<ElementPointer> children)
        : axis_(axis), alignment_(alignment), spacing_(spacing.value_or(defaultSpacing)), children_(std::move(children)) {}

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        // The reference points into arrangements_. It stays valid here because placing the
        // children never calls arrange on this stack again.
        const Arrangement& arrangement = arrange(proposal);
        LayoutNode& node = append(parent, axis_ == Axis::horizontal ? "HStack" : "VStack", bounds);
        for (size_t index = 0; index < children_.size(); ++index) {
            const Measured& child = arrangement.children[index];
            // Each child is placed with the exact proposal it was measured with during
            // arrangement, so its own caches answer and its size matches the rectangle given here.
            children_[index]->place({bounds.x + arrangement.positions[index].x, bounds.y + arrangement.positions[index].y,
                                     child.size.width, child.size.height},
                                    arrangement.proposals[index], node);
        }
    }

protected:
    Measured compute(ProposedSize proposal) override {
        const Arrangement& arrangement = arrange(proposal);
        return arrangement.measured;
    }

private:
    // A full arrangement for one proposal: the stack's own Measured, plus each child's
    // measurement, proposal and offset from the stack's top-leading corner.
    struct Arrangement {
        ProposedSize proposal;
        Measured measured;
        std::vector<Measured> children;
        std::vector<ProposedSize> proposals;
        std::vector<Point> positions;
    };

    // The same eight-entry, oldest-first cache as Element::measure, but it keeps whole
    // arrangements so place() can reuse the child positions.
    const Arrangement& arrange(ProposedSize proposal) {
        for (const Arrangement& arrangement : arrangements_) {
            if (sameProposal(arrangement.proposal, proposal)) return arrangement;
        }
        if (arrangements_.size() >= 8) arrangements_.erase(arrangements_.begin());
        arrangements_.push_back(compute(proposal, true));
        return arrangements_.back();
    }

    // along and across pick the dimension on or against the stack axis, and make() builds a
    // proposal from values given in that order.
    double along(Size size) const { return axis_ == Axis::horizontal ? size.width : size.height; }
    double across(Size size) const { return axis_ == Axis::horizontal ? size.height : size.width; }
    ProposedSize make(std::optional<double> alongValue, std::optional<double> acrossValue) const {
        return axis_ == Axis::horizontal ? ProposedSize{alongValue, acrossValue} : ProposedSize{acrossValue, alongValue};
    }

    // Returns the whole arrangement rather than the Measured that the virtual compute() returns.
    Arrangement compute(ProposedSize proposal, bool) {
        Arrangement result;
        result.proposal = proposal;
        const size_t count = children_.size();
        result.children.resize(count);
        result.proposals.resize(count);
        result.positions.resize(count);
        // An empty stack measures as zero with no baselines; no spacing is added.
        if (count == 0) return result;
        const std::optional<double> offeredAlong = axis_ == Axis::horizontal ? proposal.width : proposal.height;
        const std::optional<double> offeredAcross = axis_ == Axis::horizontal ? proposal.height : proposal.width;
        // Spacing goes only between children: three children with spacing 8 reserve 16.
        const double totalSpacing = spacing_ * static_cast<double>(count - 1);
        // With no length offered along the axis, each child gets an unset length and reports its
        // ideal, and the across offer passes through unchanged.
        if (!offeredAlong) {
            for (size_t index = 0; index < count; ++index) {
                result.proposals[index] = make(std::nullopt, offeredAcross);
                result.children[index] = children_[index]->measure(result.proposals[index]);
            }
        } else {
            // Least flexible first, higher layout priority before lower.
            std::vector<double> minimum(count), flexibility(count);
            for (size_t index = 0; index < count; ++index) {
                minimum[index] = along(children_[index]->measure(make(0.0, offeredAcross)).size);
                const double maximum = along(children_[index]->measure(make(infinity, offeredAcross)).size);
                flexibility[index] = maximum - minimum[index];
            }
            std::vector<size_t> order(count);
            std::iota(order.begin(), order.end(), 0);
            // stable_sort keeps declaration order among children whose priority and flexibility
            // are equal.
            std::stable_sort(order.begin(), order.end(), [&](size_t left, size_t right) {
                if (children_[left]->priority != children_[right]->priority) {
                    return children_[left]->priority > children_[right]->priority;
                }
                return flexibility[left] < flexibility[right];
            });
            // remaining can go negative when children take more than they were offered; the offers
            // below are clamped at zero.
            double remaining = *offeredAlong - totalSpacing;
            size_t position = 0;
            // Children are handled one priority group at a time, highest first. Each group first
            // sets aside the minimum lengths of every lower-priority child, so spacers still get
            // their minLength.
            while (position < count) {
                const double groupPriority = children_[order[position]]->priority;
                size_t groupEnd = position;
                while (groupEnd < count && children_[order[groupEnd]]->priority == groupPriority) ++groupEnd;
                double reservedForLower = 0;
                for (size_t later = groupEnd; later < count; ++later) reservedForLower += minimum[order[later]];
                double groupRemaining = remaining - reservedForLower;
                size_t left = groupEnd - position;
                // Within a group, each child is offered an equal share of what the group has left,
                // least flexible first, so rigid children leave their surplus to later ones. With
                // 200 points and a 50-point label followed by a flexible shape, the label is
                // offered 100 and takes 50, and the shape is offered 150.
                for (size_t step = position; step < groupEnd; ++step, --left) {
                    const size_t index = order[step];
                    const double offer = std::max(0.0, groupRemaining / static_cast<double>(left));
                    result.proposals[index] = make(offer, offeredAcross);
                    result.children[index] = children_[index]->measure(result.proposals[index]);
                    const double taken = along(result.children[index].size);
                    groupRemaining -= taken;
                    remaining -= taken;
                }
                position = groupEnd;
            }
        }
        // Positions along the axis, and alignment across it.
        double cursor = 0;
        double maximumAcross = 0;
        // In a horizontal stack, every child is shifted so that its vertical guide lands on the
        // largest guide. For center alignment with heights 20 and 40, the guides are 10 and 20,
        // giving y = 10 and 0. The stack's height is the lowest bottom edge.
        if (axis_ == Axis::horizontal) {
            double maximumGuide = 0;
            for (const Measured& child : result.children) maximumGuide = std::max(maximumGuide, verticalGuide(alignment_.vertical, child));
            double bottom = 0;
            for (size_t index = 0; index < count; ++index) {
                const Measured& child = result.children[index];
                const double y = maximumGuide - verticalGuide(alignment_.vertical, child);
                result.positions[index] = {cursor, y};
                // Spacing is added only after a child that has a successor, so the final cursor is
                // the total width.
                cursor += child.size.width + (index + 1 < count ? spacing_ : 0);
                bottom = std::max(bottom, y + child.size.height);
                mergeBaselines(result.measured, child, y);
            }
            maximumAcross = bottom;
            result.measured.size = {cursor, maximumAcross};
        } else {
            // In a vertical stack, the width is that of the widest child, and each child is
            // aligned by its horizontal guide within it.
            for (const Measured& child : result.children) maximumAcross = std::max(maximumAcross, child.size.width);
            for (size_t index = 0; index < count; ++index) {
                const Measured& child = result.children[index];
                const double x = horizontalGuide(alignment_.horizontal, maximumAcross) -
                                 horizontalGuide(alignment_.horizontal, child.size.width);
                result.positions[index] = {x, cursor};
                mergeBaselines(result.measured, child, cursor);
                cursor += child.size.height + (index + 1 < count ? spacing_ : 0);
            }
            result.measured.size = {maximumAcross, cursor};
        }
        return result;
    }

    Axis axis_;
    Alignment alignment_;
    double spacing_;
    std::vector<ElementPointer> children_;
    // Cached arrangements, capped at eight by arrange().
    std::vector<Arrangement> arrangements_;
};

// Children on top of each other, aligned by their guides; as large as their union.
class OverlayStackElement final : public Element {
public:
    // kind_ names the emitted node; a group that resolves to several children reuses this class
    // under the kind "Group". It must point to storage that outlives the element, such as a string
    // literal.
    OverlayStackElement(Alignment alignment, std::vector<ElementPointer> children, const char* kind = "ZStack")
        : alignment_(alignment), children_(std::move(children)), kind_(kind) {}

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        LayoutNode& node = append(parent, kind_, bounds);
        std::vector<Measured> measured;
        // Every child is offered the stack's own proposal, and each is then measured again with it
        // so its size matches what arrange used.
        for (auto& child : children_) measured.push_back(child->measure(proposal));
        const Layout arrangement = arrange(measured);
        for (size_t index = 0; index < children_.size(); ++index) {
            children_[index]->place({bounds.x + arrangement.origins[index].x, bounds.y + arrangement.origins[index].y,
                                     measured[index].size.width, measured[index].size.height},
                                    proposal, node);
        }
    }

protected:
    Measured compute(ProposedSize proposal) override {
        std::vector<Measured> measured;
        for (auto& child : children_) measured.push_back(child->measure(proposal));
        return arrange(measured).measured;
    }

private:
    struct Layout {
        Measured measured;
        std::vector<Point> origins;
    };

    // Each child's guide is put at 0 and the union of the child rectangles is taken; everything is
    // then shifted so the union starts at 0. With center alignment and widths 40 and 100, the x
    // origins −20 and −50 become 30 and 0, and the width is 100.
    Layout arrange(const std::vector<Measured>& measured) const {
        Layout result;
        // No children gives zero size and no baselines.
        if (measured.empty()) return result;
        double minX = infinity, minY = infinity, maxX = -infinity, maxY = -infinity;
        std::vector<Point> guides;
        for (const Measured& child : measured) {
            const Point origin{-horizontalGuide(alignment_.horizontal, child.size.width), -verticalGuide(alignment_.vertical, child)};
            guides.push_back(origin);
            minX = std::min(minX, origin.x);
            minY = std::min(minY, origin.y);
            maxX = std::max(maxX, origin.x + child.size.width);
            maxY = std::max(maxY, origin.y + child.size.height);
        }
        for (size_t index = 0; index < measured.size(); ++index) {
            result.origins.push_back({guides[index].x - minX, guides[index].y - minY});
            mergeBaselines(result.measured, measured[index], result.origins.back().y);
        }
        result.measured.size = {maxX - minX, maxY - minY};
        return result;
    }

    Alignment alignment_;
    std::vector<ElementPointer> children_;
    const char* kind_;
};

class GridElement final : public Element {
public:
    GridElement(std::vector<GridItem> columns, std::optional<double> spacing, std::vector<ElementPointer> children)
        : columns_(std::move(columns)), rowSpacing_(spacing.value_or(defaultSpacing)), children_(std::move(children)) {
        // With no columns given, one flexible column is used, so children stack one per row.
        if (columns_.empty()) columns_.push_back(GridItem::flexible());
    }

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        // The arrangement is recomputed on every call; only the children's own measure caches
        // avoid repeated work.
        const Arrangement arrangement = arrange(proposal);
        LayoutNode& node = append(parent, "Grid", bounds);
        for (size_t index = 0; index < children_.size(); ++index) {
            const Rect& cell = arrangement.cells[index];
            // Cells are computed relative to the grid's origin and moved into place here.
            children_[index]->place(cell.offsetBy(bounds.x, bounds.y), arrangement.proposals[index], node);
        }
    }

protected:
    // Grids report no baselines, so baseline alignment treats them by their bottom edge.
    Measured compute(ProposedSize proposal) override { return {arrange(proposal).size, {}, {}}; }

private:
    struct Arrangement {
        Size size;
        std::vector<Rect> cells;
        std::vector<ProposedSize> proposals;
    };

    // Each gap uses the spacing of the column to its left; the last column's spacing is never
    // used.
    std::vector<double> columnWidths(std::optional<double> offered) const {
        const size_t count = columns_.size();
        std::vector<double> widths(count, 0);
        double spacing = 0;
        for (size_t index = 0; index + 1 < count; ++index) spacing += columns_[index].spacing.value_or(defaultSpacing);
        std::vector<bool> settled(count, false);
        double remaining = offered ? *offered - spacing : 0;
        size_t open = 0;
        for (size_t index = 0; index < count; ++index) {
            // Fixed columns take their minimum as their width and are settled before any sharing
            // happens.
            if (columns_[index].size == GridItem::Size::fixed) {
                widths[index] = columns_[index].minimum;
                settled[index] = true;
                remaining -= widths[index];
            } else {
                ++open;
            }
        }
        // With no width offered, flexible columns take their minimum; fixed columns keep the width
        // set above.
        if (!offered) {
            for (size_t index = 0; index < count; ++index) {
                if (!settled[index]) widths[index] = columns_[index].minimum;
            }
            return widths;
        }
        // Flexible columns share what is left; a column held at a limit leaves the rest
        // to the others.
        bool changed = true;
        // Repeats until no column hits a limit. With 300 points, three flexible columns and one
        // capped at 60, the share is 100; the capped column settles at 60, and the next pass gives
        // 120 each to the other two. Every column that settles within one pass is judged against
        // the same share.
        while (open > 0 && changed) {
            changed = false;
            const double share = remaining / static_cast<double>(open);
            for (size_t index = 0; index < count; ++index) {
                if (settled[index]) continue;
                const GridItem& item = columns_[index];
                if (share < item.minimum || share > item.maximum) {
                    widths[index] = share < item.minimum ? item.minimum : item.maximum;
                    settled[index] = true;
                    remaining -= widths[index];
                    --open;
                    changed = true;
                }
            }
        }
        // The columns still open split what is left equally.
        if (open > 0) {
            const double share = remaining / static_cast<double>(open);
            for (size_t index = 0; index < count; ++index) {
                if (!settled[index]) widths[index] = share;
            }
        }
        return widths;
    }

    // Children fill rows of columnCount in order, and the last row may be partly empty. Each row
    // is as tall as its tallest child, and each child is aligned within its column's width and
    // that row height.
    Arrangement arrange(ProposedSize proposal) {
        Arrangement result;
        const std::vector<double> widths = columnWidths(proposal.width);
        const size_t columnCount = widths.size();
        std::vector<double> columnX(columnCount, 0);
        double x = 0;
        for (size_t index = 0; index < columnCount; ++index) {
            columnX[index] = x;
            x += widths[index] + (index + 1 < columnCount ? columns_[index].spacing.value_or(defaultSpacing) : 0);
        }
        result.cells.resize(children_.size());
        result.proposals.resize(children_.size());
        double y = 0;
        for (size_t rowStart = 0; rowStart < children_.size(); rowStart += columnCount) {
            const size_t rowEnd = std::min(children_.size(), rowStart + columnCount);
            std::vector<Measured> measured;
            double rowHeight = 0;
            for (size_t index = rowStart; index < rowEnd; ++index) {
                // A child is offered its column's width and an unset height, so it reports the
                // height it needs at that width.
                result.proposals[index] = {widths[index - rowStart], std::nullopt};
                measured.push_back(children_[index]->measure(result.proposals[index]));
                rowHeight = std::max(rowHeight, measured.back().size.height);
            }
            for (size_t index = rowStart; index < rowEnd; ++index) {
                const size_t column = index - rowStart;
                const Measured& cell = measured[column];
                const Alignment alignment = columns_[column].alignment;
                const Measured rowBox{{widths[column], rowHeight}, {}, {}};
                const Point origin = aligned({columnX[column], y, widths[column], rowHeight}, cell, alignment, rowBox);
                result.cells[index] = {origin.x, origin.y, cell.size.width, cell.size.height};
            }
            // Row spacing goes only between rows.
            y += rowHeight + (rowEnd < children_.size() ? rowSpacing_ : 0);
        }
        // The width is the sum of the columns and gaps, whatever width was proposed; with no
        // children the height is 0.
        result.size = {x, y};
        return result;
    }

    std::vector<GridItem> columns_;
    double rowSpacing_;
    std::vector<ElementPointer> children_;
};

// Measures as a flexible box and only builds its content in place(), from the final bounds. state_
// is the pass's shared LayoutState, so a container background declared in the content is seen by
// layout(), which checks the state after placement.
class GeometryReaderElement final : public Element {
public:
    GeometryReaderElement(std::shared_ptr<const GeometryReaderNode> node, EnvironmentPointer environment, LayoutState& state)
        : node_(std::move(node)), environment_(std::move(environment)), state_(state) {}

    void place(Rect bounds, ProposedSize, LayoutNode& parent) override {
        LayoutNode& node = append(parent, "GeometryReader", bounds);
        if (!node_->content) return;
        const View content = node_->content(GeometryProxy{bounds.size(), bounds});
        // The content is resolved again on every place() call, so none of its elements or caches
        // carry over between calls.
        ElementPointer child = resolve(content, environment_, std::nullopt, state_);
        // The content is offered the reader's full size and placed at its top-leading corner at
        // its measured size.
        const ProposedSize childProposal{bounds.width, bounds.height};
        const Measured measured = child->measure(childProposal);
        child->place({bounds.x, bounds.y, measured.size.width, measured.size.height}, childProposal, node);
    }

protected:
    Measured compute(ProposedSize proposal) override { return {flexibleSize(proposal), {}, {}}; }

private:
    std::shared_ptr<const GeometryReaderNode> node_;
    EnvironmentPointer environment_;
    LayoutState& state_;
};

// ---------------------------------------------------------------------------------
// Modifiers

class WrapperElement : public Element {
public:
    // Copying the child's priority lets a layoutPriority applied beneath this modifier still count
    // in the enclosing stack.
    explicit WrapperElement(ElementPointer child) : child_(std::move(child)) { priority = child_->priority; }

protected:
    ElementPointer child_;
};

class FrameElement final : public WrapperElement {
public:
    FrameElement(ElementPointer child, std::optional<double> width, std::optional<double> height, Alignment alignment)
        : WrapperElement(std::move(child)), width_(width), height_(height), alignment_(alignment) {}

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        LayoutNode& node = append(parent, "Frame", bounds);
        const ProposedSize childProposal = proposeToChild(proposal);
        const Measured child = child_->measure(childProposal);
        // Passing the frame's computed Measured as the container means that, for baseline
        // alignment, the container's baselines already include the child's offset. The origin
        // found here therefore matches the one compute() found.
        const Measured container = compute(proposal);
        const Point origin = aligned(bounds, child, alignment_, container);
        child_->place({origin.x, origin.y, child.size.width, child.size.height}, childProposal, node);
    }

protected:
    Measured compute(ProposedSize proposal) override {
        const Measured child = child_->measure(proposeToChild(proposal));
        // Each dimension is either the fixed value or the child's size. A larger child overflows:
        // with a frame width of 50, a child of 80 and center alignment, x = 25 − 40 = −15.
        const Size size{width_.value_or(child.size.width), height_.value_or(child.size.height)};
        const Point origin = aligned({0, 0, size.width, size.height}, child, alignment_, Measured{size, {}, {}});
        return {size, shifted(child.firstBaseline, origin.y), shifted(child.lastBaseline, origin.y)};
    }

private:
    ProposedSize proposeToChild(ProposedSize proposal) const {
        // A fixed dimension replaces the incoming offer; an unset one passes the offer through.
        return {width_ ? width_ : proposal.width, height_ ? height_ : proposal.height};
    }

    std::optional<double> width_;
    std::optional<double> height_;
    Alignment alignment_;
};

class FlexibleFrameElement final : public WrapperElement {
public:
    FlexibleFrameElement(ElementPointer child, FrameLimits limits) : WrapperElement(std::move(child)), limits_(limits) {}

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        LayoutNode& node = append(parent, "Frame", bounds);
        const ProposedSize childProposal = proposeToChild(proposal);
        const Measured child = child_->measure(childProposal);
        // The child is aligned within the bounds it was actually given rather than within a
        // recomputed size.
        const Point origin = aligned(bounds, child, limits_.alignment, Measured{bounds.size(), {}, {}});
        child_->place({origin.x, origin.y, child.size.width, child.size.height}, childProposal, node);
    }

protected:
    Measured compute(ProposedSize proposal) override {
        const Measured child = child_->measure(proposeToChild(proposal));
        const Size size{dimension(proposal.width, limits_.minWidth, limits_.idealWidth, limits_.maxWidth, child.size.width),
                        dimension(proposal.height, limits_.minHeight, limits_.idealHeight, limits_.maxHeight,
                                  child.size.height)};
        const Point origin = aligned({0, 0, size.width, size.height}, child, limits_.alignment, Measured{size, {}, {}});
        return {size, shifted(child.firstBaseline, origin.y), shifted(child.lastBaseline, origin.y)};
    }

private:
    static std::optional<double> clampProposal(std::optional<double> offered, std::optional<double> minimum,
                                               std::optional<double> ideal, std::optional<double> maximum) {
        // With no offer, the child is offered the ideal, which may itself be unset. Otherwise the
        // offer is clamped, and if the minimum exceeds the maximum, the maximum wins.
        if (!offered) return ideal;
        double value = *offered;
        if (minimum) value = std::max(value, *minimum);
        if (maximum) value = std::min(value, *maximum);
        return value;
    }

    // The frame's size along one dimension, by the platform's rules for flexible frames.
    static double dimension(std::optional<double> offered, std::optional<double> minimum, std::optional<double> ideal,
                            std::optional<double> maximum, double child) {
        // With no limits, the frame hugs the child. With both, the offer is clamped: a minimum of
        // 100 and a maximum of infinity offered 300 gives 300. With only a maximum of 200, an
        // offer of 300 and a child of 80, the result is 200. With only a minimum of 50, an offer
        // of 30 and a child of 40, the result is 50.
        if (!minimum && !maximum) return child;
        const double proposed = offered ? *offered : (ideal ? *ideal : child);
        if (minimum && maximum) return std::max(*minimum, std::min(proposed, *maximum));
        if (minimum && proposed < child) return std::max(proposed, *minimum);
        if (maximum && proposed > child) return std::min(proposed, *maximum);
        if (minimum) return std::max(child, *minimum);
        return child;
    }

    ProposedSize proposeToChild(ProposedSize proposal) const {
        return {clampProposal(proposal.width, limits_.minWidth, limits_.idealWidth, limits_.maxWidth),
                clampProposal(proposal.height, limits_.minHeight, limits_.idealHeight, limits_.maxHeight)};
    }

    FrameLimits limits_;
};

class PaddingElement final : public WrapperElement {
public:
    PaddingElement(ElementPointer child, EdgeInsets insets) : WrapperElement(std::move(child)), insets_(insets) {}

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        LayoutNode& node = append(parent, "Padding", bounds);
        const ProposedSize childProposal = inset(proposal);
        const Measured child = child_->measure(childProposal);
        // The child is placed at the leading and top insets inside the bounds rather than being
        // centered.
        child_->place({bounds.x + insets_.leading, bounds.y + insets_.top, child.size.width, child.size.height},
                      childProposal, node);
    }

protected:
    Measured compute(ProposedSize proposal) override {
        const Measured child = child_->measure(inset(proposal));
        // The size is the child's size plus both insets on each axis, and the baselines move down
        // by the top inset only.
        return {{child.size.width + insets_.horizontal(), child.size.height + insets_.vertical()},
                shifted(child.firstBaseline, insets_.top),
                shifted(child.lastBaseline, insets_.top)};
    }

private:
    ProposedSize inset(ProposedSize proposal) const {
        // Subtracts the sum of both insets without going below zero, and leaves an unset dimension
        // unset: a width of 100 with insets of 8 and 8 becomes 84.
        const auto less = [](std::optional<double> value, double amount) -> std::optional<double> {
            if (!value) return std::nullopt;
            return std::max(0.0, *value - amount);
        };
        return {less(proposal.width, insets_.horizontal()), less(proposal.height, insets_.vertical())};
    }

    EdgeInsets insets_;
};

class AspectRatioElement final : public WrapperElement {
public:
    AspectRatioElement(ElementPointer child, std::optional<double> ratio, ContentMode mode)
        : WrapperElement(std::move(child)), ratio_(ratio), mode_(mode) {}

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        LayoutNode& node = append(parent, "AspectRatio", bounds);
        const ProposedSize childProposal = proposeToChild(proposal);
        const Measured child = child_->measure(childProposal);
        // The child is centered in the bounds, since its ratio-shaped size may not fill them.
        const Point origin = aligned(bounds, child, Alignment::center(), Measured{bounds.size(), {}, {}});
        child_->place({origin.x, origin.y, child.size.width, child.size.height}, childProposal, node);
    }

protected:
    // The result is the child's own measurement for the ratio-shaped proposal, which may differ
    // from that shape if the child does not follow it.
    Measured compute(ProposedSize proposal) override { return child_->measure(proposeToChild(proposal)); }

private:
    // The ratio is the explicit one when it is positive and finite, else the child's ideal width
    // over height, else 1. With ratio 2 and an offer of 100 × 100, fit gives {100, 50} and fill
    // gives {200, 100}. With nothing offered, the child's ideal width sets the width.
    ProposedSize proposeToChild(ProposedSize proposal) {
        double ratio = 1;
        if (ratio_ && *ratio_ > 0 && std::isfinite(*ratio_)) {
            ratio = *ratio_;
        } else {
            const Size ideal = child_->measure(ProposedSize::unspecified()).size;
            if (ideal.width > 0 && ideal.height > 0) ratio = ideal.width / ideal.height;
        }
        if (!proposal.width && !proposal.height) {
            const Size ideal = child_->measure(ProposedSize::unspecified()).size;
            return {ideal.width, ideal.width / ratio};
        }
        const double width = orInfinity(proposal.width), height = orInfinity(proposal.height);
        if (mode_ == ContentMode::fit) {
            // When fitting with only one side offered, the missing side is derived from the
            // offered one.
            if (!std::isfinite(width)) return {height * ratio, height};
            if (!std::isfinite(height)) return {width, width / ratio};
            if (width / height > ratio) return {height * ratio, height};
            return {width, width / ratio};
        }
        // Fill mode tests the optionals rather than infinity, but a missing side likewise comes
        // from the present one.
        if (!proposal.width) return {height * ratio, height};
        if (!proposal.height) return {width, width / ratio};
        if (width / height > ratio) return {width, width / ratio};
        return {height * ratio, height};
    }

    std::optional<double> ratio_;
    ContentMode mode_;
};

class FixedSizeElement final : public WrapperElement {
public:
    FixedSizeElement(ElementPointer child, bool horizontal, bool vertical)
        : WrapperElement(std::move(child)), horizontal_(horizontal), vertical_(vertical) {}

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        LayoutNode& node = append(parent, "FixedSize", bounds);
        const ProposedSize childProposal = proposeToChild(proposal);
        const Measured child = child_->measure(childProposal);
        // The child is placed at the bounds' top-leading corner at its own size, which may be
        // larger than the bounds.
        child_->place({bounds.x, bounds.y, child.size.width, child.size.height}, childProposal, node);
    }

protected:
    Measured compute(ProposedSize proposal) override { return child_->measure(proposeToChild(proposal)); }

private:
    ProposedSize proposeToChild(ProposedSize proposal) const {
        // Removing the offer on a chosen axis makes the child report its ideal size on that axis.
        return {horizontal_ ? std::nullopt : proposal.width, vertical_ ? std::nullopt : proposal.height};
    }
    bool horizontal_;
    bool vertical_;
};

class OffsetElement final : public WrapperElement {
public:
    OffsetElement(ElementPointer child, double x, double y) : WrapperElement(std::move(child)), x_(x), y_(y) {}

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        LayoutNode& node = append(parent, "Offset", bounds);
        // Only the child moves; the Offset node keeps the unshifted bounds, and the measured size
        // is the child's.
        child_->place(bounds.offsetBy(x_, y_), proposal, node);
    }

protected:
    Measured compute(ProposedSize proposal) override { return child_->measure(proposal); }

private:
    double x_;
    double y_;
};

class LayerElement final : public WrapperElement {
public:
    LayerElement(ElementPointer child, ElementPointer layer, Alignment alignment, bool isOverlay)
        : WrapperElement(std::move(child)), layer_(std::move(layer)), alignment_(alignment), isOverlay_(isOverlay) {}

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        LayoutNode& node = append(parent, isOverlay_ ? "Overlay" : "Background", bounds);
        const Measured content = child_->measure(proposal);
        // The layer is offered exactly the content's placed bounds and aligned against the
        // content's Measured, so baseline alignment follows the content's text.
        const ProposedSize layerProposal{bounds.width, bounds.height};
        const Measured layer = layer_->measure(layerProposal);
        const Point origin = aligned(bounds, layer, alignment_, content);
        const Rect layerBounds{origin.x, origin.y, layer.size.width, layer.size.height};
        // Append order sets drawing order: a background node comes before the content, an overlay
        // after it. Either way, the measured size is the content's alone.
        if (!isOverlay_) layer_->place(layerBounds, layerProposal, node);
        child_->place(bounds, proposal, node);
        if (isOverlay_) layer_->place(layerBounds, layerProposal, node);
    }

protected:
    Measured compute(ProposedSize proposal) override { return child_->measure(proposal); }

private:
    ElementPointer layer_;
    Alignment alignment_;
    bool isOverlay_;
};

class EffectElement final : public WrapperElement {
public:
    EffectElement(ElementPointer child, std::shared_ptr<const EffectNode> effect, const Environment& environment)
        : WrapperElement(std::move(child)), effect_(std::move(effect)), scheme_(environment.colorScheme),
          accentable_(environment.widgetAccentable) {}

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        const EffectNode& effect = *effect_;
        // The effect's anchor is a unit point inside the bounds: (0.5, 0.5) in a 100 × 40
        // rectangle at x=10 lands at x=60, 20 below the top.
        const Point anchor{bounds.x + effect.anchor.x * bounds.width, bounds.y + effect.anchor.y * bounds.height};
        LayoutNode* node = nullptr;
        switch (effect.effect) {
        case EffectNode::Effect::opacity:
            node = &append(parent, "Opacity", bounds);
            node->drawing = makeOpacityEffect(effect.amount);
            break;
        case EffectNode::Effect::shadow:
            node = &append(parent, "Shadow", bounds);
            node->drawing = makeShadowEffect(effect.color.resolve(scheme_), effect.amount, effect.x, effect.y, accentable_);
            break;
        case EffectNode::Effect::rotation:
            node = &append(parent, "Rotation", bounds);
            node->drawing = makeTransformEffect(effect.angle.radians(), 1, anchor);
            break;
        case EffectNode::Effect::scale:
            node = &append(parent, "Scale", bounds);
            node->drawing = makeTransformEffect(0, effect.amount, anchor);
            break;
        case EffectNode::Effect::clip:
            node = &append(parent, "Clip", bounds);
            if (effect.clipShape) {
                // A clip with no shape still emits its node, but with no drawing attached.
                node->drawing = makeClipEffect(std::static_pointer_cast<const ShapeNode>(effect.clipShape));
            }
            break;
        case EffectNode::Effect::hidden:
            node = &append(parent, "Hidden", bounds);
            node->drawing = makeHiddenEffect();
            break;
        }
        // The child is placed under the effect's node, so the effect covers the child's whole
        // subtree.
        child_->place(bounds, proposal, *node);
    }

protected:
    Measured compute(ProposedSize proposal) override { return child_->measure(proposal); }

private:
    std::shared_ptr<const EffectNode> effect_;
    ColorScheme scheme_;
    bool accentable_;
};

class ButtonElement final : public WrapperElement {
public:
    ButtonElement(ElementPointer label, std::shared_ptr<const ButtonAction> action)
        : WrapperElement(std::move(label)), action_(std::move(action)) {}

    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        LayoutNode& node = append(parent, "Button", bounds);
        // Records the action on the Button node, which buttonAt() later finds by hit-testing its
        // frame.
        node.buttonAction = action_;
        child_->place(bounds, proposal, node);
    }

protected:
    Measured compute(ProposedSize proposal) override { return child_->measure(proposal); }

private:
    std::shared_ptr<const ButtonAction> action_;
};

// id, widget URL and accessibility: recorded on the node of the wrapped view.
class AttributeElement final : public WrapperElement {
public:
    AttributeElement(ElementPointer child, std::function<void(LayoutNode&)> annotate)
        : WrapperElement(std::move(child)), annotate_(std::move(annotate)) {}

    // Adds no node of its own. Because the child's place() appends exactly one node,
    // parent.children.back() is that node, and the attribute is written onto it.
    void place(Rect bounds, ProposedSize proposal, LayoutNode& parent) override {
        child_->place(bounds, proposal, parent);
        annotate_(parent.children.back());
    }

protected:
    Measured compute(ProposedSize proposal) override { return child_->measure(proposal); }

private:
    std::function<void(LayoutNode&)> annotate_;
};

// ---------------------------------------------------------------------------------
// Resolution: views and environment into elements

std::string formatDate(Date date, DateStyle style, const Environment& environment) {
    using Style = DateFormatter::Style;
    // The time style shows a short time and no date; any other style shows an abbreviated date and
    // no time. Locale and time zone apply only when set, and an unknown zone name keeps the
    // formatter's default.
    DateFormatter formatter = style == DateStyle::time ? DateFormatter::withStyles(Style::omitted, Style::shortened)
                                                       : DateFormatter::withStyles(Style::abbreviated, Style::omitted);
    if (!environment.locale.empty()) formatter = formatter.locale(environment.locale);
    if (!environment.timeZone.empty()) {
        if (const auto zone = TimeZone::named(environment.timeZone)) formatter = formatter.timeZone(*zone);
    }
    return formatter.format(date);
}

std::string applyCase(const std::string& text, const std::optional<TextCase>& textCase) {
    if (!textCase) return text;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // Uses the root locale, so language-specific casing rules of the environment's locale are not
    // applied.
    if (*textCase == TextCase::uppercase) unicode.toUpper(icu::Locale::getRoot());
    else unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// The string a run shows (without case changes).
std::string runString(const TextRun& run, const Environment& environment) {
    // A localized run looks its key up through the environment's string table if one exists, and
    // uses the key itself as the format when there is no translation. Symbol runs contribute no
    // text.
    switch (run.kind) {
    case TextRun::Kind::verbatim: return run.text;
    case TextRun::Kind::localized: {
        std::optional<std::string> translated;
        if (environment.stringTable) translated = environment.stringTable(run.text, environment.locale);
        return formatLocalized(translated ? *translated : run.text, run.arguments);
    }
    case TextRun::Kind::date: return formatDate(run.date, run.dateStyle, environment);
    case TextRun::Kind::symbol: return {};
    }
    return {};
}

// Builds one paragraph whose spans carry each run's resolved font, paint, spacing and offset.
ElementPointer resolveText(const TextNode& node, const Environment& environment) {
    TextParagraph paragraph;
    paragraph.lineLimit = environment.lineLimit;
    paragraph.minimumScaleFactor = environment.minimumScaleFactor;
    paragraph.truncationMode = environment.truncationMode;
    paragraph.alignment = environment.multilineTextAlignment;
    paragraph.language = environment.locale;
    std::string shown;
    std::string firstSymbol;
    for (const TextRun& run : node.runs) {
        TextSpan span;
        // Font precedence: a run's own font is used as given; otherwise the environment's font is
        // used with the environment's weight and design. The run's weight, italic and
        // monospaced-digit settings are then applied on top.
        Font font = run.font ? *run.font : environment.font;
        if (!run.font) {
            if (environment.fontWeight) font = font.weight(*environment.fontWeight);
            if (environment.fontDesign) font = font.design(*environment.fontDesign);
        }
        if (run.fontWeight) font = font.weight(*run.fontWeight);
        if (run.italic) font = font.italic();
        if (run.monospacedDigit.value_or(environment.monospacedDigit)) font = font.monospacedDigit();
        span.font = font;
        span.paint = resolvePaint(run.foregroundStyle ? *run.foregroundStyle : environment.foregroundStyle, environment);
        // The letter spacing of a span is kerning plus tracking, each taken from the run or else
        // from the environment.
        span.letterSpacing = run.kerning.value_or(environment.kerning) + run.tracking.value_or(environment.tracking);
        span.baselineOffset = run.baselineOffset;
        if (run.kind == TextRun::Kind::symbol) {
            span.isSymbol = true;
            span.text = run.text;
            // Only the first symbol run's name is kept for the node's imageName; all symbol runs
            // still become spans.
            if (firstSymbol.empty()) firstSymbol = run.text;
        } else {
            span.text = applyCase(runString(run, environment), environment.textCase);
            shown += span.text;
        }
        paragraph.spans.push_back(std::move(span));
    }
    return std::make_unique<TextElement>(std::move(paragraph), std::move(shown), std::move(firstSymbol),
                                         environment.widgetAccentable);
}

// Splices groups (and modifiers applied to groups) into a flat list of children.
void flatten(const View& view, std::vector<View>& out) {
    // Empty views vanish, and groups are replaced by their flattened children, recursively.
    const Node& node = *view.node();
    if (node.kind == NodeKind::empty) return;
    if (node.kind == NodeKind::group) {
        for (const View& child : nodeAs<GroupNode>(node).children) flatten(child, out);
        return;
    }
    // A modifier chain that ends in a group is pushed down onto each child: group{A,
    // B}.padding().frame() yields frame(padding(A)) and frame(padding(B)). The chain is collected
    // outermost first and reapplied from the innermost, which keeps the original nesting. A chain
    // that ends in an empty view yields nothing.
    if (dynamic_cast<const ModifierNode*>(&node)) {
        // A chain of modifiers that ends in a group is applied to each of its children.
        std::vector<const ModifierNode*> chain;
        const Node* current = &node;
        while (const auto* modifier = dynamic_cast<const ModifierNode*>(current)) {
            chain.push_back(modifier);
            current = modifier->child.node().get();
        }
        if (current->kind == NodeKind::group || current->kind == NodeKind::empty) {
            std::vector<View> inner;
            flatten(View(chain.back()->child.node()), inner);
            for (const View& child : inner) {
                View wrapped = child;
                for (auto modifier = chain.rbegin(); modifier != chain.rend(); ++modifier) {
                    wrapped = View((*modifier)->withChild(wrapped));
                }
                out.push_back(wrapped);
            }
            return;
        }
    }
    out.push_back(view);
}

// Every child list is flattened first, so group members become direct children of the stack and
// are sized by its rules.
std::vector<ElementPointer> resolveChildren(const std::vector<View>& children, const EnvironmentPointer& environment,
                                            std::optional<Axis> stackAxis, LayoutState& state) {
    std::vector<View> flat;
    for (const View& child : children) flatten(child, flat);
    std::vector<ElementPointer> elements;
    elements.reserve(flat.size());
    for (const View& child : flat) elements.push_back(resolve(child, environment, stackAxis, state));
    return elements;
}

View gaugeView(const GaugeContent& content, const Environment& environment) {
    const double span = content.upperBound - content.lowerBound;
    // The value is mapped to a 0…1 fraction of the range: a range of 0 to 200 with value 50 gives
    // 0.25. An empty or reversed range, or a non-finite result, gives 0 before clamping.
    double fraction = span > 0 ? (content.value - content.lowerBound) / span : 0;
    if (!std::isfinite(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const ShapeStyle tint = environment.tint ? *environment.tint : ShapeStyle(environment.accentColor);
    const GaugeStyle style = environment.gaugeStyle;
    // Circular styles draw a faded full-length track and a value arc covering the same fraction of
    // that length. The plain style trims from 1/8 to 7/8 of the circle; the capacity style uses
    // the whole circle. The line width is 9% of the diameter but at least 2, so a diameter of 60
    // gives 5.4.
    if (style == GaugeStyle::accessoryCircular || style == GaugeStyle::accessoryCircularCapacity) {
        const bool capacity = style == GaugeStyle::accessoryCircularCapacity;
        return GeometryReader([content, fraction, tint, capacity](const GeometryProxy& proxy) {
            const double diameter = std::min(proxy.size.width, proxy.size.height);
            const double lineWidth = std::max(2.0, diameter * 0.09);
            const double start = capacity ? 0.0 : 0.125, end = capacity ? 1.0 : 0.875;
            StrokeStyle stroke;
            stroke.lineWidth = lineWidth;
            stroke.lineCap = LineCap::round;
            const double rotation = capacity ? -90 : 90;
            return ZStack({
                       Circle().trim(start, end).stroke(tint.opacity(0.3), stroke).rotationEffect(Angle::degrees(rotation)),
                       Circle()
                           .trim(start, start + (end - start) * fraction)
                           .stroke(tint, stroke)
                           .rotationEffect(Angle::degrees(rotation))
                           .widgetAccentable(),
                       content.currentValueLabel.font(Font::system(diameter * 0.28, FontWeight::semibold))
                           .lineLimit(1)
                           .padding(lineWidth * 1.5),
                       content.label.font(Font::system(std::max(7.0, diameter * 0.15), FontWeight::semibold))
                           .lineLimit(1)
                           .minimumScaleFactor(0.6)
                           .frame(FrameLimits{.maxWidth = diameter * 0.6, .maxHeight = infinity,
                                              .alignment = Alignment::bottom()})
                           .padding(EdgeSet(Edge::bottom), capacity ? lineWidth * 1.5 : 0),
                   })
                .padding(lineWidth / 2)
                .frame(diameter, diameter);
        });
    }
    // The linear styles: an optional label line over a capsule bar.
    View bar = GeometryReader([fraction, tint](const GeometryProxy& proxy) {
        return ZStack({Capsule().fill(tint.opacity(0.3)),
                       Capsule().fill(tint).frame(proxy.size.width * fraction, std::nullopt).widgetAccentable()},
                      Alignment::leading());
    });
    // The bar is 6 points tall. Only when a label or a value label is non-empty is it put under a
    // row holding both, with 3 points between them.
    const double barHeight = 6;
    const bool hasLabel = !content.label.isEmpty() || !content.currentValueLabel.isEmpty();
    if (!hasLabel) return bar.frame(std::nullopt, barHeight);
    return VStack({HStack({content.label, Spacer(0), content.currentValueLabel}), bar.frame(std::nullopt, barHeight)},
                  HorizontalAlignment::leading, 3);
}

// Environment changes, layout priority and container backgrounds are handled before the child is
// resolved and produce no wrapper element. Every other modifier resolves its child first and then
// wraps it.
ElementPointer resolveModifier(const Node& node, const std::shared_ptr<const Node>& pointer,
                               const EnvironmentPointer& environment, std::optional<Axis> stackAxis, LayoutState& state) {
    const auto& modifier = nodeAs<ModifierNode>(node);
    switch (node.kind) {
    case NodeKind::environment: {
        const auto& change = nodeAs<EnvironmentNode>(node);
        // The change is applied to a copy, so siblings and ancestors keep the environment they
        // were resolved with.
        auto changed = std::make_shared<Environment>(*environment);
        if (change.change) change.change(*changed);
        return resolve(modifier.child, changed, stackAxis, state);
    }
    case NodeKind::layoutPriority: {
        ElementPointer child = resolve(modifier.child, environment, stackAxis, state);
        // The priority is set on whatever element the child resolved to, with no wrapper added.
        child->priority = nodeAs<LayoutPriorityNode>(node).priority;
        return child;
    }
    case NodeKind::containerBackground: {
        const auto& background = nodeAs<ContainerBackgroundNode>(node);
        // Only the first container background reached is kept; a background nested inside it is
        // resolved as an ordinary child and otherwise ignored.
        if (!state.containerBackground) {
            state.containerBackground = background.background;
            state.containerBackgroundAlignment = background.alignment;
            state.containerBackgroundEnvironment = environment;
        }
        return resolve(modifier.child, environment, stackAxis, state);
    }
    default: break;
    }
    ElementPointer child = resolve(modifier.child, environment, stackAxis, state);
    switch (node.kind) {
    case NodeKind::frame: {
        const auto& frame = nodeAs<FrameNode>(node);
        return std::make_unique<FrameElement>(std::move(child), frame.width, frame.height, frame.alignment);
    }
    case NodeKind::flexibleFrame:
        return std::make_unique<FlexibleFrameElement>(std::move(child), nodeAs<FlexibleFrameNode>(node).limits);
    case NodeKind::padding: return std::make_unique<PaddingElement>(std::move(child), nodeAs<PaddingNode>(node).insets);
    case NodeKind::aspectRatio: {
        const auto& aspect = nodeAs<AspectRatioNode>(node);
        return std::make_unique<AspectRatioElement>(std::move(child), aspect.ratio, aspect.mode);
    }
    case NodeKind::fixedSize: {
        const auto& fixed = nodeAs<FixedSizeNode>(node);
        return std::make_unique<FixedSizeElement>(std::move(child), fixed.horizontal, fixed.vertical);
    }
    case NodeKind::offset: {
        const auto& offset = nodeAs<OffsetNode>(node);
        return std::make_unique<OffsetElement>(std::move(child), offset.x, offset.y);
    }
    case NodeKind::layer: {
        const auto& layer = nodeAs<LayerNode>(node);
        // The layer is resolved without a stack axis, so a spacer used as a layer grows in both
        // directions.
        return std::make_unique<LayerElement>(std::move(child), resolve(layer.layer, environment, std::nullopt, state),
                                              layer.alignment, layer.isOverlay);
    }
    case NodeKind::effect:
        return std::make_unique<EffectElement>(std::move(child), std::static_pointer_cast<const EffectNode>(pointer),
                                               *environment);
    case NodeKind::attribute: {
        const auto& attribute = nodeAs<AttributeNode>(node);
        std::function<void(LayoutNode&)> annotate;
        switch (attribute.attribute) {
        case AttributeNode::Attribute::identity:
            annotate = [value = attribute.value](LayoutNode& target) { target.id = value; };
            break;
        case AttributeNode::Attribute::widgetURL:
            annotate = [value = attribute.value](LayoutNode& target) { target.widgetURL = value; };
            break;
        case AttributeNode::Attribute::accessibilityLabel: {
            std::string label = attribute.value;
            if (attribute.labelText) {
                label.clear();
                // When label text is given, the label is built from its runs without case changes,
                // and symbol runs add nothing.
                for (const TextRun& run : attribute.labelText->runs()) label += runString(run, *environment);
            }
            annotate = [label](LayoutNode& target) { target.accessibilityLabel = label; };
            break;
        }
        case AttributeNode::Attribute::accessibilityElement: {
            const bool combine = attribute.behavior == AccessibilityChildBehavior::combine;
            annotate = [combine](LayoutNode& target) { target.accessibilityCombine = combine; };
            break;
        }
        }
        return std::make_unique<AttributeElement>(std::move(child), std::move(annotate));
    }
    // Other modifier kinds add nothing to layout and return the resolved child unchanged.
    default: return child;
    }
}

// Dispatches on the node kind. stackAxis is the axis of the nearest linear stack and is passed
// only through transparent nodes, so spacers and dividers know their direction.
ElementPointer resolve(const View& view, const EnvironmentPointer& environment, std::optional<Axis> stackAxis,
                       LayoutState& state) {
    const std::shared_ptr<const Node>& pointer = view.node();
    const Node& node = *pointer;
    switch (node.kind) {
    case NodeKind::empty: return std::make_unique<EmptyElement>();
    case NodeKind::text: return resolveText(nodeAs<TextNode>(node), *environment);
    case NodeKind::image:
        return std::make_unique<ImageElement>(std::static_pointer_cast<const ImageNode>(pointer), *environment);
    case NodeKind::shape: {
        auto shape = std::static_pointer_cast<const ShapeNode>(pointer);
        const ShapeStyle style = shape->style ? *shape->style : ShapeStyle();
        return std::make_unique<ShapeElement>(shape, resolvePaint(style, *environment), environment->widgetAccentable);
    }
    case NodeKind::stack: {
        const auto& stack = nodeAs<StackNode>(node);
        if (stack.axis == StackNode::Axis::overlay) {
            // Children of an overlay stack are resolved without a stack axis.
            return std::make_unique<OverlayStackElement>(
                stack.alignment, resolveChildren(stack.children, environment, std::nullopt, state));
        }
        const Axis axis = stack.axis == StackNode::Axis::horizontal ? Axis::horizontal : Axis::vertical;
        return std::make_unique<LinearStackElement>(axis, stack.alignment, stack.spacing,
                                                    resolveChildren(stack.children, environment, axis, state));
    }
    case NodeKind::group: {
        // A group outside a stack becomes nothing, its only child, or an overlay of all children
        // under the kind "Group".
        std::vector<ElementPointer> children = resolveChildren(nodeAs<GroupNode>(node).children, environment, stackAxis, state);
        if (children.empty()) return std::make_unique<EmptyElement>();
        if (children.size() == 1) return std::move(children.front());
        return std::make_unique<OverlayStackElement>(Alignment::center(), std::move(children), "Group");
    }
    case NodeKind::spacer:
        // A spacer with no minLength uses defaultSpacing as its minimum.
        return std::make_unique<SpacerElement>(stackAxis, nodeAs<SpacerNode>(node).minLength.value_or(defaultSpacing));
    case NodeKind::divider: return std::make_unique<DividerElement>(stackAxis == Axis::horizontal, *environment);
    case NodeKind::grid: {
        const auto& grid = nodeAs<GridNode>(node);
        return std::make_unique<GridElement>(grid.columns, grid.spacing,
                                             resolveChildren(grid.children, environment, std::nullopt, state));
    }
    case NodeKind::geometryReader:
        return std::make_unique<GeometryReaderElement>(std::static_pointer_cast<const GeometryReaderNode>(pointer),
                                                       environment, state);
    case NodeKind::environmentReader: {
        // Transparent: the built content takes the reader's place, so a spacer it
        // returns still stretches along the enclosing stack.
        const auto& reader = nodeAs<EnvironmentReaderNode>(node);
        return resolve(reader.content ? reader.content(*environment) : View(), environment, stackAxis, state);
    }
    case NodeKind::gauge: return resolve(gaugeView(nodeAs<GaugeNode>(node).content, *environment), environment, stackAxis, state);
    case NodeKind::button: {
        const auto& button = nodeAs<ButtonNode>(node);
        View label = button.label;
        // In the automatic button style, the label gets padding and a capsule background before it
        // is wrapped.
        if (environment->buttonStyle == ButtonStyle::automatic) {
            label = label.padding(EdgeInsets{3, 8, 3, 8}).background(Capsule().fill(ShapeStyle::quaternary()));
        }
        return std::make_unique<ButtonElement>(resolve(label, environment, std::nullopt, state), button.action);
    }
    case NodeKind::accessoryBackground: {
        const Color plate = Color(RGBA{0, 0, 0, 0.08}, RGBA{1, 1, 1, 0.14});
        View background;
        // The plate's shape depends on the widget family; the inline family gets a clear
        // background.
        switch (environment->widgetFamily) {
        case WidgetFamily::accessoryCircular: background = Circle().fill(plate); break;
        case WidgetFamily::accessoryInline: background = Color::clear(); break;
        default: background = RoundedRectangle(10, RoundedCornerStyle::continuous).fill(plate); break;
        }
        return resolve(background, environment, stackAxis, state);
    }
    default: return resolveModifier(node, pointer, environment, stackAxis, state);
    }
}

// ---------------------------------------------------------------------------------
// Searching and dumping

template <typename Predicate>
const LayoutNode* findFirst(const LayoutNode& node, Predicate predicate) {
    // Preorder, depth-first search that returns the first matching node, so an ancestor wins over
    // its descendants and earlier siblings win over later ones.
    if (predicate(node)) return &node;
    for (const LayoutNode& child : node.children) {
        if (const LayoutNode* found = findFirst(child, predicate)) return found;
    }
    return nullptr;
}

std::string dumpNumber(double value) {
    // Formats under the C locale so the decimal separator is a point whatever the process locale.
    const CLocaleScope cNumbers;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text = buffer;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

void dumpNode(const LayoutNode& node, int depth, std::ostringstream& out) {
    // Indents two spaces per depth. Optional attributes are printed only when they are set, and
    // the text scale only when it is below 1.
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << node.kind << " (" << dumpNumber(node.frame.x) << ", "
        << dumpNumber(node.frame.y) << ", " << dumpNumber(node.frame.width) << " x " << dumpNumber(node.frame.height)
        << ")";
    if (!node.id.empty()) out << " id=" << node.id;
    if (!node.text.empty()) out << " \"" << node.text << "\"";
    if (!node.imageName.empty()) out << " [" << node.imageName << "]";
    if (node.textScale < 1) out << " scale=" << dumpNumber(node.textScale);
    if (node.textTruncated) out << " truncated";
    if (node.accentable) out << " accentable";
    if (!node.accessibilityLabel.empty()) out << " label=\"" << node.accessibilityLabel << "\"";
    if (!node.widgetURL.empty()) out << " url=" << node.widgetURL;
    if (node.buttonAction) out << " action=" << node.buttonAction->describe();
    out << "\n";
    for (const LayoutNode& child : node.children) dumpNode(child, depth + 1, out);
}

} // namespace

const LayoutNode* LayoutNode::find(std::string_view identity) const {
    return findFirst(*this, [&](const LayoutNode& node) { return node.id == identity; });
}

const LayoutNode* LayoutNode::findByAccessibilityLabel(std::string_view label) const {
    return findFirst(*this, [&](const LayoutNode& node) { return node.accessibilityLabel == label; });
}

const LayoutNode* LayoutNode::findText(std::string_view shownText) const {
    return findFirst(*this, [&](const LayoutNode& node) { return node.kind == "Text" && node.text == shownText; });
}

std::vector<const LayoutNode*> LayoutNode::findAll(std::string_view nodeKind) const {
    std::vector<const LayoutNode*> found;
    std::vector<const LayoutNode*> pending{this};
    while (!pending.empty()) {
        const LayoutNode* node = pending.back();
        pending.pop_back();
        if (node->kind == nodeKind) found.push_back(node);
        // Children are pushed in reverse so they pop in order, which gives the same preorder as
        // findFirst.
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) pending.push_back(&*child);
    }
    return found;
}

std::string LayoutResult::widgetURL() const {
    const LayoutNode* node = findFirst(root, [](const LayoutNode& candidate) { return !candidate.widgetURL.empty(); });
    return node ? node->widgetURL : std::string();
}

// Every button containing the point overwrites best, so the last one visited wins. Since children
// are pushed in order and popped last-first, a nested button beats its ancestor, and among
// overlapping siblings the earliest in child order wins.
const LayoutNode* LayoutResult::buttonAt(Point point) const {
    const LayoutNode* best = nullptr;
    std::vector<const LayoutNode*> pending{&root};
    while (!pending.empty()) {
        const LayoutNode* node = pending.back();
        pending.pop_back();
        if (node->kind == "Button" && node->frame.contains(point)) best = node;
        for (const LayoutNode& child : node->children) pending.push_back(&child);
    }
    return best;
}

std::string LayoutResult::dump() const {
    std::ostringstream out;
    // The container background, when present, is printed first, indented one level beneath a
    // heading line.
    if (containerBackground) {
        out << "containerBackground\n";
        dumpNode(*containerBackground, 1, out);
    }
    dumpNode(root, 0, out);
    return out.str();
}

LayoutResult layout(const View& view, Size canvasSize, const Environment& environment, const EdgeInsets& contentMargins) {
    LayoutResult result;
    result.canvasSize = canvasSize;
    result.environment = environment;
    LayoutState state;
    auto rootEnvironment = std::make_shared<const Environment>(environment);
    ElementPointer root = resolve(view, rootEnvironment, std::nullopt, state);
    // The content area is the canvas less the margins, with each dimension clamped at zero.
    const Rect content{contentMargins.leading, contentMargins.top,
                       std::max(0.0, canvasSize.width - contentMargins.horizontal()),
                       std::max(0.0, canvasSize.height - contentMargins.vertical())};
    const ProposedSize proposal{content.width, content.height};
    const Measured measured = root->measure(proposal);
    LayoutNode holder;
    // The root is measured against the content area and then centered within it.
    const Point origin = aligned(content, measured, Alignment::center(), Measured{content.size(), {}, {}});
    root->place({origin.x, origin.y, measured.size.width, measured.size.height}, proposal, holder);
    // front() exists because each element's place() appends one node to holder.
    result.root = std::move(holder.children.front());
    // The background is resolved only after the main tree is placed, so backgrounds declared in
    // geometry-reader content are included. It gets a fresh LayoutState and is offered the whole
    // canvas, ignoring the margins.
    if (state.containerBackground) {
        LayoutState backgroundState;
        ElementPointer background =
            resolve(*state.containerBackground, state.containerBackgroundEnvironment, std::nullopt, backgroundState);
        const Rect canvas{0, 0, canvasSize.width, canvasSize.height};
        const ProposedSize canvasProposal{canvasSize.width, canvasSize.height};
        const Measured backgroundSize = background->measure(canvasProposal);
        const Point backgroundOrigin = aligned(canvas, backgroundSize, state.containerBackgroundAlignment,
                                               Measured{canvasSize, {}, {}});
        LayoutNode backgroundHolder;
        background->place({backgroundOrigin.x, backgroundOrigin.y, backgroundSize.size.width, backgroundSize.size.height},
                          canvasProposal, backgroundHolder);
        result.containerBackground = std::move(backgroundHolder.children.front());
    }
    return result;
}

// Measures without placing, so geometry-reader content is never built and has no effect on the
// size.
Size sizeThatFits(const View& view, ProposedSize proposal, const Environment& environment) {
    LayoutState state;
    ElementPointer root = resolve(view, std::make_shared<const Environment>(environment), std::nullopt, state);
    return root->measure(proposal).size;
}

} // namespace brinkvault::platform::ui
