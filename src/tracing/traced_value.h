// A JSON object or array built up member by member and passed as one
// structured trace-event argument, and the argument classes of the
// environment, async resources and the process metadata.
#ifndef SRC_TRACING_TRACED_VALUE_H_
#define SRC_TRACING_TRACED_VALUE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "v8-platform.h"

namespace vorn {
namespace tracing {

class TracedValue : public v8::ConvertableToTraceFormat {
 public:
  static std::unique_ptr<TracedValue> Create();
  static std::unique_ptr<TracedValue> CreateArray();

  // Integers are written whole: counters and ids outgrow 32 bits.
  void SetInteger(const char* name, int64_t value);
  void SetDouble(const char* name, double value);
  void SetBoolean(const char* name, bool value);
  void SetNull(const char* name);
  void SetString(const char* name, const char* value);
  void SetString(const char* name, const std::string& value) {
    SetString(name, value.c_str());
  }
  void BeginDictionary(const char* name);
  void BeginArray(const char* name);

  void AppendInteger(int64_t value);
  void AppendDouble(double value);
  void AppendBoolean(bool value);
  void AppendNull();
  void AppendString(const char* value);
  void AppendString(const std::string& value) { AppendString(value.c_str()); }
  void BeginDictionary();
  void BeginArray();

  void EndDictionary();
  void EndArray();

  void AppendAsTraceFormat(std::string* out) const override;

  explicit TracedValue(bool root_is_array = false);

 private:
  void WriteName(const char* name);
  void WriteComma();

  std::string data_;
  bool first_item_ = true;
  bool root_is_array_;
};

class EnvironmentArgs : public v8::ConvertableToTraceFormat {
 public:
  EnvironmentArgs(std::vector<std::string> args,
                  std::vector<std::string> exec_args)
      : args_(std::move(args)), exec_args_(std::move(exec_args)) {}
  std::unique_ptr<TracedValue> Cast() const;
  void AppendAsTraceFormat(std::string* out) const override {
    Cast()->AppendAsTraceFormat(out);
  }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> exec_args_;
};

// The runtime's versions, architecture, platform and release name.
class ProcessMeta : public v8::ConvertableToTraceFormat {
 public:
  std::unique_ptr<TracedValue> Cast() const;
  void AppendAsTraceFormat(std::string* out) const override {
    Cast()->AppendAsTraceFormat(out);
  }
};

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_TRACING_TRACED_VALUE_H_
