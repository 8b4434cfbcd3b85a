// The three option scans, each with an argument vector cut from the bytes at
// NUL bytes. What must hold for any vector:
// - every value lies in its documented range (sizes and counts positive
//   where 0 or less is replaced, epsilon not negative);
// - every value that is not its default came from one of the arguments, by
//   the conversion its option names (atoi, strtod, or the text itself);
// - a flag is only set when an argument names it, and the first argument is
//   always examined as an option;
// - putting a word, a lone "-" or an unknown option in front changes nothing,
//   and putting "-?" in front only asks for help;
// - the scan is pure: no process-wide value changes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_targets.h"
#include "gen3d/spherecast.h"
#include "geometry2d/picture_settings.h"
#include "recon2d/generator.h"
#include "recon3d/generation.h"
#include "recon3d/voxelbreed_command.h"
#include "sphere3d/voxelbreed.h"
#include "support/command_line.h"

namespace {

// The prefixes that must change nothing, and the one that only asks for help.
const std::vector<std::vector<std::string>> kNeutralPrefixes = {{"word"}, {"-"}, {"-x"}, {""}};
// Kept apart from the neutral prefixes because its expected outcome differs: the settings must
// equal the unprefixed ones except that help is true.
const std::vector<std::string> kHelpPrefix = {"-?"};

// Reads the leading number and ignores what follows it, so "12abc" gives 12. Text with no number
// at its start, such as "abc", "-" or an empty argument, gives 0, and a value outside the int
// range is clamped to its nearer end.
int atoi_of(const std::string& s) {
  fuzz::RefScanner in(s);
  int v = 0;
  return in.next_int(v) == fuzz::RefScanner::kNumber ? v : 0;
}

// The texts an option's value can come from: every argument after the
// program name, and what follows the first '=' of a long option.
std::vector<std::string> value_texts(const fuzz::ArgVector& a) {
  std::vector<std::string> texts;
  for (std::size_t j = 1; j < a.args.size(); ++j) {
    const std::string& arg = a.args[j];
    texts.push_back(arg);
    const std::size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      texts.push_back(arg.substr(equals + 1));
    }
  }
  return texts;
}

// The value of a whole number as the bench's own options read it; 0 for
// any other text (such a value refuses the command line).
long long whole_of(const std::string& s) {
  return command_line::whole_number(s.c_str()).value_or(0);
}

// Some value text converts to v by `convert`.
template <typename T, typename Convert>
bool from_some_arg(const fuzz::ArgVector& a, const T& v, Convert convert) {
  for (const std::string& text : value_texts(a)) {
    if (convert(text) == v) return true;
  }
  return false;
}

bool real_from_some_arg(const fuzz::ArgVector& a, double v) {
  for (const std::string& text : value_texts(a)) {
    if (fuzz::same_bits(std::strtod(text.c_str(), nullptr), v)) return true;
  }
  return false;
}

bool text_from_some_arg(const fuzz::ArgVector& a, const std::string& v) {
  // The conversion is the identity, so a file name must equal one argument in full, and an empty
  // name needs an empty argument.
  return from_some_arg(a, v, [](const std::string& s) { return s; });
}

// Some argument is an option with this letter (a long option can stand for
// any letter).
bool names_option(const fuzz::ArgVector& a, char letter) {
  for (std::size_t j = 1; j < a.args.size(); ++j) {
    // Only the first two characters count, so "-seed" names 's' as well as "-s" does. The size
    // test keeps an empty argument and a lone "-" from being indexed past their text. An argument
    // that merely serves as another option's value also matches, so a true result cannot prove
    // that the scan saw the option; callers use it only to justify something already set.
    if (a.args[j].size() >= 2 && a.args[j][0] == '-' && a.args[j][1] == letter) return true;
  }
  return false;
}

bool names_any_option(const fuzz::ArgVector& a, const char* letters) {
  for (const char* letter = letters; *letter != '\0'; ++letter) {
    if (names_option(a, *letter)) return true;
  }
  return false;
}

