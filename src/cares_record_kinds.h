// The record kinds a resolver channel can ask for: how each is sent and
// how its reply becomes script values.
#ifndef SRC_CARES_RECORD_KINDS_H_
#define SRC_CARES_RECORD_KINDS_H_

#include <optional>
#include <string>

#include "cares_query.h"

namespace vorn {
namespace cares_wrap {

// A record query of `kType` in class IN; Parse is defined per kind.
template <int kType>
struct RecordQueryTraits {
  static int Send(QueryWrap* wrap, const std::string& name) {
    wrap->AresQuery(name, 1, kType);
    return 0;
  }
};

#define RECORD_KIND(Name, type, trace_name)                                  \
  struct Name : RecordQueryTraits<type> {                                     \
    static constexpr const char* kTraceName = trace_name;                     \
    static std::optional<int> Parse(QueryWrap* wrap, ResponseData* response); \
  };

RECORD_KIND(AnyTraits, 255, "resolveAny")
RECORD_KIND(ATraits, 1, "resolve4")
RECORD_KIND(AaaaTraits, 28, "resolve6")
RECORD_KIND(CaaTraits, 257, "resolveCaa")
RECORD_KIND(CnameTraits, 5, "resolveCname")
RECORD_KIND(MxTraits, 15, "resolveMx")
RECORD_KIND(NsTraits, 2, "resolveNs")
RECORD_KIND(TlsaTraits, 52, "resolveTlsa")
RECORD_KIND(TxtTraits, 16, "resolveTxt")
RECORD_KIND(SrvTraits, 33, "resolveSrv")
RECORD_KIND(PtrTraits, 12, "resolvePtr")
RECORD_KIND(NaptrTraits, 35, "resolveNaptr")
RECORD_KIND(SoaTraits, 6, "resolveSoa")
#undef RECORD_KIND

// Address to names, through c-ares's host lookup.
struct ReverseTraits {
  static constexpr const char* kTraceName = "reverse";
  static int Send(QueryWrap* wrap, const std::string& name);
  static std::optional<int> Parse(QueryWrap* wrap, ResponseData* response);
};

}  // namespace cares_wrap
}  // namespace vorn

#endif  // SRC_CARES_RECORD_KINDS_H_
