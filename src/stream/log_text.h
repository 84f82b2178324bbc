// The kinds of the library's log texts. Each text's type carries the length
// its line is logged with, so that a call site names only the level and the
// text (and a format's arguments): LogLine(kLogError, api_text::kNullSettings).
// Pure: the texts headers build natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Lines formatted into fixed buffers of this size pass it as their length.
constexpr int kFormattedLogBuffer = 200;

namespace log_text {

// The literal itself, so that sizeof a text is its literal's and a test can
// read the text where a const char* is taken.
template <size_t N>
struct Literal {
  constexpr Literal(const char (&literal)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = literal[i];
  }
  constexpr operator const char*() const { return text; }
  char text[N] = {};
};

// Called only where a format's conversions differ from its declared
// arguments: a constant's initialisation then is no constant expression.
void FormatDiffersFromItsArguments();

// A printf argument as the format's conversions take it: i int, u unsigned,
// l long, L unsigned long, q long long, Q unsigned long long, s const char*,
// p const void*, f double.
template <typename T>
struct ArgumentClass {
  static_assert(sizeof(T) == 0,
                "a format text takes int, unsigned, long, unsigned long, long long, "
                "unsigned long long, const char*, const void* or double");
};
template <>
struct ArgumentClass<int> {
  static constexpr char value = 'i';
};
template <>
struct ArgumentClass<unsigned> {
  static constexpr char value = 'u';
};
template <>
struct ArgumentClass<long> {
  static constexpr char value = 'l';
};
template <>
struct ArgumentClass<unsigned long> {
  static constexpr char value = 'L';
};
template <>
struct ArgumentClass<long long> {
  static constexpr char value = 'q';
};
template <>
struct ArgumentClass<unsigned long long> {
  static constexpr char value = 'Q';
};
template <>
struct ArgumentClass<const char*> {
  static constexpr char value = 's';
};
template <>
struct ArgumentClass<const void*> {
  static constexpr char value = 'p';
};
template <>
struct ArgumentClass<double> {
  static constexpr char value = 'f';
};

template <typename... Args>
struct Signature {
  static constexpr char value[sizeof...(Args) + 1] = {ArgumentClass<Args>::value..., '\0'};
};

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool Equal(const char* a, const char* b) {
  for (; *a != '\0' || *b != '\0'; ++a, ++b) {
    if (*a != *b) return false;
  }
  return true;
}

// The class of the argument a conversion takes, by its length modifier
// ("", "hh", "h", "l", "ll") and its letter; '\0' for one the library's
// texts do not use, which no signature matches.
constexpr char ConversionClass(const char* modifier, char letter) {
  const bool plain = Equal(modifier, "") || Equal(modifier, "h") || Equal(modifier, "hh");
  const bool isLong = Equal(modifier, "l");
  const bool isLongLong = Equal(modifier, "ll");
  switch (letter) {
    case 'd':
    case 'i':
      return plain ? 'i' : isLong ? 'l' : isLongLong ? 'q' : '\0';
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return plain ? 'u' : isLong ? 'L' : isLongLong ? 'Q' : '\0';
    case 'c':
      return modifier[0] == '\0' ? 'i' : '\0';
    case 's':
      return modifier[0] == '\0' ? 's' : '\0';
    case 'p':
      return modifier[0] == '\0' ? 'p' : '\0';
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      return modifier[0] == '\0' ? 'f' : '\0';
    default:
      return '\0';
  }
}

// Whether the format's conversions take, in order, exactly the arguments
// the signature names (see ArgumentClass); the check -Wformat makes of a
// literal, made once where a format text is declared.
constexpr bool FormatTakes(const char* format, const char* signature) {
  size_t next = 0;
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') continue;
    ++at;
    if (*at == '%') continue;
    while (*at == '-' || *at == '+' || *at == ' ' || *at == '#' || *at == '0') ++at;
    if (*at == '*') {
      if (signature[next++] != 'i') return false;
      ++at;
    }
    while (IsDigit(*at)) ++at;
    if (*at == '.') {
      ++at;
      if (*at == '*') {
        if (signature[next++] != 'i') return false;
        ++at;
      }
      while (IsDigit(*at)) ++at;
    }
    char modifier[3] = {};
    for (size_t m = 0; m < 2 && (*at == 'h' || *at == 'l'); ++m, ++at) modifier[m] = *at;
    if (*at == '\0') return false;
    const char wanted = ConversionClass(modifier, *at);
    if (wanted == '\0' || signature[next] != wanted) return false;
    ++next;
  }
  return signature[next] == '\0';
}

// What a C varargs call passes for an argument of type T.
template <typename T, typename D = std::decay_t<T>>
using Passed = std::conditional_t<
    std::is_same<D, char*>::value, const char*,
    std::conditional_t<
        std::is_same<D, void*>::value, const void*,
        std::conditional_t<std::is_same<D, float>::value, double,
                           std::conditional_t<std::is_integral<D>::value && sizeof(D) < sizeof(int), int, D>>>>;

template <typename... Args>
struct List {};

// Whether a call passes exactly the arguments a format text declares.
template <typename... Declared, typename... Given>
constexpr bool SameArguments(List<Declared...>, List<Given...>) {
  return std::is_same<List<Declared...>, List<Passed<Given>...>>::value;
}

template <typename... Args>
struct Format {
  constexpr explicit Format(const char* text) : format(text) {
    if (!FormatTakes(text, Signature<Args...>::value)) FormatDiffersFromItsArguments();
  }
  const char* format;
};

}  // namespace log_text

// A fixed line, logged with its length without the NUL.
template <size_t N>
struct FixedText : log_text::Literal<N> {
  using log_text::Literal<N>::Literal;
};
template <size_t N>
FixedText(const char (&)[N]) -> FixedText<N>;

// A fixed line logged with its terminating NUL counted in the length.
template <size_t N>
struct NulCountedText : log_text::Literal<N> {
  using log_text::Literal<N>::Literal;
};
template <size_t N>
NulCountedText(const char (&)[N]) -> NulCountedText<N>;

// A fixed line that goes out as the formatted 200-byte lines do: in a
// zeroed buffer of that size, logged with the length 200.
template <size_t N>
struct Fixed200Text : log_text::Literal<N> {
  static_assert(N <= kFormattedLogBuffer, "the text fits its buffer");
  using log_text::Literal<N>::Literal;
};
template <size_t N>
Fixed200Text(const char (&)[N]) -> Fixed200Text<N>;

// A printf format taking Args, logged with the formatted line's length (at
// most 255 bytes).
template <typename... Args>
struct FormatText : log_text::Format<Args...> {
  using log_text::Format<Args...>::Format;
};

// A printf format taking Args, formatted into a zeroed 200-byte buffer and
// logged with the length 200.
template <typename... Args>
struct Format200Text : log_text::Format<Args...> {
  using log_text::Format<Args...>::Format;
};
