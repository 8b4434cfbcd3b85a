// The pruning of spheres that add no voxel to the union of the others.

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "sphere3d/column_cube.h"
#include "sphere3d/column_kernels.h"

using namespace column_kernels;

namespace {

// The pruning of markContributingSpheres. When the judge's greedy pass
// comes to sphere i, the spheres still kept are the kept ones before i and
// every one after it (none of those examined yet). So i goes exactly when
// its voxels lie in P_i | S_i, P_i the union of the kept spheres before i
// and S_i the union of all spheres after i. A backward pass draws the
// suffix unions and saves S_i over i's columns; the forward pass draws i
// alone over its columns, tests it against P_i | S_i and draws the kept
// ones into P. Spheres are taken in chunks whose saved columns stay within
// a budget; each chunk starts from the union of all spheres after it, drawn
// afresh, so memory stays bounded for any sphere count.
SPHERE3D_CLONES
void pruneChunk(const Rudavi* spheres, std::size_t first, std::size_t end, std::size_t count, int n,
                int w, bool avx2, const std::vector<ColumnRect>& rects, u64* suffix, u64* prefix,
                std::vector<u64>& saved, std::vector<u64>& alone, std::vector<bool>& kept) {
  const std::size_t columnWords = static_cast<std::size_t>(n) * n * w;
  std::memset(suffix, 0, columnWords * sizeof(u64));
  drawConf(suffix, n, w, avx2, spheres + end, count - end, Axis::z);

  std::vector<std::size_t> offset(end - first + 1, 0);
  for (std::size_t i = first; i < end; ++i)
    offset[i - first + 1] = offset[i - first] + static_cast<std::size_t>(rects[i].area()) * w;
  saved.assign(offset.back(), 0);

  SpherePlan plan;
  for (std::size_t i = end; i-- > first;) {
    const ColumnRect& r = rects[i];
    if (r.empty()) continue;
    const std::size_t rw = static_cast<std::size_t>(r.y1 - r.y0) * w;
    u64* out = saved.data() + offset[i - first];
    for (int x = r.x0; x < r.x1; ++x, out += rw)
      std::memcpy(out, suffix + (static_cast<std::size_t>(x) * n + r.y0) * w, rw * sizeof(u64));
    planSphere(plan, spheres[i], n, w, avx2);
    drawPlanAny(plan, plan.box, suffix, 0, 0, n, w);
  }

  for (std::size_t i = first; i < end; ++i) {
    const ColumnRect& r = rects[i];
    kept[i] = false;
    if (r.empty()) continue;
    const std::size_t rw = static_cast<std::size_t>(r.y1 - r.y0) * w;
    alone.assign(static_cast<std::size_t>(r.area()) * w, 0);
    planSphere(plan, spheres[i], n, w, avx2);
    drawPlanAny(plan, r, alone.data(), r.x0, r.y0, r.y1 - r.y0, w);
    const u64* after = saved.data() + offset[i - first];
    u64 uncovered = 0;
    for (int x = r.x0; x < r.x1 && uncovered == 0; ++x) {
      const u64* own = alone.data() + static_cast<std::size_t>(x - r.x0) * rw;
      const u64* before = prefix + (static_cast<std::size_t>(x) * n + r.y0) * w;
      const u64* later = after + static_cast<std::size_t>(x - r.x0) * rw;
      for (std::size_t j = 0; j < rw; ++j) uncovered |= own[j] & ~(before[j] | later[j]);
    }
    if (uncovered == 0) continue;
    kept[i] = true;
    for (int x = r.x0; x < r.x1; ++x) {
      const u64* own = alone.data() + static_cast<std::size_t>(x - r.x0) * rw;
      u64* before = prefix + (static_cast<std::size_t>(x) * n + r.y0) * w;
      for (std::size_t j = 0; j < rw; ++j) before[j] |= own[j];
    }
  }
}

}  // namespace

bool markContributingSpheres(const Conf& conf, int n, std::vector<bool>& kept,
                             std::size_t budgetWords) {
  const std::size_t count = conf.data.size();
  if (n <= 0) {
    kept.assign(count, false);
    return true;
  }
  const int w = (n + 63) / 64;
  const bool avx2 = processorHasAvx2();
  try {
    std::vector<bool> result(count, false);
    std::vector<ColumnRect> rects(count);
    for (std::size_t i = 0; i < count; ++i) {
      SpherePlan plan;
      planSphere(plan, conf.data[i], n, w, false);
      if (!plan.empty) rects[i] = plan.box;
    }
    const std::size_t columnWords = static_cast<std::size_t>(n) * n * w;
    std::vector<u64> suffix(columnWords), prefix(columnWords, 0), saved, alone;
    std::size_t first = 0;
    while (first < count) {
      std::size_t end = first, words = 0;
      do {
        words += static_cast<std::size_t>(rects[end].area()) * w;
        ++end;
      } while (end < count &&
               words + static_cast<std::size_t>(rects[end].area()) * w <= budgetWords);
      pruneChunk(conf.data.data(), first, end, count, n, w, avx2, rects, suffix.data(),
                 prefix.data(), saved, alone, result);
      first = end;
    }
    kept = std::move(result);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
