// The matcher of components without regexp parts. The part list compiles
// to the program of the regexp the standard would generate for it (fixed
// text, "[^d]+?" segment wildcards, ".*" full wildcards, their modifiers and
// capture groups), and the program runs with every live thread advanced in
// step over the input, highest priority first. Each step visits each
// instruction at most once, so a match costs O(input length x pattern
// length) and never backtracks; taking the first thread in priority order
// that reaches the end gives the captures a backtracking regexp would give.
#include "url_pattern/text.h"
#include "url_pattern/url_pattern.h"

namespace vorn {
namespace url_pattern {

namespace {

using Instruction = Automaton::Instruction;

class Emitter {
 public:
  explicit Emitter(std::vector<Instruction>* program) : program_(program) {}

  uint32_t Here() const { return static_cast<uint32_t>(program_->size()); }
  uint32_t Emit(Instruction::Op op, char32_t c = 0, uint32_t x = 0,
                uint32_t y = 0) {
    program_->push_back({op, c, x, y});
    return Here() - 1;
  }
  Instruction& At(uint32_t pc) { return (*program_)[pc]; }

  void Text(std::string_view text) {
    size_t index = 0;
    while (index < text.size()) {
      Emit(Instruction::kChar, NextCodePoint(text, &index));
    }
  }

  // (?:body)? , greedy.
  template <typename Body>
  void Optional(Body body) {
    const uint32_t split = Emit(Instruction::kSplit);
    At(split).x = Here();
    body();
    At(split).y = Here();
  }

  // (?:body)* , greedy.
  template <typename Body>
  void Star(Body body) {
    const uint32_t split = Emit(Instruction::kSplit);
    At(split).x = Here();
    body();
    Emit(Instruction::kJump, 0, split);
    At(split).y = Here();
  }

