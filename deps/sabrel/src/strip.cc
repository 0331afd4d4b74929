// The driver: runs the parser over the text, then writes the blanks.

#include "stripper.h"

namespace sabrel {

namespace {

const char* FailMessage(FailKind kind) {
  switch (kind) {
    case FailKind::kEnd:
      return "Unexpected end of input";
    case FailKind::kComment:
      return "Unterminated comment";
    case FailKind::kInvalidToken:
      return "Invalid or unexpected token";
    case FailKind::kUnicodeEscape:
      return "Invalid Unicode escape sequence";
    case FailKind::kString:
      return "Unterminated string literal";
    case FailKind::kTemplate:
      return "Unterminated template literal";
    case FailKind::kRegex:
      return "Invalid regular expression: missing /";
    default:
      return "";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Driver

template <typename Char>
void Stripper<Char>::SortBlanks() {
  // Ranges come in source order except a moved ")"; an insertion sort
  // puts the few strays in place.
  int64_t* b = blanks_.data();
  for (int64_t i = 1; i < blank_count_; i++) {
    int64_t start = b[i * 4];
    if (start >= b[(i - 1) * 4]) continue;
    int64_t end = b[i * 4 + 1];
    int64_t head = b[i * 4 + 2];
    int64_t tail = b[i * 4 + 3];
    int64_t j = i - 1;
    while (j >= 0 && b[j * 4] > start) {
      b[(j + 1) * 4] = b[j * 4];
      b[(j + 1) * 4 + 1] = b[j * 4 + 1];
      b[(j + 1) * 4 + 2] = b[j * 4 + 2];
      b[(j + 1) * 4 + 3] = b[j * 4 + 3];
      j--;
    }
    b[(j + 1) * 4] = start;
    b[(j + 1) * 4 + 1] = end;
    b[(j + 1) * 4 + 2] = head;
    b[(j + 1) * 4 + 3] = tail;
  }
}

template <typename Char>
void Stripper<Char>::ApplyBlanks() {
  SortBlanks();
  const int64_t* b = blanks_.data();
  uint32_t moves = 0;
  for (uint32_t i = 0; i < blank_count_; i++) {
    int64_t start = b[i * 4];
    int64_t end = b[i * 4 + 1];
    if (b[i * 4 + 2] == kMoveIntoParens) {
      moves++;
      continue;
    }
    if (end > length_) end = length_;
    for (int64_t k = start; k < end; k++) {
      if (!IsLineTerminator(text_[k])) text_[k] = ' ';
    }
    if (start < length_ && b[i * 4 + 2] != 0)
      text_[start] = static_cast<Char>(b[i * 4 + 2]);
    if (end > start && b[i * 4 + 3] != 0)
      text_[end - 1] = static_cast<Char>(b[i * 4 + 3]);
  }
  // Moves go last, innermost (latest start) first, so that an inner move is
  // carried along by the one around it. The tail holds where the erased
  // "<T>" began.
  for (int64_t i = static_cast<int64_t>(blank_count_) - 1; moves > 0 && i >= 0;
       i--) {
    if (b[i * 4 + 2] != kMoveIntoParens) continue;
    moves--;
    int64_t start = b[i * 4];
    int64_t end = b[i * 4 + 1];
    for (int64_t k = start; k < end; k++) text_[k - 1] = text_[k];
    text_[b[i * 4 + 3]] = '(';
    text_[end - 1] = ')';
  }
}

template <typename Char>
Result Stripper<Char>::Run() {
  if (Next() && ParseStatementList(Token::kEnd)) {
    if (blank_count_ != 0) {
      ApplyBlanks();
      result_.outcome = Outcome::kStripped;
    }
    return result_;
  }
  // A final error or too deep a nesting has filled in the result already.
  if (final_) return result_;
  result_.outcome = Outcome::kSyntaxError;
  if (fail_kind_ == FailKind::kUnexpected) {
    std::u16string message = u"Unexpected token '";
    uint32_t end = fail_token_end_ < length_ ? fail_token_end_ : length_;
    uint32_t start = fail_token_start_ < end ? fail_token_start_ : end;
    bool longer = end - start > 20;
    if (longer) end = start + 20;
    for (uint32_t i = start; i < end; i++) message.push_back(text_[i]);
    if (longer) message += u"...";
    message += u"'";
    result_.message = std::move(message);
  } else {
    std::u16string message;
    Append(&message, FailMessage(fail_kind_));
    result_.message = std::move(message);
  }
  LineAndColumn(fail_position_);
  return result_;
}

template <typename Char>
Result StripOrRunOut(Char* text, size_t length, const Options& options) {
  // The tables and the scan's stacks grow with the text.
  try {
    return Stripper<Char>(text, length, options).Run();
  } catch (const std::bad_alloc&) {
    Result result;
    result.outcome = Outcome::kOutOfMemory;
    return result;
  }
}

Result Strip(char16_t* text, size_t length, const Options& options) {
  return StripOrRunOut(text, length, options);
}

Result Strip(uint8_t* text, size_t length, const Options& options) {
  return StripOrRunOut(text, length, options);
}

}  // namespace sabrel
