// The HTTP/1 head tokenizer: see tokenizer.hpp for the grammar and the rules
// of feeding.
//
// Theory of operation: `feed` walks the buffer one line at a time. For the
// line that starts at `line_begin_` it searches for the first stop byte
// (line_scan.hpp), continuing from `scanned_`, where the previous call gave
// up. Once that byte and, for a CR, the byte after it are in the buffer, the
// line is complete (or known to be broken at that byte) and is tokenized
// whole; only then does the walk move to the next line. A line is therefore
// tokenized exactly once, whatever the split of the input.
//
// The fast path. A line that the walk has not searched at all yet (the
// common case: a head that arrives whole) is first tried in one pass from
// its first byte: a header line's name is checked, folded and classified a
// register (16 or 32 bytes) at a time, the stop-byte scan runs over the
// value only, and the next line follows without going back to the walk. It
// takes only lines that are whole and plain (a name of letters, digits and
// '-' of at most 31 bytes; an ASCII request-target) and gives the field the
// general path would give; anything else, an error included, goes back to
// the general path from the line's first byte, which has lost nothing but
// the attempt. A line the fast path finds cut short is left with `scanned_`
// past what it searched, as the general path would leave it, so it is never
// tried fast twice and feeding stays linear.
#include "core/http1/tokenizer.hpp"

#include <cstring>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

#include "core/http/token.hpp"
#include "core/http1/line_scan.hpp"

#ifdef WENDREL_LINE_SCAN_SSE2
#include <immintrin.h>
#endif

namespace wendrel::core::http1 {

std::string_view tokenize_error_text(TokenizeError e) noexcept {
  switch (e) {
    case TokenizeError::HeaderName:
      return "invalid header name";
    case TokenizeError::HeaderValue:
      return "invalid header value";
    case TokenizeError::NewLine:
      return "invalid new line";
    case TokenizeError::Status:
      return "invalid response status";
    case TokenizeError::Token:
      return "invalid token";
    case TokenizeError::TooManyHeaders:
      return "too many headers";
    case TokenizeError::Version:
      return "invalid HTTP version";
  }
  return "invalid token";
}

namespace {

using http::kTokenChar;

inline unsigned char byte_at(std::string_view s, std::size_t i) noexcept {
  return static_cast<unsigned char>(s[i]);
}

// request-target bytes: VCHAR and obs-text, no SP.
consteval std::array<bool, 256> make_target_table() {
  std::array<bool, 256> t{};
  for (int c = 0x21; c < 0x7F; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> kTargetChar = make_target_table();

bool version_at(std::string_view buf, std::size_t at, std::size_t stop, HttpVersion& v) noexcept {
  if (stop - at < 8 || buf.substr(at, 7) != "HTTP/1.") return false;
  char minor = buf[at + 7];
  if (minor != '0' && minor != '1') return false;
  v = minor == '0' ? HttpVersion::Http10 : HttpVersion::Http11;
  return true;
}

inline bool is_ows(char c) noexcept {
  return c == ' ' || c == '\t';
}

// The version in the 8 bytes at `p`, if they are exactly "HTTP/1.0" or
// "HTTP/1.1".
inline bool version_word(const char* p, HttpVersion& v) noexcept {
  std::uint64_t w, w10, w11;
  std::memcpy(&w, p, 8);
  std::memcpy(&w10, "HTTP/1.0", 8);
  std::memcpy(&w11, "HTTP/1.1", 8);
  if (w != w10 && w != w11) return false;
  v = w == w10 ? HttpVersion::Http10 : HttpVersion::Http11;
  return true;
}

// True when the two bytes at `p` are CR LF: one 16-bit compare.
inline bool ends_with_crlf(const char* p) noexcept {
  std::uint16_t w, crlf;
  std::memcpy(&w, p, 2);
  std::memcpy(&crlf, "\r\n", 2);
  return w == crlf;
}

// The offset after the line end at `at` (LF or CR LF), or 0 when `at` holds
// neither or the byte after a CR is not there yet.
inline std::size_t after_line_end(const char* base, std::size_t size, std::size_t at) noexcept {
  if (base[at] == '\n') return at + 1;
  if (base[at] == '\r' && at + 1 < size && base[at + 1] == '\n') return at + 2;
  return 0;
}

#ifdef WENDREL_LINE_SCAN_SSE2
// Bit i of the result set when byte i lies in [lo, lo + n): the range is
// moved to the bottom of the signed bytes, where one compare tests it.
template <char lo, int n>
inline __m128i in_range(__m128i x) noexcept {
  const __m128i moved = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
  return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(-128 + n)), moved);
}

// Bit i set when byte i of the 16 bytes at `p` is not VCHAR (0x21..0x7E):
// the end of an ASCII request-target, or a byte (SP, obs-text, a control)
// the fast path leaves to the general one.
inline unsigned non_vchar_bits_16(const char* p) noexcept {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i vchar = _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)),
                                         _mm_cmpgt_epi8(x, _mm_set1_epi8(0x20)));
  return static_cast<unsigned>(_mm_movemask_epi8(vchar)) ^ 0xFFFFu;
}

