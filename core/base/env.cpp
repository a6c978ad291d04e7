// Environment reads; see env.hpp.
#include "core/base/env.hpp"

#include <cstdlib>
#include <string_view>

#include "core/base/utf8.hpp"

namespace wendrel::core {

bool env_is_present(const char* name) noexcept {
  // A variable set to the empty string counts as present.
  return std::getenv(name) != nullptr;
}

std::optional<std::string> env_text(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw) return std::nullopt;
  std::string value(raw);
  // Text that is not UTF-8 reads as unset here, though env_is_present still reports it.
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

}  // namespace wendrel::core
