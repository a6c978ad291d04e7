// Fuzzes the HTTP/1 head tokenizer.
//
// Input: one mode byte, one byte that seeds the feed splits, then the head.
// The mode byte picks request, response or header-section mode (low two
// bits) and, for header sections, the number of slots (the rest). The same
// head fed in random pieces must give the outcome of one feed (one feed
// takes the one-pass path where it can, with registers of either width,
// small pieces the general one); a complete head must be complete on its
// own and incomplete in every shorter prefix, and each name must carry the
// token the lookup gives it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/http1/tokenizer.hpp"

using namespace wendrel::core::http1;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Run {
  HeadTokenizer::Mode mode;
  std::vector<HeaderField> slots;
  HeadTokenizer make() {
    return mode == HeadTokenizer::Mode::HeaderSection ? HeadTokenizer::header_section(slots)
                                                      : HeadTokenizer(mode);
  }
};

bool same(const HeadTokenizer& a, const HeadTokenizer& b) {
  if (a.status() != b.status()) return false;
  if (a.status() == TokenizeStatus::Error)
    return a.error() == b.error() && a.error_offset() == b.error_offset() &&
           a.failed_in_method() == b.failed_in_method();
  if (a.status() == TokenizeStatus::Incomplete) return true;
  if (a.head_size() != b.head_size() || a.version() != b.version() ||
      a.status_code() != b.status_code() || a.headers().size() != b.headers().size())
    return false;
  auto eq = [](Span x, Span y) { return x.begin == y.begin && x.size == y.size; };
  if (!eq(a.method(), b.method()) || !eq(a.target(), b.target()) || !eq(a.reason(), b.reason()))
    return false;
  for (std::size_t i = 0; i < a.headers().size(); ++i)
    if (!eq(a.headers()[i].name, b.headers()[i].name) ||
        !eq(a.headers()[i].value, b.headers()[i].value) ||
        a.headers()[i].token != b.headers()[i].token)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr HeadTokenizer::Mode kModes[] = {
      HeadTokenizer::Mode::Request, HeadTokenizer::Mode::Response,
      HeadTokenizer::Mode::HeaderSection, HeadTokenizer::Mode::Request};
  Run run{kModes[data[0] & 3], std::vector<HeaderField>(data[0] >> 2)};
  std::uint32_t rng = data[1] * 2654435761u + 1;
  std::string_view head(reinterpret_cast<const char*>(data + 2), size - 2);

  HeadTokenizer whole = run.make();
  whole.feed(head);
  HeadTokenizer narrow = run.make();
  narrow.use_narrow_vectors();
  narrow.feed(head);
  check(same(whole, narrow));

  HeadTokenizer pieces = run.make();
  std::size_t fed = 0;
  while (fed < head.size() && pieces.status() == TokenizeStatus::Incomplete) {
    rng = rng * 1103515245u + 12345u;
    fed += 1 + (rng >> 16) % 64;
    if (fed > head.size()) fed = head.size();
    pieces.feed(head.substr(0, fed));
  }
  check(same(whole, pieces));

  if (whole.status() == TokenizeStatus::Complete) {
    std::size_t n = whole.head_size();
    check(n > 0 && n <= head.size() && head[n - 1] == '\n');
    for (const HeaderField& f : whole.headers()) {
      check(f.name.size > 0 && f.name.begin + f.name.size <= n);
      check(f.value.begin + f.value.size <= n);
      check(f.token == wendrel::core::http::header_token_of_any_case(f.name.in(head)));
    }
    HeadTokenizer exact = run.make();
    exact.feed(head.substr(0, n));
    check(same(whole, exact));
    rng = rng * 1103515245u + 12345u;
    HeadTokenizer prefix = run.make();
    check(prefix.feed(head.substr(0, (rng >> 8) % n)) == TokenizeStatus::Incomplete);
  }
  return 0;
}
