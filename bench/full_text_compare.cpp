// Whole runs of the full-text search command over catalogs written as a
// collection writes them, for bench/full_text_compare.sh:
//   full_text_compare WORK NEW [OLD]
// writes into the folder WORK one catalog per size (4,000 and 20,000
// items; COUNTS="..." replaces them), kind (no video; one video of 8 key
// frames among the pictures) and folder names (short, "f3/herbst_31", or
// about 120 bytes each), a hundred pictures a folder (PER=n replaces it),
// ten folders a parent.
// Every table the search reads is made by the collection's own writers:
// the file table, the shot table (a record per item, a picture's empty),
// the file label table with the folder and video runs beside it, the folder
// and video labels, the per-label item lists and the label list. Then it
// runs the programs NEW and OLD, copied into WORK (each "textsearch QUERY
// OUTPUT" in the catalog's cgi-bin folder, as the search program runs it)
// for each query, over the short and the long names' catalogs, one after
// the other, 11 times (RUNS=n), all on one processor, and prints the median
// processor time of each with NEW / OLD and, for the long names, NEW's time
// over the long catalog / over the short one. Each answers the same query
// in turn, which one first alternating, so that all share the machine's
// load alike.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "platform/process.h"
#include "tables/file_name_table.h"
#include "tables/segment_table.h"