// Some argument is a long option; an unknown one refuses the command line
// and ends the scan.
bool names_long_option(const fuzz::ArgVector& a) { return names_option(a, '-'); }

// Looks at the first argument alone, because a later "-?" may be the value of the option before
// it. Here the letter must take effect, which lets callers demand that the flag is set.
bool first_names(const fuzz::ArgVector& a, char letter) {
  return a.args.size() >= 2 && a.args[1].size() >= 2 && a.args[1][0] == '-' &&
         a.args[1][1] == letter;
}

// A leading unknown letter adds its warning in front and changes nothing else
// of what the command line holds.
void check_unknown_letter_warned(const command_line::Complaints& plain,
                                 const command_line::Complaints& prefixed) {
  command_line::Complaints want = plain;
  // The warning goes to the front because the prefix is scanned before all other arguments.
  // Complaints are compared whole, so the later warnings must keep their order and the refusal
  // must stay as it was.
  want.warnings.insert(want.warnings.begin(), command_line::unknown_option("-x"));
  FUZZ_CHECK(prefixed == want, "a leading -x was not warned about exactly once");
}

// --- spherecast --------------------------------------------------------------

bool same(const SpherecastSettings& a, const SpherecastSettings& b) {
  return a.help == b.help && a.fullHelp == b.fullHelp && a.outputFileName == b.outputFileName &&
         a.confFile == b.confFile && a.picSize == b.picSize && a.seed == b.seed &&
         a.complaints.refusal == b.complaints.refusal && a.axes == b.axes;
}

}  // namespace

int fuzz_one_spherecast_options(const std::uint8_t* data, std::size_t size) {
  const fuzz::ArgVector a("spherecast", data, size);
  picSize = 12345;
  const SpherecastSettings s = scanSpherecastOptions(a.argc(), a.argv.data());
  FUZZ_CHECK(picSize == 12345, "the scan changed the process-wide picSize");

  FUZZ_CHECK(s.picSize > 0, "picture size " + std::to_string(s.picSize) + " is not positive");
  FUZZ_CHECK(s.picSize == 50 || from_some_arg(a, s.picSize, atoi_of),
             "picture size " + std::to_string(s.picSize) + " from no argument");
  FUZZ_CHECK(s.outputFileName == "projections.txt" || text_from_some_arg(a, s.outputFileName),
             "projections file name from no argument");
  FUZZ_CHECK(s.confFile == "Rudavi_conf.txt" || text_from_some_arg(a, s.confFile),
             "configuration file name from no argument");
  FUZZ_CHECK(!s.seed || from_some_arg(a, s.seed, fuzz::reference_seed), "seed from no argument");
  FUZZ_CHECK(s.seed || !s.complaints.refusal || names_any_option(a, "sa") || names_long_option(a),
             "a refusal without -s, -a or a long option");
  FUZZ_CHECK(s.axes == 1 || from_some_arg(a, static_cast<long long>(s.axes), whole_of),
             "axes " + std::to_string(s.axes) + " from no argument");
  FUZZ_CHECK(!s.help || names_option(a, '?'), "help without -?");
  FUZZ_CHECK(!s.fullHelp || names_option(a, 'h') || names_long_option(a),
             "the whole help without -h or --help");
  FUZZ_CHECK(!first_names(a, '?') || s.help, "a leading -? ignored");

  for (const auto& prefix : kNeutralPrefixes) {
    const fuzz::ArgVector b = a.with_prefix(prefix);
    FUZZ_CHECK(same(scanSpherecastOptions(b.argc(), b.argv.data()), s),
               "a leading \"" + prefix[0] + "\" changed the settings");
  }
  const fuzz::ArgVector x = a.with_prefix({"-x"});
  check_unknown_letter_warned(s.complaints,
                              scanSpherecastOptions(x.argc(), x.argv.data()).complaints);
  const fuzz::ArgVector h = a.with_prefix(kHelpPrefix);
  SpherecastSettings with_help = s;
  with_help.help = true;
  FUZZ_CHECK(same(scanSpherecastOptions(h.argc(), h.argv.data()), with_help),
             "a leading -? did more than ask for help");
  return 0;
}

