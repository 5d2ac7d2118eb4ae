// Whole runs of the full-text search command over catalogs written as a
// collection writes them, for bench/full_text_compare.sh:
//   full_text_compare WORK NEW OLD [TEMPLATES NEWCGI OLDCGI]
// writes into the folder WORK one catalog per shape (SHAPES="..." picks
// some by name) and folder names (short, "herbst_31", or about 120 bytes
// each):
//   flat-1x5000     5,000 folders of one picture, below the search folder
//   flat-1x20000    20,000 folders of one picture
//   flat-2x10000    10,000 folders of two pictures
//   flat-10x2000    2,000 folders of ten pictures
//   flat-100x1000   1,000 folders of a hundred pictures
//   deep-2x2000     2,000 leaves of two pictures ten folders deep, whose
//                   folders above the leaves share their names by level
//   videos-10x500   500 folders of ten pictures and 40 videos of seven key
//                   frames, each video in one of the folders
//   videos-small    150 pictures and 30 short videos of two or three key
//                   frames (76 in all; mp4, avi and mpg) in 60 folders of
//                   one to five items
// Every table the search reads is made by the collection's own writers: the
// file table, the shot table (a record per item, a picture's empty), the
// file label table with the folder and video runs beside it, the folder and
// video labels, the per-label item lists and the label list; and the icon
// table the result page shows. Then it runs the programs NEW and OLD,
// copied into WORK (each "textsearch QUERY OUTPUT" in the catalog's cgi-bin
// folder, as the search program runs it) for each query, over the short and
// the long names' catalogs, 11 times each (RUNS=n), all on one processor,
// and prints the median processor time (user and system) of each with
// NEW / OLD, NEW's time over the long catalog / over the short one, and the
// median peak memory of each. Each answers the same query in turn, which
// one first alternating, so that all share the machine's load alike.
// With TEMPLATES (the source tree's templates/cgi-bin) and the two search
// programs, it also times whole requests of the search program for a
// folder word (OP 47) on the catalog of 20,000 folders, each program with
// its own textsearch beside it.
#include <fcntl.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_folder_names.h"
#include "pipeline/catalog_schema.h"
#include "pipeline/file_extraction.h"
#include "pipeline/ingest_results.h"
#include "pipeline/metadata_labels.h"
#include "pipeline/orlix_parms.h"
#include "tables/file_name_table.h"
#include "tables/icon_table.h"
#include "tables/segment_table.h"

extern char** environ;

