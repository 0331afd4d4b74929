/*
 * Reads a settings text through ReadReadableFile, fixing which kinds of file and what size it
 * accepts.
 */
#include "vorn_settings_file.h"

#include "vorn_readable_file.h"

namespace vorn {

int ReadSettingsFile(const char* path, std::string* result) {
  return ReadReadableFile(path, FileKinds::kRegularOrPipe, kMaxSettingsFileSize,
                          result);
}

}  // namespace vorn
