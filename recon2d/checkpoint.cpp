/*
 * Turns the whole state of a run into framed text and back, refusing text whose parts do not fit
 * together. Formatting puts the fields into one body in a fixed order, and parsing takes them back
 * word by word in that same order, so a change to one side needs the same change on the other. The
 * reading helpers share one Words object that remembers a failure, so several fields can be read
 * in a row and checked once with ok(). Checks across parts come last, when what they compare has
 * been read.
 */
#include "recon2d/checkpoint.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstddef>
#include <utility>

using checkpoint_file::append;

std::uint64_t pipeInputFingerprint(const std::vector<double>& measured) {
  const std::int64_t count = static_cast<std::int64_t>(measured.size());
  // The hash of the count is the starting value for the hash of the values, so an empty vector
  // still hashes its count of 0. The second pass works on bytes: 0.0 and -0.0 give different
  // fingerprints.
  const std::uint64_t h = checkpoint_file::fnv1a(&count, sizeof count);
  return checkpoint_file::fnv1a(measured.data(), measured.size() * sizeof(double), h);
}

std::string formatPipeCheckpoint(const PipeCheckpoint& c) {
  std::string b;
  const Population& pop = c.population;
  const TimingReport& t = c.timers;
  checkpoint_file::append_head(b, c.input, c.settings, c.seconds);
  // The order must match the pointer list in readTimers: each field is a plain integer, so two
  // swapped timers would load without an error.
  append(b, "timers %d %d %d %d %d %d %d %d %d\n", t.cross_time, t.mut_time, t.top_time,
         t.proj_time, t.cond_time, t.mut1_time, t.mut2_time, t.mut3_time, t.mut4_time);
  checkpoint_file::append_counts(b, c.generator, "generation", c.generation, pop.evaluations);
  append(b, "best %.17g %d\n", c.best_value, c.best_index);
  append(b, "log %lld\nstart %d %d\nprinted %zu\n", c.log_bytes, c.start_pic_size,
         c.start_settings_missing ? 1 : 0, c.printed.size());
  for (const BestLine& l : c.printed) append(b, "%d %.17g %d\n", l.generation, l.value, l.index);
  // The reader takes exactly this many members, so pop_size() has to agree with population.size(),
  // and fitness needs an entry for each member.
  append(b, "members %d\n", pop.pop_size());
  for (std::size_t j = 0; j < pop.population.size(); ++j) {
    const CircConf& m = pop.population[j];
    append(b, "%.17g %d %.17g %.17g %zu", pop.fitness[j], m.nr_objects, m.lac_cyl, m.lac_circ,
           m.data.size());
    for (const Circle& e : m.data) append(b, " %.17g %.17g %.17g", e.x, e.y, e.r);
    b += '\n';
  }
  b += "end\n";
  return checkpoint_file::frame(kPipeCheckpointKind, kPipeCheckpointVersion, b);
}

