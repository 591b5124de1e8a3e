#include "core/QuotaSyncDefaults.h"

namespace brinkvault::QuotaSyncDefaults {

QuotaSyncConfiguration shared() {
    static const QuotaSyncConfiguration configuration = QuotaSyncConfiguration::resolved(platform::Bundle::main());
    return configuration;
}

} // namespace brinkvault::QuotaSyncDefaults
