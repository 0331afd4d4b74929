/*
 * Checks the C interface of the CommonJS lexer. A parse returns a handle, the getters read names
 * and lines from it by index, and tarnel_free ends it. The last error is read without a handle, so
 * it must be checked before another parse.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tarnel_c.h"

namespace {

std::string Str(tarnel_string s) { return std::string(s.data, s.length); }

TEST(CInterface, ReadsResultsThroughAHandle) {
  const char* source = "exports.a = 1;\nmodule.exports = require('b')";
  // Starts at 7, 7 so that the zeros checked below prove that a successful parse writes the
  // location.
  tarnel_location location{7, 7};
  tarnel_analysis* handle =
      tarnel_parse_commonjs(source, std::strlen(source), &location);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(tarnel_is_valid(handle));
  EXPECT_EQ(location.line, 0u);
  EXPECT_EQ(location.column, 0u);
  ASSERT_EQ(tarnel_get_exports_count(handle), 1u);
  EXPECT_EQ(Str(tarnel_get_export_name(handle, 0)), "a");
  EXPECT_EQ(tarnel_get_export_line(handle, 0), 1u);
  ASSERT_EQ(tarnel_get_reexports_count(handle), 1u);
  EXPECT_EQ(Str(tarnel_get_reexport_name(handle, 0)), "b");
  EXPECT_EQ(tarnel_get_reexport_line(handle, 0), 2u);
  // Index 5 is past the single export: the name has null data and the line is 0, which no real
  // name has because lines start at 1.
  EXPECT_EQ(tarnel_get_export_name(handle, 5).data, nullptr);
  EXPECT_EQ(tarnel_get_export_line(handle, 5), 0u);
  EXPECT_EQ(tarnel_get_last_error(), -1);
  tarnel_free(handle);
}

TEST(CInterface, FailedParseAndNullHandles) {
  tarnel_location location;
  tarnel_analysis* handle = tarnel_parse_commonjs("\n  )", 4, &location);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(tarnel_is_valid(handle));
  EXPECT_EQ(tarnel_get_last_error(), 1);
  EXPECT_EQ(location.line, 2u);
  EXPECT_EQ(location.column, 3u);
  EXPECT_EQ(tarnel_get_exports_count(handle), 0u);
  EXPECT_EQ(tarnel_get_export_name(handle, 0).length, 0u);
  tarnel_free(handle);

  EXPECT_FALSE(tarnel_is_valid(nullptr));
  EXPECT_EQ(tarnel_get_reexports_count(nullptr), 0u);
  EXPECT_EQ(tarnel_get_reexport_line(nullptr, 0), 0u);
  tarnel_free(nullptr);

  // Null source with length 0 counts as an empty, valid program, and the location pointer may be
  // null.
  tarnel_analysis* empty = tarnel_parse_commonjs(nullptr, 0, nullptr);
  EXPECT_TRUE(tarnel_is_valid(empty));
  tarnel_free(empty);
}

TEST(CInterface, Version) {
  EXPECT_STREQ(tarnel_get_version(), "1.2.2");
  tarnel_version_components v = tarnel_get_version_components();
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 2);
  EXPECT_EQ(v.revision, 2);
}

}  // namespace
