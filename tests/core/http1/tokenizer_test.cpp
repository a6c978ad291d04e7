// The HTTP/1 head tokenizer: grammar, failure categories, resumed feeds, and
// reads that stay inside the buffer.
#include "core/http1/tokenizer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/core/support/guarded_bytes.hpp"

namespace wendrel::core::http1 {
namespace {

using Mode = HeadTokenizer::Mode;

// Everything a feed tells, in comparable form.
struct Outcome {
  // Fields that the final status gives no meaning to keep these defaults, so two outcomes of the
  // same kind still compare equal. Incomplete results carry nothing but their status.
  TokenizeStatus status = TokenizeStatus::Incomplete;
  TokenizeError error = TokenizeError::Token;
  std::size_t error_offset = 0;
  bool in_method = false;
  std::size_t head_size = 0;
  HttpVersion version = HttpVersion::Http11;
  std::string method, target, reason;
  int code = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<http::HeaderToken> tokens;

  // The defaulted comparison takes in each field, so a field added here joins the split checks at
  // once, provided outcome_of() fills it.
  bool operator==(const Outcome&) const = default;
};

// `buf` has to hold the bytes of the feed that decided the result, because names and values are
// ranges resolved with in(buf). The strings are copied out, so an Outcome stays usable after the
// guarded buffer is filled again.
Outcome outcome_of(const HeadTokenizer& t, std::string_view buf) {
  Outcome o;
  o.status = t.status();
  // Error details are read only after a failure, and the head's parts only after completion. An
  // incomplete head falls through both branches and leaves the defaults in place.
  if (o.status == TokenizeStatus::Error) {
    o.error = t.error();
    o.error_offset = t.error_offset();
    o.in_method = t.failed_in_method();
  } else if (o.status == TokenizeStatus::Complete) {
    o.head_size = t.head_size();
    o.version = t.version();
    o.method = t.method().in(buf);
    o.target = t.target().in(buf);
    o.reason = t.reason().in(buf);
    o.code = t.status_code();
    for (const HeaderField& f : t.headers()) {
      o.headers.emplace_back(f.name.in(buf), f.value.in(buf));
      o.tokens.push_back(f.token);
    }
  }
  return o;
}

// `narrow` pins the one-pass path to 16-byte registers (see
// `use_narrow_vectors`).
Outcome tokenize_once(Mode mode, std::string_view input, std::size_t slots = 8,
                      bool narrow = false) {
  // The region is static and reused by each call, so a view from an earlier call must not be kept.
  // The largest input here, 500025 bytes in NoLimitOnSizes, stays below the 1 << 20 asked for; a
  // bigger test input needs a bigger region.
  static test::GuardedBytes guarded(1 << 20);
  std::string_view buf = guarded.place(input);
  // The tokenizer writes into these slots in HeaderSection mode, so they must outlive it. The
  // other modes are built from `mode` alone and ignore `slots`, which is why a request with 100
  // headers passes with the default of 8.
  std::vector<HeaderField> fields(slots);
  HeadTokenizer t =
      mode == Mode::HeaderSection ? HeadTokenizer::header_section(fields) : HeadTokenizer(mode);
  // The register choice has to be made before the feed, since that single call does all the work.
  if (narrow) t.use_narrow_vectors();
  t.feed(buf);
  return outcome_of(t, buf);
}

// Feeds growing prefixes of `input`, each placed right before the guard page
// (so the buffer also moves between calls); `cuts` are the prefix sizes.
Outcome tokenize_in_steps(Mode mode, std::string_view input, const std::vector<std::size_t>& cuts,
                          std::size_t slots = 8) {
  static test::GuardedBytes guarded(1 << 20);
  std::vector<HeaderField> fields(slots);
  HeadTokenizer t =
      mode == Mode::HeaderSection ? HeadTokenizer::header_section(fields) : HeadTokenizer(mode);
  for (std::size_t cut : cuts) {
    std::string_view part = guarded.place(input.substr(0, cut));
    // A prefix may already settle the result, through an error or through a head that ends before
    // trailing bytes. The remaining cuts are then skipped, and the ranges are resolved against
    // `part`, the buffer last fed.
    if (t.feed(part) != TokenizeStatus::Incomplete) return outcome_of(t, part);
  }
  // The cuts need not include the full size, because the whole input is fed here in any case. A
  // cut equal to input.size() therefore feeds the same bytes twice, which checks that a feed
  // without new bytes changes nothing.
  std::string_view buf = guarded.place(input);
  t.feed(buf);
  return outcome_of(t, buf);
}

// Every way of splitting `input` in two, and one byte per feed, must give
// the result of one feed.
void expect_split_invariant(Mode mode, std::string_view input, std::size_t slots = 8) {
  // The one-feed result is the reference for all other ways of feeding, so this proves agreement
  // and not correctness; the callers check the expected values themselves. An ASSERT that fails in
  // here leaves only this helper, and the calling test goes on with its next row.
  Outcome whole = tokenize_once(mode, input, slots);
  ASSERT_EQ(tokenize_once(mode, input, slots, true), whole) << "16-byte registers";
  // The range includes both ends: cut 0 starts with an empty feed, and cut input.size() repeats
  // the full one. Work grows with the square of the input size, so this suits short inputs only.
  for (std::size_t cut = 0; cut <= input.size(); ++cut)
    ASSERT_EQ(tokenize_in_steps(mode, input, {cut}, slots), whole) << "split at " << cut;
  // For "abc" the sizes are 0, 1 and 2; tokenize_in_steps() adds the last feed of all 3 bytes.
  std::vector<std::size_t> bytewise;
  for (std::size_t i = 0; i < input.size(); ++i) bytewise.push_back(i);
  ASSERT_EQ(tokenize_in_steps(mode, input, bytewise, slots), whole) << "byte by byte";
}

struct Case {
  std::string input;
  // Expected on success:
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Expected on failure:
  std::optional<TokenizeError> error = std::nullopt;
  // True when the fault lies in the method, up to the space that ends it: "GET\t/" fails inside
  // the method, while "GET  /" has a finished method and fails at the target.
  bool in_method = false;
};

// --- requests -----------------------------------------------------------------

TEST(TokenizerRequest, Accepts) {
  struct Good {
    std::string input;
    std::string method, target;
    HttpVersion version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t trailing = 0;  // bytes after the head
  };
  // The rows cover what is tolerated: blank lines before the request line, a bare LF as line end,
  // any token as method with its case kept, and repeated names kept in order. Spaces and tabs
  // around a value are dropped but inner ones stay, so "C: \t d e \t" gives "d e". Header values
  // may hold bytes such as \xff that are not UTF-8, whereas the target may not, as the failure
  // rows show.
  const Good cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", "GET", "/", HttpVersion::Http11, {}},
      {"GET / HTTP/1.0\n\n", "GET", "/", HttpVersion::Http10, {}},
      {"\r\n\n\r\nPOST /a?b HTTP/1.1\r\nHost: x\r\n\r\n",
       "POST",
       "/a?b",
       HttpVersion::Http11,
       {{"Host", "x"}}},
      {"get http://h:1/p HTTP/1.1\r\nA:b\r\nC: \t d e \t\r\nE:\r\nF:   \r\n\r\nBODY",
       "get",
       "http://h:1/p",
       HttpVersion::Http11,
       {{"A", "b"}, {"C", "d e"}, {"E", ""}, {"F", ""}},
       4},
      {"CONNECT host:443 HTTP/1.1\r\n\r\n", "CONNECT", "host:443", HttpVersion::Http11, {}},
      {"OPTIONS * HTTP/1.1\r\n\r\n", "OPTIONS", "*", HttpVersion::Http11, {}},
      {"M-SEARCH! /caf\xc3\xa9 HTTP/1.1\r\nX-e: \xff\x80v\x7e\r\n\n",
       "M-SEARCH!",
       "/caf\xc3\xa9",
       HttpVersion::Http11,
       {{"X-e", "\xff\x80v~"}}},
      {"GET / HTTP/1.1\r\nx:1\nx:2\r\n\r\n\r\n",
       "GET",
       "/",
       HttpVersion::Http11,
       {{"x", "1"}, {"x", "2"}},
       2},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.input);
    Outcome o = tokenize_once(Mode::Request, c.input);
    ASSERT_EQ(o.status, TokenizeStatus::Complete) << tokenize_error_text(o.error);
    EXPECT_EQ(o.method, c.method);
    EXPECT_EQ(o.target, c.target);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.headers, c.headers);
    // The size counts blank lines skipped before the request line as well as the empty line that
    // ends the head. In the last row the first empty line ends the head, so the final CRLF is the
    // 2 trailing bytes.
    EXPECT_EQ(o.head_size, c.input.size() - c.trailing);
    expect_split_invariant(Mode::Request, c.input);
  }
}

