/*
 * Turns configuration text into a run of key and value visits and reports unparsable input on
 * stderr itself, so a caller supplies only the handling of members.
 */
#include "vorn_json_config.h"

#include <cstdio>

namespace vorn {

bool ForEachConfigField(std::string text, const std::string& path,
                        const ConfigFieldVisitor& visit) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  // Owns the parsed document, so a visitor must copy any string it keeps.
  simdjson::dom::parser parser;
  simdjson::padded_string json(text);
  simdjson::dom::element root;
  simdjson::dom::object object;
  simdjson::error_code error = parser.parse(json).get(root);
  if (error == simdjson::SUCCESS) error = root.get_object().get(object);
  if (error != simdjson::SUCCESS) {
    std::fprintf(stderr, "Cannot parse JSON from %s: %s\n", path.c_str(),
                 simdjson::error_message(error));
    return false;
  }
  for (auto field : object) {
    if (!visit(field.key, field.value)) return false;
  }
  return true;
}

}  // namespace vorn
