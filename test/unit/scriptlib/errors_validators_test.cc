// Coded errors and argument validators: codes, classes and the exact
// messages users see.

#include "scriptlib_fixture.h"

namespace vorn {
namespace {

using ErrorsTest = ScriptLibTest;

// Pins down the exact text, class and code of the library's errors, since users see these strings.
// The first group builds coded errors directly through the `codes` table, the next builds system
// errors with and without a uv binding, and the last reaches the same codes through the
// validators. Each case is a script whose result is compared as a string, so booleans and numbers
// appear as text. In the coded cases, a dotted name such as `opts.x` is called a property and a
// plain one an argument, and long strings are cut after 25 characters.
TEST_F(ErrorsTest, CodedErrorsCarryCodeClassAndMessage) {
  // clang-format off
  const char* cases[][2] = {
      {"const e = new (require('internal/errors').codes.ERR_INVALID_ARG_TYPE)("
       "'name', 'string', 5); return [e instanceof TypeError, e.name, e.code].join()",
       "true,TypeError,ERR_INVALID_ARG_TYPE"},
      {"const e = new (require('internal/errors').codes.ERR_INVALID_ARG_TYPE)("
       "'name', 'string', 5); return String(e)",
       "TypeError [ERR_INVALID_ARG_TYPE]: The \"name\" argument must be of type string. "
       "Received type number (5)"},
      {"const { ERR_INVALID_ARG_TYPE } = require('internal/errors').codes;"
       "return new ERR_INVALID_ARG_TYPE('opts.x', ['string', 'Buffer', 'null'], null).message",
       "The \"opts.x\" property must be of type string or an instance of Buffer or null. "
       "Received null"},
      {"const { ERR_INVALID_ARG_TYPE } = require('internal/errors').codes;"
       "return new ERR_INVALID_ARG_TYPE('cb', 'Function', {}).message",
       "The \"cb\" argument must be of type function. Received an instance of Object"},
      {"const { ERR_INVALID_ARG_TYPE } = require('internal/errors').codes;"
       "return new ERR_INVALID_ARG_TYPE('s', 'string', 'x'.repeat(40)).message",
       "The \"s\" argument must be of type string. Received type string "
       "('xxxxxxxxxxxxxxxxxxxxxxxxx...')"},
      {"const { ERR_OUT_OF_RANGE } = require('internal/errors').codes;"
       "const e = new ERR_OUT_OF_RANGE('n', '>= 0', -1); return e.name + ': ' + e.message",
       "RangeError: The value of \"n\" is out of range. It must be >= 0. Received -1"},
      {"const { ERR_OUT_OF_RANGE } = require('internal/errors').codes;"
       "return new ERR_OUT_OF_RANGE('n', 'an integer', 2 ** 40).message",
       "The value of \"n\" is out of range. It must be an integer. Received 1_099_511_627_776"},
      {"const { ERR_INVALID_ARG_VALUE } = require('internal/errors').codes;"
       "return new ERR_INVALID_ARG_VALUE('mode', 'rx').message",
       "The argument 'mode' is invalid. Received 'rx'"},
      {"const { ERR_INVALID_ARG_VALUE } = require('internal/errors').codes;"
       "return new ERR_INVALID_ARG_VALUE.RangeError('a.b', 3, 'is bad') instanceof RangeError",
       "true"},
      // A code of three kinds: every class carries the code and message.
      {"const { ERR_INVALID_STATE: S } = require('internal/errors').codes;"
       "return [new S('a') instanceof Error, new S.TypeError('b') instanceof TypeError,"
       "        new S.RangeError('c') instanceof RangeError, new S.RangeError('c').code,"
       "        String(new S.TypeError('b'))].join()",
       "true,true,true,ERR_INVALID_STATE,TypeError [ERR_INVALID_STATE]: Invalid state: b"},
      // The stack starts where the error was made, for either kind of class.
      {"const { ERR_INVALID_STATE: S } = require('internal/errors').codes;"
       "function raise(C) { return new C('x'); }"
       "return [raise(S), raise(S.TypeError)].map("
       "  (e) => e.stack.split('\\n')[1].trim().split(' ')[1]).join()",
       "raise,raise"},
      {"const { ERR_MISSING_ARGS } = require('internal/errors').codes;"
       "return [new ERR_MISSING_ARGS('a').message, new ERR_MISSING_ARGS('a', 'b').message,"
       "        new ERR_MISSING_ARGS(['a', 'b'], 'c', 'd').message].join('|')",
       "The \"a\" argument must be specified|The \"a\" and \"b\" arguments must be specified|"
       "The \"a\" or \"b\", \"c\", and \"d\" arguments must be specified"},
      {"const { ERR_UNHANDLED_ERROR } = require('internal/errors').codes;"
       "return new ERR_UNHANDLED_ERROR('boom').message + '|' + new ERR_UNHANDLED_ERROR().message",
       "Unhandled error. ('boom')|Unhandled error."},
      {"const { ERR_UNKNOWN_CREDENTIAL, ERR_WORKER_UNSUPPORTED_OPERATION } ="
       "  require('internal/errors').codes;"
       "return new ERR_UNKNOWN_CREDENTIAL('User', 'nobody2').message + '|' +"
       "  String(new ERR_WORKER_UNSUPPORTED_OPERATION('process.abort()'))",
       "User identifier does not exist: nobody2|TypeError [ERR_WORKER_UNSUPPORTED_OPERATION]: "
       "process.abort() is not supported in workers"},
      {"const { AbortError } = require('internal/errors');"
       "const e = new AbortError(undefined, { cause: 'r' });"
       "return [e.name, e.code, e.message, e.cause, e instanceof Error].join()",
       "AbortError,ABORT_ERR,The operation was aborted,r,true"},
  };
  // clang-format on
  for (const auto& [script, expected] : cases) EXPECT_EQ(Eval(script), expected) << script;
}

// Builds system errors from a number and a call name. The number is looked up in the binding's
// map, which supplies both the symbolic code and the description. The three constructors differ in
// how much of this they put into the message.
TEST_F(ErrorsTest, SystemErrorsTakeNamesFromTheUvBinding) {
  RunValue("testBindings.uv = {"
           "  getErrorMap: () => new Map([[-2, ['ENOENT', 'no such file or directory']]]),"
           "  getErrorMessage: (n) => 'no such file or directory' };");
  // The message is put together as code, description, call, path and destination. The same parts
  // must also be available as separate properties, with `errno` keeping the negative number.
  EXPECT_EQ(Eval("const { uvException } = require('internal/errors');"
                 "const e = uvException(-2, 'open', '/x', '/y');"
                 "return [e.message, e.code, e.errno, e.syscall, e.path, e.dest].join('|')"),
            "ENOENT: no such file or directory, open '/x' -> '/y'|ENOENT|-2|open|/x|/y");
  // These two leave the description out and start with the call name. ErrnoException gives "read
  // ENOENT", and the host and port variant adds the address and port joined by a colon.
  EXPECT_EQ(Eval("const { ErrnoException, exceptionWithHostPort } = require('internal/errors');"
                 "return ErrnoException(-2, 'read').message + '|' +"
                 "  exceptionWithHostPort(-2, 'connect', '1.2.3.4', 80).message"),
            "read ENOENT|connect ENOENT 1.2.3.4:80");
}

// No uv binding is installed here, so the lookup finds nothing for -2. The fallback text takes the
// place of both the code and the description, which is why it appears twice in the expected
// message. What matters is that building the error does not itself fail, and that the number and
// the call stay readable.
TEST_F(ErrorsTest, SystemErrorsWithoutTheUvBindingStillDescribeTheFailure) {
  EXPECT_EQ(Eval("return require('internal/errors').uvException(-2, 'open').message"),
            "Unknown system error -2: Unknown system error -2, open");
}

using ValidatorsTest = ScriptLibTest;

// Calls each validator with one argument that breaks its rule, or with one that a flag or a
// default lets through. A wrong type gives ERR_INVALID_ARG_TYPE, while a right type with a wrong
// value gives a range or value error, so the cases also fix which check decides.
TEST_F(ValidatorsTest, RejectsWithCodedErrors) {
  // NaN is of type number and therefore fails the range check, not the type check. The message
  // names just the bounds that were given: a lone minimum of 0 reads ">= 0". 2 ** 31 is
  // 2147483648, one above the largest signed 32-bit value. A port may be a numeric string and
  // comes back as a number. A mode string is read as octal, so '755' is 7 * 64 + 5 * 8 + 5 = 493,
  // and '9' is refused because it is no octal digit.
  const char* cases[][2] = {
      {"v.validateString(1, 'a')",
       "threw: ERR_INVALID_ARG_TYPE|The \"a\" argument must be of type string. "
       "Received type number (1)"},
      {"v.validateString('x', 'a')", "ok"},
      {"v.validateNumber('1', 'n')",
       "threw: ERR_INVALID_ARG_TYPE|The \"n\" argument must be of type number. "
       "Received type string ('1')"},
      {"v.validateNumber(5, 'n', 0, 4)",
       "threw: ERR_OUT_OF_RANGE|The value of \"n\" is out of range. It must be >= 0 && <= 4. "
       "Received 5"},
      {"v.validateNumber(NaN, 'n', 0)",
       "threw: ERR_OUT_OF_RANGE|The value of \"n\" is out of range. It must be >= 0. Received NaN"},
      {"v.validateInteger(1.5, 'i')",
       "threw: ERR_OUT_OF_RANGE|The value of \"i\" is out of range. It must be an integer. "
       "Received 1.5"},
      {"v.validateInteger(3, 'i', 0, 2)",
       "threw: ERR_OUT_OF_RANGE|The value of \"i\" is out of range. It must be >= 0 && <= 2. "
       "Received 3"},
      {"v.validateUint32(-1, 'u')",
       "threw: ERR_OUT_OF_RANGE|The value of \"u\" is out of range. It must be >= 0 && "
       "<= 4294967295. Received -1"},
      {"v.validateInt32(2 ** 31, 'i')",
       "threw: ERR_OUT_OF_RANGE|The value of \"i\" is out of range. It must be >= -2147483648 "
       "&& <= 2147483647. Received 2147483648"},
      {"v.validateFunction(null, 'cb')",
       "threw: ERR_INVALID_ARG_TYPE|The \"cb\" argument must be of type function. Received null"},
      {"v.validateObject([], 'o')",
       "threw: ERR_INVALID_ARG_TYPE|The \"o\" argument must be of type object. "
       "Received an instance of Array"},
      {"v.validateObject(null, 'o', v.kValidateObjectAllowNullable)", "ok"},
      {"v.validateObject(() => {}, 'o', v.kValidateObjectAllowFunction)", "ok"},
      {"v.validateBoolean(0, 'b')",
       "threw: ERR_INVALID_ARG_TYPE|The \"b\" argument must be of type boolean. "
       "Received type number (0)"},
      {"v.validateOneOf('c', 'k', ['a', 'b', 1])",
       "threw: ERR_INVALID_ARG_VALUE|The argument 'k' must be one of: 'a', 'b', 1. Received 'c'"},
      {"v.validateArray('x', 'arr')",
       "threw: ERR_INVALID_ARG_TYPE|The \"arr\" argument must be an instance of Array. "
       "Received type string ('x')"},
      {"v.validateArray([], 'arr', 1)",
       "threw: ERR_INVALID_ARG_VALUE|The argument 'arr' must be longer than 1. Received []"},
      {"v.validateAbortSignal({}, 'signal')",
       "threw: ERR_INVALID_ARG_TYPE|The \"signal\" argument must be an instance of AbortSignal. "
       "Received an instance of Object"},
      {"v.validateAbortSignal(undefined, 'signal')", "ok"},
      {"v.validatePort(65536)",
       "threw: ERR_SOCKET_BAD_PORT|Port should be >= 0 and < 65536. Received type number (65536)."},
      {"return v.validatePort('80')", "80"},
      {"return v.parseFileMode('755', 'mode')", "493"},
      {"v.parseFileMode('9', 'mode')",
       "threw: ERR_INVALID_ARG_VALUE|The argument 'mode' must be a 32-bit unsigned integer or "
       "an octal string. Received '9'"},
  };
  for (const auto& [call, expected] : cases) {
    // A call written with a leading `return` hands back the validator's own value for comparison.
    // Any other call is followed by `return 'ok'`, so "ok" means that the validator came back
    // without throwing.
    std::string script = std::string("const v = require('internal/validators');") +
                         (std::string(call).rfind("return", 0) == 0 ? "" : "") + call +
                         (std::string(call).rfind("return", 0) == 0 ? "" : "; return 'ok'");
    // The label is the call alone, which is enough to find the failing row without the common
    // require line.
    EXPECT_EQ(Eval(script), expected) << call;
  }
}

}  // namespace
}  // namespace vorn