 private:
  std::vector<Instruction>* program_;
};

}  // namespace

std::unique_ptr<Automaton> Automaton::Build(const std::vector<Part>& parts,
                                            const Options& options) {
  auto automaton = std::make_unique<Automaton>();
  automaton->ignore_case_ = options.ignore_case;
  Emitter emit(&automaton->program_);
  size_t group = 0;
  for (const Part& part : parts) {
    if (part.type == PartType::kRegexp) return nullptr;
    auto text = [&] { emit.Text(part.value); };
    if (part.type == PartType::kFixedText) {
      switch (part.modifier) {
        case Modifier::kNone: text(); break;
        case Modifier::kOptional: emit.Optional(text); break;
        case Modifier::kZeroOrMore: emit.Star(text); break;
        case Modifier::kOneOrMore:
          text();
          emit.Star(text);
          break;
      }
      continue;
    }
    const uint32_t start_slot = static_cast<uint32_t>(2 * group);
    group++;
    // [^d]+? : one character, then as few more as will do.
    // .* : as many characters as will do.
    auto value = [&] {
      if (part.type == PartType::kSegmentWildcard) {
        const uint32_t loop = emit.Here();
        if (options.delimiter != 0) {
          emit.Emit(Instruction::kAnyExcept, options.delimiter);
        } else {
          emit.Emit(Instruction::kAny);
        }
        const uint32_t split = emit.Emit(Instruction::kSplit);
        emit.At(split).x = emit.Here();
        emit.At(split).y = loop;
      } else {
        emit.Star([&] { emit.Emit(Instruction::kAny); });
      }
    };
    auto open = [&] { emit.Emit(Instruction::kSave, 0, start_slot); };
    auto close = [&] { emit.Emit(Instruction::kSave, 0, start_slot + 1); };
    auto prefix = [&] { emit.Text(part.prefix); };
    auto suffix = [&] { emit.Text(part.suffix); };
    const bool single = part.modifier == Modifier::kNone ||
                        part.modifier == Modifier::kOptional;
    if (single) {
      // (?:P(V)S)m, where P and S may be empty.
      auto body = [&] {
        prefix();
        open();
        value();
        close();
        suffix();
      };
      if (part.modifier == Modifier::kNone) {
        body();
      } else {
        emit.Optional(body);
      }
      continue;
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      // ((?:V)*) or ((?:V)+)
      open();
      if (part.modifier == Modifier::kOneOrMore) value();
      emit.Star(value);
      close();
      continue;
    }
    // (?:P((?:V)(?:SP(?:V))*)S), optional as a whole for "*".
    auto repeated = [&] {
      prefix();
      open();
      value();
      emit.Star([&] {
        suffix();
        prefix();
        value();
      });
      close();
      suffix();
    };
    if (part.modifier == Modifier::kZeroOrMore) {
      emit.Optional(repeated);
    } else {
      repeated();
    }
  }
  emit.Emit(Instruction::kMatch);
  automaton->groups_ = group;
  // Each live thread carries all captures: a pattern with thousands of
  // groups would need gigabytes. Such a component goes to the regexp.
  size_t consuming = 0;
  for (const Instruction& instruction : automaton->program_) {
    if (instruction.op <= Instruction::kAnyExcept ||
        instruction.op == Instruction::kMatch) {
      consuming++;
    }
  }
  if (consuming * 2 * group > kMaxCaptureSlots) return nullptr;
  return automaton;
}

namespace {

char32_t FoldAscii(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

struct ThreadList {
  std::vector<uint32_t> pcs;
  std::vector<int32_t> captures;  // slots per thread, back to back
  void Clear() {
    pcs.clear();
    captures.clear();
  }
};

class Runner {
 public:
  explicit Runner(const std::vector<Instruction>& program)
      : program_(program), visited_(program.size(), 0) {}

  // Follows the empty moves from `start` at input offset `position` and
  // adds the threads that stop at a character test or the end, in priority
  // order. `captures` is the thread's capture array; it is restored before
  // return.
  void Add(ThreadList* list, uint32_t start, int32_t position,
           std::vector<int32_t>* captures) {
    stack_.clear();
    stack_.push_back({start, -1, 0});
    while (!stack_.empty()) {
      StackEntry job = stack_.back();
      stack_.pop_back();
      if (job.restore_slot >= 0) {
        (*captures)[job.restore_slot] = job.restore_value;
        continue;
      }
      uint32_t pc = job.pc;
      for (;;) {
        if (visited_[pc] == generation_) break;
        visited_[pc] = generation_;
        const Instruction& instruction = program_[pc];
        if (instruction.op == Instruction::kJump) {
          pc = instruction.x;
          continue;
        }
        if (instruction.op == Instruction::kSplit) {
          stack_.push_back({instruction.y, -1, 0});
          pc = instruction.x;
          continue;
        }
        if (instruction.op == Instruction::kSave) {
          const int32_t slot = static_cast<int32_t>(instruction.x);
          stack_.push_back({0, slot, (*captures)[slot]});
          (*captures)[slot] = position;
          pc++;
          continue;
        }
        list->pcs.push_back(pc);
        list->captures.insert(list->captures.end(), captures->begin(),
                              captures->end());
        break;
      }
    }
  }

  void NextGeneration() { generation_++; }

 private:
  struct StackEntry {
    uint32_t pc;
    int32_t restore_slot;  // >= 0: put `restore_value` back instead
    int32_t restore_value;
  };
  const std::vector<Instruction>& program_;
  std::vector<uint32_t> visited_;
  uint32_t generation_ = 1;
  std::vector<StackEntry> stack_;
};

}  // namespace

std::optional<GroupValues> Automaton::Exec(std::string_view input) const {
  const size_t slots = 2 * groups_;
  Runner runner(program_);
  ThreadList current;
  ThreadList next;
  std::vector<int32_t> captures(slots, -1);
  runner.Add(&current, 0, 0, &captures);
  size_t offset = 0;
  for (;;) {
    if (current.pcs.empty()) return std::nullopt;
    if (offset == input.size()) {
      for (size_t t = 0; t < current.pcs.size(); t++) {
        if (program_[current.pcs[t]].op != Instruction::kMatch) continue;
        const int32_t* found = current.captures.data() + t * slots;
        GroupValues values;
        values.reserve(groups_);
        for (size_t g = 0; g < groups_; g++) {
          if (found[2 * g] < 0 || found[2 * g + 1] < 0) {
            values.emplace_back();
          } else {
            values.emplace_back(std::string(
                input.substr(found[2 * g], found[2 * g + 1] - found[2 * g])));
          }
        }
        return values;
      }
      return std::nullopt;
    }
    size_t after = offset;
    const char32_t c = NextCodePoint(input, &after);
    runner.NextGeneration();
    next.Clear();
    for (size_t t = 0; t < current.pcs.size(); t++) {
      const Instruction& instruction = program_[current.pcs[t]];
      bool accepted = false;
      switch (instruction.op) {
        case Instruction::kChar:
          accepted = ignore_case_ ? FoldAscii(c) == FoldAscii(instruction.c)
                                  : c == instruction.c;
          break;
        case Instruction::kAny: accepted = true; break;
        case Instruction::kAnyExcept: accepted = c != instruction.c; break;
        default: break;
      }
      if (!accepted) continue;
      captures.assign(current.captures.begin() + t * slots,
                      current.captures.begin() + (t + 1) * slots);
      runner.Add(&next, current.pcs[t] + 1, static_cast<int32_t>(after),
                 &captures);
    }
    std::swap(current, next);
    offset = after;
  }
}

}  // namespace url_pattern
}  // namespace vorn
