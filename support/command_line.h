#pragma once
// The command-line scan the three commands share. Each command says which
// letters it knows and what each one sets; how the arguments are walked is
// written once, here.
//
// Arguments argv[1 ... argc - 1] are examined left to right. One that does
// not begin with '-' is skipped. Otherwise its second character alone names
// the option, so "-pop" acts as -p and "-rq" as -r; a lone "-" and a letter
// the command does not know name nothing, and the next argument is examined
// on its own. A flag letter stands alone. A value letter takes the next
// argument as its value whatever it looks like (another option, a word, an
// empty string) and skips it; as the last argument it has no value and is
// passed over, so its setting stays as it was. Every occurrence is reported,
// so the last one of a letter wins where the command simply stores it.
//
// The scan itself allocates nothing and touches no process-wide value.
//
// What a command makes of its command line beyond its settings is kept as
// Complaints: warnings (an unknown letter, a value that is not a number) that
// its main prints on standard error before it runs, and a refusal that ends
// the command with status 1 instead.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace command_line {

// The letters a command knows: `flags` stand alone, `with_value` take the
// next argument. The terminating NUL of a C string is never a letter.
struct Letters {
  std::string_view flags;
  std::string_view with_value;
};

// Calls on_flag(letter) for every flag, on_value(letter, value) for every
// value letter with its value, and on_unknown(argument) for every argument
// whose letter the command does not know, in the order of the arguments.
template <typename OnFlag, typename OnValue, typename OnUnknown>
void scan(int argc, const char* const* argv, Letters letters, OnFlag&& on_flag, OnValue&& on_value,
          OnUnknown&& on_unknown) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') continue;
    const char letter = arg[1];
    if (letter == '\0') continue;  // a lone "-"
    if (letters.flags.find(letter) != std::string_view::npos) {
      on_flag(letter);
    } else if (letters.with_value.find(letter) != std::string_view::npos) {
      if (i + 1 < argc) on_value(letter, argv[++i]);
    } else {
      on_unknown(arg);
    }
  }
}

template <typename OnFlag, typename OnValue>
void scan(int argc, const char* const* argv, Letters letters, OnFlag&& on_flag,
          OnValue&& on_value) {
  scan(argc, argv, letters, on_flag, on_value, [](const char*) {});
}

// What a command line holds besides its settings.
struct Complaints {
  std::vector<std::string> warnings;   // lines for standard error, without the program's name
  std::optional<std::string> refusal;  // set: the command ends with status 1, running nothing

  bool operator==(const Complaints&) const = default;
};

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

// The warnings for an unknown option and for a value that is not a number;
// `outcome` says what the command uses instead ("using the default 3000").
inline std::string unknown_option(const char* arg) {
  return std::string("unknown option '") + arg + "' ignored";
}
inline std::string not_a_number(char letter, const char* value, const std::string& outcome) {
  return std::string("-") + letter + " '" + value + "' is not a number; " + outcome;
}

}  // namespace command_line
