// The compiled-in table of built-in scripts and the copy-on-write holder
// that loaders share it through.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builtin_info.h"
#include "builtin_source_table.h"

namespace vorn::builtins {
namespace {

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line endings as they are, since the callers compare byte for byte. A file
  // that can't be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> Inventory() {
  std::istringstream in(ReadFile(VORN_BUILTINS_INVENTORY));
  // The iterators split on any white space, so blank lines don't matter and an id can't contain a
  // space.
  return {std::istream_iterator<std::string>(in),
          std::istream_iterator<std::string>()};
}

std::vector<std::string> TableIds() {
  std::vector<std::string> ids;
  // The read handle is kept in a variable so that it lives through the whole loop; as a temporary
  // inside the loop header it could be gone before the first round.
  auto table = GlobalSourceMap().read();
  for (const auto& [id, entry] : *table) ids.push_back(id);
  return ids;
}

TEST(BuiltinTable, HoldsExactlyTheInventoryInByteOrder) {
  std::vector<std::string> ids = TableIds();
  std::vector<std::string> expected = Inventory();
  // An inventory that can't be read yields no ids and stops the test here.
  ASSERT_EQ(expected.size(), 412u);
  // The inventory file is sorted by byte value, as the table must be.
  ASSERT_TRUE(std::is_sorted(expected.begin(), expected.end()));
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(ids.front(), "_http_agent");
  EXPECT_EQ(ids.back(), "zlib/iter");
  auto position = [&](const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) - ids.begin();
  };
  // Order goes by id, where the shorter "cp" comes before "cp-sync". File names would sort the
  // other way round, because '-' is less than '.': "cp-sync.js" comes before "cp.js".
  EXPECT_LT(position("internal/fs/cp/cp"), position("internal/fs/cp/cp-sync"));
  EXPECT_LT(position("internal/deps/v8/tools/tickprocessor"),
            position("internal/deps/v8/tools/tickprocessor-driver"));
  auto table = GlobalSourceMap().read();
  EXPECT_EQ(table->count("config"), 0u);
  EXPECT_EQ(table->count(""), 0u);
}

TEST(BuiltinTable, EntriesAgreeWithTheirKeysKindsAndFiles) {
  std::map<BuiltinSourceType, int> kinds;
  auto table = GlobalSourceMap().read();
  for (const auto& [id, entry] : *table) {
    SCOPED_TRACE(id);
    EXPECT_EQ(entry.id, id);
    ++kinds[entry.type];
    bool is_module = entry.type == BuiltinSourceType::kSourceTextModule;
    // The name is rebuilt from the stored kind. If that kind led to a file that doesn't exist,
    // ReadFile would return an empty string and the text comparison below would fail.
    std::string file = id + (is_module ? ".mjs" : ".js");
    // The stored kind is what the run-time rule gives for the same file.
    EXPECT_EQ(entry.type, GetBuiltinSourceType(id, file));
    // Bundled from installed packages, not files of lib/.
    if (id == "internal/deps/minimatch/index" || id == "internal/deps/acorn/acorn/dist/acorn" ||
        id == "internal/deps/acorn/acorn-walk/dist/walk") {
      // These entries skip only the comparison with lib/ and the NUL check; their key and kind
      // have been checked by now.
      continue;
    }
    EXPECT_EQ(entry.source.view(), ReadFile(std::string(VORN_LIB_DIR) + "/" + file));
    // A NUL follows every text, outside its length.
    EXPECT_EQ(entry.source.data()[entry.source.length()], '\0');
  }
  // The six counts add up to the whole table: 1 + 8 + 3 + 13 + 376 + 11 = 412.
  EXPECT_EQ(kinds[BuiltinSourceType::kBootstrapRealm], 1);
  EXPECT_EQ(kinds[BuiltinSourceType::kBootstrapScript], 8);
  EXPECT_EQ(kinds[BuiltinSourceType::kPerContextScript], 3);
  EXPECT_EQ(kinds[BuiltinSourceType::kMainScript], 13);
  EXPECT_EQ(kinds[BuiltinSourceType::kFunction], 376);
  EXPECT_EQ(kinds[BuiltinSourceType::kSourceTextModule], 11);
  EXPECT_EQ(table->at("internal/bootstrap/realm").type,
            BuiltinSourceType::kBootstrapRealm);
}

