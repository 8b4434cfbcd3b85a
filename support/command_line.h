#pragma once
// The command-line scan the programs share. Each command says which letters
// and long names it knows and what each one sets; how the arguments are
// walked is written once, here.
//
// Arguments argv[1 ... argc - 1] are examined left to right. One that does
// not begin with '-' is a word: it is handed to on_word (most commands skip
// it). A word beginning with "--" is a long option; any other beginning with
// '-' is a short one, and its second character alone names it, so "-pop"
// acts as -p and "-rq" as -r; a lone "-" is a word, and a letter the command
// does not know names nothing: on_unknown hears of it and the next argument
// is examined on its own. A flag letter stands alone. A value letter takes
// the next argument as its value whatever it looks like (another option, a
// word, an empty string) and skips it; as the last argument it has no value
// and is passed over, so its setting stays as it was. Every occurrence is
// reported, so the last one of a letter wins where the command simply stores
// it.
//
// A long option names a whole entry of the command's table: "--seed 7" and
// "--seed=7" act as "-s 7". Its value too is the next argument whatever it
// looks like. Unlike a short option it is never passed over: an unknown
// name, a flag given "=value" and a value option standing last without one
// refuse the command line, and the refusal lists the long names the command
// knows.
//
// The scan itself allocates nothing for the short options and touches no
// process-wide value.
//
// What a command makes of its command line beyond its settings is kept as
// Complaints: warnings (an unknown letter, a value that is not a number) that
// its main prints on standard error before it runs, and a refusal that ends
// the command with status 1 instead.

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace command_line {

// A long option: "--name" acts as `letter`. When the letter is one of the
// command's Letters, the option takes a value exactly when the letter does;
// an option without a short form names a letter of its own outside both
// strings (a control character such as kLongOnly + n, which no short option
// can name) and says with `with_value` whether it takes one.
struct LongOption {
  std::string_view name;  // without the leading "--"
  char letter;
  bool with_value = false;  // read only for a letter outside the command's Letters
};

// The first letter free for options that have only a long name.
inline constexpr char kLongOnly = '\x01';

// The letters a command knows: `flags` stand alone, `with_value` take the
// next argument; `long_options` are the long names. The terminating NUL of a
// C string is never a letter.
struct Letters {
  std::string_view flags;
  std::string_view with_value;
  std::span<const LongOption> long_options = {};
};

// The refusal of an unknown long option: the argument and the names known.
inline std::string unknown_long_option(std::string_view arg, Letters letters) {
  std::string text = "unknown option '" + std::string(arg) + "'; the long options are";
  for (const LongOption& known : letters.long_options) text += " --" + std::string(known.name);
  return text;
}

// Calls on_flag(letter) for every flag, on_value(letter, value) for every
// option with a value, on_unknown(argument) for every short option whose
// letter the command does not know, and on_word(argument) for every word, in
// the order of the arguments. Returns the refusal of the first long option
// that cannot be taken; the arguments after it are not examined.
template <typename OnFlag, typename OnValue, typename OnUnknown, typename OnWord>
[[nodiscard]] std::optional<std::string> scan(int argc, const char* const* argv, Letters letters,
                                              OnFlag&& on_flag, OnValue&& on_value,
                                              OnUnknown&& on_unknown, OnWord&& on_word) {
  const auto is_flag = [&letters](char letter) {
    return letters.flags.find(letter) != std::string_view::npos;
  };
  const auto takes_value = [&letters](char letter) {
    return letters.with_value.find(letter) != std::string_view::npos;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || arg[1] == '\0') {
      on_word(arg);
      continue;
    }
    if (arg[1] == '-') {
      const std::string_view written(arg + 2);
      const std::size_t equals = written.find('=');
      const std::string_view name = written.substr(0, equals);
      const LongOption* option = nullptr;
      for (const LongOption& known : letters.long_options) {
        if (known.name == name) option = &known;
      }
      if (option == nullptr) return unknown_long_option(arg, letters);
      const char letter = option->letter;
      const bool value = is_flag(letter) ? false : takes_value(letter) || option->with_value;
      const std::string spelled = "--" + std::string(name);
      if (!value) {
        if (equals != std::string_view::npos) return "option " + spelled + " takes no value";
        on_flag(letter);
      } else if (equals != std::string_view::npos) {
        on_value(letter, arg + 2 + equals + 1);
      } else if (i + 1 < argc) {
        on_value(letter, argv[++i]);
      } else {
        return "option " + spelled + " needs a value";
      }
      continue;
    }
    const char letter = arg[1];
    if (is_flag(letter)) {
      on_flag(letter);
    } else if (takes_value(letter)) {
      if (i + 1 < argc) on_value(letter, argv[++i]);
    } else {
      on_unknown(arg);
    }
  }
  return std::nullopt;
}

template <typename OnFlag, typename OnValue, typename OnUnknown>
[[nodiscard]] std::optional<std::string> scan(int argc, const char* const* argv, Letters letters,
                                              OnFlag&& on_flag, OnValue&& on_value,
                                              OnUnknown&& on_unknown) {
  return scan(argc, argv, letters, on_flag, on_value, on_unknown, [](const char*) {});
}

template <typename OnFlag, typename OnValue>
[[nodiscard]] std::optional<std::string> scan(int argc, const char* const* argv, Letters letters,
                                              OnFlag&& on_flag, OnValue&& on_value) {
  return scan(argc, argv, letters, on_flag, on_value, [](const char*) {});
}

// What a command line holds besides its settings.
struct Complaints {
  std::vector<std::string> warnings;   // lines for standard error, without the program's name
  std::optional<std::string> refusal;  // set: the command ends with status 1, running nothing

