// near_duplicates_scale: the near-duplicate stage over collections of small
// pictures, 8 % of them plainly scaled copies of others, for
// bench/near_duplicates_bench.sh.
//
//   near_duplicates_scale <threads> <count ...>
//
// For each count: the pictures are made in memory (smooth random light and
// colour with a few patches, 64 to 160 pixels wide; a copy is another
// picture resized to 50 to 90 % of its size), their thumbnail vectors (the
// shipped near-duplicate configuration's descriptor) computed from their
// feature pictures as a collection computes them, and written in a shuffled
// order as the feature table of a catalog in a temporary folder; then the
// stage runs on <threads> threads with a fixed seed. Prints the stage's wall
// seconds, its milliseconds per picture, its recall (the share of copies
// that end in the group of the picture they were made from) and the
// process's CPU seconds during the stage (steadier than the wall time on a
// shared machine).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/descriptor_set.h"
#include "analysis/thumbnail_vector.h"
#include "image/color_image.h"
#include "image/image.h"
#include "pipeline/catalog_schema.h"
#include "pipeline/clustering_stage.h"
#include "pipeline/orlix_parms.h"
#include "pipeline/stage_configurations.h"
#include "platform/parallel_for.h"
#include "tables/flex_vector_table.h"
#include "tables/label_table.h"
#include "tables/taxonomy_table.h"

namespace {

namespace fs = std::filesystem;
using namespace orlix;

constexpr int kCopyPercent = 8;

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Picture `seed`: smooth light and colour, a few flat patches, a little grain.
Image makePicture(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int width = 64 + static_cast<int>(rng() % 97);
  const int height = width * 3 / 4;
  auto color = std::make_unique<ColorImage>(width, height);
  float base[3], swing[3], fx[3], fy[3], phase[3];
  for (int k = 0; k < 3; ++k) {
    base[k] = 40 + 170 * unit(rng);
    swing[k] = 20 + 60 * unit(rng);
    fx[k] = 1 + 8 * unit(rng);
    fy[k] = 1 + 8 * unit(rng);
    phase[k] = 6.28f * unit(rng);
  }
  struct Patch {
    float x0, y0, x1, y1, level;
  };
  std::vector<Patch> patches(2 + rng() % 3);
  for (Patch& p : patches) {
    p.x0 = unit(rng);
    p.y0 = unit(rng);
    p.x1 = p.x0 + 0.1f + 0.4f * unit(rng);
    p.y1 = p.y0 + 0.1f + 0.4f * unit(rng);
    p.level = 255 * unit(rng);
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) / width;
      const float v = static_cast<float>(y) / height;
      const Patch* on = nullptr;
      for (const Patch& p : patches) {
        if (u >= p.x0 && u < p.x1 && v >= p.y0 && v < p.y1) on = &p;
      }
      for (int k = 0; k < 3; ++k) {
        float level = base[k] + swing[k] * std::sin(fx[k] * u + phase[k]) * std::cos(fy[k] * v + phase[k]);
        if (on != nullptr) level = 0.5f * level + 0.5f * on->level;
        level += 6 * (unit(rng) - 0.5f);
        color->plane(k).pixel(x, y)[0] = static_cast<uint8_t>(std::clamp(level, 0.0f, 255.0f));
      }
    }
  }
  return Image(std::unique_ptr<BaseImage>(std::move(color)));
}

struct Collection {
  std::vector<std::vector<float>> vectors;  // by row
  std::vector<int> originalOf;              // by row: the row of the original, -1 for originals
};

