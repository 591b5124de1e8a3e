#include "core/QuotaSyncDefaults.h"

#include "core/ForeignCloudValueObservations.h"

namespace brinkvault::QuotaSyncDefaults {

QuotaSyncConfiguration shared() {
    static const QuotaSyncConfiguration configuration = [] {
        QuotaSyncConfiguration resolved = QuotaSyncConfiguration::resolved(platform::Bundle::main());
        observeForeignCloudValues(resolved);
        return resolved;
    }();
    return configuration;
}

} // namespace brinkvault::QuotaSyncDefaults
