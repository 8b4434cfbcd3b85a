// sinoforge: without arguments the 2D reconstruction driver; with arguments
// the generator command, so that test cases can be made from the shell
// ("sinoforge -r -c 6 -w case"). This is the one place where a generator
// outcome becomes an exit status.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "arrays/tiff_file.h"
#include "recon2d/driver.h"
#include "recon2d/generator.h"
#include "recon2d/timers.h"
#include "support/command_line.h"
#include "support/diagnostic.h"
#include "support/random.h"
#include "support/standard_output.h"

namespace {

// The whole help (-h, --help): both commands, their files and options.
constexpr char kFullHelp[] =
    "usage: sinoforge [--time SECONDS] [--progress] [--tiff] [--checkpoint FILE\n"
    "                 [--checkpoint-every S]] [--resume FILE]\n"
    "                                               reconstruct the case in this directory\n"
    "       sinoforge [OPTION]...                   make a test case (the generator)\n"
    "\n"
    "Without arguments: reconstructs a pipe with inclusions from its projections by an\n"
    "evolutionary search. It reads, in this directory:\n"
    "  toReconstruct_filter_o.t  the measured projections (required)\n"
    "  init.t                    acquisition settings: PIC_SIZE, PROJ_NUM, PROJ_ANGLE, ...\n"
    "  conf.txt                  the starting configurations: count, circle counts,\n"
    "                            repetitions (default 100 of 3 circles, 100 of 4)\n"
    "  penalty.t                 penalty per entry count (default 5 4 3 2 1 0 1 2 3 4 5)\n"
    "  parameters.t              max_iter target_value p_cross p_count p_move p_size\n"
    "                            proj_weight penalty_weight [SEED [TUNED]]\n"
    "                            (default 1000 0 0.25 0.01 0.01 0.01 0.0025 0.2; a tenth\n"
    "                            value other than 0 turns the tuned search on)\n"
    "and writes into out/ (which must exist; the generator reads out/init.t): circles_g.t,\n"
    "log.csv, result.pgm and result.txt.\n"
    "  --time SECONDS            end the run after SECONDS of wall-clock time, as an\n"
    "                            interrupt does: the result is written, status 0\n"
    "  --progress                the status line on standard error (generations done,\n"
    "                            best value, rate, time left) even when it is no\n"
    "                            terminal; on a terminal it is always shown\n"
    "  --checkpoint FILE         keep the run's whole state in FILE: once the population\n"
    "                            is loaded, at SIGUSR1, at an interrupt and at the end\n"
    "  --checkpoint-every S      and every S seconds (default 300)\n"
    "  --resume FILE             go on from the checkpoint FILE, exactly as the run that\n"
    "                            wrote it would have gone on (docs/checkpoints.md)\n"
    "  --tiff                    also draw the result as out/result.tif (8-bit grey, the\n"
    "                            pixels of result.pgm)\n"
    "\n"
    "Data (generator):\n"
    "  -r                    build a random configuration (else read circles_o.t)\n"
    "  -c NUM                circles, wall and bore included, at least 2 (required with -r)\n"
    "  -m NUM                smallest radius of a circle (default 5)\n"
    "\n"
    "Output (generator):\n"
    "  -w DIR                the directory to work in: reads init.t, writes origin.txt,\n"
    "                        proj.txt and appends to circles_g.t (default .)\n"
    "  -q                    print nothing\n"
    "\n"
    "Run control (generator):\n"
    "  -s, --seed SEED       seed, a whole number (default the clock)\n"
    "  -d                    debug mode (changes nothing)\n"
    "  -?                    the short help\n"
    "  -h, --help            this help\n"
    "\n"
    "Example:\n"
    "  sinoforge -r -c 6 -s 7 -w case\n";

// The generator command from the shell: its warnings and the reason of a
// failure go to standard error, whatever -q says of standard output.
int generator_command(int argc, char** argv) {
  const GeneratorRequest request = scan_generator_options(argc, argv);
  for (const std::string& warning : request.complaints.warnings) diagnostic::line(warning);
  // The whole help writes nothing and enters no directory; -? keeps its
  // own way.
  if (request.full_help && !request.help) {
    std::fputs(kFullHelp, stdout);
    return 0;
  }
  // The usage text is shown whatever else the command line holds.
  if (request.complaints.refusal && !request.help) {
    diagnostic::line(*request.complaints.refusal);
    return 1;
  }
  // The driver seeds before its first generator call; alone, the command
  // seeds itself from the plain clock unless -s gives a seed, which the
  // call applies.
  s_time = static_cast<std::time_t>(stdgen::clock_seed());
  if (!request.seed) stdgen::srand(static_cast<unsigned>(s_time));
  const GeneratorResult result = run_generator(request);
  for (const std::string& warning : result.warnings) diagnostic::line(warning);
  if (!result.why.empty()) diagnostic::line(result.why);
  return generator_status(result.outcome);
}

// The reconstruction takes long options only; a command line that begins
// with one of them is the reconstruction's, any other the generator's.
constexpr char kTime = command_line::kLongOnly;
constexpr char kProgress = command_line::kLongOnly + 1;
constexpr char kCheckpoint = command_line::kLongOnly + 2;
constexpr char kCheckpointEvery = command_line::kLongOnly + 3;
constexpr char kResume = command_line::kLongOnly + 4;
constexpr char kCheckpointIterations = command_line::kLongOnly + 5;
constexpr char kTiff = command_line::kLongOnly + 6;
constexpr command_line::LongOption kDriverOptions[] = {
    {"time", kTime, true},
    {"progress", kProgress},
    {"checkpoint", kCheckpoint, true},
    {"checkpoint-every", kCheckpointEvery, true},
    {"resume", kResume, true},
    {"checkpoint-iterations", kCheckpointIterations, true},
    {"tiff", kTiff},
};

bool is_driver_line(int argc, char** argv) {
  if (argc < 2) return true;
  const std::string_view first = argv[1];
  for (const command_line::LongOption& option : kDriverOptions) {
    const std::string name = "--" + std::string(option.name);
    if (first == name || (option.with_value && first.starts_with(name + "="))) return true;
  }
  return false;
}

int driver_command(int argc, char** argv) {
  ReconstructionOptions options;
  std::optional<std::string> refusal;
  const auto refuse = [&refusal](std::string why) {
    if (!refusal) refusal = std::move(why);
  };
  const auto value = [&](char letter, const char* text) {
    switch (letter) {
      case kTime:
        if (const std::optional<double> seconds = command_line::positive_seconds(text)) {
          options.time_limit = *seconds;
        } else {
          refuse(command_line::not_seconds(text));
        }
        break;
      case kCheckpoint:
        options.checkpoint = text;
        break;
      case kResume:
        options.resume = text;
        break;
      case kCheckpointEvery:
        if (const std::optional<double> seconds = command_line::checkpoint_seconds(text)) {
          options.checkpoint_every = *seconds;
        } else {
          refuse(command_line::not_checkpoint_seconds(text));
        }
        break;
      case kCheckpointIterations:
        if (const std::optional<int> k = command_line::checkpoint_iterations(text)) {
          options.checkpoint_iterations = *k;
        } else {
          refuse(command_line::not_checkpoint_iterations(text));
        }
        break;
    }
  };
  std::string stray;
  const auto other = [&stray](const char* arg) {
    if (stray.empty()) stray = arg;
  };
  if (std::optional<std::string> r = command_line::scan(
          argc, argv, {"", "", kDriverOptions},
          [&options](char letter) { (letter == kTiff ? options.tiff : options.progress) = true; },
          value, other, other)) {
    refusal = std::move(r);
  }
  if (!refusal && !stray.empty()) {
    refusal = "'" + stray +
              "': the reconstruction takes only --time SECONDS, --progress, --tiff, "
              "--checkpoint FILE, --checkpoint-every SECONDS and --resume FILE";
  }
  if (!refusal && options.tiff && !tiff_stack::supported()) {
    refusal = std::string("--tiff: ") + tiff_stack::kNoTiffSupport;
  }
  if (refusal) {
    diagnostic::line(*refusal);
    return 1;
  }
  return run_reconstruction(options);
}

int run(int argc, char** argv) {
  if (is_driver_line(argc, argv)) return driver_command(argc, argv);
  return generator_command(argc, argv);
}

}  // namespace

// Standard output lost (a closed pipe, a full disk) changes nothing in the
// run or its files, only the status at the end.
int main(int argc, char** argv) {
  diagnostic::set_program("sinoforge");
  standard_output::guard();
  return standard_output::finish("sinoforge", run(argc, argv));
}
