// Shared by the executable writers of --build-sea (ELF, Mach-O, PE): the
// debug lines, bounded reads and writes of little-endian fields, and the
// failure record.
#ifndef SRC_VORN_SEA_INJECT_H_
#define SRC_VORN_SEA_INJECT_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "debug_utils-inl.h"
#include "vorn_sea_build.h"

namespace vorn::sea {

template <typename... Args>
void DebugLog(std::string_view format, Args&&... args) {
  if (!per_process::enabled_debug_list.is_enabled(NativeDebugCategory::SEA))
    return;
  FPrintF(stderr, "[SEA] ");
  FPrintF(stderr, format, std::forward<Args>(args)...);
}

inline uint64_t AlignUp(uint64_t value, uint64_t align) {
  return (value + align - 1) / align * align;
}

template <typename T>
bool ReadAt(const std::vector<char>& data, uint64_t offset, T* out) {
  if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
  std::memcpy(out, data.data() + offset, sizeof(T));
  return true;
}

// Grows data when the field lies past its end.
template <typename T>
void WriteAt(std::vector<char>* data, uint64_t offset, const T& value) {
  if (data->size() < offset + sizeof(T)) data->resize(offset + sizeof(T));
  std::memcpy(data->data() + offset, &value, sizeof(T));
}

inline InjectOutput Failure(InjectResult result, std::string error) {
  InjectOutput output;
  output.result = result;
  output.error = std::move(error);
  return output;
}

inline InjectOutput Success(std::vector<char> data) {
  InjectOutput output;
  output.result = InjectResult::kSuccess;
  output.data = std::move(data);
  return output;
}

InjectOutput InjectIntoELF(const std::vector<char>& executable,
                           std::string_view note_name, std::string_view blob);
InjectOutput InjectIntoMachO(const std::vector<char>& executable,
                             std::string_view segment_name,
                             std::string_view section_name,
                             std::string_view blob);
InjectOutput InjectIntoPE(const std::vector<char>& executable,
                          std::string_view resource_name,
                          std::string_view blob);
// The (offset, size) of each slice of a universal Mach-O file; empty for
// any other file.
std::vector<std::pair<size_t, size_t>> UniversalMachOSlices(
    const std::vector<char>& file);
// Recomputes the checksum of a PE file that carries one; other files are
// left alone.
void UpdatePEChecksum(std::vector<char>* file);

}  // namespace vorn::sea

#endif  // SRC_VORN_SEA_INJECT_H_