TEST(BuiltinTable, ResourcesComeInTheFixedOrder) {
  // The order has three parts: 15 dependencies at 0 to 14, then 386 entries at 15 to 400, then the
  // 11 tool modules at 401 to 411. A new built-in shifts the fixed indexes below.
  auto resources = BuiltinResourcesInOrder();
  ASSERT_EQ(resources.size(), 412u);
  auto table = GlobalSourceMap().read();
  // Returns the resource's address, so the comparisons below test identity and two resources with
  // equal text would not pass for each other.
  auto resource_of = [&](const char* id) { return table->at(id).source.resource(); };
  const char* dependencies[] = {
      "internal/deps/acorn/acorn-walk/dist/walk",
      "internal/deps/acorn/acorn/dist/acorn",
      "internal/deps/sabrel/dist/index",
      "internal/deps/minimatch/index",
      "internal/deps/fennick/fennick",
      // The rest of fennick's files, by id.
      "internal/deps/fennick/body",
      "internal/deps/fennick/event_source",
      "internal/deps/fennick/events",
      "internal/deps/fennick/fetch",
      "internal/deps/fennick/form_data",
      "internal/deps/fennick/headers",
      "internal/deps/fennick/request",
      "internal/deps/fennick/response",
      "internal/deps/fennick/util",
      "internal/deps/fennick/websocket",
  };
  for (size_t i = 0; i < std::size(dependencies); ++i)
    EXPECT_EQ(resources[i], resource_of(dependencies[i])) << dependencies[i];
  EXPECT_EQ(resources[15], resource_of("_http_agent"));
  EXPECT_EQ(resources[400], resource_of("zlib/iter"));
  EXPECT_EQ(resources[401], resource_of("internal/deps/v8/tools/arguments"));
  // By id, "tickprocessor-driver" comes after "tickprocessor", yet "tickprocessor" is last here,
  // so positions in this list can't be worked out from the table's order.
  EXPECT_EQ(resources[411],
            resource_of("internal/deps/v8/tools/tickprocessor"));
  // Every resource is used by exactly one entry, and the configuration
  // text is none of them.
  std::vector<const StaticExternalByteResource*> sorted(resources.begin(),
                                                        resources.end());
  // Sorting puts equal addresses side by side, which adjacent_find relies on, and binary_search
  // needs a sorted range as well.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_FALSE(std::binary_search(sorted.begin(), sorted.end(), &ConfigResource()));
}

TEST(BuiltinTable, WidthFollowsTheCharacters) {
  auto table = GlobalSourceMap().read();
  for (const auto& [id, entry] : *table) {
    SCOPED_TRACE(id);
    // Decode the UTF-8 text: one-byte exactly when every character is at
    // most U+00FF; the length counts UTF-16 code units.
    bool one_byte = true;
    size_t units = 0;
    std::string_view text = entry.source.view();
    for (size_t i = 0; i < text.size();) {
      // Held as unsigned so that bytes from 0x80 up compare as large values and not as negative
      // ones.
      unsigned char lead = text[i];
      uint32_t cp;
      // The lead byte alone gives the length of the sequence. Nothing is validated: the loop
      // relies on well-formed UTF-8, and a sequence cut short at the end would make it read past
      // the text.
      size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
      // 0x07 for four. For the em dash, E2 80 94, the lead gives 2, the next byte makes it 0x80
      // and the last one 0x2014.
      cp = n == 1 ? lead : lead & (0x7F >> n);
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
      if (cp > 0xFF) one_byte = false;
      // A character above U+FFFF takes a surrogate pair in UTF-16, hence two units.
      units += cp > 0xFFFF ? 2 : 1;
      i += n;
    }
    EXPECT_EQ(entry.source.is_one_byte(), one_byte);
    EXPECT_EQ(entry.source.resource()->code_units(), units);
  }
}

TEST(BuiltinTable, ConfigurationTextIsTheGeneratedJson) {
  const StaticExternalByteResource& config = ConfigResource();
  EXPECT_EQ(config.view(), ReadFile(VORN_BUILTINS_CONFIG));
  EXPECT_TRUE(config.is_one_byte());
  // Equal counts mean the text is pure ASCII: a character from U+0080 to U+00FF is one unit but
  // two bytes in UTF-8.
  EXPECT_EQ(config.code_units(), config.length());
  EXPECT_EQ(config.view().substr(0, 17), "{\n  \"variables\": ");
  EXPECT_EQ(config.view().back(), '\n');
  EXPECT_NE(config.view().find("\"lib/_http_agent.js\""), std::string_view::npos);
}

// A file name ending in ".mjs", in lower case, outweighs the id, so even the realm script becomes
// a module. Otherwise the id's prefix decides. The directory prefixes include their final slash,
// so "internal/main" is a plain function, but the realm prefix has no such boundary and also takes
// in "realmish". It has to be tried before "internal/bootstrap/", which matches the same ids.
TEST(BuiltinSourceTypeRule, EdgeCases) {
  using T = BuiltinSourceType;
  struct Case {
    const char* id;
    const char* filename;
    T type;
  } cases[] = {
      {"internal/bootstrap/realm", "", T::kBootstrapRealm},
      {"internal/bootstrap/realm", "realm.mjs", T::kSourceTextModule},
      {"internal/bootstrap/realmish", "", T::kBootstrapRealm},
      {"internal/bootstrap/vorn", "", T::kBootstrapScript},
      {"internal/bootstrap", "", T::kFunction},
      {"internal/main", "", T::kFunction},
      {"internal/per_context", "", T::kFunction},
      {"internal/per_context/primordials", "", T::kPerContextScript},
      {"internal/main/repl", "", T::kMainScript},
      {"internal/deps/v8/tools/x", "", T::kSourceTextModule},
      {"internal/deps/v8/tools", "", T::kFunction},
      {"internal/deps/acorn/acorn/dist/acorn", "", T::kFunction},
      {"fs", ".mjs", T::kSourceTextModule},
      {"fs", "a.MJS", T::kFunction},
      {"fs", "a.mjs.js", T::kFunction},
      {"fs", "mjs", T::kFunction},
      {"", "", T::kFunction},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetBuiltinSourceType(c.id, c.filename), c.type)
        << c.id << " / " << c.filename;
  }
}

