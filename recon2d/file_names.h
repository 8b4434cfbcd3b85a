#pragma once
// The fixed names of sinoforge's files, for the generator and the driver
// alike: the driver's run starts the generator in "out" and reads back what
// it appended to "circles_g.t", so both must name the files the same.

namespace sinoforge_files {

// Read by both: the acquisition settings, and the configurations the
// generator appends to.
inline constexpr const char* kSettingsFile = "init.t";
inline constexpr const char* kGeneratedList = "circles_g.t";

// The generator's: its user configuration and the case it writes.
inline constexpr const char* kUserList = "circles_o.t";
inline constexpr const char* kOriginFile = "origin.txt";
inline constexpr const char* kProjFile = "proj.txt";
inline constexpr const char* kProjArrayFile = "proj.npy";

// The driver's: its control files, the measured projections, and what it
// writes in "out". The convergence log and the best configuration as a
// circle list are extensions.
inline constexpr const char* kPlanFile = "conf.txt";
inline constexpr const char* kPenaltyFile = "penalty.t";
inline constexpr const char* kParametersFile = "parameters.t";
inline constexpr const char* kMeasuredFile = "toReconstruct_filter_o.t";
inline constexpr const char* kOutDir = "out";
inline constexpr const char* kResultImage = "result.pgm";
inline constexpr const char* kResultTiff = "result.tif";  // --tiff
inline constexpr const char* kLogFile = "log.csv";
inline constexpr const char* kResultList = "result.txt";

}  // namespace sinoforge_files
