// The fast-call trampoline generator through its C interface, and the
// signature rules that decide a function's call path.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ffi/fast.h"
#include "ffi/jit_memory.h"
#include "ffi/types.h"
#include "gtest/gtest.h"

namespace {

using vorn::ffi::FFIFunction;
using vorn::ffi::FastFFIType;

// Builds call trampolines around small C functions and checks them from two sides: the machine
// code they hold and the results of calling through them. Make passes the target function, the
// address of closed_flag and that of fake_isolate to the generator, and a Trampoline object owns
// the code that comes back. Nothing here sets closed_flag, so calls reach the target function. The
// CallPaths tests stay above the machine code: they check which signatures qualify for the fast
// path, how values sit in the shared buffer and what V8 is told about an entry.
extern "C" int64_t SixInts(int64_t a, int64_t b, int64_t c, int64_t d,
                           int64_t e, int64_t f) {
  // Each argument lands in its own decimal digit, so a swapped, lost or shifted register shows up
  // as a wrong digit: 1 to 6 in order give 654321.
  return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f;
}
extern "C" double Floats(double a, float b, double c) {
  // The middle parameter is single precision while its neighbours are double, so a wrongly
  // converted register changes the sum.
  return a + 10 * b + 100 * c;
}
extern "C" int64_t IntsAndFloat(int64_t a, double x, int64_t b) {
  // The System V convention counts integer and floating-point registers separately: x takes the
  // first floating-point register and b the second integer one, not the third.
  return a * 100 + static_cast<int64_t>(x * 10) + b;
}
// Leaves garbage above the low byte and word.
__asm__(".globl GarbageLow\nGarbageLow:\n  movl $0x1234ff80, %eax\n  ret\n");
// EAX comes back as 0x1234FF80: the low byte is 0x80 and the low word 0xFF80, both -128 when read
// as signed.
extern "C" int32_t GarbageLow();

// Its address is written into the generated code, so it needs static storage that outlives each
// trampoline.
bool closed_flag = false;
// Only the address counts. It is also passed as a v8::Isolate*, so nothing reached from these
// tests may use it as a real isolate.
int fake_isolate = 0;

FastTrampolineTarget Target(void* function) {
  return FastTrampolineTarget{function, &closed_flag, &fake_isolate};
}

// Owns the generated code and frees it on scope exit, also after a refused creation, when code is
// still null. It is handed around by pointer, because a copy would free the same code a second
// time.
struct Trampoline {
  FastTrampoline t{nullptr, 0};
  ~Trampoline() { vorn_ffi_free_fast_trampoline(&t); }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(t.code); }
  template <typename Fn>
  Fn As() const {
    // Fn has to spell out the caller's side of the convention, with the receiver as first
    // parameter; the cast checks nothing.
    return reinterpret_cast<Fn>(t.code);
  }
};

// Returns false when the generator refuses the signature. The target struct lives only for this
// call, so working code cannot depend on it afterwards. With empty kinds the data pointer may be
// null, along with a count of 0.
bool Make(void* function, std::vector<uint8_t> kinds, uint8_t ret,
          Trampoline* out) {
  FastTrampolineTarget target = Target(function);
  return vorn_ffi_create_fast_trampoline(&target, kinds.data(),
                                         static_cast<uint32_t>(kinds.size()),
                                         ret, &out->t);
}

// Looks the address up in the process's own memory map and returns the permission field of the
// mapping that holds it. The result is empty if no mapping does or the map cannot be read, which
// fails a comparison with real permissions.
std::string Protection(const void* address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  auto target = reinterpret_cast<uintptr_t>(address);
  while (std::getline(maps, line)) {
    unsigned long start, end;
    char perms[5] = {0};
    // At most four characters and the terminating NUL fit perms. The end address is exclusive, so
    // an address on the border of two mappings matches only the second.
    if (sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3 &&
        target >= start && target < end) {
      return perms;
    }
  }
  return "";
}

// The raw codes of the C interface, which must agree with the generator's own numbering. The
// narrow codes 2 and 3 appear as plain numbers in the widening table below.
constexpr uint8_t kI32 = 5, kI8 = 1, kU16 = 4, kF32 = 9, kF64 = 10, kPtr = 11,
                  kBuf = 12;

