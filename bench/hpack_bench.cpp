// HPACK decoding and encoding beside libnghttp2's inflater and deflater, in
// one run: a 14-field request block (4 pseudo-header fields, 10 regular),
// warm (the table already holds the list) and cold (a new decoder or encoder
// per block), and the story corpus (every story's blocks in order on one
// decoder or encoder). Prints the time per operation of each and the ratio
// (libnghttp2's time over ours: above 1 means ours is faster).
//
// Build with -DWENDREL_BENCH=ON; run build/hpack_bench.
#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/http2/connection/headers_encode.hpp"
#include "core/http2/frame/headers.hpp"
#include "core/http2/hpack/decoder.hpp"
#include "core/http2/hpack/encoder.hpp"
#include "tests/core/http2/hpack/corpus.hpp"

namespace {

namespace http = wendrel::core::http;
namespace frame = wendrel::core::http2::frame;
namespace hpack = wendrel::core::http2::hpack;
using wendrel::core::Bytes;
using wendrel::core::http2::header_list;
using wendrel::core::http2::StreamId;

using List = std::vector<std::pair<std::string, std::string>>;

// Keeps the compiler from dropping work whose result is unused.
volatile std::size_t g_sink;

// How many calls of `f` take about 20 ms.
template <class F>
std::size_t calibrate(F& f) {
  using clock = std::chrono::steady_clock;
  for (std::size_t iters = 1;; iters *= 2) {
    const auto t0 = clock::now();
    for (std::size_t i = 0; i < iters; ++i) f();
    if (std::chrono::duration<double>(clock::now() - t0).count() > 0.02) return iters;
  }
}

template <class F>
double round_ns(F& f, std::size_t iters) {
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  for (std::size_t i = 0; i < iters; ++i) f();
  return std::chrono::duration<double, std::nano>(clock::now() - t0).count() / iters;
}

// The best time per call of each of `a` and `b` in nanoseconds, their
// rounds taken in turn so that both meet the same load of the machine.
template <class A, class B>
std::pair<double, double> compare(A&& a, B&& b) {
  const std::size_t na = calibrate(a), nb = calibrate(b);
  double best_a = 1e300, best_b = 1e300;
  for (int round = 0; round < 15; ++round) {
    best_a = std::min(best_a, round_ns(a, na));
    best_b = std::min(best_b, round_ns(b, nb));
  }
  return {best_a, best_b};
}

void row(const char* what, std::pair<double, double> t, std::size_t per = 1) {
  const double ours = t.first / per, theirs = t.second / per;
  std::printf("%-44s %12.1f %12.1f %8.2fx\n", what, ours, theirs, theirs / ours);
}

void die(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// --- our side ------------------------------------------------------------------

frame::Headers to_record(const List& list) {
  frame::PseudoHeaders ps;
  http::HeaderMap map;
  for (const auto& [name, value] : list) {
    if (name == ":method")
      ps.method = *http::Method::parse(value);
    else if (name == ":scheme")
      ps.scheme = Bytes(value);
    else if (name == ":authority")
      ps.authority = Bytes(value);
    else if (name == ":path")
      ps.path = Bytes(value);
    else if (name == ":status")
      ps.status = static_cast<std::uint16_t>(std::stoi(value));
    else if (name.front() != ':')
      if (!map.append(*http::HeaderName::parse(name), *http::HeaderValue::parse(value)).ok())
        die("header map full");
  }
  return frame::headers_frame_new(StreamId::from_wire(1), std::move(ps), std::move(map));
}

std::size_t our_decode(hpack::Decoder& d, const std::string& block) {
  std::string_view src = block;
  std::size_t sum = 0;
  auto r = hpack::hpack_decode_block(d, src, [&](const hpack::Header& h) {
    sum += h.name.size() + h.value.size();
    return true;
  });
  if (!r.ok()) die("our decoder failed");
  return sum;
}

// --- libnghttp2's side ---------------------------------------------------------------

std::size_t their_decode(nghttp2_hd_inflater* d, const std::string& block) {
  auto* in = reinterpret_cast<const std::uint8_t*>(block.data());
  std::size_t left = block.size(), sum = 0;
  for (;;) {
    nghttp2_nv nv;
    int flags = 0;
    const ssize_t n = nghttp2_hd_inflate_hd2(d, &nv, &flags, in, left, 1);
    if (n < 0) die("libnghttp2's inflater failed");
    in += n;
    left -= static_cast<std::size_t>(n);
    if (flags & NGHTTP2_HD_INFLATE_EMIT) sum += nv.namelen + nv.valuelen;
    if (flags & NGHTTP2_HD_INFLATE_FINAL) {
      nghttp2_hd_inflate_end_headers(d);
      return sum;
    }
    if (!(flags & NGHTTP2_HD_INFLATE_EMIT) && left == 0) return sum;
  }
}

// A header list as libnghttp2 takes it; pseudo-header fields first, in the
// order our encoder writes them, so that both encode the same list.
struct NvList {
  std::vector<std::pair<std::string, std::string>> owned;
  std::vector<nghttp2_nv> nva;
  explicit NvList(const frame::Headers& h) {
    const frame::PseudoHeaders& p = h.header_block.pseudo;
    if (p.method) owned.emplace_back(":method", std::string(p.method->name()));
    if (p.scheme) owned.emplace_back(":scheme", std::string(p.scheme->view()));
    if (p.authority) owned.emplace_back(":authority", std::string(p.authority->view()));
    if (p.path) owned.emplace_back(":path", std::string(p.path->view()));
    if (p.status) owned.emplace_back(":status", std::to_string(*p.status));
    h.header_block.fields.for_each([&](const http::HeaderName& n, const http::HeaderValue& v) {
      owned.emplace_back(std::string(n.view()), std::string(v.view()));
    });
    for (auto& [n, v] : owned)
      nva.push_back({reinterpret_cast<std::uint8_t*>(n.data()),
                     reinterpret_cast<std::uint8_t*>(v.data()), n.size(), v.size(),
                     NGHTTP2_NV_FLAG_NONE});
  }
};

// Encodes into a buffer kept from call to call, as our side appends to a
// cleared string; the block stays valid until the next call.
std::string_view their_encode(nghttp2_hd_deflater* d, NvList& nv) {
  static std::vector<std::uint8_t> buf;
  const std::size_t bound = nghttp2_hd_deflate_bound(d, nv.nva.data(), nv.nva.size());
  if (buf.size() < bound) buf.resize(bound);
  const ssize_t n = nghttp2_hd_deflate_hd(d, buf.data(), buf.size(), nv.nva.data(), nv.nva.size());
  if (n < 0) die("libnghttp2's deflater failed");
  return {reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n)};
}

// The request list of the single-block rows.
List request_list() {
  return {
      {":method", "GET"},
      {":scheme", "https"},
      {":authority", "www.example.com"},
      {":path", "/static/js/app.3f9c1e.js?v=20240101"},
      {"user-agent", "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0"},
      {"accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
      {"accept-language", "en-US,en;q=0.5"},
      {"accept-encoding", "gzip, deflate, br"},
      {"referer", "https://www.example.com/"},
      {"cookie", "session=4f1c2a9e8b7d6c5a; theme=dark; consent=yes"},
      {"cache-control", "no-cache"},
      {"upgrade-insecure-requests", "1"},
      {"sec-fetch-mode", "navigate"},
      {"x-request-id", "7b0e4c1a-93d2-4f6e-a8b5-2c9d1e0f3a47"},
  };
}

}  // namespace

int main() {
  std::printf("%-44s %12s %12s %9s\n", "ns per operation", "wendrel", "libnghttp2", "ratio");

  // --- the 14-field request block ---
  const frame::Headers request = to_record(request_list());
  NvList request_nv(request);
  std::string cold_block, warm_block;
  {
    nghttp2_hd_deflater* d;
    if (nghttp2_hd_deflate_new(&d, 4096) != 0) die("deflater");
    cold_block = their_encode(d, request_nv);
    warm_block = their_encode(d, request_nv);
    std::printf("request block: %zu octets cold, %zu warm (from libnghttp2's deflater)\n",
                cold_block.size(), warm_block.size());
    nghttp2_hd_deflate_del(d);
  }

  {
    hpack::Decoder ours;
    our_decode(ours, cold_block);
    nghttp2_hd_inflater* theirs;
    if (nghttp2_hd_inflate_new(&theirs) != 0) die("inflater");
    their_decode(theirs, cold_block);
    auto fa = ([&] { g_sink = our_decode(ours, warm_block); });
    auto fb = ([&] { g_sink = their_decode(theirs, warm_block); });
    row("decode request block, warm", compare(fa, fb));
    nghttp2_hd_inflate_del(theirs);
  }
  {
    auto fa = ([&] {
      hpack::Decoder d;
      g_sink = our_decode(d, cold_block);
    });
    auto fb = ([&] {
      nghttp2_hd_inflater* d;
      if (nghttp2_hd_inflate_new(&d) != 0) die("inflater");
      g_sink = their_decode(d, cold_block);
      nghttp2_hd_inflate_del(d);
    });
    row("decode request block, cold", compare(fa, fb));
  }
  {
    hpack::Encoder ours;
    std::string out;
    hpack::hpack_encode_block(ours, header_list(request), out);
    nghttp2_hd_deflater* theirs;
    if (nghttp2_hd_deflate_new(&theirs, 4096) != 0) die("deflater");
    their_encode(theirs, request_nv);
    auto fa = ([&] {
      out.clear();
      hpack::hpack_encode_block(ours, header_list(request), out);
      g_sink = out.size();
    });
    auto fb = ([&] { g_sink = their_encode(theirs, request_nv).size(); });
    row("encode request block, warm", compare(fa, fb));
    // A floor the encoding policy sets, not the code: our encoder writes
    // :path and cookie as literals in every block, never from the table
    // (a path rarely repeats, a cookie must not linger in it), so a warm
    // block still carries and codes their text.
    std::printf("  (a floor of the policy: :path and cookie are literals in every block)\n");
    nghttp2_hd_deflate_del(theirs);
  }
  {
    std::string out;
    auto fa = ([&] {
      hpack::Encoder e;
      out.clear();
      hpack::hpack_encode_block(e, header_list(request), out);
      g_sink = out.size();
    });
    auto fb = ([&] {
      nghttp2_hd_deflater* d;
      if (nghttp2_hd_deflate_new(&d, 4096) != 0) die("deflater");
      g_sink = their_encode(d, request_nv).size();
      nghttp2_hd_deflate_del(d);
    });
    row("encode request block, cold", compare(fa, fb));
  }

  // --- the story corpus ---
  for (const char* folder : {"nghttp2", "python-hpack", "go-hpack"}) {
    const auto stories = wendrel::test::load_stories(folder);
    std::size_t blocks = 0;
    for (const auto& s : stories) blocks += s.cases.size();
    auto fa = ([&] {
      for (const auto& s : stories) {
        hpack::Decoder d;
        for (const auto& c : s.cases) {
          if (c.header_table_size) d.queue_size_update(*c.header_table_size);
          g_sink = our_decode(d, c.wire);
        }
      }
    });
    auto fb = ([&] {
      for (const auto& s : stories) {
        nghttp2_hd_inflater* d;
        if (nghttp2_hd_inflate_new(&d) != 0) die("inflater");
        for (const auto& c : s.cases) g_sink = their_decode(d, c.wire);
        nghttp2_hd_inflate_del(d);
      }
    });
    const std::string what = std::string("decode ") + folder + " stories, per block";
    row(what.c_str(), compare(fa, fb), blocks);
  }
  {
    const auto stories = wendrel::test::load_stories("raw-data");
    std::vector<std::vector<frame::Headers>> records;
    std::vector<std::vector<NvList>> nvs;
    std::size_t blocks = 0;
    for (const auto& s : stories) {
      records.emplace_back();
      nvs.emplace_back();
      for (const auto& c : s.cases) records.back().push_back(to_record(c.headers));
      for (const auto& r : records.back()) nvs.back().emplace_back(r);
      blocks += s.cases.size();
    }
    std::string out;
    auto fa = ([&] {
      for (const auto& story : records) {
        hpack::Encoder e;
        for (const auto& r : story) {
          out.clear();
          hpack::hpack_encode_block(e, header_list(r), out);
          g_sink = out.size();
        }
      }
    });
    auto fb = ([&] {
      for (auto& story : nvs) {
        nghttp2_hd_deflater* d;
        if (nghttp2_hd_deflate_new(&d, 4096) != 0) die("deflater");
        for (auto& nv : story) g_sink = their_encode(d, nv).size();
        nghttp2_hd_deflate_del(d);
      }
    });
    row("encode raw-data stories, per block", compare(fa, fb), blocks);
  }
  return 0;
}
