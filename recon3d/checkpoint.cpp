/*
 * Writes a run's state as a text body and reads it back. The formatter and the parser share no
 * table of fields: each spells out the same order by hand, so a change to one needs the same
 * change in the other. The parser reads the best member and the iteration first, because the
 * progress lines and then the members are checked against them. The input fingerprint is computed
 * separately and only carried in the body as a number.
 */
#include "recon3d/checkpoint.h"

#include <cinttypes>
#include <climits>
#include <cstddef>

#include "support/checkpoint_file.h"

using checkpoint_file::append;

// Hashes the size and mode first, then continues from that hash over the raw bytes of the
// projections, so equal values under another mode hash different data. `values` must hold 3 * n *
// n entries: 2700 for n = 30.
std::uint64_t sphereInputFingerprint(const Proj* values, int n, ProjectionMode mode) {
  const std::int64_t head[2] = {n, mode == ProjectionMode::kThreeAxis ? 1 : 0};
  std::uint64_t h = checkpoint_file::fnv1a(head, sizeof head);
  // Widened before multiplying: for n = 30000 the product is 2.7e9, more than a 32-bit int holds.
  const std::size_t count = 3 * static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  return checkpoint_file::fnv1a(values, count * sizeof(Proj), h);
}

std::string formatSphereCheckpoint(const SphereCheckpoint& c) {
  std::string b;
  const SpherePopulation& pop = c.population;
  checkpoint_file::append_head(b, c.input, c.settings, c.seconds);
  checkpoint_file::append_counts(b, c.generator, "iteration", c.iteration, c.evaluations);
  append(b, "best %d %d worst %d %d\nlog %lld\nprogress %zu\n", pop.bestfitness, pop.bestitem,
         c.worstfitness, c.worstplace, c.logBytes, c.progress.size());
  for (const ProgressMark& m : c.progress)
    append(b, "%d %d %d\n", m.iteration, m.bestfitness, m.bestitem);
  append(b, "search %zu", c.search.size());
  for (const std::int64_t v : c.search) append(b, " %" PRId64, v);
  append(b, "\nmembers %d\n", pop.size());
  for (std::size_t j = 0; j < pop.members.size(); ++j) {
    const Conf& m = pop.members[j];
    // The sphere count comes from nrObjects but the spheres from data, so the two must agree or
    // the reader would split the list wrongly. A member of fitness 5, nothing known and one sphere
    // becomes "5 -1 1 9 10 12 7".
    append(b, "%d %d %d", pop.fitness[j], c.known[j], m.nrObjects);
    for (const Rudavi& s : m.data) append(b, " %d %d %d %d", s.x, s.y, s.z, s.r);
    b += '\n';
  }
  b += "end\n";
  return checkpoint_file::frame(kSphereCheckpointKind, kSphereCheckpointVersion, b);
}

