// Pseudo-header fields of the send side; see send_headers.hpp.
#include "core/http2/frame/send_headers.hpp"

#include <string>
#include <utility>

namespace wendrel::core::http2::frame {

PseudoHeaders request_pseudo_headers(http::Method method, const http::Uri& url) {
  PseudoHeaders p;
  const bool is_connect = method == http::MethodKind::Connect;
  const bool is_options = method == http::MethodKind::Options;
  p.method = std::move(method);
  if (url.has_authority()) p.authority = Bytes(url.host_port());
  if (is_connect) return p;
  if (url.has_scheme()) p.scheme = Bytes(url.scheme());
  if (!url.has_path_and_query()) {
    p.path = Bytes(is_options ? "*" : "/");
  } else if (url.path().empty()) {
    // An absolute URL without a path ("http://a" or "http://a?q"): the path
    // is "/", as a request target must begin with one.
    std::string path = "/";
    path += url.path_and_query();
    p.path = Bytes(path);
  } else {
    p.path = Bytes(url.path_and_query());
  }
  return p;
}

PseudoHeaders response_pseudo_headers(std::uint16_t status) {
  PseudoHeaders p;
  p.status = status;
  return p;
}

}  // namespace wendrel::core::http2::frame