TEST(BuiltinSourceTypeRule, NamesAndParameters) {
  EXPECT_EQ(GetBuiltinSourceTypeName(BuiltinSourceType::kPerContextScript),
            "kPerContextScript");
  EXPECT_EQ(GetBuiltinSourceTypeName(BuiltinSourceType::kSourceTextModule),
            "kSourceTextModule");
  const auto& map = BuiltinInfo::parameter_map;
  EXPECT_EQ(map.size(), 5u);
  // Source text modules are compiled as ES modules and not as functions, so they have no parameter
  // list; looking one up with at() would throw.
  EXPECT_EQ(map.count(BuiltinSourceType::kSourceTextModule), 0u);
  // The vectors are compared in order, which matters because arguments are passed to the compiled
  // functions by position.
  EXPECT_EQ(map.at(BuiltinSourceType::kFunction),
            (std::vector<std::string>{"exports", "require", "module", "process",
                                      "internalBinding", "primordials"}));
  EXPECT_EQ(map.at(BuiltinSourceType::kBootstrapRealm),
            (std::vector<std::string>{"process", "getLinkedBinding",
                                      "getInternalBinding", "primordials"}));
  for (const auto& [type, names] : map) {
    if (type != BuiltinSourceType::kFunction) {
      EXPECT_EQ(names.size(), 4u);
    }
  }
}

TEST(BuiltinSourceTypeRuleDeathTest, UnknownKindAborts) {
  // The value 6 belongs to no kind. The empty pattern matches any output, so only the abort itself
  // is checked.
  EXPECT_DEATH(GetBuiltinSourceTypeName(static_cast<BuiltinSourceType>(6)), "");
}

// Two holders share one value until one writes; the writer's copy is its own.
TEST(ThreadsafeCopyOnWrite, SharesUntilTheFirstWrite) {
  // Copying a holder shares its value; the map itself is not copied at this point.
  BuiltinSourceTable first = GlobalSourceMap();
  BuiltinSourceTable second = first;
  // The address identifies the map. It stays valid after the temporary read handle is gone,
  // because second and the global holder keep this map alive when first moves to its own copy.
  const BuiltinSourceMap* shared = &*first.read();
  EXPECT_EQ(&*second.read(), shared);
  EXPECT_EQ(&*GlobalSourceMap().read(), shared);

  StaticExternalByteResource text("x;\n", 3, 3, Width::kOneByte);
  // The map has other holders, so write() gives first a copy before the change. The write handle
  // is a temporary that ends with this statement, so it is released before the reads that follow.
  first.write()->insert_or_assign(
      "fs", BuiltinSource{"fs", BuiltinText(&text), BuiltinSourceType::kSourceTextModule});
  const BuiltinSourceMap* copy = &*first.read();
  EXPECT_NE(copy, shared);
  EXPECT_EQ(first.read()->at("fs").source.resource(), &text);
  EXPECT_EQ(first.read()->at("fs").type, BuiltinSourceType::kSourceTextModule);
  EXPECT_NE(second.read()->at("fs").source.resource(), &text);
  EXPECT_EQ(GlobalSourceMap().read()->at("fs").type, BuiltinSourceType::kFunction);

  // A second write in the same holder changes its copy in place.
  first.write()->emplace("extra", BuiltinSource{"extra", BuiltinText(&text),
                                                BuiltinSourceType::kFunction});
  // The address is unchanged because first is now the only holder of its map, so this write needed
  // no further copy.
  EXPECT_EQ(&*first.read(), copy);
  // Only "extra" adds an entry, 412 + 1 = 413; the earlier insert_or_assign replaced "fs".
  EXPECT_EQ(first.read()->size(), 413u);
  EXPECT_EQ(second.read()->size(), 412u);
  EXPECT_EQ(GlobalSourceMap().read()->size(), 412u);
}

// A reader of a shared value keeps seeing it while another holder writes.
TEST(ThreadsafeCopyOnWrite, ReaderKeepsItsViewWhileAnotherHolderWrites) {
  ThreadsafeCopyOnWrite<std::vector<int>> reader_side(std::vector<int>{1, 2, 3});
  ThreadsafeCopyOnWrite<std::vector<int>> writer_side = reader_side;
  // The handle is held until the end of the test, so the writer thread runs while this read is
  // still open.
  auto view = reader_side.read();
  std::atomic<bool> written{false};
  std::thread writer([&] {
    // The copy takes the shared lock, which the reader's shared hold allows.
    writer_side.write()->push_back(4);
    written = true;
  });
  // This thread still holds view while it waits, so a write that needed the shared value
  // exclusively would never finish and the join would hang. The join also orders the writer's
  // change before the checks below.
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(*view, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(*writer_side.read(), (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace vorn::builtins
