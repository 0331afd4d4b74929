// POSIX path operations on tables of paths, and bad arguments.

#include "scriptlib_fixture.h"

namespace vorn {
namespace {

using PathTest = ScriptLibTest;

// Results are compared as text. The parse rows go through JSON.stringify because Eval's String()
// would flatten any plain object to "[object Object]", and the boolean rows are joined into one
// string.
TEST_F(PathTest, Operations) {
  // The fixture's process object has no cwd, and resolve needs one when no argument is absolute. A
  // fixed directory keeps the answers independent of where the tests run: resolve('x', '../y')
  // works on /home/u/x/../y and gives /home/u/y.
  RunValue("testProcess.cwd = () => '/home/u';");
  // In the first row the doubled slash and the "." vanish, "b/.." cancels out and the trailing
  // slash stays, giving /a/c/d/; resolve drops that slash. A ".." with nothing to cancel is kept
  // in a relative path, as in ../b, but dropped at the root. A later absolute argument to resolve
  // discards the ones before it. relative compares whole segments, so /foo/bar is not taken for a
  // parent of /foo/barbaz.
  const char* cases[][2] = {
      {"normalize('/a//b/../c/./d/')", "/a/c/d/"},
      {"normalize('a/../../b')", "../b"},
      {"normalize('')", "."},
      {"normalize('./')", "./"},
      {"normalize('/..')", "/"},
      {"normalize('//x')", "/x"},
      {"join('/a', 'b', '', '../c')", "/a/c"},
      {"join()", "."},
      {"join('', '')", "."},
      {"resolve('x', '../y')", "/home/u/y"},
      {"resolve('..', 'z')", "/home/z"},
      {"resolve('/a', '/b', 'c')", "/b/c"},
      {"resolve()", "/home/u"},
      {"resolve('/a/b/')", "/a/b"},
      // A lone absolute path: given back when already normal, folded when not.
      {"resolve('/a/b.c')", "/a/b.c"},
      {"resolve('/')", "/"},
      {"resolve('/.a/..b/c.')", "/.a/..b/c."},
      {"resolve('/a//b')", "/a/b"},
      {"resolve('//a')", "/a"},
      {"resolve('/a/./b')", "/a/b"},
      {"resolve('/a/../b')", "/b"},
      {"resolve('/a/.')", "/a"},
      {"resolve('/a/..')", "/"},
      {"resolve('/.')", "/"},
      {"resolve('/..')", "/"},
      {"resolve('/a/b/.')", "/a/b"},
      // A normal directory and a relative request.
      {"resolve('/a', 'b/c.js')", "/a/b/c.js"},
      {"resolve('/a', './b')", "/a/b"},
      {"resolve('/', './b')", "/b"},
      {"resolve('/a', '.b/..c')", "/a/.b/..c"},
      {"resolve('/a', '././b')", "/a/b"},
      {"resolve('/a', './')", "/a"},
      {"resolve('/a', '.')", "/a"},
      {"resolve('/a/b', '..')", "/a"},
      {"resolve('/a/b', '../c')", "/a/c"},
      {"resolve('/a', './b/../c')", "/a/c"},
      {"resolve('/a', 'b//c')", "/a/b/c"},
      {"resolve('/a', 'b/')", "/a/b"},
      {"resolve('/a', 'b/.')", "/a/b"},
      {"resolve('/a', '/b')", "/b"},
      {"resolve('/a/', 'b')", "/a/b"},
      {"resolve('a', 'b')", "/home/u/a/b"},
      {"relative('/a/b/c', '/a/d')", "../../d"},
      {"relative('/a', '/a/b/c')", "b/c"},
      {"relative('/a/b', '/a/b')", ""},
      {"relative('/', '/x')", "x"},
      {"relative('/x/y', '/')", "../.."},
      {"relative('/foo/bar', '/foo/barbaz')", "../barbaz"},
      {"dirname('/a/b/')", "/a"},
      {"dirname('a')", "."},
      {"dirname('/')", "/"},
      {"dirname('//a')", "//"},
      {"basename('/a/b.txt')", "b.txt"},
      {"basename('/a/b.txt', '.txt')", "b"},
      {"basename('/a/b/')", "b"},
      {"basename('b.txt', 'b.txt')", ""},
      {"extname('a.tar.gz')", ".gz"},
      {"extname('.bashrc')", ""},
      {"extname('a.')", "."},
      {"extname('a')", ""},
      {"JSON.stringify(parse('/home/u/f.txt'))",
       "{\"root\":\"/\",\"dir\":\"/home/u\",\"base\":\"f.txt\",\"ext\":\".txt\",\"name\":\"f\"}"},
      {"JSON.stringify(parse('x'))",
       "{\"root\":\"\",\"dir\":\"\",\"base\":\"x\",\"ext\":\"\",\"name\":\"x\"}"},
      {"format({ root: '/', name: 'f', ext: 'txt' })", "/f.txt"},
      {"format({ dir: '/a', base: 'b' })", "/a/b"},
      {"isAbsolute('/x') + ',' + isAbsolute('x')", "true,false"},
      {"sep + delimiter + (posix === path)", "/:true"},
  };
  for (const auto& [script, expected] : cases) {
    // Besides its functions the module object itself stays bound as path, because the last row
    // checks that posix is that same object and not a copy.
    EXPECT_EQ(Eval(std::string("const path = require('path');"
                               "const { normalize, join, resolve, relative, dirname, basename,"
                               " extname, parse, format, isAbsolute, sep, delimiter, posix } = path;"
                               "return ") +
                   script),
              expected)
        << script;
  }
}

TEST_F(PathTest, BadArgumentsAndWindowsPaths) {
  // Nothing is returned here: if join accepted the number, Eval would give "undefined" and the
  // comparison would fail. The valid first argument shows that later ones are checked too.
  EXPECT_EQ(Eval("require('path').join('a', 1)"),
            "threw: ERR_INVALID_ARG_TYPE|The \"path\" argument must be of type string. "
            "Received type number (1)");
  // The Windows flavour is string work on every platform.
  EXPECT_EQ(Eval("return require('path').win32.join('C:/a', 'b')"), "C:\\a\\b");
  // The Windows flavour checks its arguments as well, and null is reported bare, without the "type
  // ..." wording that a number gets.
  EXPECT_EQ(Eval("return require('path').win32.join('a', null)"),
            "threw: ERR_INVALID_ARG_TYPE|The \"path\" argument must be of type string. "
            "Received null");
}

}  // namespace
}  // namespace vorn
