// The HPACK story corpus: every block of every encoder's stories decodes, in
// order on one decoder per story, to exactly the listed headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/http2/hpack/decoder.hpp"
#include "tests/core/http2/hpack/corpus.hpp"

namespace wendrel::core::http2::hpack {
namespace {

using test::Story;

class Corpus : public ::testing::TestWithParam<const char*> {};

std::string folder_name(const ::testing::TestParamInfo<const char*>& p) {
  std::string name = p.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

TEST_P(Corpus, EveryStoryDecodesToItsHeaders) {
  const std::vector<Story> stories = test::load_stories(GetParam());
  ASSERT_FALSE(stories.empty());
  for (const Story& story : stories) {
    SCOPED_TRACE(story.file);
    ASSERT_FALSE(story.cases.empty());
    Decoder d;
    for (const test::StoryCase& c : story.cases) {
      SCOPED_TRACE(c.seqno);
      if (c.header_table_size) d.queue_size_update(*c.header_table_size);
      test::HeaderList got;
      std::string_view src = c.wire;
      auto r = hpack_decode_block(d, src, [&](const Header& h) {
        got.emplace_back(std::string(h.name), std::string(h.value));
        return true;
      });
      ASSERT_TRUE(r.ok()) << decoder_error_text(r.error());
      EXPECT_TRUE(src.empty());
      EXPECT_EQ(got, c.headers);
      EXPECT_LE(d.table_size(), d.table_max());
    }
  }
}

// A block cut anywhere into two fragments decodes as in one piece when the
// undecoded rest of the first is put in front of the second.
TEST_P(Corpus, BlocksSplitAnywhereDecodeAsWhole) {
  const std::vector<Story> stories = test::load_stories(GetParam());
  ASSERT_FALSE(stories.empty());
  // The first story of each folder, to keep the quadratic walk small.
  const Story& story = stories.front();
  Decoder d;
  for (const test::StoryCase& c : story.cases) {
    SCOPED_TRACE(c.seqno);
    if (c.header_table_size) d.queue_size_update(*c.header_table_size);
    for (std::size_t cut = 0; cut <= c.wire.size(); ++cut) {
      Decoder split = d;
      test::HeaderList got;
      auto collect = [&](const Header& h) {
        got.emplace_back(std::string(h.name), std::string(h.value));
        return true;
      };
      std::string_view first = std::string_view(c.wire).substr(0, cut);
      auto r = hpack_decode_block(split, first, collect);
      if (!r.ok()) {
        ASSERT_TRUE(is_need_more(r.error())) << decoder_error_text(r.error());
      }
      std::string rest(first);
      rest += c.wire.substr(cut);
      std::string_view second = rest;
      r = hpack_decode_block(split, second, collect);
      ASSERT_TRUE(r.ok()) << "cut at " << cut << ": " << decoder_error_text(r.error());
      ASSERT_EQ(got, c.headers) << "cut at " << cut;
    }
    std::string_view whole = c.wire;
    ASSERT_TRUE(hpack_decode_block(d, whole, [](const Header&) { return true; }).ok());
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, Corpus,
                         ::testing::Values("nghttp2", "nghttp2-16384-4096",
                                           "nghttp2-change-table-size", "python-hpack", "go-hpack",
                                           "swift-nio-hpack-plain-text"),
                         folder_name);

}  // namespace
}  // namespace wendrel::core::http2::hpack