// 32 times 0xFF, then 32 times 0x00: the register at 32 - n keeps the
// first n bytes of another.
consteval std::array<unsigned char, 64> make_keep_masks() {
  std::array<unsigned char, 64> m{};
  for (int i = 0; i < 32; ++i) m[i] = 0xFF;
  return m;
}
alignas(32) constexpr std::array<unsigned char, 64> kKeepMasks = make_keep_masks();

inline const char* keep_first(std::size_t n) noexcept {
  return reinterpret_cast<const char*>(kKeepMasks.data()) + 32 - n;
}

// The one-pass path reads a header name as letters, digits and '-': every
// name of the vocabulary is made of them, as are nearly all names on the
// wire. `name` tells whether the bytes at `p` (more than a register of them
// readable, `room` in all) start with such a name and its colon, and gives
// the name's size and token; `line_stop` is `find_line_stop` for a range
// that ends a buffer of at least a register.
//
// With 16-byte registers (SSE2, which every x86-64 has), a name of 16 to
// 31 bytes takes two.
struct Sse2 {
  static constexpr std::size_t kWidth = 16;

  struct Block {
    unsigned plain;
    unsigned colon;
    __m128i folded;  // letters lower-cased
  };
  static Block block(const char* p) noexcept {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // x | 0x20 is a lower-case letter exactly when x is a letter.
    const __m128i alpha = in_range<'a', 26>(_mm_or_si128(x, _mm_set1_epi8(0x20)));
    const __m128i plain = _mm_or_si128(_mm_or_si128(alpha, in_range<'0', 10>(x)),
                                       _mm_cmpeq_epi8(x, _mm_set1_epi8('-')));
    return {static_cast<unsigned>(_mm_movemask_epi8(plain)),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(':')))),
            _mm_or_si128(x, _mm_and_si128(alpha, _mm_set1_epi8(0x20)))};
  }
  static __m128i first_bytes(__m128i v, std::size_t n) noexcept {
    return _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep_first(n))));
  }

  bool name(const char* p, std::size_t room, std::size_t& n,
            http::HeaderToken& token) const noexcept {
    const Block first = block(p);
    __m128i w0, w1 = _mm_setzero_si128();
    if (first.colon != 0) [[likely]] {
      n = static_cast<std::size_t>(__builtin_ctz(first.colon));
      const unsigned name_bits = (1u << n) - 1;
      if (n == 0 || (first.plain & name_bits) != name_bits) return false;
      w0 = first_bytes(first.folded, n);
    } else {
      if (first.plain != 0xFFFF || room <= 32) return false;
      const Block second = block(p + 16);
      if (second.colon == 0) return false;
      const auto c = static_cast<std::size_t>(__builtin_ctz(second.colon));
      const unsigned name_bits = (1u << c) - 1;
      if ((second.plain & name_bits) != name_bits) return false;
      n = 16 + c;
      w0 = first.folded;
      w1 = first_bytes(second.folded, c);
    }
    // w0 and w1 are the name's words (zero-padded; a plain name holds no
    // NUL, so equal words mean equal names).
    const __m128i halves = _mm_xor_si128(w0, w1);
    token = http::header_token_candidate(
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves)),
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves))));
    if (token != http::HeaderToken::Other) {
      const auto* known = reinterpret_cast<const __m128i*>(http::header_token_words(token).data());
      const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(w0, _mm_loadu_si128(known)),
                                         _mm_cmpeq_epi8(w1, _mm_loadu_si128(known + 1)));
      if (_mm_movemask_epi8(same) != 0xFFFF) token = http::HeaderToken::Other;
    }
    return true;
  }

  static const char* line_stop(const char* p, const char* end) noexcept {
    return find_line_stop_in<16>(p, end, control_bits_16);
  }
};

