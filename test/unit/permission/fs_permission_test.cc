// Grants, drops and checks of the file-system checker and the model, on a
// real environment and a temporary directory: directory expansion,
// ".." and symbolic-link escapes, and the "permission" scopes.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "env_fixture.h"
#include "permission/permission.h"

namespace {

using vorn::permission::FSPermission;
using vorn::permission::PathFollow;
using vorn::permission::Permission;
using vorn::permission::PermissionScope;

// Checks path grants against a real directory tree that contains links, then the scope rules of
// the model that also answers for other resources. Each test starts from a new temporary tree, and
// the expected answers follow from its layout: a granted directory, a secret one beside it, a link
// from the first into the second, and an alias for the first. Tests build their own checker or
// model, apply grants, query them and drop them, so no grant passes from one test to the next. The
// last test sets the model up from the environment's options instead of by direct calls.
constexpr PermissionScope kRead = PermissionScope::kFileSystemRead;
constexpr PermissionScope kWrite = PermissionScope::kFileSystemWrite;

class FsPermissionTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/vorn-perm-test-XXXXXX";
    // A fatal assertion returns from SetUp, so no tree is built under a name that was never
    // created.
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    // Compare real paths: /tmp may itself be a link.
    dir_ = std::filesystem::canonical(tmpl).string();
    std::filesystem::create_directories(dir_ + "/granted/sub");
    std::filesystem::create_directories(dir_ + "/secret");
    std::ofstream(dir_ + "/granted/file") << "x";
    std::ofstream(dir_ + "/secret/key") << "k";
    // The link leads to a sibling of its own parent. On disk, granted/escape/.. is therefore the
    // temporary directory itself, not granted, and the ".." cases below depend on that.
    std::filesystem::create_directory_symlink(dir_ + "/secret",
                                              dir_ + "/granted/escape");
    std::filesystem::create_directory_symlink(dir_ + "/granted",
                                              dir_ + "/alias");
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload reports failures through its argument instead of throwing.
    // remove_all deletes links themselves and does not follow them.
    std::filesystem::remove_all(dir_, ignored);
    EnvironmentTest::TearDown();
  }
  // Plain concatenation: rest must start with a slash, and any ".." in it reaches the checker
  // unfolded.
  std::string P(const std::string& rest) { return dir_ + rest; }

  std::string dir_;
};

TEST_F(FsPermissionTest, DirectoryGrantsAndEscapes) {
  FSPermission fs;
  fs.Apply(env_, {P("/granted")}, kRead);
  struct Case {
    std::string path;
    PathFollow follow;
    bool granted;
  };
  // Both readings of a path matter. For granted/escape/../secret/key the folded text is
  // granted/secret/key, which looks covered, but the system enters secret, steps up and reaches
  // secret/key. In granted/sub/new/../../escape/key the name "new" does not exist, and folding
  // leaves granted/escape/key, which the link sends to secret/key. The grantedx row shares the
  // granted text but not the path component.
  const Case cases[] = {
      {P("/granted"), PathFollow::kFollowLinks, true},
      {P("/granted/file"), PathFollow::kFollowLinks, true},
      {P("/granted/sub/new"), PathFollow::kFollowLinks, true},
      {P("/grantedx"), PathFollow::kFollowLinks, false},
      {P("/secret/key"), PathFollow::kFollowLinks, false},
      // ".." is folded before the lookup.
      {P("/granted/../secret/key"), PathFollow::kFollowLinks, false},
      {P("/granted/sub/../file"), PathFollow::kFollowLinks, true},
      // A link inside the grant that leads out of it.
      {P("/granted/escape/key"), PathFollow::kFollowLinks, false},
      {P("/granted/escape"), PathFollow::kFollowLinks, false},
      // The system applies ".." after the link: this reaches the grant...
      {P("/granted/escape/../granted/file"), PathFollow::kFollowLinks, true},
      // ...and this leaves it, although the folded text stays inside.
      {P("/granted/escape/../secret/key"), PathFollow::kFollowLinks, false},
      {P("/granted/escape/../secret/new/x"), PathFollow::kFollowLinks, false},
      {P("/granted/sub/new/../../escape/key"), PathFollow::kFollowLinks,
       false},
      // The link itself (lstat, unlink) stays inside.
      {P("/granted/escape"), PathFollow::kNoFollowLast, true},
      {P("/granted/escape/key"), PathFollow::kNoFollowLast, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.granted, fs.is_granted(env_, kRead, c.path, c.follow))
        << c.path;
  }
  EXPECT_FALSE(fs.is_granted(env_, kWrite, P("/granted/file")));
  // An empty path is refused under a directory grant; only a full "*" grant, tested further down,
  // lets it through.
  EXPECT_FALSE(fs.is_granted(env_, kRead, ""));
  // The NUL is appended as a counted string because a literal containing it would be cut short
  // there. The text before it is a granted file, so the refusal must come from the NUL.
  std::string with_nul = P("/granted/file") + std::string(1, '\0') + "x";
  EXPECT_FALSE(fs.is_granted(env_, kRead, with_nul));
}

