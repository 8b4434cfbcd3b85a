#include "recon2d/driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Every accumulator lands on its own line, split into h:m:s by integer division.
TEST(TimingReport, LinesAndSplit) {
  TimingReport r;
  r.cross_time = 3725;
  r.mut_time = 0;
  r.top_time = 59;
  r.proj_time = 60;
  r.cond_time = 3599;
  r.mut1_time = 3600;
  r.mut2_time = 86399;
  r.mut3_time = 360000;
  r.mut4_time = 7;
  testing::internal::CaptureStdout();
  print_timing_report(r);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "cross time: 3725 sec  --  01:02:05\n"
            "mut time: 0 sec  --  00:00:00\n"
            "top time: 59 sec  --  00:00:59\n"
            "proj time: 60 sec  --  00:01:00\n"
            "cond time: 3599 sec  --  00:59:59\n"
            "mut1 time: 3600 sec  --  01:00:00\n"
            "mut2 time: 86399 sec  --  23:59:59\n"
            "mut3 time: 360000 sec  --  100:00:00\n"
            "mut4 time: 7 sec  --  00:00:07\n");
}

// The driver asks the generator for what its command line -c N -r -d -q -w out
// says, except that its calls write no case files.
TEST(GenerationRequest, IsTheGeneratorCommandLineOfOneConfiguration) {
  for (int circles : {3, 4, 2, 1, 0, -1, 1000000}) {
    const std::string count = std::to_string(circles);
    const char* const argv[] = {"sinoforge", "-c", count.c_str(), "-r", "-d", "-q", "-w", "out"};
    GeneratorRequest command = scan_generator_options(8, argv);
    EXPECT_TRUE(command.write_case_files) << circles;
    command.write_case_files = false;
    EXPECT_TRUE(generation_request(circles) == command) << circles;
  }
}

}  // namespace