namespace {

using namespace orlix;

struct Shape {
  const char* name;
  int folders;    // leaf folders
  int perFolder;  // pictures a leaf folder; 0: one to five items, pictures and videos
  bool deep;      // ten folders deep, else right below the search folder
  int videos;     // videos of kFrames key frames each, or of two or three in small folders
  const char* fileName = "img_777";  // the file name asked for
};

constexpr int kFrames = 7;
constexpr int kDeepLevels = 10;

const Shape kShapes[] = {
    {"flat-1x5000", 5000, 1, false, 0},     {"flat-1x20000", 20000, 1, false, 0},
    {"flat-2x10000", 10000, 2, false, 0},   {"flat-10x2000", 2000, 10, false, 0},
    {"flat-100x1000", 1000, 100, false, 0}, {"deep-2x2000", 2000, 2, true, 0},
    {"videos-10x500", 500, 10, false, 40},  {"videos-small", 60, 0, false, 30, "img_100"},
};

// The folder path of leaf f below the search folder /photos: its parents
// in a deep tree are named by their place on their level, so that folders
// of one name stand on several branches and levels; their names are short
// (nine long ones would not fit a path).
std::string leafFolder(const Shape& shape, int f, bool longNames) {
  std::string path = "/photos";
  if (shape.deep) {
    for (int level = 1; level < kDeepLevels; ++level) {
      path += '/';
      path += bench::parentFolderName(f >> (kDeepLevels - level + 1), false);
    }
  }
  path += '/';
  return path.append(bench::leafFolderName(f, longNames));
}

// Where a shape's files lie: the leaf folder of each picture, and each
// video's path and number of key frames.
struct Layout {
  std::vector<int> pictureFolders;
  std::vector<std::string> videos;
  std::vector<int> frames;
};

Layout layoutOf(const Shape& shape, bool longNames) {
  Layout layout;
  if (shape.perFolder > 0) {
    for (int f = 0; f < shape.folders; ++f) {
      layout.pictureFolders.insert(layout.pictureFolders.end(), shape.perFolder, f);
    }
    for (int v = 0; v < shape.videos; ++v) {
      layout.videos.push_back(leafFolder(shape, v * shape.folders / shape.videos, longNames) + "/clip_" +
                              std::to_string(v) + ".mp4");
      layout.frames.push_back(kFrames);
    }
    return layout;
  }
  // Folders of one to five files in turn, every sixth file a short clip
  // of two or three key frames.
  const char* kinds[] = {"mp4", "avi", "mpg"};
  int file = 0;
  for (int f = 0; f < shape.folders; ++f) {
    for (int k = 0; k <= f % 5; ++k, ++file) {
      const int v = static_cast<int>(layout.videos.size());
      if (file % 6 != 5 || v >= shape.videos) {
        layout.pictureFolders.push_back(f);
        continue;
      }
      layout.videos.push_back(leafFolder(shape, f, longNames) + "/clip_" + std::to_string(v) + "." + kinds[v % 3]);
      layout.frames.push_back(v < 16 ? 3 : 2);
    }
  }
  return layout;
}

// The catalog at root (a folder ending in "/"), its tables as a run of the
// collection over the folder /photos leaves them.
bool writeCatalog(const std::string& root, const Shape& shape, bool longNames) {
  CatalogSchema schema(root.c_str());
  schema.makeDirectories();
  const Layout layout = layoutOf(shape, longNames);
  // Item by item, the key frames first, as the collection puts them: the
  // video of each key frame, and its number in the video.
  std::vector<std::pair<int, int>> frameOf;
  for (size_t v = 0; v < layout.videos.size(); ++v) {
    for (int k = 0; k < layout.frames[v]; ++k) frameOf.emplace_back(static_cast<int>(v), k);
  }
  const int frames = static_cast<int>(frameOf.size());
  const int items = frames + static_cast<int>(layout.pictureFolders.size());
  const int videoCount = static_cast<int>(layout.videos.size());
  auto files = std::make_unique<FileNameTable>(items);
  auto shots = std::make_unique<SegmentTable>(items);
  auto videos = std::make_unique<FileNameTable>(videoCount);
  auto icons = std::make_unique<IconTable>();
  icons->resize(items, 0);
  if (files->length() != items || shots->length() != items || icons->length() != items) {
    return false;
  }
  for (int i = 0; i < items; ++i) {
    std::string path;
    if (i < frames) {
      const auto [v, k] = frameOf[static_cast<size_t>(i)];
      const std::string& video = layout.videos[static_cast<size_t>(v)];
      char frame[16];
      std::snprintf(frame, sizeof frame, "%06d.jpg", k + 1);
      path = std::string(schema.rootDir) + CatalogSchema::kDocFolders[CatalogSchema::kKeyframesDir] +
             video.substr(video.rfind('/') + 1) + "/" + frame;
      shots->tupleAt(i)->setPath(video.c_str());
    } else {
      path = leafFolder(shape, layout.pictureFolders[static_cast<size_t>(i - frames)], longNames) + "/img_" +
             std::to_string(i) + ".jpg";
    }
    files->setEntry(i, i, path.c_str());
    files->tupleAt(i)->setModified(" Tue Mar  4 17:05:09 2008");
    shots->tupleAt(i)->id = i;
    IconTuple* icon = icons->tupleAt(i);
    const std::string picture = std::to_string(i / 100 * 100) + "/" + std::to_string(i) + ".jpg";
    icon->id = i;
    icon->setIconFile(picture.c_str());
    icon->setImageFile(picture.c_str());
  }
  for (int v = 0; v < videoCount; ++v) videos->setEntry(v, v, layout.videos[static_cast<size_t>(v)].c_str());
  const std::string db = std::string(schema.rootDir) + schema.dbDir;
  if (files->save((db + "files.bdb").c_str(), 1) == 0 || shots->save((db + "shots.bdb").c_str(), 1) == 0 ||
      icons->save((db + "icons.bdb").c_str(), 1) == 0 ||
      (videoCount > 0 && videos->save((db + "videofiles.bdb").c_str(), 1) == 0)) {
    return false;
  }
  if (writeFileLabelTable(*files, nullptr, (db + "files_2.bdb").c_str()) == 0) return false;
  // STEP 3c and STEP 5: the video and folder labels, their item lists and
  // the label list.
  schema.slot(kSlotFiles).setTable(std::move(files));
  schema.slot(kSlotVideofiles).setTable(std::move(videos));
  schema.slot(kSlotShots).setTable(std::move(shots));
  std::ostringstream log;
  extractVideoMetadata(log, schema);
  extractFolderMetadata(schema, "/photos");
  auto parms = std::make_unique<VOrlixParms>();
  parms->options.numThreads = 1;
  parms->options.createImages = 0;
  ingestResults(*parms, schema, log);
  return buildLabelIndex(schema, 0) == 0;
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One run of a program in the current folder: the processor time of the
// run and of the programs it waited for (milliseconds), which what else
// runs on the machine changes less than the time it waited, and its peak
// memory (MB).
struct Run {
  double ms = 0;
  double mb = 0;
};

// The peak memory of the traced process pid as it exits: a child's
// rusage would give its parent's when it was started from this large
// process, whose peak a new program inherits.
double peakMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

Run timeRun(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
  std::vector<char*> envp;
  for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  Run run;
  int status = 0;
  rusage usage{};
  // Stopped at its start, then at its exit, where its peak is read.
  bool started = false;
  while (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFSTOPPED(status)) {
    int signal = 0;
    if (!started) {
      started = true;
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      run.mb = peakMegabytes(pid);
    } else {
      signal = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
  }
  if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << args[0] << " \"" << (args.size() > 1 ? args[1] : "") << "\" failed\n";
    std::exit(1);
  }
  run.ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  return run;
}

// A copy of file at path, made beside the others so that neither program
// pays for how its file was written (by a linker, or copied): that changes
// how fast a program starts by up to a tenth of these runs.
bool copyProgram(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) std::cerr << "Cannot copy " << from << " to " << to << ": " << error.message() << "\n";
  return !error;
}

struct Query {
  const char* what;
  const char* text;
};

// A null text asks for the shape's file name.
const Query kQueries[] = {{"a word in no item", "zebra"},
                          {"a file name", nullptr},
                          {"a folder word", "herbst"},
                          {"two words and an exclusion", "herbst img_777 -f1"},
                          {"a common word", "img"}};

// Both programs over both names' catalogs, query by query, in turn, run
// after run. The first run after another catalog's pays for the switch, so
// which catalog and which program go first alternates.
void compareQueries(const Shape& shape, const std::string (&roots)[2], const std::string (&programs)[2], int runs,
                    const std::string& output) {
  for (const Query& query : kQueries) {
    const char* text = query.text != nullptr ? query.text : shape.fileName;
    std::vector<Run> times[2][2];  // [long names][program]
    for (int r = 0; r < runs; ++r) {
      for (int n = 0; n < 2; ++n) {
        const int names = (n + r / 2) % 2;
        if (chdir(roots[names].c_str()) != 0) std::exit(1);
        for (int k = 0; k < 2; ++k) {
          const int p = (k + r) % 2;
          times[names][p].push_back(timeRun({programs[p], text, output}));
        }
      }
    }
    auto median = [&](int names, int p, double Run::*field) {
      std::vector<double> values;
      for (const Run& run : times[names][p]) values.push_back(run.*field);
      return medianOf(values);
    };
    const double shortNow = median(0, 0, &Run::ms);
    for (int names = 0; names < 2; ++names) {
      const double now = median(names, 0, &Run::ms);
      const double old = median(names, 1, &Run::ms);
      char lengths[16] = "";
      if (names == 1) std::snprintf(lengths, sizeof lengths, "%.2f", now / shortNow);
      std::printf("%-14s %-5s %-27s %9.2f %9.2f %8.2f %10s %7.1f %7.1f\n", shape.name, names == 1 ? "long" : "short",
                  query.what, now, old, now / old, lengths, median(names, 0, &Run::mb), median(names, 1, &Run::mb));
    }
    std::fflush(stdout);
  }
}

// Whole requests of the two search programs for a folder word on the
// catalog at root, each with its own textsearch beside it.
void compareRequests(const std::string& root, const std::string& templates, const std::string (&cgis)[2],
                     const std::string (&programs)[2], int runs) {
  const std::string cgi = root + "/";
  std::error_code error;
  std::filesystem::copy(templates, cgi,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        error);
  FILE* descriptor = std::fopen((cgi + "skelda.txt").c_str(), "w");
  if (error || descriptor == nullptr) {
    std::cerr << "Cannot lay out the search program's files in " << cgi << "\n";
    std::exit(1);
  }
  std::fputs("_QORCBR2001_ Skelda\n0 2\n/Cat/\n/cgi-Cat-bin/\n", descriptor);
  std::fclose(descriptor);
  if (chdir(cgi.c_str()) != 0) std::exit(1);
  std::vector<Run> times[2];
  const std::vector<std::string> request = {"REQUEST_METHOD=GET", "QUERY_STRING=OP=47&TEXT=herbst"};
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int p = (k + r) % 2;
      std::filesystem::remove(cgi + "textsearch");
      if (!copyProgram(programs[p], cgi + "textsearch")) std::exit(1);
      times[p].push_back(timeRun({cgis[p]}, request));
    }
  }
  auto median = [&](int p, double Run::*field) {
    std::vector<double> values;
    for (const Run& run : times[p]) values.push_back(run.*field);
    return medianOf(values);
  };
  std::printf("%-14s %-5s %-27s %9.2f %9.2f %8.2f %10s %7.1f %7.1f\n", "flat-1x20000", "short",
              "search page, a folder word", median(0, &Run::ms), median(1, &Run::ms),
              median(0, &Run::ms) / median(1, &Run::ms), "", median(0, &Run::mb), median(1, &Run::mb));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 7) {
    std::cerr << "usage: full_text_compare WORK NEW OLD [TEMPLATES NEWCGI OLDCGI]\n";
    return 2;
  }
  const std::string work = std::filesystem::absolute(argv[1]).string() + "/";
  std::string programs[2];
  std::string cgis[2];
  for (int p = 0; p < 2; ++p) {
    programs[p] = work + (p == 0 ? "now-" : "old-") + std::filesystem::path(argv[p + 2]).filename().string();
    if (!copyProgram(argv[p + 2], programs[p])) return 1;
    if (argc == 7) {
      cgis[p] = work + (p == 0 ? "now-" : "old-") + std::filesystem::path(argv[p + 5]).filename().string();
      if (!copyProgram(argv[p + 5], cgis[p])) return 1;
    }
  }
  const int runs = std::getenv("RUNS") != nullptr ? std::max(1, std::atoi(std::getenv("RUNS"))) : 11;
  const std::string picked = std::getenv("SHAPES") != nullptr ? std::getenv("SHAPES") : "";
  // One processor: the children inherit it.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)) - 1, &one);
  sched_setaffinity(0, sizeof one, &one);

  std::printf("%-14s %-5s %-27s %9s %9s %8s %10s %7s %7s\n", "catalog", "names", "query", "now ms", "old ms",
              "now/old", "long/short", "now MB", "old MB");
  for (const Shape& shape : kShapes) {
    std::istringstream names(picked);
    if (!picked.empty() && std::none_of(std::istream_iterator<std::string>(names), std::istream_iterator<std::string>(),
                                        [&](const std::string& name) { return name == shape.name; })) {
      continue;
    }
    // The short and the long names' catalogs, each written once.
    std::string roots[2];
    for (const bool longNames : {false, true}) {
      std::string& root = roots[longNames ? 1 : 0];
      root = work + shape.name + (longNames ? "-long" : "-short") + "/cgi-bin";
      if (std::filesystem::exists(root + "/db/files_2.bdb")) continue;
      // The stages' progress lines are not the bench's.
      std::ostringstream quiet;
      auto* out = std::cout.rdbuf(quiet.rdbuf());
      auto* err = std::cerr.rdbuf(quiet.rdbuf());
      const bool written = writeCatalog(root.substr(0, root.size() - 7), shape, longNames);
      std::cout.rdbuf(out);
      std::cerr.rdbuf(err);
      if (!written) {
        std::cerr << "Cannot write the catalog at " << root << "\n";
        return 1;
      }
    }
    compareQueries(shape, roots, programs, runs, work + "out.bdb");
    if (argc == 7 && std::string(shape.name) == "flat-1x20000") compareRequests(roots[0], argv[4], cgis, programs, runs);
  }
  return 0;
}
