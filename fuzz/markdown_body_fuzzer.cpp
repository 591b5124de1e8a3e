// Feeds arbitrary text to the Markdown renderer: it must finish, and the only tags in
// its output are the renderer's own (no markup of the input gets through).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Regex.h"
#include "sessions/QuotaMarkdownDocumentRenderer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brinkvault;
    static const platform::Regex anyTag(R"(<[^>]*>?)", platform::RegexOptions{.stepLimit = 0});
    static const platform::Regex ownTag(
        R"(</?(p|h[1-6]|ul|ol|li|blockquote|pre|code|table|thead|tbody|tr|th|td|strong|em|a)>|<hr />|<br />|)"
        R"tag(<a href="[^"<>]*">|<div class="code-header">|</div>|<span class="token-(comment|string|number|keyword)">|</span>)tag",
        platform::RegexOptions{.stepLimit = 0});
    const std::string html =
        QuotaMarkdownDocumentRenderer::htmlBody(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& match : anyTag.allMatches(html)) {
        if (!ownTag.matches(match.whole().text)) std::abort();
    }
    return 0;
}