namespace {

// A real that a run can hold: finite.
bool finite(checkpoint_file::Words& w, double& value, const char* what) {
  if (!w.real(value, what)) return false;
  if (!std::isfinite(value)) return w.fail(std::string(what) + " is no finite number");
  return true;
}

bool readTimers(checkpoint_file::Words& w, TimingReport& t) {
  w.expect("timers");
  for (int* field : {&t.cross_time, &t.mut_time, &t.top_time, &t.proj_time, &t.cond_time,
                     &t.mut1_time, &t.mut2_time, &t.mut3_time, &t.mut4_time})
    w.integer(*field, 0, INT_MAX, "a timer's seconds");
  return w.ok();
}

bool readMembers(checkpoint_file::Words& w, Population& pop) {
  std::size_t members = 0;
  if (!w.expect("members") || !w.count(members, 10, "the member count")) return false;
  if (members == 0) return w.fail("a population of no members");
  pop.population.resize(members);
  pop.fitness.resize(members);
  for (std::size_t j = 0; j < members && w.ok(); ++j) {
    CircConf& m = pop.population[j];
    std::size_t entries = 0;
    finite(w, pop.fitness[j], "a member's fitness");
    w.integer(m.nr_objects, 0, INT_MAX, "a member's entry count");
    finite(w, m.lac_cyl, "a member's lac_cyl");
    finite(w, m.lac_circ, "a member's lac_circ");
    if (!w.count(entries, 6, "a member's stored entries")) return false;
    // nr_objects was read with a lower bound of 0, so the cast cannot wrap. With 5 stored entries,
    // 5 in use pass and 6 are refused.
    if (static_cast<std::size_t>(m.nr_objects) > entries)
      return w.fail("a member uses more entries than it stores");
    m.data.resize(entries);
    for (Circle& e : m.data) {
      finite(w, e.x, "a circle's x");
      finite(w, e.y, "a circle's y");
      finite(w, e.r, "a circle's r");
    }
  }
  return w.ok();
}

bool readPrinted(checkpoint_file::Words& w, PipeCheckpoint& c) {
  std::size_t lines = 0;
  if (!w.expect("printed") || !w.count(lines, 6, "the printed line count")) return false;
  c.printed.resize(lines);
  // Generations may repeat but not go back, while values must fall strictly. With c.generation at
  // 9, the lines (2, 5.0), (2, 4.0), (6, 3.5) pass if 5.0 is below kUnscored; a next line at
  // generation 4, or one with the value 3.5 again, is refused.
  int last = 1;
  double above = kUnscored;
  for (BestLine& l : c.printed) {
    if (!w.integer(l.generation, last, c.generation, "a printed line's generation")) return false;
    finite(w, l.value, "a printed line's value");
    w.integer(l.index, 0, INT_MAX, "a printed line's index");
    if (!w.ok()) return false;
    // Each line shows a better value than the one before it.
    if (!(l.value < above)) return w.fail("the printed values do not fall");
    last = l.generation;
    above = l.value;
  }
  return true;
}

// What ties the parts together: the best member is a member with the best
// value, and the last printed line shows it.
bool consistent(checkpoint_file::Words& w, const PipeCheckpoint& c) {
  const Population& pop = c.population;
  if (c.best_index >= pop.pop_size()) return w.fail("the best member lies outside the population");
  // Exact comparison of doubles works here, because both numbers were printed with 17 significant
  // digits and read back unchanged.
  if (pop.fitness[static_cast<std::size_t>(c.best_index)] != c.best_value)
    return w.fail("the best member's fitness is not the best value");
  if (c.printed.empty()
          ? c.best_value != kUnscored
          : c.printed.back().value != c.best_value || c.printed.back().index != c.best_index)
    return w.fail("the last printed line is not the best member");
  return true;
}

}  // namespace

bool parsePipeCheckpoint(std::string_view file, PipeCheckpoint& out, std::string& problem) {
  return checkpoint_file::parse(
      file, kPipeCheckpointKind, kPipeCheckpointVersion, out, problem,
      [](checkpoint_file::Words& w, PipeCheckpoint& c) {
        int missing = 0;
        w.head(c.input, c.settings, c.seconds);
        readTimers(w, c.timers);
        w.counts(c.generator, "generation", c.generation, c.population.evaluations);
        w.expect("best");
        finite(w, c.best_value, "the best value");
        w.integer(c.best_index, 0, INT_MAX, "the best member");
        w.expect("log");
        w.integer(c.log_bytes, -1, LLONG_MAX, "the log's length");
        w.expect("start");
        w.integer(c.start_pic_size, 0, INT_MAX, "the starting picture size");
        w.integer(missing, 0, 1, "whether out/init.t was missing");
        c.start_settings_missing = missing == 1;
        // readPrinted takes c.generation as its upper limit, so it has to come after counts().
        if (w.ok()) readPrinted(w, c);
        // consistent() indexes the population, so it runs only once the members were read; its
        // result is dropped because a failure stays in w.
        if (w.ok() && readMembers(w, c.population)) consistent(w, c);
      });
}
