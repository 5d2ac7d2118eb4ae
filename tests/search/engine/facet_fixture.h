// A label folder of two facets over n items, drawn from a seed: "Genre" (each
// item one genre, some items none, a few two with different scores) and
// "Concepts" (each concept a random set of items, likelier in some genres, with scores in 0..1, some
// at or below the 0.01 floor, some ids listed twice). The summaries are
// "<facet>_summ.tdb" beside the facet folders; `truth` keeps each item's
// genre and each concept's final scores for the checks.
#pragma once

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tables/dist_table.h"
#include "tables/label_table.h"

namespace orlix::test {

struct FacetTruth {
  int items = 0;
  std::vector<std::string> genreOf;                   // "" for none
  std::map<std::string, std::map<int, float>> concepts;  // label -> id -> last score
};

inline void writeLabelList(const std::string& dir, const std::string& label, const DistTable& list) {
  std::string group = label;
  const size_t at = group.find('@');
  group[at] = '/';
  group.resize(at + 2);
  std::filesystem::create_directories(dir + "/" + group);
  list.saveBinary((dir + "/" + group + "/" + label + ".bdb").c_str(), "wb", 0);
}

inline void writeSummary(const std::string& path, const std::vector<std::string>& labels) {
  LabelTable summary(static_cast<int>(labels.size()));
  for (size_t i = 0; i < labels.size(); ++i) summary.setEntry(static_cast<int>(i), static_cast<int>(i), labels[i].c_str(), 1.0f);
  summary.saveText(path.c_str());
}

// With inIdOrder the concept lists keep their entries in rising id order,
// as the stages write them (an id listed again still follows itself).
inline FacetTruth writeFacetFolder(const std::string& dir, int items, int genres, int concepts, unsigned seed,
                                   bool inIdOrder = false) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  FacetTruth truth;
  truth.items = items;
  truth.genreOf.assign(static_cast<size_t>(items), "");
  std::vector<std::string> genreLabels, conceptLabels;
  for (int g = 0; g < genres; ++g) genreLabels.push_back("Genre@g" + std::to_string(g) + "_x");
  std::vector<std::vector<std::pair<int, float>>> genreLists(static_cast<size_t>(genres));
  for (int id = 0; id < items; ++id) {
    if (unit(random) < 0.1f) continue;  // no genre: "Unknown"
    const int g = static_cast<int>(random() % static_cast<unsigned>(genres));
    genreLists[static_cast<size_t>(g)].push_back({id, 0.9f});
    truth.genreOf[static_cast<size_t>(id)] = genreLabels[static_cast<size_t>(g)];
    if (unit(random) < 0.05f) {  // a weaker second genre, which padding drops
      const int h = (g + 1) % genres;
      genreLists[static_cast<size_t>(h)].push_back({id, 0.5f});
    }
  }
  for (int g = 0; g < genres; ++g) {
    const auto& entries = genreLists[static_cast<size_t>(g)];
    DistTable list(static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) list.setEntry(static_cast<int>(i), entries[i].first, entries[i].second);
    writeLabelList(dir, genreLabels[static_cast<size_t>(g)], list);
  }
  for (int c = 0; c < concepts; ++c) {
    const std::string label = "Concepts@c" + std::to_string(c);
    conceptLabels.push_back(label);
    const float density = 0.05f + 0.5f * unit(random);
    std::vector<std::pair<int, float>> entries;
    for (int id = 0; id < items; ++id) {
      // Concepts go with some genres more than with others.
      const std::string& g = truth.genreOf[static_cast<size_t>(id)];
      const bool favoured = !g.empty() && (g[7] - '0' + c) % 3 == 0;
      if (unit(random) >= (favoured ? density + 0.4f : density)) continue;
      const float r = unit(random);
      const float score = r < 0.1f ? 0.005f : r;  // some at or below the floor
      entries.push_back({id, score});
      if (unit(random) < 0.02f) entries.push_back({id, unit(random)});  // listed again: the last counts
    }
    if (c == concepts - 1) entries.clear();  // a concept without items
    if (!inIdOrder) std::shuffle(entries.begin(), entries.end(), random);
    DistTable list(static_cast<int>(entries.size()));
    auto& last = truth.concepts[label];
    for (size_t i = 0; i < entries.size(); ++i) {
      list.setEntry(static_cast<int>(i), entries[i].first, entries[i].second);
      last[entries[i].first] = entries[i].second;
    }
    if (entries.empty()) {
      list = DistTable(1);
      list.setEntry(0, 0, 0.0f);
      last.clear();
    }
    writeLabelList(dir, label, list);
  }
  writeSummary(dir + "/Genre_summ.tdb", genreLabels);
  writeSummary(dir + "/Concepts_summ.tdb", conceptLabels);
  return truth;
}

}  // namespace orlix::test
