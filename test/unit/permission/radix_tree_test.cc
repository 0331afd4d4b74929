// Prefix-tree matching of granted paths: a grant ending in "*" covers
// every continuation, a directory grant (D/*) covers D itself.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "permission/fs_permission.h"

namespace {

using Tree = vorn::permission::FSPermission::RadixTree;

struct Case {
  std::vector<std::string> grants;
  std::string path;
  bool granted;
};

TEST(RadixTreeTest, LookupTable) {
  const Case cases[] = {
      // Exact files.
      {{"/a/b.txt"}, "/a/b.txt", true},
      {{"/a/b.txt"}, "/a/b.txt2", false},
      {{"/a/b.txt"}, "/a", false},
      {{"/a/b.txt"}, "/a/b", false},
      // Directories as the grant expansion stores them.
      {{"/home/u/*"}, "/home/u", true},
      {{"/home/u/*"}, "/home/u/", true},
      {{"/home/u/*"}, "/home/u/x/y/z", true},
      {{"/home/u/*"}, "/home/ux", false},
      {{"/home/u/*"}, "/home", false},
      {{"/home/u/*"}, "/", false},
      // Wildcards in the middle of a name.
      {{"/tmp/log-*"}, "/tmp/log-1", true},
      {{"/tmp/log-*"}, "/tmp/lo", false},
      // The root.
      {{"/*"}, "/etc/passwd", true},
      {{"/*"}, "/", true},
      // Several grants sharing prefixes split nodes correctly.
      {{"/srv/app/*", "/srv/data.db", "/srv/apple"}, "/srv/app/x", true},
      {{"/srv/app/*", "/srv/data.db", "/srv/apple"}, "/srv/apple", true},
      {{"/srv/app/*", "/srv/data.db", "/srv/apple"}, "/srv/data.db", true},
      {{"/srv/app/*", "/srv/data.db", "/srv/apple"}, "/srv/data", false},
      {{"/srv/app/*", "/srv/data.db", "/srv/apple"}, "/srv/ap", false},
      {{"/srv/apple", "/srv/app/*"}, "/srv/app/y", true},
      {{"/srv/apple", "/srv/app/*"}, "/srv/appl", false},
      {{"/a/b", "/a/c"}, "/a/b", true},
      {{"/a/b", "/a/c"}, "/a/c", true},
      {{"/a/b", "/a/c"}, "/a/d", false},
  };
  for (const Case& c : cases) {
    Tree tree;
    for (const std::string& grant : c.grants) tree.Insert(grant);
    EXPECT_EQ(c.granted, tree.Lookup(c.path))
        << c.path << " with grants starting " << c.grants[0];
  }
}

TEST(RadixTreeTest, EmptyTreeAnswersTheDefault) {
  Tree tree;
  EXPECT_TRUE(tree.Lookup("/x", true));
  EXPECT_FALSE(tree.Lookup("/x", false));
  tree.Insert("/x");
  tree.Clear();
  EXPECT_TRUE(tree.Lookup("/y", true));
  EXPECT_FALSE(tree.Lookup("/x", false));
}

}  // namespace