// count pictures, kCopyPercent of them copies, in a shuffled order.
Collection makeCollection(int count, int threads) {
  const int copies = count * kCopyPercent / 100;
  const int originals = count - copies;
  std::mt19937 rng(static_cast<unsigned>(count));
  std::vector<int> sourceOf(static_cast<size_t>(count), -1);  // picture -> its original picture
  std::vector<float> scaleOf(static_cast<size_t>(count), 1.0f);
  std::uniform_real_distribution<float> scale(0.5f, 0.9f);
  for (int i = originals; i < count; ++i) {
    sourceOf[static_cast<size_t>(i)] = static_cast<int>(rng() % static_cast<unsigned>(originals));
    scaleOf[static_cast<size_t>(i)] = scale(rng);
  }
  std::vector<int> rowOf(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) rowOf[static_cast<size_t>(i)] = i;
  std::shuffle(rowOf.begin(), rowOf.end(), rng);
  Collection out;
  out.vectors.resize(static_cast<size_t>(count));
  out.originalOf.assign(static_cast<size_t>(count), -1);
  parallelFor(count, threads, [&](int i) {
    const int source = sourceOf[static_cast<size_t>(i)];
    Image picture = makePicture(static_cast<unsigned>(source >= 0 ? source : i) * 7919u + 1u);
    if (source >= 0) {
      const float s = scaleOf[static_cast<size_t>(i)];
      picture.resize(std::max(8, static_cast<int>(picture.width() * s)), std::max(8, static_cast<int>(picture.height() * s)));
    }
    Image feature;
    prepareFeatureImageFrom(picture, feature);
    const ThumbnailVector thumbnail(feature);
    const size_t row = static_cast<size_t>(rowOf[static_cast<size_t>(i)]);
    out.vectors[row].assign(thumbnail.values, thumbnail.values + thumbnail.length);
    if (source >= 0) out.originalOf[row] = rowOf[static_cast<size_t>(source)];
  });
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: near_duplicates_scale <threads> <count ...>\n";
    return 2;
  }
  const int threads = std::max(1, std::atoi(argv[1]));
  for (int a = 2; a < argc; ++a) {
    const int count = std::atoi(argv[a]);
    if (count < 10) {
      std::cerr << "near_duplicates_scale: a count must be at least 10\n";
      return 2;
    }
    const Collection collection = makeCollection(count, threads);
    const fs::path root = fs::temp_directory_path() / ("near-duplicates-" + std::to_string(::getpid()));
    fs::remove_all(root);
    CatalogSchema schema((root.string() + "/").c_str());
    schema.makeDirectories();
    const std::string db = root.string() + "/cgi-bin/db/";
    const int dimension = static_cast<int>(collection.vectors[0].size());
    {
      FlexVectorTable table(count, 1, dimension);
      for (int i = 0; i < count; ++i) {
        FlexVectorTuple* t = table.tupleAt(i);
        t->id = i;
        std::copy(collection.vectors[static_cast<size_t>(i)].begin(), collection.vectors[static_cast<size_t>(i)].end(),
                  t->values);
      }
      table.save((db + "thumbnail_vector_global.bdb").c_str(), 1);
    }
    auto configuration = std::make_unique<TaxonomyTable>(1);
    configuration->tupleAt(0)->setName("Thumbnail");
    configuration->tupleAt(0)->setCountText("thumbnail_vector_global");
    schema.slot(kSlotNeardupCS).setTable(std::move(configuration));
    VOrlixParms parms;
    parms.identifyNearDups = 1;
    parms.options.numThreads = threads;
    nearDupModule().seed = 11;
    std::ostringstream log;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    const int done = detectNearDuplicates(parms, schema, log);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    const auto* groups = schema.slot(kSlotNeardups).tableAs<LabelTable>();
    if (done != 1 || groups == nullptr) {
      std::cerr << "near_duplicates_scale: the stage did not run\n" << log.str();
      return 1;
    }
    std::map<int, std::string> groupOf;
    for (int i = 0; i < groups->length(); ++i) groupOf[groups->idAt(i)] = groups->tupleAt(i)->label();
    int copies = 0;
    int found = 0;
    for (int row = 0; row < count; ++row) {
      const int original = collection.originalOf[static_cast<size_t>(row)];
      if (original < 0) continue;
      ++copies;
      const auto mine = groupOf.find(row);
      const auto theirs = groupOf.find(original);
      if (mine != groupOf.end() && theirs != groupOf.end() && mine->second == theirs->second) ++found;
    }
    std::printf(
        "%d pictures: %.3f s, %.4f ms per picture, %d grouped entries, recall %.2f %% (%d of %d copies), cpu %.1f s\n",
        count, seconds, seconds * 1000.0 / count, groups->length(), 100.0 * found / std::max(copies, 1), found, copies,
        cpu);
    std::fflush(stdout);
    fs::remove_all(root);
  }
  return 0;
}
