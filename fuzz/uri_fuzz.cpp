// Fuzzes the URI parser: whatever parses must print to a URI that parses
// again into the same parts and prints the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/http/uri.hpp"

using wendrel::core::http::Uri;

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = Uri::parse(input);
  if (!parsed) return 0;
  const Uri& u = *parsed;
  // Every component lies inside the input.
  for (std::string_view part : {u.authority(), u.userinfo(), u.host(), u.port_text(), u.path(),
                                u.query(), u.fragment(), u.host_port(), u.path_and_query()})
    check(part.empty() || input.find(part) != std::string_view::npos);
  check(u.host_unbracketed().size() <= u.host().size());

  std::string printed = u.to_string();
  check(printed.size() == u.printed_size());
  auto again = Uri::parse(printed);
  check(again.ok());
  const Uri& v = *again;
  check(v.scheme_kind() == u.scheme_kind());
  check(v.scheme() == u.scheme());
  check(v.authority() == u.authority());
  check(v.userinfo() == u.userinfo());
  check(v.host() == u.host());
  check(v.port() == u.port());
  check(v.has_path_and_query() == u.has_path_and_query());
  check(v.query() == u.query() && v.has_query() == u.has_query());
  check(v.path() == u.path() || (u.path().empty() && u.has_scheme() && v.path() == "/"));
  check(!v.has_fragment());
  check(v.to_string() == printed);
  return 0;
}
