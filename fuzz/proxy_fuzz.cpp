// Fuzzes proxy selection: proxy URL parsing, the no-proxy list, IP parsing
// and the choice for a destination. The input is a setting, a newline and a
// destination URL. Beyond not crashing, a parsed proxy's URI must never keep
// any user information, and the text helpers must keep their promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/utf8.hpp"
#include "core/proxy/ip.hpp"
#include "core/proxy/matcher.hpp"

namespace proxy = wendrel::core::proxy;
using wendrel::core::is_valid_utf8;
using wendrel::core::trim_unicode_white_space;
using wendrel::core::utf8_lossy;

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}

void check_intercept(const proxy::Intercept& ic) {
  const std::string uri = ic.uri.to_string();
  check(uri.find('@') == std::string::npos);
  check(uri.ends_with("/"));
  if (const auto* basic = ic.auth.basic()) {
    check(basic->value.is_sensitive());
    check(basic->value.view().starts_with("Basic "));
  }
  if (const auto* raw = ic.auth.raw())
    check(is_valid_utf8(raw->user) && is_valid_utf8(raw->password));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view setting = input.substr(0, nl);
  const std::string_view url = nl == std::string_view::npos ? input : input.substr(nl + 1);

  const std::string repaired = utf8_lossy(setting);
  check(is_valid_utf8(repaired));
  if (is_valid_utf8(setting)) check(repaired == setting);

  if (auto ic = proxy::parse_proxy_uri(setting)) check_intercept(*ic);

  const proxy::NoProxy no = proxy::NoProxy::parse(repaired);
  for (const std::string& d : no.domains) {
    check(!d.empty());
    check(trim_unicode_white_space(d) == d);
  }

  if (auto addr = proxy::parse_ip_addr(url)) {
    const char* full = addr->family == proxy::IpAddr::Family::kV4 ? "/32" : "/128";
    auto net = proxy::parse_ip_net(std::string(url) + full);
    check(net && net->contains(*addr));
  }

  proxy::Builder b;
  b.all = std::string(setting);
  b.no = repaired;
  const proxy::Matcher m = std::move(b).build();
  if (const proxy::Intercept* ic = m.intercept(url)) check_intercept(*ic);
  return 0;
}