namespace {

using namespace orlix;

constexpr int kFrames = 8;

struct CatalogKind {
  int items;
  bool video;
  bool longNames;
  int perFolder;
};

// The catalog at root (a folder ending in "/"), its tables as a run of the
// collection over the folder /photos leaves them.
bool writeCatalog(const std::string& root, const CatalogKind& kind) {
  CatalogSchema schema(root.c_str());
  schema.makeDirectories();
  const int frames = kind.video ? kFrames : 0;
  const std::string video = "/photos/videos/sommerfest_am_see.mp4";
  auto files = std::make_unique<FileNameTable>(kind.items);
  auto shots = std::make_unique<SegmentTable>(kind.items);
  auto videos = std::make_unique<FileNameTable>(kind.video ? 1 : 0);
  if (files->length() != kind.items || shots->length() != kind.items) return false;
  // The key frames first, as the collection puts them.
  for (int i = 0; i < kind.items; ++i) {
    std::string path;
    if (i < frames) {
      char frame[16];
      std::snprintf(frame, sizeof frame, "%06d.jpg", i + 1);
      path = std::string(schema.rootDir) + CatalogSchema::kDocFolders[CatalogSchema::kKeyframesDir] +
             "sommerfest_am_see.mp4/" + frame;
    } else {
      const int f = (i - frames) / kind.perFolder;
      path = "/photos/" + bench::parentFolderName(f / 10, kind.longNames) + "/" +
             bench::leafFolderName(f, kind.longNames) + "/img_" + std::to_string(i) + ".jpg";
    }
    files->setEntry(i, i, path.c_str());
    files->tupleAt(i)->setModified(" Tue Mar  4 17:05:09 2008");
    shots->tupleAt(i)->id = i;
    if (i < frames) shots->tupleAt(i)->setPath(video.c_str());
  }
  if (kind.video) videos->setEntry(0, 0, video.c_str());
  const std::string db = std::string(schema.rootDir) + schema.dbDir;
  if (files->save((db + "files.bdb").c_str(), 1) == 0 || shots->save((db + "shots.bdb").c_str(), 1) == 0 ||
      (kind.video && videos->save((db + "videofiles.bdb").c_str(), 1) == 0)) {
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

// Milliseconds of processor time (user and system) of one run of program
// over the catalog in the current folder: the time of the run itself, which
// what else runs on the machine changes less than the time it waited.
double timeRun(const std::string& program, const std::string& query, const std::string& output) {
  auto spent = [] {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  };
  const double before = spent();
  const int status = runProcess({program, query, output});
  if (status != 0) {
    std::cerr << program << " \"" << query << "\" ended with " << status << "\n";
    std::exit(1);
  }
  return spent() - before;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: full_text_compare WORK NEW [OLD]\n";
    return 2;
  }
  const std::string work = std::filesystem::absolute(argv[1]).string() + "/";
  // Both programs run from copies made side by side: how a program file was
  // written (by a linker, or copied) changes how fast it starts by up to a
  // tenth of these runs, which would be taken for the program's own.
  std::string programs[2];
  for (int p = 0; p < 2 && p + 2 < argc; ++p) {
    programs[p] = work + (p == 0 ? "now-" : "old-") + std::filesystem::path(argv[p + 2]).filename().string();
    std::error_code error;
    std::filesystem::copy_file(argv[p + 2], programs[p], std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      std::cerr << "Cannot copy " << argv[p + 2] << " to " << programs[p] << ": " << error.message() << "\n";
      return 1;
    }
  }
  const int runs = std::getenv("RUNS") != nullptr ? std::max(1, std::atoi(std::getenv("RUNS"))) : 11;
  std::vector<int> counts = {4000, 20000};
  if (const char* text = std::getenv("COUNTS")) {
    counts.clear();
    std::istringstream in(text);
    for (int n = 0; in >> n;) counts.push_back(n);
  }
  const int perFolder = std::getenv("PER") != nullptr ? std::max(1, std::atoi(std::getenv("PER"))) : 100;
  // One processor: the children inherit it.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)) - 1, &one);
  sched_setaffinity(0, sizeof one, &one);

  struct Query {
    const char* what;
    const char* text;
  };
  const Query queries[] = {{"a word in no item", "zebra"},
                           {"a file name", "img_777"},
                           {"a folder word", "herbst"},
                           {"two words and an exclusion", "herbst img_777 -f1"}};
  std::printf("%-7s %-9s %-6s %-27s %10s %10s %9s %11s\n", "items", "kind", "names", "query", "now ms", "old ms",
              "now/old", "long/short");
  for (const int items : counts) {
    for (const bool video : {false, true}) {
      // The short and the long names' catalogs, each written once.
      std::string roots[2];
      for (const bool longNames : {false, true}) {
        const CatalogKind kind{items, video, longNames, perFolder};
        std::string& root = roots[longNames ? 1 : 0];
        root = work + std::to_string(items) + (video ? "-video" : "-pictures") + (longNames ? "-long" : "-short") +
               (perFolder != 100 ? "-per" + std::to_string(perFolder) : "") + "/cgi-bin";
        if (std::filesystem::exists(root + "/db/files_2.bdb")) continue;
        // The stages' progress lines are not the bench's.
        std::ostringstream quiet;
        auto* out = std::cout.rdbuf(quiet.rdbuf());
        auto* err = std::cerr.rdbuf(quiet.rdbuf());
        const bool written = writeCatalog(root.substr(0, root.size() - 7), kind);
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        if (!written) {
          std::cerr << "Cannot write the catalog at " << root << "\n";
          return 1;
        }
      }
      for (const Query& query : queries) {
        // Both programs over both catalogs, in turn, run after run. The
        // first run after another catalog's pays for the switch, so which
        // catalog and which program go first alternates.
        std::vector<double> times[2][2];  // [long names][program]
        for (int r = 0; r < runs; ++r) {
          for (int n = 0; n < 2; ++n) {
            const int names = (n + r / 2) % 2;
            if (chdir(roots[names].c_str()) != 0) return 1;
            for (int k = 0; k < 2; ++k) {
              const int p = (k + r) % 2;
              if (!programs[p].empty()) times[names][p].push_back(timeRun(programs[p], query.text, work + "out.bdb"));
            }
          }
        }
        const double shortNow = medianOf(times[0][0]);
        for (int names = 0; names < 2; ++names) {
          const double now = medianOf(times[names][0]);
          const double old = programs[1].empty() ? 0.0 : medianOf(times[names][1]);
          char ratio[16] = "";
          char lengths[16] = "";
          if (old > 0.0) std::snprintf(ratio, sizeof ratio, "%.2f", now / old);
          if (names == 1) std::snprintf(lengths, sizeof lengths, "%.2f", now / shortNow);
          std::printf("%-7d %-9s %-6s %-27s %10.2f %10.2f %9s %11s\n", items, video ? "one video" : "pictures",
                      names == 1 ? "long" : "short", query.what, now, old, ratio, lengths);
        }
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
