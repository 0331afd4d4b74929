#ifndef SRC_VORN_ENVIRON_H_
#define SRC_VORN_ENVIRON_H_

// Adding many variables to the process environment at once. setenv() scans
// the whole environment for every name it sets, so a .env file of n
// variables would cost n² comparisons; this builds the new environment in
// one pass instead. Engine-free; the caller holds the environment lock.

#include <cstddef>
#include <map>
#include <string>

namespace vorn {

// Adds each entry whose name is not set yet; set ones keep their value.
// Names the C library refuses (empty, or holding '=') are left out, as
// setenv() would. Returns how many variables were added.
size_t AddMissingToEnviron(const std::map<std::string, std::string>& entries);

}  // namespace vorn

#endif  // SRC_VORN_ENVIRON_H_