namespace {

bool same(const VoxelbreedSettings& a, const VoxelbreedSettings& b) {
  return a.help == b.help && a.fullHelp == b.fullHelp && a.inputFileName == b.inputFileName &&
         a.outputFileName == b.outputFileName && a.popSize == b.popSize && a.epsilon == b.epsilon &&
         a.maxiter == b.maxiter && fuzz::same_bits(a.pos_CO, b.pos_CO) &&
         fuzz::same_bits(a.pos_m_nr, b.pos_m_nr) && fuzz::same_bits(a.pos_m_move, b.pos_m_move) &&
         fuzz::same_bits(a.pos_m_size, b.pos_m_size) && a.seed == b.seed &&
         a.threads == b.threads && a.complaints.refusal == b.complaints.refusal;
}

}  // namespace

int fuzz_one_voxelbreed_options(const std::uint8_t* data, std::size_t size) {
  const fuzz::ArgVector a("voxelbreed", data, size);
  pos_CO = pos_m_nr = pos_m_move = pos_m_size = 0.5;
  picSize = 12345;
  const VoxelbreedSettings s = scanVoxelbreedOptions(a.argc(), a.argv.data());
  FUZZ_CHECK(pos_CO == 0.5 && pos_m_nr == 0.5 && pos_m_move == 0.5 && pos_m_size == 0.5 &&
                 picSize == 12345,
             "the scan changed a process-wide value");

  FUZZ_CHECK(s.popSize > 0, "population size " + std::to_string(s.popSize) + " not positive");
  FUZZ_CHECK(s.maxiter > 0, "iteration limit " + std::to_string(s.maxiter) + " not positive");
  FUZZ_CHECK(s.epsilon >= 0, "epsilon " + std::to_string(s.epsilon) + " negative");
  FUZZ_CHECK(s.threads >= 0, "thread count " + std::to_string(s.threads) + " negative");
  FUZZ_CHECK(s.popSize == 1000 || from_some_arg(a, s.popSize, atoi_of), "-p from no argument");
  FUZZ_CHECK(s.maxiter == 3000 || from_some_arg(a, s.maxiter, atoi_of), "-m from no argument");
  FUZZ_CHECK(s.epsilon == 0 || from_some_arg(a, s.epsilon, atoi_of), "-e from no argument");
  FUZZ_CHECK(s.threads == 0 || from_some_arg(a, static_cast<long long>(s.threads), whole_of),
             "-j from no argument");
  for (double p : {s.pos_CO, s.pos_m_nr, s.pos_m_move, s.pos_m_size}) {
    FUZZ_CHECK(fuzz::same_bits(p, 0.0) || real_from_some_arg(a, p),
               "a probability from no argument");
  }
  FUZZ_CHECK(s.inputFileName == "projections.txt" || text_from_some_arg(a, s.inputFileName),
             "input file name from no argument");
  FUZZ_CHECK(s.outputFileName == "result_conf.txt" || text_from_some_arg(a, s.outputFileName),
             "output file name from no argument");
  FUZZ_CHECK(!s.seed || from_some_arg(a, s.seed, fuzz::reference_seed), "seed from no argument");
  FUZZ_CHECK(
      s.seed || !s.complaints.refusal || names_any_option(a, "sjbck") || names_long_option(a),
      "a refusal without -s, -j, -b, -c, -k or a long option");
  FUZZ_CHECK(!s.help || names_option(a, '?'), "help without -?");
  FUZZ_CHECK(!s.fullHelp || names_option(a, 'h') || names_long_option(a),
             "the whole help without -h or --help");
  FUZZ_CHECK(!first_names(a, '?') || s.help, "a leading -? ignored");

  for (const auto& prefix : kNeutralPrefixes) {
    const fuzz::ArgVector b = a.with_prefix(prefix);
    FUZZ_CHECK(same(scanVoxelbreedOptions(b.argc(), b.argv.data()), s),
               "a leading \"" + prefix[0] + "\" changed the settings");
  }
  const fuzz::ArgVector x = a.with_prefix({"-x"});
  check_unknown_letter_warned(s.complaints,
                              scanVoxelbreedOptions(x.argc(), x.argv.data()).complaints);
  const fuzz::ArgVector h = a.with_prefix(kHelpPrefix);
  VoxelbreedSettings with_help = s;
  with_help.help = true;
  FUZZ_CHECK(same(scanVoxelbreedOptions(h.argc(), h.argv.data()), with_help),
             "a leading -? did more than ask for help");
  return 0;
}

