// Proxy selection: which proxy, if any, reaches a destination URL.
//
// A `Builder` gathers the settings (from the environment or from the
// caller), `build` parses them once into a `Matcher`, and the matcher then
// answers any number of destinations without further work on the settings.
// Nothing here raises: a setting that cannot be used leaves its proxy unset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/proxy/intercept.hpp"
#include "core/proxy/no_proxy.hpp"

namespace wendrel::core::proxy {

struct Matcher {
  NoProxy no;
  std::optional<Intercept> http;   // for http destinations
  std::optional<Intercept> https;  // for https destinations

  // The proxy for `url`, or nullptr when the destination is reached directly:
  // the URL does not parse, has no host, is covered by the no-proxy list, or
  // has a scheme with no proxy set for it (every scheme but http and https).
  const Intercept* intercept(std::string_view url) const;
};

struct Builder {
  std::string all;  // fall-back proxy for both schemes
  std::string http;
  std::string https;
  std::string no;  // the no-proxy list
  bool is_cgi = false;

  // From ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY, each upper-case
  // name taking precedence over its lower-case twin, and REQUEST_METHOD.
  static Builder from_env();

  Matcher build() &&;
};

// The host of an authority as the no-proxy list sees it: after the last "@",
// without the port, and without the brackets of an IP literal.
std::string_view authority_host(std::string_view authority) noexcept;

}  // namespace wendrel::core::proxy