// Each row asks for more than the registers hold: System V passes six integers and eight floats in
// registers, and a buffer cannot be mixed with floats. The target is irrelevant, as nothing is
// called.
TEST(FastTrampoline, RefusesWhatItCannotPlace) {
  struct Case {
    const char* what;
    std::vector<uint8_t> kinds;
  } cases[] = {
      {"seven integers", std::vector<uint8_t>(7, kI32)},
      {"nine floats", std::vector<uint8_t>(9, kF64)},
      {"buffer and float", {kBuf, kF64}},
      {"buffer and five integers", {kBuf, kI32, kI32, kI32, kI32}},
  };
  for (const Case& c : cases) {
    Trampoline t;
    EXPECT_FALSE(Make(reinterpret_cast<void*>(&SixInts), c.kinds, kI32, &t))
        << c.what;
    // A refusal must leave code null, or the destructor would free something that was never
    // created.
    EXPECT_EQ(t.t.code, nullptr) << c.what;
  }
  uint8_t kinds[] = {kI32};
  Trampoline t;
  // Each of the three targets lacks exactly one pointer, so every field is shown to be required by
  // itself.
  FastTrampolineTarget null_fn{nullptr, &closed_flag, &fake_isolate};
  FastTrampolineTarget null_flag{reinterpret_cast<void*>(&SixInts), nullptr,
                                 &fake_isolate};
  FastTrampolineTarget null_isolate{reinterpret_cast<void*>(&SixInts),
                                    &closed_flag, nullptr};
  for (FastTrampolineTarget* target : {&null_fn, &null_flag, &null_isolate})
    EXPECT_FALSE(vorn_ffi_create_fast_trampoline(target, kinds, 1, kI32, &t.t));
  EXPECT_FALSE(vorn_ffi_create_fast_trampoline(nullptr, kinds, 1, kI32, &t.t));
}

// The guard is the same for every signature, so shapes with no arguments, integers, floats and a
// buffer share one set of expected bytes. It ends at 37 + 7 = 44, the offset from which
// GeneratedBodies compares.
TEST(FastTrampoline, StartsWithTheClosedGuardAndIsReadExecuteOnly) {
  for (std::vector<uint8_t> kinds :
       {std::vector<uint8_t>{}, {kI32, kI32}, {kF64, kF32}, {kBuf}}) {
    Trampoline t;
    ASSERT_TRUE(Make(reinterpret_cast<void*>(&SixInts), kinds, kI32, &t));
    EXPECT_EQ(t.t.size, 1024u);
    // Readable and executable but not writable: the generator has to drop write access before it
    // hands the code out.
    EXPECT_EQ(Protection(t.t.code), "r-xp");
    const uint8_t* b = t.bytes();
    uintptr_t flag, isolate, routine;
    // The embedded addresses start at offsets 2, 19 and 29, none a multiple of 8, so they are
    // copied out rather than read through a cast pointer.
    std::memcpy(&flag, b + 2, 8);
    std::memcpy(&isolate, b + 19, 8);
    std::memcpy(&routine, b + 29, 8);
    EXPECT_EQ(b[0], 0x49);
    EXPECT_EQ(b[1], 0xBB);
    EXPECT_EQ(flag, reinterpret_cast<uintptr_t>(&closed_flag));
    EXPECT_EQ(0, std::memcmp(b + 10, "\x41\x80\x3B\x00\x74\x1C\x55\x48\xBF", 9));
    EXPECT_EQ(isolate, reinterpret_cast<uintptr_t>(&fake_isolate));
    EXPECT_EQ(routine, reinterpret_cast<uintptr_t>(&vorn_ffi_fast_library_closed));
    EXPECT_EQ(0, std::memcmp(b + 37, "\x49\xFF\xD3\x31\xC0\x5D\xC3", 7));
  }
}

