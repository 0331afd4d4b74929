// The "zlib" group of the constants binding: flush values, status codes,
// modes, option limits and the library parameters scripts pass through.
#include <limits>

#include "util.h"
#include "vorn_zlib.h"

namespace vorn {

using v8::Isolate;
using v8::Local;
using v8::Object;

namespace {

// Puts one number on target under a name that scripts can read but neither overwrite nor delete. A
// double holds the integer constants below exactly and can also carry the infinity used for
// Z_MAX_CHUNK. A V8 context has to be entered beforehand, since the property is defined in the
// current one.
void Define(Local<Object> target, const char* name, double value) {
  Isolate* isolate = Isolate::GetCurrent();
  Local<v8::Context> context = isolate->GetCurrentContext();
  // A thrown exception gives an empty Maybe and a refused definition gives false. FromMaybe folds
  // both into false, and CHECK then ends the process instead of leaving the object with a constant
  // absent.
  CHECK(target
            ->DefineOwnProperty(
                context,
                v8::String::NewFromUtf8(isolate, name).ToLocalChecked(),
                v8::Number::New(isolate, value),
                static_cast<v8::PropertyAttribute>(v8::ReadOnly |
                                                   v8::DontDelete))
            .FromMaybe(false));
}

}  // namespace

// The # operator takes the argument as spelled, while the cast sees it expanded. V(Z_FINISH)
// therefore defines the name "Z_FINISH" with the value 4, even though Z_FINISH is itself a macro.
// The semicolon inside lets entries follow one another without separators, and the macro relies on
// a variable called target in the calling function.
#define V(name) Define(target, #name, static_cast<double>(name));

void DefineZlibConstants(Local<Object> target) {
  // Flush values are not interchangeable between the libraries: 2 is Z_SYNC_FLUSH for zlib,
  // BROTLI_OPERATION_FINISH for Brotli and ZSTD_e_end for Zstandard. Each context casts flush_ to
  // its own library's type, so the number has to come from the matching group.
  V(Z_NO_FLUSH) V(Z_PARTIAL_FLUSH) V(Z_SYNC_FLUSH) V(Z_FULL_FLUSH)
  V(Z_FINISH) V(Z_BLOCK)

  V(Z_OK) V(Z_STREAM_END) V(Z_NEED_DICT) V(Z_ERRNO) V(Z_STREAM_ERROR)
  V(Z_DATA_ERROR) V(Z_MEM_ERROR) V(Z_BUF_ERROR) V(Z_VERSION_ERROR)

  V(Z_NO_COMPRESSION) V(Z_BEST_SPEED) V(Z_BEST_COMPRESSION)
  V(Z_DEFAULT_COMPRESSION)

  V(Z_FILTERED) V(Z_HUFFMAN_ONLY) V(Z_RLE) V(Z_FIXED) V(Z_DEFAULT_STRATEGY)
  V(ZLIB_VERNUM)

  V(DEFLATE) V(INFLATE) V(GZIP) V(GUNZIP) V(DEFLATERAW) V(INFLATERAW)
  V(UNZIP) V(BROTLI_DECODE) V(BROTLI_ENCODE) V(ZSTD_DECOMPRESS)
  V(ZSTD_COMPRESS)

  Define(target, "Z_MIN_WINDOWBITS", 8);
  // The window limits of 8 and 15 repeat the literals tested in ZlibContext::Init, so a change to
  // one needs the same change in the other. A value of 15 means a window of 1 << 15, or 32768
  // bytes.
  Define(target, "Z_MAX_WINDOWBITS", 15);
  Define(target, "Z_DEFAULT_WINDOWBITS", 15);
  Define(target, "Z_MIN_CHUNK", 64);
  // Infinity says there is no upper limit, and a script can still compare a size against it like
  // any other number.
  Define(target, "Z_MAX_CHUNK", std::numeric_limits<double>::infinity());
  // This comes to 16384 bytes.
  Define(target, "Z_DEFAULT_CHUNK", 16 * 1024);
  // The memory level bounds of 1 and 9 are also the ones ZlibContext::Init enforces; anything
  // outside them makes it return false.
  Define(target, "Z_MIN_MEMLEVEL", 1);
  Define(target, "Z_MAX_MEMLEVEL", 9);
  Define(target, "Z_DEFAULT_MEMLEVEL", 8);
  // The lowest level is -1 and not 0, because zlib uses -1 to mean its own default. Init accepts
  // the same span, -1 to 9.
  Define(target, "Z_MIN_LEVEL", -1);
  Define(target, "Z_MAX_LEVEL", 9);
  Define(target, "Z_DEFAULT_LEVEL", Z_DEFAULT_COMPRESSION);

  // From here on the names come mostly from library enums. A name that a library's header lacks
  // stops the build, so a script cannot meet a silently undefined constant. Names may share a
  // value, as BROTLI_DEFAULT_MODE and BROTLI_MODE_GENERIC do.
  V(BROTLI_OPERATION_PROCESS) V(BROTLI_OPERATION_FLUSH)
  V(BROTLI_OPERATION_FINISH) V(BROTLI_OPERATION_EMIT_METADATA)

  V(BROTLI_PARAM_MODE) V(BROTLI_MODE_GENERIC) V(BROTLI_MODE_TEXT)
  V(BROTLI_MODE_FONT) V(BROTLI_DEFAULT_MODE) V(BROTLI_PARAM_QUALITY)
  V(BROTLI_MIN_QUALITY) V(BROTLI_MAX_QUALITY) V(BROTLI_DEFAULT_QUALITY)
  V(BROTLI_PARAM_LGWIN) V(BROTLI_MIN_WINDOW_BITS) V(BROTLI_MAX_WINDOW_BITS)
  V(BROTLI_LARGE_MAX_WINDOW_BITS) V(BROTLI_DEFAULT_WINDOW)
  V(BROTLI_PARAM_LGBLOCK) V(BROTLI_MIN_INPUT_BLOCK_BITS)
  V(BROTLI_MAX_INPUT_BLOCK_BITS)
  V(BROTLI_PARAM_DISABLE_LITERAL_CONTEXT_MODELING)
  V(BROTLI_PARAM_SIZE_HINT) V(BROTLI_PARAM_LARGE_WINDOW)
  V(BROTLI_PARAM_NPOSTFIX) V(BROTLI_PARAM_NDIRECT)

  V(BROTLI_DECODER_RESULT_ERROR) V(BROTLI_DECODER_RESULT_SUCCESS)
  V(BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
  V(BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)

  V(BROTLI_DECODER_PARAM_DISABLE_RING_BUFFER_REALLOCATION)
  V(BROTLI_DECODER_PARAM_LARGE_WINDOW)

  V(BROTLI_DECODER_NO_ERROR) V(BROTLI_DECODER_SUCCESS)
  V(BROTLI_DECODER_NEEDS_MORE_INPUT) V(BROTLI_DECODER_NEEDS_MORE_OUTPUT)
  V(BROTLI_DECODER_ERROR_FORMAT_EXUBERANT_NIBBLE)
  V(BROTLI_DECODER_ERROR_FORMAT_RESERVED)
  V(BROTLI_DECODER_ERROR_FORMAT_EXUBERANT_META_NIBBLE)
  V(BROTLI_DECODER_ERROR_FORMAT_SIMPLE_HUFFMAN_ALPHABET)
  V(BROTLI_DECODER_ERROR_FORMAT_SIMPLE_HUFFMAN_SAME)
  V(BROTLI_DECODER_ERROR_FORMAT_CL_SPACE)
  V(BROTLI_DECODER_ERROR_FORMAT_HUFFMAN_SPACE)
  V(BROTLI_DECODER_ERROR_FORMAT_CONTEXT_MAP_REPEAT)
  V(BROTLI_DECODER_ERROR_FORMAT_BLOCK_LENGTH_1)
  V(BROTLI_DECODER_ERROR_FORMAT_BLOCK_LENGTH_2)
  V(BROTLI_DECODER_ERROR_FORMAT_TRANSFORM)
  V(BROTLI_DECODER_ERROR_FORMAT_DICTIONARY)
  V(BROTLI_DECODER_ERROR_FORMAT_WINDOW_BITS)
  V(BROTLI_DECODER_ERROR_FORMAT_PADDING_1)
  V(BROTLI_DECODER_ERROR_FORMAT_PADDING_2)
  V(BROTLI_DECODER_ERROR_FORMAT_DISTANCE)
  V(BROTLI_DECODER_ERROR_DICTIONARY_NOT_SET)
  V(BROTLI_DECODER_ERROR_INVALID_ARGUMENTS)
  V(BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES)
  V(BROTLI_DECODER_ERROR_ALLOC_TREE_GROUPS)
  V(BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MAP)
  V(BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_1)
  V(BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_2)
  V(BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES)
  V(BROTLI_DECODER_ERROR_UNREACHABLE)

  V(ZSTD_e_continue) V(ZSTD_e_flush) V(ZSTD_e_end)

  V(ZSTD_fast) V(ZSTD_dfast) V(ZSTD_greedy) V(ZSTD_lazy) V(ZSTD_lazy2)
  V(ZSTD_btlazy2) V(ZSTD_btopt) V(ZSTD_btultra) V(ZSTD_btultra2)

  V(ZSTD_c_compressionLevel) V(ZSTD_c_windowLog) V(ZSTD_c_hashLog)
  V(ZSTD_c_chainLog) V(ZSTD_c_searchLog) V(ZSTD_c_minMatch)
  V(ZSTD_c_targetLength) V(ZSTD_c_strategy)
  V(ZSTD_c_enableLongDistanceMatching) V(ZSTD_c_ldmHashLog)
  V(ZSTD_c_ldmMinMatch) V(ZSTD_c_ldmBucketSizeLog) V(ZSTD_c_ldmHashRateLog)
  V(ZSTD_c_contentSizeFlag) V(ZSTD_c_checksumFlag) V(ZSTD_c_dictIDFlag)
  V(ZSTD_c_nbWorkers) V(ZSTD_c_jobSize) V(ZSTD_c_overlapLog)

  V(ZSTD_d_windowLogMax)
  V(ZSTD_CLEVEL_DEFAULT)

#define E(name) Define(target, "ZSTD_error_" #name, ZSTD_error_##name);
  E(no_error) E(GENERIC) E(prefix_unknown) E(version_unsupported)
  E(frameParameter_unsupported) E(frameParameter_windowTooLarge)
  E(corruption_detected) E(checksum_wrong) E(literals_headerWrong)
  E(dictionary_corrupted) E(dictionary_wrong) E(dictionaryCreation_failed)
  E(parameter_unsupported) E(parameter_combination_unsupported)
  E(parameter_outOfBound) E(tableLog_tooLarge) E(maxSymbolValue_tooLarge)
  E(maxSymbolValue_tooSmall) E(stabilityCondition_notRespected)
  E(stage_wrong) E(init_missing) E(memory_allocation) E(workSpace_tooSmall)
  E(dstSize_tooSmall) E(srcSize_wrong) E(dstBuffer_null)
  E(noForwardProgress_destFull) E(noForwardProgress_inputEmpty)
#undef E
}

#undef V

}  // namespace vorn
