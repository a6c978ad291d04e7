// Reads of the process environment, one variable at a time.
//
// A variable can be asked about in two ways: whether it exists at all (any
// value, even an empty one or one that is not UTF-8), or as text, where a
// value that is not valid UTF-8 counts as absent. Each read copies the value
// at once, so a later change of the environment cannot reach into it.
#pragma once

#include <optional>
#include <string>

namespace wendrel::core {

bool env_is_present(const char* name) noexcept;
std::optional<std::string> env_text(const char* name);

}  // namespace wendrel::core