TEST(TokenizerRequest, Failures) {
  using E = TokenizeError;
  // The error kind tells which element was being read. In "/a b HTTP/1.1" the target ends at the
  // first space, so "b HTTP/1.1" is taken for the version. "HTTP/1.10" matches as HTTP/1.1 and
  // fails at the "0", where a line end must stand. The target rows with high bytes are bad UTF-8:
  // a cut-off sequence, an encoded surrogate and an overlong slash. Rows with a NUL pass their
  // length, 24 or 27, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"\rGET / HTTP/1.1\r\n\r\n", {}, E::NewLine},
      {"\r\n\rx", {}, E::NewLine},
      {" GET / HTTP/1.1\r\n\r\n", {}, E::Token, true},
      {"G(T / HTTP/1.1\r\n\r\n", {}, E::Token, true},
      {"GET\r\n\r\n", {}, E::Token, true},
      {"GET\t/ HTTP/1.1\r\n\r\n", {}, E::Token, true},
      {"G\x80T / HTTP/1.1\r\n\r\n", {}, E::Token, true},
      {"GET  / HTTP/1.1\r\n\r\n", {}, E::Token},
      {"GET /a\x01 HTTP/1.1\r\n\r\n", {}, E::Token},
      {"GET /a\x7f HTTP/1.1\r\n\r\n", {}, E::Token},
      {"GET /\r\n\r\n", {}, E::Token},
      {"GET /\xc3 HTTP/1.1\r\n\r\n", {}, E::Token},
      {"GET /\xed\xa0\x80 HTTP/1.1\r\n\r\n", {}, E::Token},
      {"GET /\xc0\xaf HTTP/1.1\r\n\r\n", {}, E::Token},
      {"GET / HTTP/1.2\r\n\r\n", {}, E::Version},
      {"GET / http/1.1\r\n\r\n", {}, E::Version},
      {"GET / HTTP/1.\r\n\r\n", {}, E::Version},
      {"GET /a b HTTP/1.1\r\n\r\n", {}, E::Version},
      {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", {}, E::Version},
      {"GET / HTTP/1.1 \r\n\r\n", {}, E::NewLine},
      {"GET / HTTP/1.10\r\n\r\n", {}, E::NewLine},
      {"GET / HTTP/1.1\rX\n\r\n", {}, E::NewLine},
      {"GET / HTTP/1.1\r\n Host: x\r\n\r\n", {}, E::HeaderName},
      {"GET / HTTP/1.1\r\n\tHost: x\r\n\r\n", {}, E::HeaderName},
      {"GET / HTTP/1.1\r\nHost : x\r\n\r\n", {}, E::HeaderName},
      {"GET / HTTP/1.1\r\n: x\r\n\r\n", {}, E::HeaderName},
      {"GET / HTTP/1.1\r\nHost\r\n\r\n", {}, E::HeaderName},
      {"GET / HTTP/1.1\r\nHo\rst: x\r\n\r\n", {}, E::HeaderName},
      {"GET / HTTP/1.1\r\nHo(st: x\r\n\r\n", {}, E::HeaderName},
      {std::string("GET / HTTP/1.1\r\n\0: x\r\n\r\n", 24), {}, E::HeaderName},
      {"GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n", {}, E::HeaderValue},
      {"GET / HTTP/1.1\r\nHost: a\x7f\r\n\r\n", {}, E::HeaderValue},
      {std::string("GET / HTTP/1.1\r\nHost: \0\r\n\r\n", 27), {}, E::HeaderValue},
      {"GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", {}, E::NewLine},
      {"GET / HTTP/1.1\r\nHost:\rb\r\n\r\n", {}, E::NewLine},
      {"GET / HTTP/1.1\r\n\rX\r\n", {}, E::NewLine},
      {"GET / HTTP/1.1\r\n\x01\r\n", {}, E::HeaderName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Outcome o = tokenize_once(Mode::Request, c.input);
    ASSERT_EQ(o.status, TokenizeStatus::Error);
    // Every row must set `error`, since it is dereferenced here without a check.
    EXPECT_EQ(o.error, *c.error) << tokenize_error_text(o.error);
    EXPECT_EQ(o.in_method, c.in_method);
    expect_split_invariant(Mode::Request, c.input);
  }
}

TEST(TokenizerRequest, ErrorOffsetPointsAtTheFault) {
  // The request line with its CRLF takes 16 bytes and "Host: " another 6, so "a" is at 22 and the
  // \x01 at 23. Offsets count from the start of the buffer, not of the line.
  Outcome o = tokenize_once(Mode::Request, "GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n");
  EXPECT_EQ(o.error_offset, 23u);
  o = tokenize_once(Mode::Request, "G(T / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(o.error_offset, 1u);
}

TEST(TokenizerRequest, HeaderLimit) {
  std::string head = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 100; ++i) head += "h" + std::to_string(i) + ": v\r\n";
  // Names run from h0 to h99, so this head fills the limit of 100 exactly and must still pass; one
  // more line turns it into an error.
  Outcome o = tokenize_once(Mode::Request, head + "\r\n");
  ASSERT_EQ(o.status, TokenizeStatus::Complete);
  ASSERT_EQ(o.headers.size(), 100u);
  EXPECT_EQ(o.headers[99].first, "h99");

  o = tokenize_once(Mode::Request, head + "h100: v\r\n\r\n");
  ASSERT_EQ(o.status, TokenizeStatus::Error);
  EXPECT_EQ(o.error, TokenizeError::TooManyHeaders);
  // The 101st line counts once it is complete, not before.
  EXPECT_EQ(tokenize_once(Mode::Request, head + "h100: v").status, TokenizeStatus::Incomplete);
}

TEST(TokenizerRequest, NoLimitOnSizes) {
  std::string target = "/" + std::string(200000, 'a');
  std::string value(300000, 'v');
  std::string head = "GET " + target + " HTTP/1.1\r\nbig: " + value + "\r\n\r\n";
  // One feed only: expect_split_invariant() would place this input of half a million bytes about a
  // million times.
  Outcome o = tokenize_once(Mode::Request, head);
  ASSERT_EQ(o.status, TokenizeStatus::Complete);
  EXPECT_EQ(o.target, target);
  EXPECT_EQ(o.headers.at(0).second, value);
}

// --- responses ----------------------------------------------------------------

TEST(TokenizerResponse, Accepts) {
  struct Good {
    std::string input;
    int code;
    std::string reason;
    HttpVersion version;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  // The code is exactly three digits with no range check, so "099" is 99 and "000" is 0. One space
  // after it is the separator and the rest of the line is the reason, untrimmed: "000  two  spaces
  // " leaves " two  spaces ". Both the reason and its separator may be missing, which gives an
  // empty reason.
  const Good cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", 200, "OK", HttpVersion::Http11, {}},
      {"HTTP/1.0 404 Not Found\n\n", 404, "Not Found", HttpVersion::Http10, {}},
      {"\r\n\nHTTP/1.1 200\r\nContent-Length: 5\r\n\r\n",
       200,
       "",
       HttpVersion::Http11,
       {{"Content-Length", "5"}}},
      {"HTTP/1.1 099 \r\n\r\n", 99, "", HttpVersion::Http11, {}},
      {"HTTP/1.1 999 a\tb \xff\r\n\r\n", 999, "a\tb \xff", HttpVersion::Http11, {}},
      {"HTTP/1.1 000  two  spaces \r\nx: y\r\n\r\n",
       0,
       " two  spaces ",
       HttpVersion::Http11,
       {{"x", "y"}}},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.input);
    Outcome o = tokenize_once(Mode::Response, c.input);
    ASSERT_EQ(o.status, TokenizeStatus::Complete) << tokenize_error_text(o.error);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.reason, c.reason);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.headers, c.headers);
    EXPECT_EQ(o.head_size, c.input.size());
    expect_split_invariant(Mode::Response, c.input);
  }
}