  bool operator==(const Complaints&) const = default;
};

// Keeps the first refusal: a long option's refusal ends the scan, so one
// found before it by the command (a bad seed) came first.
inline void refuse(Complaints& complaints, std::optional<std::string> refusal) {
  if (refusal && !complaints.refusal) complaints.refusal = std::move(refusal);
}

// The start both 3D commands share, after their scan: the warnings go to
// standard error (through `warn`, which prefixes the program's name), then
// the help text wins (status 0), then a refusal ends the command (status 1,
// its line through `warn`). Empty: the command runs.
template <typename Warn, std::size_t N>
std::optional<int> open_command(const Complaints& complaints, bool help,
                                const char* const (&help_lines)[N], Warn warn) {
  for (const std::string& warning : complaints.warnings) warn(warning);
  if (help) {
    for (const char* line : help_lines) std::fputs(line, stdout);
    return 0;
  }
  if (complaints.refusal) {
    warn(*complaints.refusal);
    return 1;
  }
  return std::nullopt;
}

// The same with the whole help (-h, --help) beside the short one (-?): the
// short one wins when both are asked for, since its text is fixed; either
// ends the command with status 0 before anything is read or written.
template <typename Warn, std::size_t N>
std::optional<int> open_command(const Complaints& complaints, bool help,
                                const char* const (&help_lines)[N], bool full_help,
                                const char* full_help_text, Warn warn) {
  if (full_help && !help) {
    for (const std::string& warning : complaints.warnings) warn(warning);
    std::fputs(full_help_text, stdout);
    return 0;
  }
  return open_command(complaints, help, help_lines, warn);
}

// The same for a command's settings record, with its fields complaints,
// help (-?) and fullHelp (-h, --help).
template <typename Settings, typename Warn, std::size_t N>
std::optional<int> open_command(const Settings& settings, const char* const (&help_lines)[N],
                                const char* full_help_text, Warn warn) {
  return open_command(settings.complaints, settings.help, help_lines, settings.fullHelp,
                      full_help_text, warn);
}

// Whether atoi finds a number at the start of `text`: white space, an
// optional sign, then a digit. Without one it gives 0.
inline bool starts_with_integer(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (*text == '+' || *text == '-') ++text;
  return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

// Whether strtod finds a number at the start of `text`; without one it gives 0.
inline bool starts_with_real(const char* text) {
  char* end = nullptr;
  std::strtod(text, &end);
  return end != text;
}

// A whole number written as one: an optional sign and decimal digits, or a
// number in exponent form whose value is whole ("1e6", "2.5e5"), with
// nothing before or after it. Empty for anything else ("1,000", "0x10",
// "2.5", " 7", "1e-3") and beyond the range of long long.
inline std::optional<long long> whole_number(const char* text) {
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  const auto digits = [&p] {
    const char* from = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    return p != from;
  };
  if (!digits()) return std::nullopt;
  char* end = nullptr;
  if (*p == '\0') {
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno == ERANGE) return std::nullopt;
    return value;
  }
  if (*p == '.') {
    ++p;
    if (!digits()) return std::nullopt;
  }
  if (*p != 'e' && *p != 'E') return std::nullopt;
  ++p;
  if (*p == '+' || *p == '-') ++p;
  if (!digits() || *p != '\0') return std::nullopt;
  const double value = std::strtod(text, &end);
  // 2^63 is the first double beyond long long.
  if (!(std::fabs(value) < 9223372036854775808.0) || value != std::floor(value)) {
    return std::nullopt;
  }
  return static_cast<long long>(value);
}

// The refusal of a value that is not a whole number, or not one in
// [lo, hi]; the text is quoted as given.
inline std::optional<std::string> whole_number_refusal(char letter, const char* text, long long lo,
                                                       long long hi) {
  const std::optional<long long> value = whole_number(text);
  if (value && *value >= lo && *value <= hi) return std::nullopt;
  std::string why = std::string("-") + letter + " '" + text + "' is not a whole number";
  if (value) why += " from " + std::to_string(lo) + " to " + std::to_string(hi);
  return why;
}

// A time limit in seconds: a number strtod reads whole, above 0 and at most
// 1e8 (three years); empty for anything else.
inline std::optional<double> positive_seconds(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0) || !(value <= 1e8)) return std::nullopt;
  return value;
}
inline std::string not_seconds(const char* text) {
  return std::string("--time '") + text + "' is no number of seconds above 0 (at most 1e8)";
}

// The checkpoint options of both reconstructions, strictly: an interval
// that is no positive number cannot be what was meant. Each gives its value
// or empty, and the refusal names the option and the text.
inline std::optional<double> checkpoint_seconds(const char* text) {
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(seconds > 0 && seconds < 1e9)) return std::nullopt;
  return seconds;
}
inline std::string not_checkpoint_seconds(const char* text) {
  return std::string("--checkpoint-every '") + text + "': a number of seconds above 0 is wanted";
}
inline std::optional<int> checkpoint_iterations(const char* text) {
  char* end = nullptr;
  const long k = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || k < 1 || k > 1000000000) return std::nullopt;
  return static_cast<int>(k);
}
inline std::string not_checkpoint_iterations(const char* text) {
  return std::string("--checkpoint-iterations '") + text + "': a whole number above 0 is wanted";
}

// The warnings for an unknown option and for a value that is not a number;
// `outcome` says what the command uses instead ("using the default 3000").
inline std::string unknown_option(const char* arg) {
  return std::string("unknown option '") + arg + "' ignored";
}
inline std::string not_a_number(char letter, const char* value, const std::string& outcome) {
  return std::string("-") + letter + " '" + value + "' is not a number; " + outcome;
}

}  // namespace command_line
