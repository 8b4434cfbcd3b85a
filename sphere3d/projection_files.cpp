// The projections file and the sphere configuration file.

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "arrays/array_files.h"
#include "sphere3d/projection_arrays.h"
#include "sphere3d/voxelbreed.h"
#include "support/c_file.h"
#include "support/cnum.h"
#include "support/diagnostic.h"
#include "support/whole_file.h"

namespace {

// The trailer's marker word, and the words that follow it in version 1.
constexpr char kMarker[] = "axes";
constexpr char kThreeAxes[] = "zyx";
constexpr char kVersion[] = "1";
// A trailer line longer than this is not one this reader knows.
constexpr std::size_t kLongestTrailerLine = 200;

// Whether the stream continues with the marker word, followed by white
// space or the end of the file. Consumes what it looks at.
bool markerFollows(std::FILE* in) {
  for (const char* m = kMarker; *m; ++m)
    if (std::fgetc(in) != *m) return false;
  const int c = std::fgetc(in);
  if (c != EOF) std::ungetc(c, in);
  return c == EOF || std::isspace(c);
}

// The next word of the stream, at most kLongestTrailerLine characters; the
// white space after it stays in the stream.
std::string nextWord(std::FILE* in) {
  std::string word;
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
    if (std::isspace(c)) {
      std::ungetc(c, in);
      break;
    }
    word.push_back(static_cast<char>(c));
    if (word.size() == kLongestTrailerLine) break;
  }
  return word;
}

// Skips white space; true when a character follows (it stays in the
// stream), false at the end of the stream.
bool skipSpace(std::FILE* in) {
  int c;
  do {
    c = std::fgetc(in);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) return false;
  std::ungetc(c, in);
  return true;
}

bool isMarkerInAnyCase(const std::string& word) {
  if (word.size() != sizeof kMarker - 1) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(word[k])) != kMarker[k]) return false;
  }
  return true;
}

// The text after the values is no trailer, and the file is read along z
// only, as ever; but a marker in another case, or one a few words further
// on (a stray value before the trailer), shows a file meant for three axes.
// `first` is the text's first word; the next few are looked at.
std::string strayTextWarning(std::FILE* in, const std::string& first) {
  constexpr int kWordsLookedAt = 16;
  if (isMarkerInAnyCase(first)) {
    return "'" + first + "' after the values is not the three-axis trailer's marker '" + kMarker +
           "'; the file is read along z only";
  }
  for (int k = 0; k < kWordsLookedAt; ++k) {
    if (!skipSpace(in)) break;
    if (isMarkerInAnyCase(nextWord(in))) {
      return "'" + first +
             "' stands between the values and the three-axis trailer; the file is "
             "read along z only";
    }
  }
  return "";
}

