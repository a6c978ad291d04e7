// Proxy URLs: a setting such as 'http://user:secret@proxy.example:3128'
// turned into the proxy's address and the credentials its protocol needs.
//
// The user information never stays in the URI: it is split off, decoded and
// kept apart, as a ready `Basic` authorization value for an HTTP proxy or as
// the raw user name and password for a SOCKS proxy. Whatever prints the URI
// therefore cannot show a secret.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/http/header.hpp"
#include "core/http/uri.hpp"

namespace wendrel::core::proxy {

struct AuthEmpty {};
// "Basic " and the Base64 of "user:password"; flagged sensitive, so an HPACK
// encoder never indexes it.
struct AuthBasic {
  http::HeaderValue value;
};
// For SOCKS proxies, which authenticate in their own handshake. The password
// is empty when the URL gave none.
struct AuthRaw {
  std::string user;
  std::string password;
};

class Auth {
 public:
  Auth() = default;
  Auth(AuthBasic basic) : v_(std::move(basic)) {}
  Auth(AuthRaw raw) : v_(std::move(raw)) {}

  const AuthBasic* basic() const noexcept { return std::get_if<AuthBasic>(&v_); }
  const AuthRaw* raw() const noexcept { return std::get_if<AuthRaw>(&v_); }
  bool is_empty() const noexcept { return std::holds_alternative<AuthEmpty>(v_); }

  // A copy that shares nothing mutable with this one (the Basic value keeps
  // its sensitive flag).
  Auth clone() const { return *this; }

 private:
  std::variant<AuthEmpty, AuthBasic, AuthRaw> v_;
};

struct Intercept {
  Auth auth;
  // Scheme, authority without user information, and the path "/".
  http::Uri uri;

  Intercept clone() const { return Intercept{auth.clone(), uri}; }
};

// The intercept for a proxy URL, or nothing when the string cannot serve as
// a proxy: it does not parse, has no host, names an unknown scheme, carries
// a path after a scheme-less authority, or has an "@" after its authority
// (user information cut short by an unencoded delimiter). Never an error: a
// bad setting leaves the proxy unset.
std::optional<Intercept> parse_proxy_uri(std::string_view text);

}  // namespace wendrel::core::proxy