TEST_F(FsPermissionTest, GrantsThroughALinkCoverTheLinkPathOnly) {
  FSPermission fs;
  fs.Apply(env_, {P("/alias")}, kRead);
  struct Case {
    std::string path;
    bool granted;
  } cases[] = {
      {P("/alias"), true},
      {P("/alias/file"), true},
      {P("/alias/sub/new"), true},
      // The place the link leads to, named as itself.
      {P("/granted/file"), false},
      {P("/granted"), false},
      // A link below the grant that leads further out.
      {P("/alias/escape/key"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.granted, fs.is_granted(env_, kRead, c.path)) << c.path;
  // Dropping the grant drops what it reached.
  fs.Apply(env_, {P("/secret")}, kRead);
  // The grant for secret was applied in a separate call and has to survive this drop, so dropping
  // one path cannot simply clear the scope.
  fs.Drop(env_, kRead, P("/alias"));
  EXPECT_FALSE(fs.is_granted(env_, kRead, P("/alias/file")));
  EXPECT_TRUE(fs.is_granted(env_, kRead, P("/secret/key")));
}

TEST_F(FsPermissionTest, FilesMissingPathsAndStar) {
  FSPermission fs;
  // Neither path is a directory when the grant is made, so both are matched exactly: file2 is not
  // covered by file, and a name below not/yet stays refused.
  fs.Apply(env_, {P("/granted/file"), P("/not/yet")}, kWrite);
  EXPECT_TRUE(fs.is_granted(env_, kWrite, P("/granted/file")));
  EXPECT_FALSE(fs.is_granted(env_, kWrite, P("/granted/file2")));
  EXPECT_FALSE(fs.is_granted(env_, kWrite, P("/granted")));
  EXPECT_TRUE(fs.is_granted(env_, kWrite, P("/not/yet")));
  EXPECT_FALSE(fs.is_granted(env_, kWrite, P("/not/yet/below")));
  EXPECT_FALSE(fs.is_granted(env_, kWrite, ""));

  FSPermission all;
  all.Apply(env_, {"*", P("/ignored")}, kRead);
  EXPECT_TRUE(all.is_granted(env_, kRead, "/etc/passwd"));
  EXPECT_TRUE(all.is_granted(env_, kRead, ""));
  // The combined scope needs both halves. It is refused while only reads are fully granted, and
  // granted once "*" is applied for writes too.
  EXPECT_FALSE(all.is_granted(env_, PermissionScope::kFileSystem, "/x"));
  all.Apply(env_, {"*"}, kWrite);
  EXPECT_TRUE(all.is_granted(env_, PermissionScope::kFileSystem, "/x"));
}

TEST_F(FsPermissionTest, Drops) {
  FSPermission fs;
  fs.Apply(env_, {P("/granted"), P("/secret/key")}, kRead);
  // Only a path granted as such can be dropped.
  fs.Drop(env_, kRead, P("/granted/file"));
  EXPECT_TRUE(fs.is_granted(env_, kRead, P("/granted/file")));
  fs.Drop(env_, kRead, P("/granted"));
  EXPECT_FALSE(fs.is_granted(env_, kRead, P("/granted/file")));
  EXPECT_TRUE(fs.is_granted(env_, kRead, P("/secret/key")));
  fs.Drop(env_, kRead, P("/secret/key"));
  EXPECT_FALSE(fs.is_granted(env_, kRead, P("/secret/key")));
  // The list of grants must be empty once the last one is dropped, not just stop matching.
  EXPECT_TRUE(fs.granted_in_fs().empty());

  fs.Apply(env_, {"*"}, kWrite);
  // An empty path drops whatever the whole scope holds, here the "*" grant.
  fs.Drop(env_, kWrite, "");
  EXPECT_FALSE(fs.is_granted(env_, kWrite, P("/granted/file")));
}

TEST_F(FsPermissionTest, ModelScopesAndErrors) {
  Permission model;
  // A model that has not been enabled grants everything, so this query comes before
  // EnablePermissions.
  EXPECT_TRUE(model.is_granted(env_, PermissionScope::kChildProcess));
  model.EnablePermissions();
  std::vector<std::string> all = {"*"};
  // Apply has opposite effects by scope: for child processes it takes the permission away, while
  // for the network below it gives it. Worker threads, to which nothing is applied, stay granted.
  model.Apply(env_, all, PermissionScope::kChildProcess);
  EXPECT_FALSE(model.is_granted(env_, PermissionScope::kChildProcess));
  EXPECT_FALSE(model.is_granted(env_, PermissionScope::kNet));
  model.Apply(env_, all, PermissionScope::kNet);
  EXPECT_TRUE(model.is_granted(env_, PermissionScope::kNet));
  model.Drop(env_, PermissionScope::kNet, "");
  EXPECT_FALSE(model.is_granted(env_, PermissionScope::kNet));
  EXPECT_TRUE(model.is_granted(env_, PermissionScope::kWorkerThreads));
  EXPECT_FALSE(model.Allows(env_, kRead, "/etc/passwd"));
  // In warning-only mode Allows lets the access go ahead, while is_granted still reports the real
  // answer. Callers that need the verdict and callers that need to proceed must not swap the two.
  model.EnableWarningOnly();
  EXPECT_TRUE(model.Allows(env_, kRead, "/etc/passwd"));
  EXPECT_FALSE(model.is_granted(env_, kRead, "/etc/passwd"));

  EXPECT_EQ(PermissionScope::kOpenSSLStore,
            Permission::StringToPermission("openssl.store"));
  EXPECT_EQ(PermissionScope::kNoScope, Permission::StringToPermission("FS"));
  EXPECT_STREQ("vorn:permission-model:openssl-store",
               Permission::ChannelName(PermissionScope::kOpenSSLStore));

  v8::Local<v8::Value> err =
      vorn::permission::CreateAccessDeniedError(env_, kRead, "/etc/passwd")
          .ToLocalChecked();
  SetGlobal("err", err);
  EXPECT_EQ(
      "ERR_ACCESS_DENIED|Access to this API has been restricted. Use "
      "--allow-fs-read to manage permissions.|FileSystemRead|/etc/passwd",
      RunToString("[err.code, err.message, err.permission, err.resource]"
                  ".join('|')"));
  // The combined scope has no single flag to suggest, so the message ends after "restricted. ",
  // trailing space included.
  SetGlobal("err", vorn::permission::CreateAccessDeniedError(
                       env_, PermissionScope::kFileSystem, "")
                       .ToLocalChecked());
  EXPECT_EQ("Access to this API has been restricted. |FileSystem|",
            RunToString("[err.message, err.permission, err.resource]"
                        ".join('|')"));
}

TEST_F(FsPermissionTest, StartUpConfiguration) {
  {
    Permission off;
    off.Configure(env_);
    EXPECT_FALSE(off.enabled());
    EXPECT_TRUE(off.is_granted(env_, kRead, "/etc/passwd"));
  }
  // These are the options Configure reads. The values set here stay in place, so the audit model
  // below still has the same read grant.
  vorn::EnvironmentOptions* options = env_->options().get();
  options->permission = true;
  options->allow_fs_read = {P("/granted")};
  options->allow_net = true;
  Permission on;
  on.Configure(env_);
  EXPECT_TRUE(on.enabled());
  EXPECT_FALSE(on.warning_only());
  EXPECT_FALSE(options->addons);
  // Configure denies child processes and worker threads unless the options allow them, unlike the
  // bare enabled model above, where worker threads remained granted.
  EXPECT_FALSE(on.is_granted(env_, PermissionScope::kChildProcess));
  EXPECT_FALSE(on.is_granted(env_, PermissionScope::kWorkerThreads));
  EXPECT_TRUE(on.is_granted(env_, PermissionScope::kNet));
  EXPECT_TRUE(on.is_granted(env_, kRead, P("/granted/file")));
  EXPECT_FALSE(on.is_granted(env_, kRead, P("/secret/key")));
  EXPECT_FALSE(on.is_granted(env_, kWrite, P("/granted/file")));

  // Cleared so that the audit option alone has to switch the model on in its warning-only form.
  options->permission = false;
  options->permission_audit = true;
  Permission audit;
  audit.Configure(env_);
  EXPECT_TRUE(audit.warning_only());
  EXPECT_TRUE(audit.Allows(env_, kRead, P("/secret/key")));
  EXPECT_FALSE(audit.is_granted(env_, kRead, P("/secret/key")));
}

}  // namespace