// The words of the trailer line after the marker, up to its line end.
enum class TrailerLine { kWhole, kCutShort, kTooLong };
TrailerLine trailerWords(std::FILE* in, std::vector<std::string>& words) {
  std::string line;
  for (int c = std::fgetc(in); c != '\n'; c = std::fgetc(in)) {
    if (c == EOF) return TrailerLine::kCutShort;
    if (line.size() == kLongestTrailerLine) return TrailerLine::kTooLong;
    line.push_back(static_cast<char>(c));
  }
  std::string word;
  for (const char c : line + ' ') {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return TrailerLine::kWhole;
}

// The trailer after the last value, the stream right behind that value.
// Nothing, or a text that does not begin with the marker word: z only, the
// text is ignored (with a warning when it looks meant as a trailer). Otherwise the line must read
// "axes zyx 1" and end: its version is checked before the rest, since a later version may say more
// or say it otherwise. What follows the trailer's line is ignored.
void readTrailer(std::FILE* in, ProjectionFile& file) {
  if (!skipSpace(in)) return;
  if (const std::string first = nextWord(in); first != kMarker) {
    file.warning = strayTextWarning(in, first);
    return;
  }

  std::vector<std::string> words;
  const TrailerLine line = trailerWords(in, words);
  if (line == TrailerLine::kTooLong) {
    file.problem = "the three-axis trailer's line is longer than any this reader knows";
  } else if (line == TrailerLine::kCutShort || words.size() < 2) {
    file.problem = "the three-axis trailer is truncated (expected \"axes zyx 1\" and a line end)";
  } else if (words[1] != kVersion) {
    file.problem = "unknown three-axis trailer version '" + words[1] + "' (this reader knows 1)";
  } else if (words[0] != kThreeAxes) {
    file.problem = "the trailer announces the axes '" + words[0] + "', not the three axes zyx";
  } else if (words.size() > 2) {
    file.problem = "the three-axis trailer has more after its version ('" + words[2] + "')";
  } else {
    file.mode = ProjectionMode::kThreeAxis;
    return;
  }
  file.status = ProjectionReadStatus::kBadTrailer;
  file.values.reset();
}

// A read that ended because the stream failed (a directory reads as an
// error, not as an early end): the system's reason is kept.
void keepReadError(std::FILE* in, ProjectionFile& file) {
  if (std::ferror(in)) file.error = errno;
}

// The line (from 1) of byte `offset` of the file, for a refusal's detail:
// the file is read again up to there, which only a failed read pays for.
long lineAt(const char* fileName, long offset) {
  c_file::File in = c_file::open(fileName, "r");
  long line = 1;
  if (!in) return line;
  for (long k = 0; k < offset; ++k) {
    const int c = std::fgetc(in.get());
    if (c == EOF) break;
    if (c == '\n') ++line;
  }
  return line;
}

// The word the stream stands at, quoted, at most 40 characters of it.
std::string quotedWord(std::FILE* in) {
  constexpr std::size_t kShown = 40;
  std::string word = nextWord(in);
  if (word.size() > kShown) word = word.substr(0, kShown) + "...";
  return "'" + word + "'";
}

std::string lineText(long line) { return "line " + std::to_string(line) + ": "; }

// Why the picture size could not be read: nothing there, or no number.
std::string noSizeDetail(std::FILE* in, const char* fileName) {
  const long at = std::ftell(in);
  if (std::feof(in)) {
    return at > 0 ? "the file holds only white space; it must begin with the picture size"
                  : "the file is empty; it must begin with the picture size";
  }
  const long line = lineAt(fileName, at);
  return lineText(line) + quotedWord(in) + " is not a whole number, so no picture size";
}

// Why value i (from 0) of the `count` could not be read: the file ended,
// or the word there is no number.
std::string noDataDetail(std::FILE* in, const char* fileName, std::size_t i, std::size_t count,
                         int size) {
  const std::string wanted = " of the " + std::to_string(count) + " values (3 x " +
                             std::to_string(size) + "^2) a picture size of " +
                             std::to_string(size) + " asks for";
  // At the end the count says where; the line is that of a word.
  if (std::feof(in)) return "the file ends after " + std::to_string(i) + wanted;
  const long stopped = std::ftell(in);
  long at = stopped;
  // A sign right before the word was taken by the failed conversion.
  if (at > 0 && std::fseek(in, at - 1, SEEK_SET) == 0) {
    const int c = std::fgetc(in);
    if (c == '-' || c == '+') at -= 1;
    std::fseek(in, at, SEEK_SET);
  }
  const long line = lineAt(fileName, at);
  // The word is looked at and given back: the trailer's test reads it next.
  const std::string word = quotedWord(in);
  std::fseek(in, stopped, SEEK_SET);
  return lineText(line) + word + ", value " + std::to_string(i + 1) + wanted +
         ", is not a whole number";
}

// readInput's steps, each ending the read at its first failure; with
// `trailer`, the trailer after the values too. Numbers are read as "%d"
// reads them (leading white space skipped, optional sign); a number outside
// the int range is clamped rather than left undefined, so a size like
// 99999999999 becomes INT_MAX and fails the allocation. The size check
// against kMaxAllocationBytes happens before any byte count is formed, so no
// size can overflow the allocation.
// A .npy or TIFF file, found by its content: an array that cannot be
// decoded has no picture size, one of the wrong shape a wrong one, and
// values that are no int are no projection data; the reason is kept.
ProjectionFile readArray(const char* fileName) {
  ProjectionFile file;
  npy::Array a;
  file.status = ProjectionReadStatus::kNoPictureSize;
  if (std::string e = readArrayFile(fileName, a); !e.empty()) {
    file.problem = e;
    return file;
  }
  bool noMemory = false;
  file.problem = projectionsFromArray(a, file.size, file.values, file.mode, noMemory);
  const int side = projectionArraySide(a.shape);
  file.sizeRead = side > 0;
  file.size = side;
  if (file.problem.empty())
    file.status = ProjectionReadStatus::kRead;
  else if (noMemory)
    file.status = ProjectionReadStatus::kNoMemory;
  else
    file.status =
        side > 0 ? ProjectionReadStatus::kNoData : ProjectionReadStatus::kWrongPictureSize;
  return file;
}

ProjectionFile readFile(const char* fileName, bool trailer) {
  if (sniffArrayFormat(fileName) != ArrayFormat::kText) return readArray(fileName);
  ProjectionFile file;
  errno = 0;
  c_file::File in = c_file::open(fileName, "r");
  if (!in) {
    file.error = errno;
    return file;
  }

  file.status = ProjectionReadStatus::kNoPictureSize;
  if (cnum::scan_int(in.get(), &file.size) != 1) {
    keepReadError(in.get(), file);
    if (file.error == 0) file.detail = noSizeDetail(in.get(), fileName);
    return file;
  }
  file.sizeRead = true;
  file.status = ProjectionReadStatus::kWrongPictureSize;
  if (file.size <= 0) {
    file.detail = lineText(lineAt(fileName, std::ftell(in.get()))) + "the picture size " +
                  std::to_string(file.size) + " is not above 0";
    return file;
  }

  file.status = ProjectionReadStatus::kNoMemory;
  std::unique_ptr<Proj[]> proj = allocProjs(file.size);
  if (!proj) {
    // A size beyond int is read as INT_MAX.
    file.detail = projectionsMemoryText(file.size);
    if (file.size == INT_MAX) file.detail = "a size beyond int is read as INT_MAX: " + file.detail;
    return file;
  }

  file.status = ProjectionReadStatus::kNoData;
  const std::size_t n = static_cast<std::size_t>(file.size);
  const std::size_t count = 3 * n * n;
  for (std::size_t i = 0; i < count; ++i) {
    int value = 0;
    if (cnum::scan_int(in.get(), &value) != 1) {
      // A trailer where values should be: a three-axis file cut short, or
      // a trailer written after a block too few.
      if (std::ferror(in.get())) {
        keepReadError(in.get(), file);
        return file;
      }
      file.detail = noDataDetail(in.get(), fileName, i, count, file.size);
      if (trailer && markerFollows(in.get())) {
        file.problem = "the three-axis trailer follows only " + std::to_string(i) + " of the " +
                       std::to_string(count) + " values";
      }
      return file;
    }
    proj[i] = value;
  }
  file.status = ProjectionReadStatus::kRead;
  file.values = std::move(proj);
  if (trailer) readTrailer(in.get(), file);
  return file;
}

}  // namespace

