#pragma once
// Comparison of pipe configurations for the operators' tests.

#include <gtest/gtest.h>

#include <cstddef>

#include "geometry2d/circ_conf.h"

// Every entry and both coefficients of `got` equal those of `want`, bit for bit.
inline void expect_same_conf(const CircConf& got, const CircConf& want, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(got.nr_objects, want.nr_objects);
  ASSERT_EQ(got.data.size(), static_cast<std::size_t>(want.nr_objects));
  for (int i = 0; i < want.nr_objects; ++i) {
    EXPECT_EQ(got.data[i].x, want.data[i].x) << "entry " << i;
    EXPECT_EQ(got.data[i].y, want.data[i].y) << "entry " << i;
    EXPECT_EQ(got.data[i].r, want.data[i].r) << "entry " << i;
  }
  EXPECT_EQ(got.lac_cyl, want.lac_cyl);
  EXPECT_EQ(got.lac_circ, want.lac_circ);
}
