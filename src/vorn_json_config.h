// Configuration files that hold one JSON object: the single-executable
// and the snapshot-entry configurations.
#ifndef SRC_VORN_JSON_CONFIG_H_
#define SRC_VORN_JSON_CONFIG_H_

#include <simdjson.h>

#include <functional>
#include <string>
#include <string_view>

namespace vorn {

using ConfigFieldVisitor =
    std::function<bool(std::string_view key, simdjson::dom::element value)>;

// Parses `text` (a leading byte-order mark skipped) as one JSON object and
// hands each member to `visit` in order, stopping when it returns false.
// False when the text is not one object ("Cannot parse JSON from <path>:
// <reason>" is printed) or when `visit` refused a member.
bool ForEachConfigField(std::string text, const std::string& path,
                        const ConfigFieldVisitor& visit);

}  // namespace vorn

#endif  // SRC_VORN_JSON_CONFIG_H_