#define WENDREL_TOKENIZER_AVX2 1
// With 32-byte registers (AVX2) one holds every name of up to 31 bytes,
// and a value takes half the loads. AVX2 is not in the x86-64 baseline, so
// the CPU is asked once; the code is compiled for it function by function.
const bool kCpuHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

struct Avx2 {
  static constexpr std::size_t kWidth = 32;

  // The constants, made once per walk. Left to itself the compiler builds
  // each again for every line (two instructions apiece); the empty asm
  // hides their values from it, so they stay in registers.
  __m256i case_bit, alpha_shift, alpha_limit, digit_shift, digit_limit, dash, colon;
  [[gnu::target("avx2")]] Avx2() noexcept
      : case_bit(_mm256_set1_epi8(0x20)),
        alpha_shift(_mm256_set1_epi8(static_cast<char>(0x80 - 'a'))),
        alpha_limit(_mm256_set1_epi8(static_cast<char>(-128 + 26))),
        digit_shift(_mm256_set1_epi8(static_cast<char>(0x80 - '0'))),
        digit_limit(_mm256_set1_epi8(static_cast<char>(-128 + 10))),
        dash(_mm256_set1_epi8('-')),
        colon(_mm256_set1_epi8(':')) {
    asm(""
        : "+x"(case_bit), "+x"(alpha_shift), "+x"(alpha_limit), "+x"(digit_shift),
          "+x"(digit_limit), "+x"(dash), "+x"(colon));
  }

  [[gnu::target("avx2")]] bool name(const char* p, std::size_t, std::size_t& n,
                                    http::HeaderToken& token) const noexcept {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // As in_range above.
    const __m256i alpha =
        _mm256_cmpgt_epi8(alpha_limit, _mm256_add_epi8(_mm256_or_si256(x, case_bit), alpha_shift));
    const __m256i digit = _mm256_cmpgt_epi8(digit_limit, _mm256_add_epi8(x, digit_shift));
    const __m256i plain =
        _mm256_or_si256(_mm256_or_si256(alpha, digit), _mm256_cmpeq_epi8(x, dash));
    const auto colon_bits =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, colon)));
    const auto plain_bits = static_cast<unsigned>(_mm256_movemask_epi8(plain));
    if (colon_bits == 0) return false;
    n = static_cast<std::size_t>(__builtin_ctz(colon_bits));
    const unsigned name_bits = (1u << n) - 1;  // n < 32
    if (n == 0 || (plain_bits & name_bits) != name_bits) return false;
    // The name's words, zero-padded (see Sse2::name).
    const __m256i words =
        _mm256_and_si256(_mm256_or_si256(x, _mm256_and_si256(alpha, case_bit)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep_first(n))));
    const __m128i halves =
        _mm_xor_si128(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    token = http::header_token_candidate(static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves)),
                                         static_cast<std::uint64_t>(_mm_extract_epi64(halves, 1)));
    if (token != http::HeaderToken::Other) {
      const auto* known = reinterpret_cast<const __m256i*>(http::header_token_words(token).data());
      const __m256i same = _mm256_cmpeq_epi8(words, _mm256_loadu_si256(known));
      if (static_cast<unsigned>(_mm256_movemask_epi8(same)) != 0xFFFFFFFFu)
        token = http::HeaderToken::Other;
    }
    return true;
  }

  // As control_bits_16 (line_scan.hpp), for 32 bytes.
  [[gnu::target("avx2")]] static unsigned control_bits(const char* p) noexcept {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i ctrl = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(0x1F)), x);
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(ctrl, _mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x7F)))));
  }
  [[gnu::target("avx2")]] static const char* line_stop(const char* p, const char* end) noexcept {
    return find_line_stop_in<32>(p, end, control_bits);
  }
};
#else
const bool kCpuHasAvx2 = false;
#endif

}  // namespace

HeadTokenizer::HeadTokenizer(Mode mode) noexcept
    : mode_(mode),
      phase_(mode == Mode::HeaderSection ? Phase::Headers : Phase::Leading),
      wide_(kCpuHasAvx2) {
  if (mode == Mode::HeaderSection) capacity_ = 0;
}

