/*
 * Turns an argument list into writes on an options object, driven by tables of names. The
 * AddOption, AddAlias and Implies calls fill the tables, and Insert copies a finished child table
 * into its parent, wrapping each field so that a lookup can start from the parent object. Parse
 * then takes one argument at a time, expands aliases, finds the option, applies its implications,
 * reads a value and stores it. Names it does not know go to the engine's list, and CheckOptions
 * ends the run. A target must be registered before an implication names it.
 */
#ifndef SRC_VORN_OPTIONS_INL_H_
#define SRC_VORN_OPTIONS_INL_H_

// Template bodies of the option parser. Only the files that register or parse
// options include this.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "vorn_options.h"

namespace vorn {
namespace options_parser {

// Table mistakes are programming errors found during start-up, never input.
#define VORN_OPTIONS_TABLE_CHECK(expr)                                         \
  do {                                                                         \
    if (!(expr)) {                                                             \
      std::fprintf(stderr, "%s:%d: Assertion failed: %s\n", __FILE__,          \
                   __LINE__, #expr);                                           \
      std::abort();                                                            \
    }                                                                          \
  } while (0)

// Holds a pointer to member rather than an address, so one table entry serves any options object,
// the process-wide one or a scratch copy alike.
template <typename OptionsT>
template <typename T>
class OptionsParser<OptionsT>::SimpleOptionField : public BaseOptionField {
 public:
  explicit SimpleOptionField(T OptionsT::*field) : field_(field) {}
  // The type is erased here. Whoever calls Lookup must ask for the T the field was registered
  // with, and the option's type tag is what tells the two apart.
  void* LookupImpl(OptionsT* options) const override {
    return static_cast<void*>(&(options->*field_));
  }

 private:
  T OptionsT::*field_;
};

// A child set's field seen from the parent: first reach the child object
// through the getter, then let the child's field find the member.
template <typename OptionsT>
template <typename ChildOptions>
class OptionsParser<OptionsT>::AdaptedField : public BaseOptionField {
 public:
  using ChildField =
      typename OptionsParser<ChildOptions>::BaseOptionField;

  AdaptedField(std::shared_ptr<ChildField> original,
               ChildOptions* (OptionsT::*get_child)())
      : original_(std::move(original)), get_child_(get_child) {}

  void* LookupImpl(OptionsT* options) const override {
    // Adapters nest with each merge: --inspect-port, seen from the process-wide table, passes
    // through three of them (isolate, environment, debug) before it reaches the member.
    return original_->LookupImpl((options->*get_child_)());
  }

 private:
  // Shared with the child's table. Null for an option that has no field.
  std::shared_ptr<ChildField> original_;
  // Called on every lookup, so the write lands in whichever child object the parent holds at that
  // moment.
  ChildOptions* (OptionsT::*get_child_)();
};

// A queue with two sources: words produced by alias expansion are used up before the typed
// arguments. The program name at element 0 is never taken.
template <typename OptionsT>
struct OptionsParser<OptionsT>::ArgsInfo {
  ArgsInfo(std::vector<std::string>* args_in,
           std::vector<std::string>* exec_args_in)
      : args(args_in), exec_args(exec_args_in) {}

  // The caller's own vector, shortened in place. What is left at the end is the program name and
  // whatever the parser did not take.
  std::vector<std::string>* args;
  std::vector<std::string> synthetic_args;
  // May be null. Receives typed arguments only: for -pe x it gets "-pe" and "x", not the "--print"
  // and "--eval" they expand to.
  std::vector<std::string>* exec_args;

  size_t remaining() const {
    // The subtraction is unsigned, so args must hold at least the program name.
    return args->size() - 1 + synthetic_args.size();
  }
  bool empty() const { return remaining() == 0; }

  // Call only while empty() is false; at(1) throws when nothing follows the program name.
  const std::string& first() const {
    return synthetic_args.empty() ? args->at(1) : synthetic_args.front();
  }

  std::string pop_first() {
    std::string ret;
    if (synthetic_args.empty()) {
      ret = args->at(1);
      args->erase(args->begin() + 1);
      // "--" only separates; it is no runtime argument of its own.
      if (exec_args != nullptr && ret != "--") exec_args->push_back(ret);
    } else {
      ret = std::move(synthetic_args.front());
      synthetic_args.erase(synthetic_args.begin());
    }
    return ret;
  }

  const std::string& program_name() const { return args->at(0); }
};

// The shared path of the overloads that have a field. The type tag must match T, because Parse
// picks the cast from the tag alone.
template <typename OptionsT>
template <typename T>
void OptionsParser<OptionsT>::AddFieldOption(
    const char* name, const char* help_text, T OptionsT::*field,
    OptionType type, OptionEnvvarSettings env_setting, bool default_is_true,
    OptionNamespaces ns) {
  OptionInfo info{type, std::make_shared<SimpleOptionField<T>>(field),
                  env_setting, help_text, default_is_true, NamespaceText(ns)};
  options_.emplace(name, std::move(info));  // the first registration wins
}

// The null field is never looked up: the code that reads or stores values skips kNoOp and
// kV8Option.
template <typename OptionsT>
void OptionsParser<OptionsT>::AddFieldlessOption(
    const char* name, const char* help_text, OptionType type,
    OptionEnvvarSettings env_setting, OptionNamespaces ns) {
  OptionInfo info{type, nullptr, env_setting, help_text, false,
                  NamespaceText(ns)};
  options_.emplace(name, std::move(info));
}

// default_is_true only describes the field in the table. It does not set it, so it has to agree
// with the initial value in the options struct.
template <typename OptionsT>
void OptionsParser<OptionsT>::AddOption(const char* name,
                                        const char* help_text,
                                        bool OptionsT::*field,
                                        OptionEnvvarSettings env_setting,
                                        bool default_is_true,
                                        OptionNamespaces ns) {
  AddFieldOption(name, help_text, field, kBoolean, env_setting,
                 default_is_true, ns);
}

// Signed: a leading minus is accepted, but only in the attached form, as in --name=-5, since a
// separate value may not start with a dash.
template <typename OptionsT>
void OptionsParser<OptionsT>::AddOption(const char* name,
                                        const char* help_text,
                                        int64_t OptionsT::*field,
                                        OptionEnvvarSettings env_setting,
                                        OptionNamespaces ns) {
  AddFieldOption(name, help_text, field, kInteger, env_setting, false, ns);
}

template <typename OptionsT>
void OptionsParser<OptionsT>::AddOption(const char* name,
                                        const char* help_text,
                                        uint64_t OptionsT::*field,
                                        OptionEnvvarSettings env_setting,
                                        OptionNamespaces ns) {
  AddFieldOption(name, help_text, field, kUInteger, env_setting, false, ns);
}

template <typename OptionsT>
void OptionsParser<OptionsT>::AddOption(const char* name,
                                        const char* help_text,
                                        std::string OptionsT::*field,
                                        OptionEnvvarSettings env_setting,
                                        OptionNamespaces ns) {
  AddFieldOption(name, help_text, field, kString, env_setting, false, ns);
}

template <typename OptionsT>
void OptionsParser<OptionsT>::AddOption(const char* name,
                                        const char* help_text,
                                        HostPort OptionsT::*field,
                                        OptionEnvvarSettings env_setting,
                                        OptionNamespaces ns) {
  AddFieldOption(name, help_text, field, kHostPort, env_setting, false, ns);
}

// Each use appends, and so does each later pass over the same object; nothing replaces the earlier
// entries.
template <typename OptionsT>
void OptionsParser<OptionsT>::AddOption(
    const char* name, const char* help_text,
    std::vector<std::string> OptionsT::*field,
    OptionEnvvarSettings env_setting, OptionNamespaces ns) {
  AddFieldOption(name, help_text, field, kStringList, env_setting, false, ns);
}

// The value is never read, but implications still fire, which is how --vorn-memory-debug works.
template <typename OptionsT>
void OptionsParser<OptionsT>::AddOption(const char* name,
                                        const char* help_text, NoOp tag,
                                        OptionEnvvarSettings env_setting,
                                        OptionNamespaces ns) {
  AddFieldlessOption(name, help_text, kNoOp, env_setting, ns);
}

// The argument is forwarded whole and no value is taken for it, so a value has to be attached with
// "=". A separate word after it would be seen as the script name.
template <typename OptionsT>
void OptionsParser<OptionsT>::AddOption(const char* name,
                                        const char* help_text, V8Option tag,
                                        OptionEnvvarSettings env_setting,
                                        OptionNamespaces ns) {
  AddFieldlessOption(name, help_text, kV8Option, env_setting, ns);
}

// Unlike options, a later alias replaces an earlier one. The key may end in "=" to match only with
// an attached value, or in " <arg>" to match only when a word without a dash follows.
template <typename OptionsT>
void OptionsParser<OptionsT>::AddAlias(const char* from, const char* to) {
  aliases_[from] = {to};
}

// The list must not be empty: Parse takes its first word as the new name.
template <typename OptionsT>
void OptionsParser<OptionsT>::AddAlias(const char* from,
                                       const std::vector<std::string>& to) {
  aliases_[from] = to;
}

// Copies the target's type and field at this moment, hence the check that it is registered. The
// source name is not checked, and one source may have several targets.
template <typename OptionsT>
void OptionsParser<OptionsT>::Implies(const char* from, const char* to) {
  auto it = options_.find(to);
  VORN_OPTIONS_TABLE_CHECK(it != options_.end());
  VORN_OPTIONS_TABLE_CHECK(it->second.type == kBoolean ||
                           it->second.type == kV8Option);
  implications_.emplace(
      from, Implication{it->second.type, to, it->second.field, true});
}

// Booleans only: an engine option has no field to clear, and Parse would push its name whatever
// the target value.
template <typename OptionsT>
void OptionsParser<OptionsT>::ImpliesNot(const char* from, const char* to) {
  auto it = options_.find(to);
  VORN_OPTIONS_TABLE_CHECK(it != options_.end());
  VORN_OPTIONS_TABLE_CHECK(it->second.type == kBoolean);
  implications_.emplace(
      from, Implication{it->second.type, to, it->second.field, false});
}

// After a merge, a field that is not null does not prove that the option has storage; only its
// type does.
template <typename OptionsT>
template <typename ChildOptions>
std::shared_ptr<typename OptionsParser<OptionsT>::BaseOptionField>
OptionsParser<OptionsT>::Convert(
    std::shared_ptr<typename OptionsParser<ChildOptions>::BaseOptionField>
        original,
    ChildOptions* (OptionsT::*get_child)()) {
  // Field-less options (no-ops, engine options) still get an adapter; its
  // lookup is never called.
  return std::make_shared<AdaptedField<ChildOptions>>(std::move(original),
                                                      get_child);
}

// Copies the child's tables as they stand now, so the child must be complete first. For options
// and aliases, names the parent already has are kept.
template <typename OptionsT>
template <typename ChildOptions>
void OptionsParser<OptionsT>::Insert(const OptionsParser<ChildOptions>& child,
                                     ChildOptions* (OptionsT::*get_child)()) {
  for (const auto& [from, to] : child.aliases_) aliases_.emplace(from, to);

  for (const auto& [name, info] : child.options_) {
    if (options_.count(name) != 0) continue;
    OptionInfo converted{info.type, Convert(info.field, get_child),
                         info.env_setting, info.help_text,
                         info.default_is_true, info.namespace_name};
    options_.emplace(name, std::move(converted));
  }

  // Implications are all copied, since one source may imply several things.
  for (const auto& [from, implication] : child.implications_) {
    implications_.emplace(
        from, Implication{implication.type, implication.name,
                          Convert(implication.target_field, get_child),
                          implication.target_value});
  }
}

template <typename OptionsT>
void OptionsParser<OptionsT>::Parse(
    std::vector<std::string>* orig_args, std::vector<std::string>* exec_args,
    std::vector<std::string>* v8_args, OptionsT* options,
    OptionEnvvarSettings required_env_settings,
    std::vector<std::string>* errors) const {
  ArgsInfo args(orig_args, exec_args);

  // The engine's own parser expects the program name first.
  if (v8_args->empty()) v8_args->push_back(args.program_name());

  // An error stops the loop, even one left by an earlier pass, but the checks at the end still
  // run.
  while (!args.empty() && errors->empty()) {
    // A lone "-" or the first argument without a dash is the script name.
    if (args.first().size() <= 1 || args.first()[0] != '-') break;

    const std::string arg = args.pop_first();
    // The separator itself is dropped; what follows stays in the list as program arguments.
    if (arg == "--") {
      if (required_env_settings == kAllowedInEnvvar)
        errors->push_back("--" + std::string(" is not allowed in VORN_OPTIONS"));
      break;
    }

    // Only "--name=value" splits; "-x=y" stays whole.
    std::optional<size_t> equals_index;
    // The first "=" splits: --title=a=b gives the name --title and the value "a=b".
    if (arg.size() > 2 && arg[1] == '-') {
      size_t pos = arg.find('=');
      if (pos != std::string::npos) equals_index = pos;
    }
    // arg is kept whole beside it, for the attached value, for messages and for the engine.
    std::string name = equals_index ? arg.substr(0, *equals_index) : arg;
    const std::string typed_name = equals_index ? name + "=" : name;

    // --max_http_header_size names --max-http-header-size.
    for (size_t i = 2; i < name.size(); i++) {
      if (name[i] == '_') name[i] = '-';
    }

    bool value_for_boolean = true;
    bool is_negation = false;
    // --no-warnings becomes --warnings with a false value. Only the positive name is registered as
    // an option.
    if (name.size() >= 5 && name.compare(0, 5, "--no-") == 0) {
      name.erase(2, 3);
      value_for_boolean = false;
      is_negation = true;
    }

    for (;;) {
      auto it = aliases_.find(name);
      // --inspect=9230 finds "--inspect=", becomes --inspect-port and queues --inspect. The value
      // is later cut from arg, so the first word of the expansion receives it.
      if (it == aliases_.end() && equals_index)
        it = aliases_.find(name + "=");
      if (it == aliases_.end() && !args.empty() && !args.first().empty() &&
          args.first()[0] != '-') {
        it = aliases_.find(name + " <arg>");
      }
      if (it == aliases_.end()) break;

      const std::string old_name = name;
      const std::vector<std::string>& expansion = it->second;
      name = expansion.front();
      // Goes in front of words queued earlier, so an expansion inside an expansion keeps its
      // order.
      args.synthetic_args.insert(args.synthetic_args.begin(),
                                 expansion.begin() + 1, expansion.end());
      // An alias may begin with its own name, as --prof-process does. Without this stop it would
      // expand forever.
      if (name == old_name) break;
    }

    auto it = options_.find(name);
    // Comes before the implications, so a refused option changes nothing. Unknown names are
    // refused here too and do not reach the engine.
    if (required_env_settings == kAllowedInEnvvar &&
        (it == options_.end() ||
         it->second.env_setting == kDisallowedInEnvvar)) {
      errors->push_back(typed_name + " is not allowed in VORN_OPTIONS");
      break;
    }

    {
      // A negated option looks up its own "--no-" key, so --no-inspect-brk does not switch
      // --inspect on.
      std::string implied_name = name;
      if (is_negation) implied_name.insert(2, "no-");
      auto range = implications_.equal_range(implied_name);
      // One step only: the implications of an implied option are not followed, so two options may
      // imply each other.
      for (auto imp = range.first; imp != range.second; ++imp) {
        const Implication& implication = imp->second;
        if (implication.type == kV8Option) {
          v8_args->push_back(implication.name);
        } else {
          *implication.target_field->template Lookup<bool>(options) =
              implication.target_value;
        }
      }
    }

    if (it == options_.end()) {
      // Not ours: the engine judges it later.
      v8_args->push_back(arg);
      continue;
    }

    const OptionInfo& info = it->second;
    // No-ops count as well: --no-experimental-fetch is refused.
    if (is_negation && info.type != kBoolean && info.type != kV8Option) {
      errors->push_back(arg +
                        " is an invalid negation because it is not a boolean "
                        "option");
      break;
    }

    std::string value;
    if (info.type != kBoolean && info.type != kNoOp &&
        info.type != kV8Option) {
      bool missing = false;
      if (equals_index) {
        value = arg.substr(*equals_index + 1);
        // --title= is an error, although a separate empty word is accepted as an empty value.
        missing = value.empty();
      } else if (args.empty()) {
        missing = true;
      } else {
        value = args.pop_first();
        // A leading backslash lets a value start with a dash.
        if (value.size() >= 2 && value[0] == '\\' && value[1] == '-') {
          value.erase(0, 1);
        } else if (!value.empty() && value[0] == '-') {
          missing = true;
        }
      }
      if (missing) {
        errors->push_back(typed_name + " requires an argument");
        break;
      }
    }

    int64_t signed_number = 0;
    uint64_t unsigned_number = 0;
    // Done ahead of the switch, where a break would leave only the switch and not the loop.
    if ((info.type == kInteger || info.type == kUInteger) &&
        !ParseIntegerOptionValue(name, value, info.type == kInteger,
                                 &signed_number, &unsigned_number, errors)) {
      break;
    }

    switch (info.type) {
      case kNoOp:
        break;
      case kV8Option:
        v8_args->push_back(arg);
        break;
      case kBoolean:
        *info.field->template Lookup<bool>(options) = value_for_boolean;
        break;
      case kInteger:
        // The engine keeps its own copy of the stack-trace limit.
        if (name == "--stack-trace-limit") v8_args->push_back(arg);
        *info.field->template Lookup<int64_t>(options) = signed_number;
        break;
      case kUInteger:
        *info.field->template Lookup<uint64_t>(options) = unsigned_number;
        break;
      case kString:
        *info.field->template Lookup<std::string>(options) = value;
        break;
      case kHostPort:
        // A bad port only adds an error; the loop condition then ends the parse.
        info.field->template Lookup<HostPort>(options)->Update(
            SplitHostPort(value, errors));
        break;
      case kStringList:
        info.field->template Lookup<std::vector<std::string>>(options)
            ->push_back(value);
        break;
      default:
        // Reached when a type is added to the enum without a case here.
        VORN_OPTIONS_TABLE_CHECK(!"unreachable option type");
    }
  }

  options->CheckOptions(errors, orig_args);
}

}  // namespace options_parser
}  // namespace vorn

#endif  // SRC_VORN_OPTIONS_INL_H_
