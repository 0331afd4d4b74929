// Diagnostic file names and the external reference list.
#include <unistd.h>

#include <regex>
#include <string>

#include "base_object.h"
#include "engine_fixture.h"
#include "vorn_diagnostic_filename.h"
#include "vorn_external_reference.h"

namespace {

// The pattern pins the order prefix, date, time, process id, second argument, sequence, extension.
// The process id is spliced in as text, so a name made for another process cannot match.
TEST(DiagnosticFilenameTest, NamesCarryTimePidThreadAndSequence) {
  const std::string first =
      vorn::DiagnosticFilename::MakeFilename(0, "report", "json");
  const std::string second =
      vorn::DiagnosticFilename::MakeFilename(7, "Heap", "heapsnapshot");
  const std::string pid = std::to_string(getpid());
  std::smatch m1, m2;
  ASSERT_TRUE(std::regex_match(
      first, m1,
      std::regex("report\\.(\\d{8})\\.(\\d{6})\\." + pid + "\\.0\\.(\\d{3,})\\.json")))
      << first;
  ASSERT_TRUE(std::regex_match(
      second, m2,
      std::regex("Heap\\.\\d{8}\\.\\d{6}\\." + pid +
                 "\\.7\\.(\\d{3,})\\.heapsnapshot")))
      << second;
  // The counter runs across prefixes and thread numbers: "report" on 0 and "Heap" on 7 get
  // consecutive values, so no other name may be made between the two calls.
  EXPECT_EQ(std::stoi(m1[3]) + 1, std::stoi(m2[1]));
  for (int i = 0; i < 1000; i++)
    vorn::DiagnosticFilename::MakeFilename(0, "p", "e");
  const std::string later = vorn::DiagnosticFilename::MakeFilename(0, "p", "e");
  std::smatch m3;
  ASSERT_TRUE(std::regex_match(later, m3, std::regex(".*\\.(\\d+)\\.e")));
  // The 1000 calls in the loop and the one after it add 1001. By then the number has outgrown
  // three digits, which are a minimum width and not a limit.
  EXPECT_EQ(std::stoi(m2[1]) + 1001, std::stoi(m3[1]));
  EXPECT_GT(vorn::GetCurrentTimeInMicroseconds(), 1.7e15);
}

using ExternalReferenceTest = EngineTest;

TEST_F(ExternalReferenceTest, ListStartsWithTheTemplateConstructorAndEndsNull) {
  vorn::ExternalReferenceRegistry registry;
  const std::vector<intptr_t>& list = registry.external_references();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(reinterpret_cast<intptr_t>(
                vorn::BaseObject::LazilyInitializedJSTemplateConstructor),
            list.front());
  EXPECT_EQ(0, list.back());
  // Copied before the second call, because `list` is a reference and would show any growth on both
  // sides of the comparison.
  const size_t size = list.size();
  EXPECT_EQ(&list, &registry.external_references());
  EXPECT_EQ(size, registry.external_references().size());
  // The bindings present register their callbacks: more than the first.
  EXPECT_GT(size, 20u);
}

}  // namespace
