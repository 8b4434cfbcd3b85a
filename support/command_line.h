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

#include <string_view>

namespace command_line {

// The letters a command knows: `flags` stand alone, `with_value` take the
// next argument. The terminating NUL of a C string is never a letter.
struct Letters {
  std::string_view flags;
  std::string_view with_value;
};

// Calls on_flag(letter) for every flag and on_value(letter, value) for every
// value letter with its value, in the order of the arguments.
template <typename OnFlag, typename OnValue>
void scan(int argc, const char* const* argv, Letters letters, OnFlag&& on_flag,
          OnValue&& on_value) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') continue;
    const char letter = arg[1];
    if (letter == '\0') continue;  // a lone "-"
    if (letters.flags.find(letter) != std::string_view::npos) {
      on_flag(letter);
    } else if (letters.with_value.find(letter) != std::string_view::npos && i + 1 < argc) {
      on_value(letter, argv[++i]);
    }
  }
}

}  // namespace command_line