namespace {

// Needs the best and worst entries already read into `c`, since it ends by checking them against
// the members.
bool readMembers(checkpoint_file::Words& w, SphereCheckpoint& c) {
  SpherePopulation& pop = c.population;
  std::size_t members = 0;
  if (!w.expect("members") || !w.count(members, 8, "the member count")) return false;
  if (members == 0) return w.fail("a population of no members");
  pop.members.resize(members);
  pop.fitness.resize(members);
  c.known.resize(members);
  for (std::size_t j = 0; j < members && w.ok(); ++j) {
    std::size_t spheres = 0;
    // These results go unchecked here; a failure shows in w.ok(), which ends the loop and is
    // tested again after it.
    w.integer(pop.fitness[j], 0, INT_MAX, "a member's fitness");
    w.integer(c.known[j], -1, INT_MAX, "a member's known fitness");
    if (!w.count(spheres, 8, "a member's sphere count")) return false;
    if (spheres == 0) return w.fail("a member of no spheres");
    Conf& m = pop.members[j];
    m.data.resize(spheres);
    m.nrObjects = static_cast<int>(spheres);
    for (Rudavi& s : m.data) {
      w.integer(s.x, INT_MIN, INT_MAX, "a sphere's x");
      w.integer(s.y, INT_MIN, INT_MAX, "a sphere's y");
      w.integer(s.z, INT_MIN, INT_MAX, "a sphere's z");
      w.integer(s.r, INT_MIN, INT_MAX, "a sphere's r");
    }
  }
  if (!w.ok()) return false;
  // Must come before the fitness lookup below, which uses bestitem as an index. Its lower bound of
  // 0 was enforced when it was read.
  if (pop.bestitem >= pop.size()) return w.fail("the best member lies outside the population");
  if (c.worstplace >= pop.size()) return w.fail("the worst member lies outside the population");
  if (pop.fitness[static_cast<std::size_t>(pop.bestitem)] != pop.bestfitness)
    return w.fail("the best member's fitness is not the best fitness");
  return true;
}

bool readProgress(checkpoint_file::Words& w, SphereCheckpoint& c) {
  std::size_t marks = 0;
  if (!w.expect("progress") || !w.count(marks, 6, "the progress count")) return false;
  if (marks == 0) return w.fail("no initial progress line");
  c.progress.resize(marks);
  // Starting at -1 lets the first mark be iteration 0; after that each must exceed the one before.
  // After a mark at 4 the next may be 5 or later, up to the checkpoint's own iteration, so a
  // repeated 4 is refused.
  int last = -1;
  for (ProgressMark& m : c.progress) {
    if (!w.integer(m.iteration, last + 1, c.iteration, "a progress line's iteration")) return false;
    w.integer(m.bestfitness, 0, INT_MAX, "a progress line's best");
    w.integer(m.bestitem, 0, INT_MAX, "a progress line's member");
    last = m.iteration;
  }
  if (!w.ok()) return false;
  if (c.progress.front().iteration != 0) return w.fail("no initial progress line");
  const ProgressMark& now = c.progress.back();
  // The last mark still holds at the checkpoint, so it has to name the current best.
  if (now.bestfitness != c.population.bestfitness || now.bestitem != c.population.bestitem)
    return w.fail("the last progress line is not the best member");
  return true;
}

}  // namespace

bool parseSphereCheckpoint(std::string_view file, SphereCheckpoint& out, std::string& problem) {
  return checkpoint_file::parse(file, kSphereCheckpointKind, kSphereCheckpointVersion, out, problem,
                                [](checkpoint_file::Words& w, SphereCheckpoint& c) {
                                  w.head(c.input, c.settings, c.seconds);
                                  w.counts(c.generator, "iteration", c.iteration, c.evaluations);
                                  w.expect("best");
                                  w.integer(c.population.bestfitness, 0, INT_MAX,
                                            "the best fitness");
                                  // The population's size is not known yet, so the upper limit is
                                  // left to readMembers.
                                  w.integer(c.population.bestitem, 0, INT_MAX, "the best member");
                                  w.expect("worst");
                                  w.integer(c.worstfitness, 0, INT_MAX, "the worst fitness");
                                  w.integer(c.worstplace, 0, INT_MAX, "the worst member");
                                  w.expect("log");
                                  w.integer(c.logBytes, -1, LLONG_MAX, "the log's length");
                                  readProgress(w, c);
                                  std::size_t values = 0;
                                  w.expect("search");
                                  if (w.count(values, 2, "the search's value count")) {
                                    c.search.resize(values);
                                    for (std::int64_t& v : c.search) {
                                      // std::int64_t may be long rather than long long, so the
                                      // value is read into a long long and then copied.
                                      long long x = 0;
                                      w.integer(x, LLONG_MIN, LLONG_MAX, "a search value");
                                      v = x;
                                    }
                                  }
                                  // Skipped after any earlier failure, as the members' checks rely
                                  // on the fields read above.
                                  if (w.ok()) readMembers(w, c);
                                });
}
