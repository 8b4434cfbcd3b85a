// The voxelbreed command: its help texts, the warnings about settings with
// which a run cannot do what was asked, and the steps of a run from the
// command line to the exit status (the run itself: recon3d/reconstruction.h).

#include "recon3d/voxelbreed_command.h"

#include <cstdio>
#include <optional>
#include <string>

#include "recon3d/reconstruction.h"
#include "support/command_line.h"
#include "support/diagnostic.h"
#include "support/interrupt.h"
#include "support/stop_rule.h"

namespace {

// The help text, printed line by line in this order; its wording and
// spelling are part of the output.
constexpr const char* kHelp[] = {
    "-?             --  print this text\n",
    "-i [filename]  --  change the input filename\n",
    "-o [filename]  --  change the output filename\n",
    "-p [number]    --  change the size of the population\n",
    "-e [number]    --  change the epsilon value\n",
    "-m [number]    --  change the maximum number of iterations\n",
    "-1 [number]    --  change the possibility of crossover\n",
    ("-2 [number]    --  change the possibility of mutation(increase/decrease the number of "
     "sphares)\n"),
    "-3 [number]    --  change the possibiliti of mutation(move one sphare)\n",
    "-4 [number]    --  change the possibiliti of mutation(resize one sphare)\n",
};

// The whole help (-h, --help): every option, extensions included.
constexpr char kFullHelp[] =
    "usage: voxelbreed [OPTION]...\n"
    "Reconstructs a configuration of spheres from its projections by an evolutionary search\n"
    "and writes the best configuration found.\n"
    "\n"
    "Data:\n"
    "  -i FILE               projections file to read (default projections.txt); one that\n"
    "                        ends with the line \"axes zyx 1\" is scored along z, y and x\n"
    "\n"
    "Search methods:\n"
    "  -t, --tuned           the tuned search (recommended): islands, exact fitness, the best\n"
    "                        member refined at the end; its probabilities are 0.5 0.2 0.3 0.3\n"
    "                        unless -1 ... -4 are given\n"
    "  -c, --cap N           tuned search: most spheres per member (default: none)\n"
    "  -k, --islands N       tuned search: islands (default 8)\n"
    "  -p N                  population size, both searches (default 1000)\n"
    "  without -t, the plain genetic algorithm; its probabilities are 0 by default, so give\n"
    "  at least one of:\n"
    "  -1 P                  crossover probability (default 0)\n"
    "  -2 P                  probability of inserting or removing a sphere (default 0)\n"
    "  -3 P                  probability of moving a sphere (default 0)\n"
    "  -4 P                  probability of resizing a sphere (default 0)\n"
    "\n"
    "Output:\n"
    "  -o FILE               configuration file to write (default result_conf.txt)\n"
    "  -l, --log FILE        convergence log, one CSV row per iteration (default none)\n"
    "  -q, --quiet           no \"iteration:\" lines on standard output\n"
    "  --progress            the status line on standard error (iterations or evaluations\n"
    "                        done, best, rate, time left) even when it is no terminal;\n"
    "                        on a terminal it is always shown\n"
    "\n"
    "Run control:\n"
    "  -m N                  most iterations (default 3000)\n"
    "  -e N                  stop once the best fitness is at most N (default 0)\n"
    "  -b, --budget N        stop after N fitness evaluations (default no limit)\n"
    "  -s, --seed SEED       seed, a whole number (default the clock)\n"
    "  --time SECONDS        end the run after SECONDS of wall-clock time, as an interrupt\n"
    "                        does: the best member is written, status 0 (default none)\n"
    "  -j, --threads N       scoring threads; the results do not depend on them\n"
    "                        (default every processor this process may use)\n"
    "  --checkpoint FILE     keep the run's state in FILE: after the initial population,\n"
    "                        every --checkpoint-every seconds, at SIGUSR1, SIGINT, SIGTERM\n"
    "                        and the end (default none)\n"
    "  --checkpoint-every S  seconds between two checkpoints (default 300)\n"
    "  --resume FILE         go on from the checkpoint FILE, with the same options\n"
    "  -?                    the short help\n"
    "  -h, --help            this help\n"
    "\n"
    "Example:\n"
    "  voxelbreed -i projections.txt -t -b 2000000 -s 7 -l log.csv\n";

// Settings with which the search can change nothing, or probabilities no
// draw can follow; said once the run stands, since its lines on standard
// output follow all the same.
void warnOfIdleSettings(const VoxelbreedSettings& s) {
  if (!s.tuned && s.pos_CO == 0 && s.pos_m_nr == 0 && s.pos_m_move == 0 && s.pos_m_size == 0) {
    diagnostic::line(
        "every probability is 0 (-1 ... -4), so the run changes nothing; give -t for the tuned "
        "search or probabilities with -1 ... -4");
  }
  for (char letter = '1'; letter <= '4'; ++letter) {
    const double p = s.*kProbabilityOptions[letter - '1'];
    if (!(p >= 0 && p <= 1)) {
      char text[120];
      std::snprintf(text, sizeof text, "-%c %g is no probability (0 to 1)", letter, p);
      diagnostic::line(text);
    }
  }
}

}  // namespace

int voxelbreed_main(int argc, char** argv) {
  diagnostic::set_program("voxelbreed");
  const VoxelbreedSettings settings = scanVoxelbreedOptions(argc, argv);
  if (const auto status = command_line::open_command(settings, kHelp, kFullHelp, diagnostic::line))
    return *status;
  // SIGUSR1 asks for a checkpoint from the start: one that comes while the
  // population is made is taken after the first iteration.
  if (!settings.checkpointFileName.empty()) interrupt::install_checkpoint_request();
  SphereReconstruction run(settings);
  if (const RunEnd end = run.start()) return *end;
  warnOfIdleSettings(settings);
  // From here on SIGINT or SIGTERM stops the loop after the generation in
  // progress; the run then simplifies and writes its result as a normal end
  // does, and only its status tells of the signal.
  interrupt::install();
  if (!run.beginLoop(/*timer=*/true)) {
    diagnostic::line("the time limit cannot be set; the run goes on without it");
  }
  while (!run.done()) {
    if (const RunEnd end = run.iterate()) return *end;
    run.checkpointIfDue();
  }
  // At the end, or at SIGINT, SIGTERM or the time limit: the state before
  // the last simplification, from which a resumed run finishes as this one
  // does.
  run.writeCheckpoint();
  const int status = run.finish();
  // How the run ended, the finish included: a signal or the time limit that
  // came during it counts too.
  const stop_rule::Stop end = run.stop();
  if (end == stop_rule::Stop::kTimeLimit) {
    char where[200];
    std::snprintf(where, sizeof where, "the time limit of %g s ended the run after iteration %d",
                  settings.timeLimit, run.iterations());
    diagnostic::line(where + (status == 0
                                  ? "; " + settings.outputFileName + " holds the best member"
                                  : std::string()));
    return status;
  }
  if (end == stop_rule::Stop::kInterrupt) {
    const int sig = interrupt::received();
    std::string where = "interrupted after iteration " + std::to_string(run.iterations());
    if (status == 0) where += "; " + settings.outputFileName + " holds the best member";
    diagnostic::line(where);
    if (status == 0) return interrupt::exit_status(sig);
  }
  return status;
}
