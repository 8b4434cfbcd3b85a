// The noise metadata file.

#include "support/noise_metadata.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/file_names.h"
#include "support/seed.h"

namespace noise {

namespace {

// Carriage returns are stripped with the blanks, so a file with CRLF line ends reads the same as
// one with LF. Text of blanks alone gives "".
std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

std::string metadataName(const std::string& p) { return p.substr(0, file_names::extension_at(p)) + "_noise.txt"; }

std::string noiseFreeName(const std::string& p) {
  const std::size_t at = file_names::extension_at(p);
  return p.substr(0, at) + "_noisefree" + p.substr(at);
}

// The return value says only that the file exists, so a caller must look at `problem` before using
// `m`. A file that cannot be read leaves `m` as it was, but one that describes other data has
// already filled it. When false is returned, `problem` and `m` are not touched.
bool metadataBeside(const std::string& data, Metadata& m, std::string& path,
                    std::string& problem) {
  path = metadataName(data);
  std::error_code ec;
  // With the error code this overload does not throw, and a lookup that fails counts as no
  // metadata.
  if (!std::filesystem::exists(path, ec)) return false;
  if (std::string r = readMetadata(path, m); !r.empty()) {
    problem = "not a noise metadata file: " + r;
  } else if (m.noisy != baseName(data)) {
    problem = "noise metadata of another file: it describes '" + m.noisy + "', not '" +
              baseName(data) + "'";
  } else {
    problem.clear();
  }
  return true;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The slash is kept with the folder part: "case/p.txt" and "q.txt" give "case/q.txt".
std::string inFolderOf(const std::string& besideFile, const std::string& name) {
  const std::size_t slash = besideFile.find_last_of('/');
  return slash == std::string::npos ? name : besideFile.substr(0, slash + 1) + name;
}

// The keys written here and by describe must stay the ones readMetadata looks up, or the program
// could not read its own files.
std::string metadataText(const Metadata& m, const char* program) {
  std::string t = "# written by ";
  t += program;
  t += ": the file 'noisy' holds the projections with this noise, 'noisefree' the same without\n";
  t += describe(m.model);
  t += "noise_seed = " + std::to_string(m.seed) + "\n";
  t += "noisy = " + m.noisy + "\n";
  t += "noisefree = " + m.noisefree + "\n";
  return t;
}

// Everything is gathered in a local Metadata and copied to `out` at the end, so a refused file
// leaves the caller's value unchanged.
std::string readMetadata(const std::string& path, Metadata& out) {
  std::ifstream in(path);
  if (!in) return std::strerror(errno);
  std::map<std::string, std::string> values;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string t = trimmed(line);
    if (t.empty() || t[0] == '#') continue;
    // The first '=' splits the line, so a value may hold another: "noisy = a=b.txt" gives the
    // value "a=b.txt".
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos)
      return "line " + std::to_string(number) + " is no 'key = value' line";
    const std::string key = trimmed(t.substr(0, eq));
    if (values.count(key)) return "the key '" + key + "' stands twice";
    values[key] = trimmed(t.substr(eq + 1));
  }
  // getline stops the loop at the end of the file and on a read error alike; bad() tells the two
  // apart.
  if (in.bad()) return std::strerror(errno);
  for (const char* key : {"model", "noise_seed", "noisy", "noisefree"})
    if (!values.count(key)) return std::string("no '") + key + "' line";
  // The separate lines are joined into the form parse takes, so the range checks stand in one
  // place: i0 = 1e4 and mu = 0.02 become "poisson:1e4:0.02". `model_text` is a copy, since `model`
  // refers to the map's own entry.
  std::string model_text = values["model"];
  const std::string& model = values["model"];
  if (model == "gaussian") {
    if (!values.count("sigma")) return "no 'sigma' line for the Gaussian model";
    model_text += ":" + values["sigma"];
  } else if (model == "poisson") {
    if (!values.count("i0") || !values.count("mu")) return "no 'i0' and 'mu' lines for the Poisson model";
    model_text += ":" + values["i0"] + ":" + values["mu"];
  }
  Metadata m;
  if (std::string e = parse(model_text, 1.0, m.model); !e.empty()) return e;
  const std::optional<std::uint32_t> s = seed::parse(values["noise_seed"]);
  if (!s) return "noise_seed '" + values["noise_seed"] + "': " + std::string(seed::rule());
  m.seed = *s;
  m.noisy = values["noisy"];
  m.noisefree = values["noisefree"];
  for (const std::string* name : {&m.noisy, &m.noisefree})
    if (name->empty() || name->find('/') != std::string::npos)
      return "'" + *name + "' is no file name of this folder";
  out = m;
  return "";
}

}  // namespace noise