ProjectionFile readProjectionFile(const char* fileName) { return readFile(fileName, true); }

const char* projectionReadMessage(ProjectionReadStatus status) {
  switch (status) {
    case ProjectionReadStatus::kRead:
      return "";
    case ProjectionReadStatus::kCannotOpen:
      return "Can't open file.\n";
    case ProjectionReadStatus::kNoPictureSize:
      return "Can't read picture size.\n";
    case ProjectionReadStatus::kWrongPictureSize:
      return "Wrong picture size.\n";
    case ProjectionReadStatus::kNoMemory:
      return "Can't allocate memory for projection data.\n";
    case ProjectionReadStatus::kNoData:
    case ProjectionReadStatus::kBadTrailer:
      return "Can't read projection data.\n";
  }
  return "";
}

void reportProjectionRead(const ProjectionFile& file, const char* fileName) {
  std::fputs(projectionReadMessage(file.status), stdout);
  if (file.error != 0) {
    const char* action = file.status == ProjectionReadStatus::kCannotOpen ? "open" : "read";
    diagnostic::line(diagnostic::file_error(action, fileName, file.error));
  } else if (!file.problem.empty() || !file.detail.empty()) {
    std::string text = "'";
    text.append(fileName).append("': ").append(file.problem.empty() ? file.detail : file.problem);
    diagnostic::line(text);
  }
}