TEST(FastTrampoline, GeneratedBodies) {
  struct Case {
    const char* what;
    std::vector<uint8_t> kinds;
    uint8_t ret;
    std::vector<uint8_t> body;  // from offset 44, up to the transfer
  } cases[] = {
      // mov rdi, rsi; mov rsi, rdx
      {"two integers", {kI32, kI32}, kI32, {0x48, 0x89, 0xF7, 0x48, 0x89, 0xD6}},
      // floats need no move
      {"floats only", {kF64, kF32}, kF64, {}},
      {"six integers, tail jump",
       std::vector<uint8_t>(6, kI32),
       kI32,
       {0x48, 0x89, 0xF7, 0x48, 0x89, 0xD6, 0x48, 0x89, 0xCA, 0x4C, 0x89,
        0xC1, 0x4D, 0x89, 0xC8, 0x4C, 0x8B, 0x4C, 0x24, 0x08}},
      {"six integers, int8 result (frame)",
       std::vector<uint8_t>(6, kI32),
       kI8,
       {0x55, 0x48, 0x89, 0xF7, 0x48, 0x89, 0xD6, 0x48, 0x89, 0xCA, 0x4C, 0x89,
        0xC1, 0x4D, 0x89, 0xC8, 0x4C, 0x8B, 0x4C, 0x24, 0x10}},
      // sub rsp, 16; spill rsi, rdx; mov rdi,[rsp]; mov rsi,[rsp+8]; mov edx,0
      {"one buffer",
       {kBuf},
       kI32,
       {0x55, 0x48, 0x81, 0xEC, 0x10, 0, 0, 0, 0x48, 0x89, 0x34, 0x24, 0x48,
        0x89, 0x54, 0x24, 0x08, 0x48, 0x8B, 0x3C, 0x24, 0x48, 0x8B, 0x74, 0x24,
        0x08, 0xBA, 0, 0, 0, 0, 0x49, 0xBB}},
  };
  for (const Case& c : cases) {
    Trampoline t;
    ASSERT_TRUE(Make(reinterpret_cast<void*>(&SixInts), c.kinds, c.ret, &t))
        << c.what;
    // Only as many bytes as the row lists are compared. An expected body is therefore a prefix,
    // and what follows it, such as the target's address, is left open.
    EXPECT_EQ(std::vector<uint8_t>(t.bytes() + 44, t.bytes() + 44 + c.body.size()),
              c.body)
        << c.what;
  }
}

TEST(FastTrampoline, CallsThroughWithTheEnginesConvention) {
  // The engine passes the receiver first; the trampoline drops it.
  Trampoline six;
  // The receiver takes one of the six integer registers, so the sixth integer arrives on the stack
  // and has to be loaded into the register freed by dropping the receiver.
  ASSERT_TRUE(Make(reinterpret_cast<void*>(&SixInts),
                   std::vector<uint8_t>(6, kI32), kI32, &six));
  using SixFn = int64_t (*)(void*, int64_t, int64_t, int64_t, int64_t, int64_t,
                            int64_t);
  EXPECT_EQ(six.As<SixFn>()(nullptr, 1, 2, 3, 4, 5, 6), 654321);

  Trampoline six_framed;
  // A 16-bit result must be widened after the target returns, so this trampoline calls from a
  // frame instead of jumping, and the stack argument lies 8 bytes further away.
  ASSERT_TRUE(Make(reinterpret_cast<void*>(&SixInts),
                   std::vector<uint8_t>(6, kI32), kU16, &six_framed));
  // 654321 is 9 * 65536 + 64497, so 64497 remains. The mask on the left ignores the upper half of
  // the 64-bit register, which a 32-bit result does not define.
  EXPECT_EQ(six_framed.As<SixFn>()(nullptr, 1, 2, 3, 4, 5, 6) & 0xFFFFFFFF,
            654321 & 0xFFFF);

  Trampoline floats;
  ASSERT_TRUE(Make(reinterpret_cast<void*>(&Floats), {kF64, kF32, kF64}, kF64,
                   &floats));
  using FloatFn = double (*)(void*, double, float, double);
  // 1 + 10 * 2 + 100 * 3 = 321. Dropping the receiver moves no floating-point register.
  EXPECT_EQ(floats.As<FloatFn>()(nullptr, 1.0, 2.0f, 3.0), 321.0);

  Trampoline mixed;
  ASSERT_TRUE(Make(reinterpret_cast<void*>(&IntsAndFloat), {kI32, kF64, kI32},
                   kI32, &mixed));
  using MixedFn = int64_t (*)(void*, int64_t, double, int64_t);
  // 4 * 100 + 5 + 3 = 408, where the 5 is 0.5 * 10.
  EXPECT_EQ(mixed.As<MixedFn>()(nullptr, 4, 0.5, 3), 408);

  // Narrow results are widened by the kind, whatever the upper bits hold.
  struct Widen {
    // Kinds 1 and 2 read the low byte as signed and unsigned, 3 and 4 the low word: 0xFF80 gives
    // -128 for kind 3 and 65408 for kind 4.
    uint8_t kind;
    int32_t expected;
  } widen[] = {{1, -128}, {2, 0x80}, {3, -128}, {4, 0xFF80}};
  for (const Widen& w : widen) {
    Trampoline t;
    ASSERT_TRUE(Make(reinterpret_cast<void*>(&GarbageLow), {}, w.kind, &t));
    EXPECT_EQ(t.As<int32_t (*)(void*)>()(nullptr), w.expected) << int(w.kind);
  }
}