HeadTokenizer::HeadTokenizer(Mode mode, std::span<HeaderField> slots) noexcept
    : mode_(mode),
      phase_(Phase::Headers),
      wide_(kCpuHasAvx2),
      ext_slots_(slots.data()),
      capacity_(slots.size()) {}

HeadTokenizer HeadTokenizer::header_section(std::span<HeaderField> slots) noexcept {
  return HeadTokenizer(Mode::HeaderSection, slots);
}

void HeadTokenizer::reset() noexcept {
  phase_ = mode_ == Mode::HeaderSection ? Phase::Headers : Phase::Leading;
  status_ = TokenizeStatus::Incomplete;
  error_ = TokenizeError::Token;
  failed_in_method_ = false;
  version_ = HttpVersion::Http11;
  status_code_ = 0;
  line_begin_ = scanned_ = head_size_ = error_offset_ = count_ = 0;
  method_ = target_ = reason_ = Span{};
}

TokenizeStatus HeadTokenizer::feed(std::string_view buf) noexcept {
  if (status_ != TokenizeStatus::Incomplete) return status_;
  const char* base = buf.data();
  const std::size_t size = buf.size();
  while (true) {
    if (scanned_ == line_begin_ && line_begin_ < size) {
      if (phase_ == Phase::Headers) {
        if (fast_header_lines(base, size) != Fast::General) return status_;
      } else if (mode_ == Mode::Request ? fast_request_line(base, size)
                                        : fast_status_line(base, size)) {
        continue;
      }
    }
    std::size_t from = scanned_ > line_begin_ ? scanned_ : line_begin_;
    if (from > size) return status_;  // the caller shrank the buffer: nothing to add
    std::size_t stop = static_cast<std::size_t>(find_line_stop(base + from, base + size) - base);
    std::size_t next = 0;
    bool ends = false;
    if (stop == size) {
      scanned_ = size;
      return status_;
    }
    if (buf[stop] == '\r') {
      if (stop + 1 == size) {
        scanned_ = stop;  // the byte after the CR decides; look at the CR again then
        return status_;
      }
      ends = buf[stop + 1] == '\n';
      next = stop + 2;
    } else if (buf[stop] == '\n') {
      ends = true;
      next = stop + 1;
    }
    Step step = on_line(buf, Line{line_begin_, stop, ends});
    if (step == Step::Failed) {
      status_ = TokenizeStatus::Error;
      return status_;
    }
    if (step == Step::Done) {
      head_size_ = next;
      status_ = TokenizeStatus::Complete;
      return status_;
    }
    line_begin_ = scanned_ = next;
  }
}

HeadTokenizer::Step HeadTokenizer::fail(TokenizeError e, std::size_t at, bool in_method) noexcept {
  error_ = e;
  error_offset_ = at;
  failed_in_method_ = in_method;
  return Step::Failed;
}

HeadTokenizer::Step HeadTokenizer::on_line(std::string_view buf, const Line& line) noexcept {
  switch (phase_) {
    case Phase::Leading:
      if (line.stop == line.begin) {
        if (line.ends) return Step::Next;  // an empty line before the start line
        if (buf[line.stop] == '\r') return fail(TokenizeError::NewLine, line.stop);
      }
      phase_ = Phase::StartLine;
      [[fallthrough]];
    case Phase::StartLine: {
      Step s = mode_ == Mode::Request ? request_line(buf, line) : status_line(buf, line);
      if (s == Step::Next) phase_ = Phase::Headers;
      return s;
    }
    case Phase::Headers:
      return header_line(buf, line);
  }
  return fail(TokenizeError::Token, line.begin);
}

HeadTokenizer::Step HeadTokenizer::request_line(std::string_view buf, const Line& line) noexcept {
  const std::size_t stop = line.stop;
  std::size_t i = line.begin;
  while (i < stop && kTokenChar[byte_at(buf, i)]) ++i;
  if (i == line.begin || i == stop || buf[i] != ' ') return fail(TokenizeError::Token, i, true);
  method_ = Span{line.begin, i - line.begin};

  std::size_t t = i + 1;
  std::size_t k = t;
  while (k < stop && kTargetChar[byte_at(buf, k)]) ++k;
  if (k == t || k == stop || buf[k] != ' ') return fail(TokenizeError::Token, k);
  if (!is_valid_utf8(buf.substr(t, k - t))) return fail(TokenizeError::Token, t);
  target_ = Span{t, k - t};

  std::size_t v = k + 1;
  if (!version_at(buf, v, stop, version_)) return fail(TokenizeError::Version, v);
  if (v + 8 != stop || !line.ends) return fail(TokenizeError::NewLine, v + 8);
  return Step::Next;
}