namespace {

bool same(const GeneratorRequest& a, const GeneratorRequest& b) {
  const bool radius = a.min_radius.has_value() == b.min_radius.has_value() &&
                      (!a.min_radius || fuzz::same_bits(*a.min_radius, *b.min_radius));
  return a.help == b.help && a.full_help == b.full_help && a.random == b.random && a.num == b.num &&
         a.debug == b.debug && a.quiet == b.quiet && radius && a.work_dir == b.work_dir &&
         a.seed == b.seed && a.complaints.refusal == b.complaints.refusal;
}

}  // namespace

int fuzz_one_generator_options(const std::uint8_t* data, std::size_t size) {
  const fuzz::ArgVector a("sinoforge", data, size);
  quiet_mode = false;
  debug = false;
  min_search_radius = 5.0;
  pic_size = 100;
  const GeneratorRequest o = scan_generator_options(a.argc(), a.argv.data());
  FUZZ_CHECK(!quiet_mode && !debug && min_search_radius == 5.0 && pic_size == 100,
             "the scan changed a process-wide value");

  FUZZ_CHECK(o.num == -1 || from_some_arg(a, o.num, atoi_of), "-c from no argument");
  FUZZ_CHECK(!o.min_radius || real_from_some_arg(a, *o.min_radius), "-m from no argument");
  FUZZ_CHECK(!o.work_dir || text_from_some_arg(a, *o.work_dir), "-w from no argument");
  FUZZ_CHECK(!o.seed || from_some_arg(a, o.seed, fuzz::reference_seed), "-s from no argument");
  FUZZ_CHECK(o.write_case_files, "the command line asked for no case files");
  FUZZ_CHECK(!o.help || names_option(a, '?'), "help without -?");
  FUZZ_CHECK(!o.full_help || names_option(a, 'h') || names_long_option(a),
             "the whole help without -h or --help");
  FUZZ_CHECK(!o.random || names_option(a, 'r'), "random mode without -r");
  FUZZ_CHECK(!o.debug || names_option(a, 'd'), "debug without -d");
  FUZZ_CHECK(!o.quiet || names_option(a, 'q'), "quiet without -q");
  FUZZ_CHECK(!first_names(a, '?') || o.help, "a leading -? ignored");
  FUZZ_CHECK(!first_names(a, 'r') || o.random, "a leading -r ignored");
  FUZZ_CHECK(!first_names(a, 'q') || o.quiet, "a leading -q ignored");
  FUZZ_CHECK(!first_names(a, 'd') || o.debug, "a leading -d ignored");

  for (const auto& prefix : kNeutralPrefixes) {
    const fuzz::ArgVector b = a.with_prefix(prefix);
    FUZZ_CHECK(same(scan_generator_options(b.argc(), b.argv.data()), o),
               "a leading \"" + prefix[0] + "\" changed the options");
  }
  const fuzz::ArgVector x = a.with_prefix({"-x"});
  check_unknown_letter_warned(o.complaints,
                              scan_generator_options(x.argc(), x.argv.data()).complaints);
  const fuzz::ArgVector h = a.with_prefix(kHelpPrefix);
  GeneratorRequest with_help = o;
  with_help.help = true;
  FUZZ_CHECK(same(scan_generator_options(h.argc(), h.argv.data()), with_help),
             "a leading -? did more than ask for help");
  return 0;
}