// Freeing resets code and size, which is what lets a second call find nothing to do. The
// destructor of t then frees a third time.
TEST(FastTrampoline, FreeingTwiceOrNothingIsHarmless) {
  Trampoline t;
  ASSERT_TRUE(Make(reinterpret_cast<void*>(&SixInts), {kPtr}, kPtr, &t));
  vorn_ffi_free_fast_trampoline(&t.t);
  EXPECT_EQ(t.t.code, nullptr);
  EXPECT_EQ(t.t.size, 0u);
  vorn_ffi_free_fast_trampoline(&t.t);
  vorn_ffi_free_fast_trampoline(nullptr);
}

// Builds a function description from type names. Types and names are pushed in step, so index i
// means the same argument in both lists. Any signature can point at SixInts, because no test calls
// through these descriptions.
FFIFunction Function(std::vector<std::string> args, std::string ret = "void") {
  FFIFunction fn;
  for (const std::string& name : args) {
    fn.args.push_back(vorn::ffi::TypeFromName(name));
    fn.arg_type_names.push_back(name);
  }
  fn.return_type = vorn::ffi::TypeFromName(ret);
  fn.return_type_name = ret;
  fn.ptr = reinterpret_cast<void*>(&SixInts);
  return fn;
}

// The reasons also fix the order of the checks: nine integers break both limits but report V8's
// cap, while eight report the registers. A buffer leaves room for three integers, not four,
// whereas eight doubles still fit.
TEST(CallPaths, FastCallEligibility) {
  struct Case {
    std::vector<std::string> args;
    std::string ret;
    bool eligible;
    const char* reason;
  } cases[] = {
      {{}, "void", true, ""},
      {{"i32", "i32"}, "i32", true, ""},
      {std::vector<std::string>(8, "i32"), "i32", false,
       "argument count exceeds x86_64 SysV register limit"},
      {std::vector<std::string>(9, "i32"), "i32", false,
       "argument count exceeds V8 fast-call cap"},
      {{"buffer", "i32", "i32", "i32"}, "i32", true, ""},
      {{"buffer", "i32", "i32", "i32", "i32"}, "i32", false,
       "argument count exceeds x86_64 SysV register limit"},
      {{"buffer", "f64"}, "i32", false,
       "buffer and float args cannot coexist on x86_64 SysV"},
      {{"i32"}, "function", false, "return type is function"},
      {{"function"}, "void", false, "arg is function"},
      {std::vector<std::string>(8, "f64"), "f64", true, ""},
  };
  for (const Case& c : cases) {
    FFIFunction fn = Function(c.args, c.ret);
    // Eligible rows expect an empty reason, so this start value shows that the check clears it.
    std::string reason = "unset";
    EXPECT_EQ(vorn::ffi::IsFastCallEligible(fn, &reason), c.eligible)
        << c.reason;
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(CallPaths, SharedBufferSlots) {
  EXPECT_FALSE(vorn::ffi::IsSBEligibleSignature(Function({}, "i32")));
  EXPECT_TRUE(vorn::ffi::IsSBEligibleSignature(Function({"u8"}, "void")));
  EXPECT_TRUE(vorn::ffi::SignatureHasPointerArgs(Function({"i32", "str"})));
  EXPECT_FALSE(vorn::ffi::SignatureHasPointerArgs(Function({"i32", "f32"})));

  uint8_t buffer[32];
  // The pattern exposes bytes that were left unwritten inside a slot or touched beyond it.
  std::memset(buffer, 0xAA, sizeof(buffer));
  uint64_t result = 0xFFFFFFFFFFFFBEEFull;  // libffi's widened word
  // Only the low 16 bits count: 0xBEEF is stored little-endian as EF BE, and the six bytes after
  // it must become zero, not keep 0xFF from the result or 0xAA from the buffer.
  vorn::ffi::WriteFFIReturnToBuffer(&ffi_type_uint16, &result, buffer, 0);
  const uint8_t expected[8] = {0xEF, 0xBE, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(buffer, expected, 8));
  EXPECT_EQ(buffer[8], 0xAA);

  int16_t value = 0;
  buffer[16] = 0x34;
  buffer[17] = 0x12;
  // The rest of the slot still holds 0xAA, which must not reach the value.
  vorn::ffi::ReadFFIArgFromBuffer(&ffi_type_sint16, buffer, 16, &value);
  EXPECT_EQ(value, 0x1234);

  // libffi widens small integer results to a full word, so even an 8-bit result needs 8 bytes of
  // storage. A float keeps its 4, and void still gets 1.
  struct Size {
    ffi_type* type;
    size_t size;
  } sizes[] = {{&ffi_type_sint8, 8},  {&ffi_type_uint32, 8},
               {&ffi_type_float, 4},  {&ffi_type_double, 8},
               {&ffi_type_pointer, 8}, {&ffi_type_void, 1}};
  for (const Size& s : sizes)
    EXPECT_EQ(vorn::ffi::GetFFIReturnValueStorageSize(s.type), s.size);
}

TEST(CallPaths, FastMetadataDescribesTheEntry) {
  using v8::CTypeInfo;
  using Type = CTypeInfo::Type;
  using Repr = v8::CFunctionInfo::Int64Representation;
  struct Case {
    std::vector<std::string> args;
    std::string ret;
    // The receiver comes first in each list, and a buffer adds the callback options at the end. An
    // i64 argument or a pointer result switches 64-bit values to BigInt.
    std::vector<Type> params;
    Repr repr;
  } cases[] = {
      {{"i32", "i32"}, "i32", {Type::kV8Value, Type::kInt32, Type::kInt32},
       Repr::kNumber},
      {{"i64"}, "void", {Type::kV8Value, Type::kInt64}, Repr::kBigInt},
      {{"u8"}, "pointer", {Type::kV8Value, Type::kUint32}, Repr::kBigInt},
      {{"buffer"}, "i32",
       {Type::kV8Value, Type::kV8Value, CTypeInfo::kCallbackOptionsType},
       Repr::kNumber},
  };
  for (const Case& c : cases) {
    FFIFunction fn = Function(c.args, c.ret);
    auto metadata =
        vorn::ffi::CreateFastFFIMetadata(fn, &closed_flag,
                                         reinterpret_cast<v8::Isolate*>(&fake_isolate));
    ASSERT_NE(metadata, nullptr) << c.ret;
    std::vector<Type> params;
    for (const CTypeInfo& info : metadata->arg_info) params.push_back(info.GetType());
    EXPECT_EQ(params, c.params) << c.ret;
    EXPECT_EQ(metadata->c_function.GetInt64Representation(), c.repr) << c.ret;
    // V8 must be given the trampoline's entry, not the target function, or calls would skip the
    // guard and pass the receiver on as an argument.
    EXPECT_EQ(metadata->c_function.GetAddress(), metadata->trampoline.code);
    EXPECT_TRUE(metadata->library_guard);
  }
  // The main variant of a buffer function takes the address as an integer.
  auto shared = std::make_shared<FFIFunction>(Function({"buffer"}, "i32"));
  auto main = vorn::ffi::CreateFastFFIMetadata(
      *vorn::ffi::CloneWithRawPointerArgNames(shared), &closed_flag,
      reinterpret_cast<v8::Isolate*>(&fake_isolate));
  ASSERT_NE(main, nullptr);
  // Index 0 is the receiver, so index 1 is the buffer argument.
  EXPECT_EQ(main->arg_info[1].GetType(), Type::kUint64);
  // Signatures that fail the eligibility check yield no metadata at all, so callers must test for
  // null.
  for (const FFIFunction& refused :
       {Function(std::vector<std::string>(9, "i32"), "i32"),
        Function({"i32"}, "function")}) {
    EXPECT_EQ(vorn::ffi::CreateFastFFIMetadata(
                  refused, &closed_flag,
                  reinterpret_cast<v8::Isolate*>(&fake_isolate)),
              nullptr);
  }
}

}  // namespace