HeadTokenizer::Step HeadTokenizer::status_line(std::string_view buf, const Line& line) noexcept {
  const std::size_t stop = line.stop;
  const std::size_t b = line.begin;
  if (!version_at(buf, b, stop, version_) || stop - b < 9 || buf[b + 8] != ' ')
    return fail(TokenizeError::Version, b);

  std::size_t c = b + 9;
  if (stop - c < 3 || !is_ascii_digit(buf[c]) || !is_ascii_digit(buf[c + 1]) ||
      !is_ascii_digit(buf[c + 2]))
    return fail(TokenizeError::Status, c);
  status_code_ = static_cast<std::uint16_t>((buf[c] - '0') * 100 + (buf[c + 1] - '0') * 10 +
                                            (buf[c + 2] - '0'));

  std::size_t r = c + 3;
  if (r == stop) {
    reason_ = Span{r, 0};
  } else {
    if (buf[r] != ' ') return fail(TokenizeError::Status, r);
    // Every byte before the stop byte is a valid reason byte.
    reason_ = Span{r + 1, stop - r - 1};
  }
  if (!line.ends) return fail(TokenizeError::Status, stop);
  return Step::Next;
}

HeadTokenizer::Step HeadTokenizer::header_line(std::string_view buf, const Line& line) noexcept {
  const std::size_t stop = line.stop;
  const std::size_t b = line.begin;
  if (stop == b) {
    if (line.ends) return Step::Done;
    return fail(buf[stop] == '\r' ? TokenizeError::NewLine : TokenizeError::HeaderName, stop);
  }
  if (count_ == capacity_) return fail(TokenizeError::TooManyHeaders, b);

  // A leading SP or HTAB (obsolete line folding) is no token byte, so it
  // fails here as an empty name.
  std::size_t i = b;
  while (i < stop && kTokenChar[byte_at(buf, i)]) ++i;
  if (i == b || i == stop || buf[i] != ':') return fail(TokenizeError::HeaderName, i);

  std::size_t v = i + 1;
  while (v < stop && (buf[v] == ' ' || buf[v] == '\t')) ++v;
  if (!line.ends)
    return fail(buf[stop] == '\r' ? TokenizeError::NewLine : TokenizeError::HeaderValue, stop);
  std::size_t e = stop;
  while (e > v && (buf[e - 1] == ' ' || buf[e - 1] == '\t')) --e;
  // The stop-byte scan has already checked every byte before `stop`.
  slots()[count_++] = HeaderField{Span{b, i - b}, Span{v, e - v},
                                  http::header_token_of_any_case(buf.substr(b, i - b))};
  return Step::Next;
}

#ifdef WENDREL_LINE_SCAN_SSE2

bool HeadTokenizer::fast_request_line(const char* base, std::size_t size) noexcept {
  const std::size_t b = line_begin_;
  if (size < 16) return false;  // the target scan reads whole registers
  std::size_t i = b;
  while (i < size && kTokenChar[static_cast<unsigned char>(base[i])]) ++i;
  if (i == b || i == size || base[i] != ' ') return false;
  const std::size_t t = i + 1;
  // An ASCII target needs no UTF-8 check; any other goes the general way.
  const std::size_t k =
      static_cast<std::size_t>(find_first_in<16>(base + t, base + size, non_vchar_bits_16) - base);
  if (k == t || k == size || base[k] != ' ') return false;
  const std::size_t v = k + 1;
  HttpVersion version;
  if (size - v < 9 || !version_word(base + v, version)) return false;
  const std::size_t next = after_line_end(base, size, v + 8);
  if (next == 0) return false;
  method_ = Span{b, i - b};
  target_ = Span{t, k - t};
  version_ = version;
  phase_ = Phase::Headers;
  line_begin_ = scanned_ = next;
  return true;
}