TEST(TokenizerResponse, Failures) {
  using E = TokenizeError;
  // A CR without LF on the status line counts as Status, while the same fault on a request line,
  // in a header line or before the start line is NewLine. The space after the version belongs to
  // the version check, so "HTTP/1.1\r\n" and "HTTP/1.1\t200" are Version errors. In "2000" the
  // fourth digit stands where a space or line end is due, and in "HTTP/1.1  200" the second space
  // stands where the first digit is due.
  const Case cases[] = {
      {"\rHTTP/1.1 200 OK\r\n\r\n", {}, E::NewLine},
      {"HTTP/1.2 200 OK\r\n\r\n", {}, E::Version},
      {"HTTP/1.1\r\n\r\n", {}, E::Version},
      {"http/1.1 200 OK\r\n\r\n", {}, E::Version},
      {"HTTP/1.1\t200 OK\r\n\r\n", {}, E::Version},
      {"HTTP/2 200\r\n\r\n", {}, E::Version},
      {"SSH-2.0-OpenSSH_9.2\r\n", {}, E::Version},
      {"HTTP/1.1 20\r\n\r\n", {}, E::Status},
      {"HTTP/1.1 2000 OK\r\n\r\n", {}, E::Status},
      {"HTTP/1.1 2x0 OK\r\n\r\n", {}, E::Status},
      {"HTTP/1.1  200 OK\r\n\r\n", {}, E::Status},
      {"HTTP/1.1 200\tOK\r\n\r\n", {}, E::Status},
      {"HTTP/1.1 200 O\x01K\r\n\r\n", {}, E::Status},
      {"HTTP/1.1 200 OK\rX\n\r\n", {}, E::Status},
      {"HTTP/1.1 200\rX\n\r\n", {}, E::Status},
      {"HTTP/1.1 200 OK\r\n folded: x\r\n\r\n", {}, E::HeaderName},
      {"HTTP/1.1 200 OK\r\nA: b\x7f\r\n\r\n", {}, E::HeaderValue},
      {"HTTP/1.1 200 OK\r\nA: b\rc\r\n\r\n", {}, E::NewLine},
      {"HTTP/1.1 200 OK\r\n\rc", {}, E::NewLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Outcome o = tokenize_once(Mode::Response, c.input);
    ASSERT_EQ(o.status, TokenizeStatus::Error);
    EXPECT_EQ(o.error, *c.error) << tokenize_error_text(o.error);
    // A response has no method, so the flag has to stay false whatever fails.
    EXPECT_FALSE(o.in_method);
    expect_split_invariant(Mode::Response, c.input);
  }
}

// --- header sections ----------------------------------------------------------

TEST(TokenizerHeaderSection, ParsesIntoCallerSlots) {
  std::vector<HeaderField> slots(3);
  std::string input = "Expires: 0\r\nX-A: 1\nx-a: 2\r\n\r\nrest";
  // The tokenizer works directly in `slots`, so the vector must not be resized or destroyed while
  // `t` is in use.
  HeadTokenizer t = HeadTokenizer::header_section(slots);
  ASSERT_EQ(t.feed(input), TokenizeStatus::Complete);
  // The 4 bytes of "rest" follow the empty line and are not part of the section.
  EXPECT_EQ(t.head_size(), input.size() - 4);
  ASSERT_EQ(t.headers().size(), 3u);
  // The same address shows that headers() is a view of the caller's slots and not a copy.
  EXPECT_EQ(t.headers().data(), slots.data());
  EXPECT_EQ(slots[2].name.in(input), "x-a");
  EXPECT_EQ(slots[2].value.in(input), "2");
  expect_split_invariant(Mode::HeaderSection, input, 3);
}

TEST(TokenizerHeaderSection, Outcomes) {
  using E = TokenizeError;
  struct Row {
    std::string input;
    std::size_t slots;
    TokenizeStatus status;
    std::optional<E> error;
  };
  // A slot is needed only once a header line is complete, so an empty section succeeds with 0
  // slots. "a: b\r\n" stays Incomplete because only the empty line ends a section, and a lone CR
  // at the end of the input may still become CRLF.
  const Row rows[] = {
      {"\r\n", 0, TokenizeStatus::Complete, {}},
      {"\n", 0, TokenizeStatus::Complete, {}},
      {"a: b\r\n\r\n", 1, TokenizeStatus::Complete, {}},
      {"a: b\r\n\r\n", 0, TokenizeStatus::Error, E::TooManyHeaders},
      {"a: b\nc: d\r\n\r\n", 1, TokenizeStatus::Error, E::TooManyHeaders},
      {"a: b\r\n", 1, TokenizeStatus::Incomplete, {}},
      {"a: b\r\n\r", 1, TokenizeStatus::Incomplete, {}},
      {"a b: c\r\n\r\n", 1, TokenizeStatus::Error, E::HeaderName},
      {"a: b\x01\r\n\r\n", 1, TokenizeStatus::Error, E::HeaderValue},
      {"a: b\rc\r\n\r\n", 1, TokenizeStatus::Error, E::NewLine},
      {"\rx", 1, TokenizeStatus::Error, E::NewLine},
      // No request or status line here: a start line is a bad header name.
      {"HTTP/1.1 200 OK\r\n\r\n", 1, TokenizeStatus::Error, E::HeaderName},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    Outcome o = tokenize_once(Mode::HeaderSection, r.input, r.slots);
    EXPECT_EQ(o.status, r.status);
    // Rows without an error check the status alone; the split check below still compares names,
    // values and sizes between the ways of feeding.
    if (r.error) {
      EXPECT_EQ(o.error, *r.error) << tokenize_error_text(o.error);
    }
    expect_split_invariant(Mode::HeaderSection, r.input, r.slots);
  }
}

// --- the one-pass path ---------------------------------------------------------

// A head that arrives whole takes the one-pass path line by line; one fed
// byte by byte takes the general path. Names around the register sizes,
// lines ending near the end of the buffer, OWS and the failures inside a
// line must come out the same both ways.
TEST(TokenizerOnePass, AgreesWithTheGeneralPath) {
  using E = TokenizeError;
  // The colon after a 15-byte name has index 15, the last byte of a 16-byte block, and after a
  // 16-byte name it is the first byte beyond. The 31- and 32-byte names do the same for 32 bytes.
  // Changing a length loses that edge.
  const std::string name15 = "X-Fifteen-Bytes", name16 = "X-Sixteen-Bytes6";
  const std::string name31 = std::string(31, 'n'), name32 = std::string(32, 'N');
  struct Row {
    std::string lines;  // header lines, each with its line end
    std::optional<E> error = std::nullopt;
  };
  // The run of 40 "v" moves the fault in a value to index 46 of its line, past the first 32 bytes.
  // In the name rows the run makes the line long, so that the fault in the name is met with plenty
  // of bytes after it. The NUL row gives its length, 7, to keep the bytes after the NUL.
  const Row rows[] = {
      {"A: 1\r\n"},
      {name15 + ": v\r\n" + name15 + ":v\r\n"},
      {name16 + ": v\r\n"},
      {"X-Seventeen-Bytes: v\r\n"},
      {name31 + ": v\r\n" + name32 + ": v\r\n" + name32 + "x: v\r\n"},
      {"UPGRADE-insecure-requests: 1\r\naccess-control-allow-HEADERS: a\r\n"},
      {"x_y: 1\r\na.b: 2\r\n!#$%&'*+-.^_`|~: 3\r\nX-B3-Id9: 4\r\n"},
      {"A:\t v \t\r\nB: a\tb\tc\r\nC:  \r\nD:\r\nE: \xc3\xa9\x80\xff\n"},
      {"Long: " + std::string(40, 'v') + "\tw\r\nShort: 1\n"},
      {"Host: " + std::string(40, 'v') + "\x01w\r\n", E::HeaderValue},
      {"Host: " + std::string(40, 'v') + "\x7f\r\n", E::HeaderValue},
      {"Host: " + std::string(40, 'v') + "\rw\r\n", E::NewLine},
      {"Host : " + std::string(40, 'v') + "\r\n", E::HeaderName},
      {"H\x80st: " + std::string(40, 'v') + "\r\n", E::HeaderName},
      {std::string("Ho\0st: ", 7) + std::string(40, 'v') + "\r\n", E::HeaderName},
      {name31 + " " + std::string(40, 'v') + "\r\n", E::HeaderName},
      {":" + std::string(40, 'v') + "\r\n", E::HeaderName},
      {" folded: " + std::string(40, 'v') + "\r\n", E::HeaderName},
  };
  // The empty start puts the first header line at offset 0 of the buffer, with nothing before it.
  const std::pair<Mode, std::string> starts[] = {
      {Mode::Request, "GET /a?b HTTP/1.1\r\n"},
      {Mode::Response, "HTTP/1.1 200 OK\r\n"},
      {Mode::HeaderSection, ""},
  };
  for (const auto& [mode, start] : starts) {
    for (const Row& r : rows) {
      // Then the end of the head, then bytes after it or none.
      for (const std::string after : {"", "0123456789abcdef0123456789abcdef"}) {
        // With an empty `after` the head ends right before the guard page, so a wide read past the
        // last lines would fault. With 32 bytes after it there is room for such a read, and those
        // bytes must not leak into the result.
        const std::string input = start + r.lines + "\r\n" + after;
        SCOPED_TRACE(input);
        Outcome o = tokenize_once(mode, input);
        if (r.error) {
          ASSERT_EQ(o.status, TokenizeStatus::Error);
          EXPECT_EQ(o.error, *r.error) << tokenize_error_text(o.error);
        } else {
          ASSERT_EQ(o.status, TokenizeStatus::Complete) << tokenize_error_text(o.error);
          EXPECT_EQ(o.head_size, input.size() - after.size());
        }
        // HeaderSection mode gets the default 8 slots here. The longest row has 5 lines, so the
        // slot limit stays out of the way; a row of more than 8 would fail with TooManyHeaders.
        expect_split_invariant(mode, input);
      }
    }
  }
}

TEST(TokenizerOnePass, ClassifiesNamesInAnyCase) {
  // Known names on both sides of the register sizes (15, 16, 17 and 28
  // bytes), and near misses.
  const std::string input =
      "GET / HTTP/1.1\r\nHOST: h\r\ncontent-LENGTH: 1\r\nContent-Lengt: 2\r\n"
      "Content-Lengthx: 3\r\nAccept-Language: a\r\ncontent-ENCODING: b\r\n"
      "Transfer-Encoding: c\r\nTransfer-Encodinf: d\r\nUpgrade-Insecure-Requests: 1\r\n"
      "ACCESS-CONTROL-ALLOW-HEADERS: e\r\nX-Custom: 4\r\n\r\n";
  using T = http::HeaderToken;
  // The order follows the header lines above. The near misses are one byte short, one byte long,
  // and of equal length with a different last byte ("Transfer-Encodinf"), so neither the length
  // nor a shared start is enough for a match.
  const std::vector<T> want = {T::Host,
                               T::ContentLength,
                               T::Other,
                               T::Other,
                               T::AcceptLanguage,
                               T::ContentEncoding,
                               T::TransferEncoding,
                               T::Other,
                               T::UpgradeInsecureRequests,
                               T::AccessControlAllowHeaders,
                               T::Other};
  EXPECT_EQ(tokenize_once(Mode::Request, input).tokens, want);
  // The same names go through the 16-byte registers and then, below, through byte-by-byte feeds,
  // so a token must not depend on which path read the name.
  EXPECT_EQ(tokenize_once(Mode::Request, input, 16, true).tokens, want);
  std::vector<std::size_t> bytewise;
  for (std::size_t i = 0; i < input.size(); ++i) bytewise.push_back(i);
  EXPECT_EQ(tokenize_in_steps(Mode::Request, input, bytewise, 16).tokens, want);
}

TEST(TokenizerOnePass, SlotLimitInTheMiddleOfAHead) {
  std::string lines;
  for (int i = 0; i < 5; ++i) lines += "Name-" + std::to_string(i) + ": some value\r\n";
  const std::string input = lines + "\r\n" + std::string(32, 'x');
  // There are 5 lines, so 0, 3 and 4 slots run out at the first, fourth and fifth line, and 5 fit
  // exactly.
  for (std::size_t slots : {0, 3, 4, 5}) {
    SCOPED_TRACE(slots);
    Outcome o = tokenize_once(Mode::HeaderSection, input, slots);
    if (slots < 5) {
      EXPECT_EQ(o.error, TokenizeError::TooManyHeaders);
      // Each line is 20 bytes: 6 for the name, 2 for ": ", 10 for the value and 2 for CRLF. The
      // error points at the start of the first line without a slot, so 3 slots give 60.
      EXPECT_EQ(o.error_offset, slots * 20);
    } else {
      EXPECT_EQ(o.status, TokenizeStatus::Complete);
    }
    expect_split_invariant(Mode::HeaderSection, input, slots);
  }
}

// --- feeding ------------------------------------------------------------------

TEST(TokenizerFeed, EveryPrefixOfAValidHeadIsIncomplete) {
  const std::pair<Mode, std::string> heads[] = {
      {Mode::Request, "\r\nPUT /x?y HTTP/1.1\r\nHost: h\r\nA:  b \r\nC:\n\r\n"},
      {Mode::Response, "\nHTTP/1.0 200 OK\r\nA: b\r\nC: d\n\n"},
      {Mode::HeaderSection, "A: b\r\nC: d\n\r\n"},
  };
  for (const auto& [mode, head] : heads) {
    // Starting at 0 includes the empty buffer. The longest prefix lacks only the final LF, so
    // completion must come with the very last byte and not before.
    for (std::size_t n = 0; n < head.size(); ++n) {
      SCOPED_TRACE(head.substr(0, n));
      EXPECT_EQ(tokenize_once(mode, head.substr(0, n)).status, TokenizeStatus::Incomplete);
    }
    EXPECT_EQ(tokenize_once(mode, head).status, TokenizeStatus::Complete);
  }
}

TEST(TokenizerFeed, ResultsAreFinalUntilReset) {
  HeadTokenizer t(Mode::Request);
  std::string head = "GET /a HTTP/1.1\r\n\r\n";
  ASSERT_EQ(t.feed(head), TokenizeStatus::Complete);
  // A finished tokenizer does not look at later bytes: the longer buffer changes neither the
  // status nor head_size().
  EXPECT_EQ(t.feed(head + "GARBAGE\r\n\r\n"), TokenizeStatus::Complete);
  EXPECT_EQ(t.head_size(), head.size());

  std::string bad = "G(T / HTTP/1.1\r\n\r\n";
  t.reset();
  ASSERT_EQ(t.feed(bad), TokenizeStatus::Error);
  // An error sticks too. Even a valid head is refused until reset() is called.
  EXPECT_EQ(t.feed(head), TokenizeStatus::Error);

  // After reset() the next feed starts a new head at offset 0 in the same mode. The different
  // method and version below would show anything left over from earlier heads.
  t.reset();
  std::string next = "POST /b HTTP/1.0\r\n\r\n";
  ASSERT_EQ(t.feed(next), TokenizeStatus::Complete);
  EXPECT_EQ(t.method().in(next), "POST");
  EXPECT_EQ(t.version(), HttpVersion::Http10);
}

TEST(TokenizerFeed, MovedTokenizerKeepsItsSlots) {
  std::string head = "HTTP/1.1 200 OK\r\nA: 1\r\n";
  HeadTokenizer t(Mode::Response);
  ASSERT_EQ(t.feed(head), TokenizeStatus::Incomplete);
  // The move happens with one header already stored. The new object must carry that header and its
  // position along; a pointer still aimed at the storage of `t` would lose "A".
  HeadTokenizer moved = std::move(t);
  // Appending may reallocate the string. That is allowed between feeds because the fields are
  // resolved against whichever buffer is passed to in().
  head += "B: 2\r\n\r\n";
  ASSERT_EQ(moved.feed(head), TokenizeStatus::Complete);
  ASSERT_EQ(moved.headers().size(), 2u);
  EXPECT_EQ(moved.headers()[0].name.in(head), "A");
  EXPECT_EQ(moved.headers()[1].value.in(head), "2");
}

TEST(TokenizerFeed, ErrorTexts) {
  EXPECT_EQ(tokenize_error_text(TokenizeError::HeaderName), "invalid header name");
  EXPECT_EQ(tokenize_error_text(TokenizeError::HeaderValue), "invalid header value");
  EXPECT_EQ(tokenize_error_text(TokenizeError::NewLine), "invalid new line");
  EXPECT_EQ(tokenize_error_text(TokenizeError::Status), "invalid response status");
  EXPECT_EQ(tokenize_error_text(TokenizeError::Token), "invalid token");
  EXPECT_EQ(tokenize_error_text(TokenizeError::TooManyHeaders), "too many headers");
  EXPECT_EQ(tokenize_error_text(TokenizeError::Version), "invalid HTTP version");
}

}  // namespace
}  // namespace wendrel::core::http1