// picSize takes the size as soon as it is read, also when a later step
// fails; whatever follows the last value is ignored.
std::unique_ptr<Proj[]> readInput(const char* fileName) {
  ProjectionFile file = readFile(fileName, false);
  if (file.sizeRead) picSize = file.size;
  reportProjectionRead(file, fileName);
  return std::move(file.values);
}

// Both writers go through a temporary beside the target that takes the
// target's name only once everything is written: a write that fails half-way
// (a full disk) leaves the old file as it was, and is reported, since the
// file the caller asked for does not exist then.
namespace {

// Both messages are followed by the system's reason on standard error.
int cannotOpen(const char* filename) {
  const int error = errno;
  std::fputs("Can't open output file.\n", stdout);
  diagnostic::line(diagnostic::file_error("write", filename, error));
  return 0;
}

int failedWrite(const char* filename) {
  const int error = errno;
  std::fputs("Can't write output file.\n", stdout);
  diagnostic::line(diagnostic::file_error("write", filename, error));
  return 0;
}

int committed(whole_file::Output& out, const char* filename) {
  if (out.commit()) return 1;
  return failedWrite(filename);
}

}  // namespace

void printProjs(std::FILE* out, const Proj* p, ProjectionMode mode) {
  std::fprintf(out, "%d\n", picSize);
  const std::size_t n = static_cast<std::size_t>(picSize);
  const std::size_t count = 3 * n * n;
  for (std::size_t i = 0; i < count; ++i) std::fprintf(out, "%d ", p[i]);
  if (mode == ProjectionMode::kThreeAxis) std::fputs(kThreeAxisTrailer, out);
}

int writeProjs(const char* filename, const Proj* p) {
  return writeProjs(filename, p, ProjectionMode::kZOnly);
}

int writeProjs(const char* filename, const Proj* p, ProjectionMode mode) {
  whole_file::Output out;
  if (!out.open(filename)) return cannotOpen(filename);
  printProjs(out.file(), p, mode);
  return committed(out, filename);
}

void printConf(std::FILE* out, const Conf& conf) {
  std::fprintf(out, "%d\n", conf.nrObjects);
  for (const Rudavi& s : conf.data) std::fprintf(out, "%d %d %d %d\n", s.x, s.y, s.z, s.r);
}

int writeConf(const char* filename, const Conf* conf) {
  whole_file::Output out;
  if (!out.open(filename)) return cannotOpen(filename);
  printConf(out.file(), *conf);
  return committed(out, filename);
}

// The configuration is complete in its temporary before the projections file
// is opened, so the messages come in the order the two single writers give
// them; neither target changes until both temporaries are complete.
CaseWrite writeCase(const char* confFile, const Conf* conf, const char* projFile, const Proj* p,
                    ProjectionMode mode) {
  whole_file::Output confOut;
  if (!confOut.open(confFile)) {
    cannotOpen(confFile);
    return CaseWrite::kConfFailed;
  }
  printConf(confOut.file(), *conf);
  if (!confOut.finish()) {
    failedWrite(confFile);
    return CaseWrite::kConfFailed;
  }
  whole_file::Output projOut;
  if (!projOut.open(projFile)) {
    cannotOpen(projFile);
    return CaseWrite::kProjsFailed;
  }
  printProjs(projOut.file(), p, mode);
  if (const whole_file::Output* failed = whole_file::commit_both(confOut, projOut)) {
    const bool confFailed = failed == &confOut;
    failedWrite(confFailed ? confFile : projFile);
    return confFailed ? CaseWrite::kConfFailed : CaseWrite::kProjsFailed;
  }
  return CaseWrite::kWritten;
}
