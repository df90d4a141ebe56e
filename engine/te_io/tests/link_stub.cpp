// Stand-in until the command catalogue is linked into te_timeline; the real
// definition overrides this weak one.
#include <string_view>

#include "te_timeline/error.hpp"

namespace te_timeline::command {
__attribute__((weak)) std::string_view kind_name(CommandKind) noexcept { return "?"; }
}  // namespace te_timeline::command
