// Reading the HPACK story corpus of ../shared/testdata/hpack-test-case/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/support/json.hpp"

namespace wendrel::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Loads recorded HPACK stories from JSON into plain structs that a test can replay against a
// decoder. load_stories parses each .json file of a folder into a Story, with one StoryCase per
// block. The cases keep their order in the file, because a block may refer to table entries added
// by earlier ones.
struct StoryCase {
  int seqno = 0;
  // SETTINGS_HEADER_TABLE_SIZE acknowledged just before this block, if any.
  std::optional<std::uint64_t> header_table_size;
  std::string wire;  // empty for the raw-data folder
  HeaderList headers;
};

struct Story {
  std::string file;
  std::vector<StoryCase> cases;
};

// WENDREL_TESTDATA_DIR is a macro that must be defined when this header is compiled.
inline std::filesystem::path corpus_dir() {
  return std::filesystem::path(WENDREL_TESTDATA_DIR) / "hpack-test-case";
}

// The stories of one folder, in file-name order.
inline std::vector<Story> load_stories(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(corpus_dir() / folder))
    if (e.path().extension() == ".json") files.push_back(e.path());
  // Directory iteration has no specified order, so sorting keeps runs repeatable and the first
  // story the same.
  std::sort(files.begin(), files.end());
  std::vector<Story> stories;
  for (const auto& path : files) {
    const Json doc = JsonReader::parse_file(path.string());
    Story story;
    story.file = folder + "/" + path.filename().string();
    for (const Json& c : doc.at("cases").array) {
      StoryCase sc;
      if (const Json* n = c.find("seqno")) sc.seqno = static_cast<int>(n->number);
      // A null counts as absent, so the optional stays empty. A size of 0 is still a real update.
      if (const Json* t = c.find("header_table_size"); t && !t->is_null())
        sc.header_table_size = static_cast<std::uint64_t>(t->number);
      if (const Json* w = c.find("wire")) sc.wire = from_hex(w->string);
      // Pairs go into a list, not a map, so repeated names and their order survive for an exact
      // comparison.
      for (const Json& h : c.at("headers").array)
        for (const JsonMember& m : h.object) sc.headers.emplace_back(m.key, m.value.string);
      story.cases.push_back(std::move(sc));
    }
    stories.push_back(std::move(story));
  }
  return stories;
}

}  // namespace wendrel::test