bool HeadTokenizer::fast_status_line(const char* base, std::size_t size) noexcept {
  const std::size_t b = line_begin_;
  HttpVersion version;
  if (size - b < 13 || !version_word(base + b, version) || base[b + 8] != ' ') return false;
  const char* code = base + b + 9;
  if (!is_ascii_digit(code[0]) || !is_ascii_digit(code[1]) || !is_ascii_digit(code[2]))
    return false;
  const std::size_t r = b + 12;
  const std::size_t stop =
      static_cast<std::size_t>(find_line_stop_from(base, base + r, base + size) - base);
  if (stop == size || (stop != r && base[r] != ' ')) return false;
  const std::size_t next = after_line_end(base, size, stop);
  if (next == 0) return false;
  version_ = version;
  status_code_ =
      static_cast<std::uint16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
  reason_ = stop == r ? Span{r, 0} : Span{r + 1, stop - r - 1};
  phase_ = Phase::Headers;
  line_begin_ = scanned_ = next;
  return true;
}

HeadTokenizer::Fast HeadTokenizer::fast_header_lines(const char* base, std::size_t size) noexcept {
#ifdef WENDREL_TOKENIZER_AVX2
  if (wide_) {
    const Fast wide = [&]() __attribute__((target("avx2"), flatten)) {
      return header_lines<Avx2>(base, size);
    }
    ();
    // The lines it leaves within a register of the end may still fit a
    // narrower one.
    if (wide != Fast::General) return wide;
  }
#endif
  return header_lines<Sse2>(base, size);
}

template <class Isa>
HeadTokenizer::Fast HeadTokenizer::header_lines(const char* base, std::size_t size) noexcept {
  HeaderField* const out = slots();
  const std::size_t capacity = capacity_;
  std::size_t b = line_begin_;
  std::size_t count = count_;
  // Leaves the walk at the line starting at `b`, searched up to `scanned`.
  auto leave = [&](Fast how, std::size_t scanned) {
    count_ = count;
    line_begin_ = b;
    scanned_ = scanned;
    return how;
  };
  // A line that starts more than a register before the end of the buffer
  // and fits a slot. Anything else, the empty line that ends the head among
  // them, is looked at after the loop.
  const Isa isa;
  while (size - b > Isa::kWidth && count != capacity) {
    std::size_t n;
    http::HeaderToken token;
    if (!isa.name(base + b, size - b, n, token)) break;
    // Name, colon and OWS hold no stop byte, so the line's first stop byte
    // is the value's.
    const std::size_t after_colon = b + n + 1;  // < size
    const auto stop =
        static_cast<std::size_t>(Isa::line_stop(base + after_colon, base + size) - base);
    if (stop == size) return leave(Fast::Incomplete, size);
    std::size_t next;
    if (stop + 1 < size && ends_with_crlf(base + stop)) [[likely]] {
      next = stop + 2;
    } else if (base[stop] == '\n') {
      next = stop + 1;
    } else {
      if (base[stop] == '\r' && stop + 1 == size) return leave(Fast::Incomplete, stop);
      break;
    }
    // OWS around the value; the stop byte ends both loops.
    std::size_t v = after_colon;
    v += base[v] == ' ';
    while (is_ows(base[v])) ++v;
    std::size_t e = stop;
    while (e > v && is_ows(base[e - 1])) --e;
    out[count++] = HeaderField{Span{b, n}, Span{v, e - v}, token};
    b = next;
  }
  if (b == size) return leave(Fast::Incomplete, b);
  if (base[b] == '\r' || base[b] == '\n') {  // the empty line that ends the head
    if (base[b] == '\r' && b + 1 == size) return leave(Fast::Incomplete, b);
    const std::size_t next = after_line_end(base, size, b);
    if (next == 0) return leave(Fast::General, b);
    head_size_ = next;
    status_ = TokenizeStatus::Complete;
    return leave(Fast::Done, b);
  }
  return leave(Fast::General, b);
}

#else

bool HeadTokenizer::fast_request_line(const char*, std::size_t) noexcept {
  return false;
}
bool HeadTokenizer::fast_status_line(const char*, std::size_t) noexcept {
  return false;
}
HeadTokenizer::Fast HeadTokenizer::fast_header_lines(const char*, std::size_t) noexcept {
  return Fast::General;
}

#endif

}  // namespace wendrel::core::http1
