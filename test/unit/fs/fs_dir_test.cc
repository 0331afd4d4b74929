// The "fs_dir" binding: batches of name and type pairs, sync and async.
#include "fs_fixture.h"
#include "vorn_dir.h"

namespace {

// Lists directories through handles that return entries in batches, as a flat array of alternating
// names and types, and null at the end. The fixture adds the directory binding as dirb to the base
// one, so scripts can also use TMP, caught and fs.kUsePromises.
class FsDirTest : public FsBindingTest {
 protected:
  void SetUp() override {
    FsBindingTest::SetUp();
    SetGlobal("dirb",
              MakeBinding(&vorn::fs_dir::CreatePerIsolateProperties, nullptr));
  }
};

TEST_F(FsDirTest, ReadsInBatches) {
  for (int i = 0; i < 70; i++) WriteFile("e" + std::to_string(i), "");
  // The count is in entries, and each fills two elements: 70 entries give 32, 32 and 6, so 64, 64
  // and 12 elements.
  EXPECT_EQ("64,64,12,null", RunToString(R"(
    const h = dirb.opendir(TMP, 'utf8');
    const sizes = [];
    let list;
    while ((list = h.read('utf8', 32)) !== null) sizes.push(list.length);
    sizes.push(String(list));
    h.close();
    sizes.join())"));
  // The encoding is chosen per read, not fixed at opening: names come as bytes here. Five entries
  // make 10 elements, and type 1 is a regular file.
  EXPECT_EQ("10,1,true", RunToString(R"(
    const h2 = dirb.opendir(TMP, 'buffer');
    h2.read('utf8', 32);
    const small = h2.read('buffer', 5);
    h2.close();
    [small.length, small[1], small[0] instanceof Uint8Array].join())"));
}

TEST_F(FsDirTest, OpenErrorsAndClosedHandles) {
  EXPECT_EQ("ENOENT|opendir|" + Path("none"),
            RunToString("caught(() => dirb.opendir(TMP + '/none', 'utf8'))"));
  EXPECT_EQ("ENOENT|opendir",
            RunToString("caught(() => dirb.opendirSync(TMP + '/none'))"));
  EXPECT_EQ("ERR_DIR_CLOSED", RunToString(R"(
    const h = dirb.opendirSync(TMP);
    h.close();
    caught(() => h.read('utf8', 4)))"));
}

TEST_F(FsDirTest, AsyncOpenReadClose) {
  WriteFile("only", "");
  Run(R"(
    globalThis.steps = [];
    dirb.opendir(TMP, 'utf8', fs.kUsePromises).then(async (h) => {
      steps.push((await h.read('utf8', 8, fs.kUsePromises)).join(':'));
      steps.push(String(await h.read('utf8', 8, fs.kUsePromises)));
      await h.close(fs.kUsePromises);
      steps.push('closed');
    });)");
  RunUntil("steps.length === 3");
  EXPECT_EQ("only:1,null,closed", RunToString("steps.join()"));
}

}  // namespace
