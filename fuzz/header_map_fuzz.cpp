// Fuzzes header name and value validation and the header map's operations
// against a plain model: the input is a program of operations, each with a
// name and a value cut from the input bytes. Snapshots taken along the way
// must keep showing the map as it was while it goes on changing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/http/header_map.hpp"
#include "core/http/token.hpp"

using wendrel::core::http::HeaderMap;
using wendrel::core::http::HeaderName;
using wendrel::core::http::HeaderValue;

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::string bytes(size_t len) {
    len = len < n ? len : n;
    std::string s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool model_name_ok(const std::string& s) {
  if (s.empty() || s.size() > 65535) return false;
  for (unsigned char c : s)
    if (!wendrel::core::http::kTokenChar[c]) return false;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

using Model = std::vector<std::pair<std::string, std::vector<std::string>>>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(const Model& model) {
  Pairs out;
  for (const auto& [name, values] : model)
    for (const std::string& v : values) out.emplace_back(name, v);
  return out;
}

Pairs pairs_of(const HeaderMap::Snapshot& snap) {
  Pairs out;
  for (const auto& e : snap.entries())
    e.for_each_value([&](const HeaderValue& v) { out.emplace_back(e.name.view(), v.view()); });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  HeaderMap map;
  Model model;
  // A few snapshots with what the model held when each was taken; a new
  // one takes the place of an old one, which is then dropped.
  std::vector<std::pair<HeaderMap::Snapshot, Pairs>> snapshots;
  auto find = [&](const std::string& n) -> std::ptrdiff_t {
    for (size_t i = 0; i < model.size(); ++i)
      if (model[i].first == n) return static_cast<std::ptrdiff_t>(i);
    return -1;
  };
  while (in.n > 0) {
    const uint8_t op = in.byte();
    if (op & 0x40) {
      std::pair<HeaderMap::Snapshot, Pairs> taken{map.snapshot(), pairs_of(model)};
      if (snapshots.size() < 4)
        snapshots.push_back(std::move(taken));
      else
        snapshots[op % 4] = std::move(taken);
    }
    // Few distinct names (so that operations meet) but sometimes long ones.
    std::string raw_name = in.bytes(in.byte() % 24);
    std::string raw_value = in.bytes(in.byte() % 40);
    auto name = HeaderName::parse(raw_name);
    check(name.has_value() == model_name_ok(raw_name));
    auto value = HeaderValue::parse(raw_value);
    if (value) check(value->view() == raw_value);
    if (!name) continue;
    const std::string key = lower(raw_name);
    check(name->view() == key);
    const std::ptrdiff_t i = find(key);
    switch (op % 4) {
      case 0:
        if (!value) break;
        check(map.append(*name, *value).ok());
        if (i < 0)
          model.push_back({key, {raw_value}});
        else
          model[i].second.push_back(raw_value);
        break;
      case 1:
        if (!value) break;
        check(map.insert(*name, *value).ok());
        if (i < 0)
          model.push_back({key, {raw_value}});
        else
          model[i].second = {raw_value};
        break;
      case 2:
        check(map.remove(key) == (i >= 0));
        if (i >= 0) {
          model[i] = std::move(model.back());
          model.pop_back();
        }
        break;
      case 3: {
        const auto* e = map.find(key);
        check((e != nullptr) == (i >= 0));
        if (e) check(e->first.view() == model[i].second.front());
        break;
      }
    }
  }
  check(map.name_count() == model.size());
  size_t total = 0;
  for (size_t i = 0; i < model.size(); ++i) {
    const auto& e = map.entries()[i];
    check(e.name.view() == model[i].first);
    check(e.value_count() == model[i].second.size());
    for (size_t k = 0; k < e.value_count(); ++k) check(e.value(k).view() == model[i].second[k]);
    total += e.value_count();
  }
  check(map.size() == total);
  HeaderMap copy = map;
  check(copy.equals(map));
  const Pairs now = pairs_of(model);
  for (const auto& [snap, pairs] : snapshots) {
    check(pairs_of(snap) == pairs);
    check(snap.size() == pairs.size());
    if (pairs == now) check(map.equals(snap));
  }
  return 0;
}
