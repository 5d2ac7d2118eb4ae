/*
 * Ranks catalog items by how close their feature vectors lie to the positive examples and how far
 * from the negative ones. The argument is parsed into marks, the feature list picks the vector
 * tables whose evidence weight is above 0, and each of those is scanned with the examples as
 * queries. The scaled distances are then averaged per item into one score. A table that cannot be
 * scanned or holds none of the examples drops out, and the other tables of its kind take over its
 * share of the weight.
 */
#include "search/engine/feedback_ranker.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/stdio_file.h"
#include "search/front/feature_list.h"
#include "tables/flex_vector_table.h"

namespace orlix {

namespace {

constexpr int kEvidenceKinds = 3;
// Ids above this are not catalog items (one slot per id is kept).
constexpr int kMaxItemId = (1 << 26) - 1;

// Accepts the text only if the number uses it up entirely: "-5" gives -5, while "12x", "+5", an
// empty text and a value too large for int give nullopt.
std::optional<int> wholeInt(std::string_view text) {
  int value = 0;
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || at != text.data() + text.size()) return std::nullopt;
  return value;
}

// Works on a copy because strtod needs a terminating zero, which a string_view does not promise.
// "nan" and "inf" do parse, and so end up as weight 0 rather than as a failure.
std::optional<float> wholeWeight(std::string_view text) {
  const std::string copy(text);
  if (copy.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  const float weight = static_cast<float>(value);
  return std::isfinite(weight) ? weight : 0.0f;
}

// The vectors of the listed items that the table holds.
std::vector<FlexVectorTuple> vectorsOf(const std::string& path, const std::vector<int>& ids) {
  std::vector<FlexVectorTuple> vectors;
  StdioFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return vectors;
  FlexVectorTable table;
  if (table.readHeaderBinary(file.get()) == 0 || table.dimension() <= 0) return vectors;
  for (int id : ids) {
    FlexVectorTuple tuple(table.dimension());
    // A result of 0 means no record was read, so that mark is skipped and the returned list can be
    // shorter than ids.
    if (table.readRecordById(file.get(), &tuple, id) != 0) vectors.push_back(std::move(tuple));
  }
  return vectors;
}

// One table's distances of every row to its nearest positive and nearest
// negative example, each divided by its mean over the rows so that tables
// of different ranges weigh alike. -1 where nothing could be compared.
struct TableDistances {
  // The three vectors run in parallel: entry r of each belongs to the same table row.
  std::vector<int> ids;
  std::vector<float> positive;
  std::vector<float> negative;
};

// Fills out in one scan with all examples as queries. After a false return, out may hold rows of
// an unfinished scan, so the caller must discard it.
bool nearestDistances(const std::string& path, const FeedbackMarks& marks, TableDistances& out) {
  const std::vector<FlexVectorTuple> pos = vectorsOf(path, marks.positives);
  const std::vector<FlexVectorTuple> neg = vectorsOf(path, marks.negatives);
  if (pos.empty() && neg.empty()) return false;
  // Positives come first and negatives after them, so a query index below p marks a positive. The
  // pointers refer into pos and neg, which must stay unchanged until the scan ends.
  std::vector<const FlexVectorTuple*> queries;
  for (const FlexVectorTuple& v : pos) queries.push_back(&v);
  for (const FlexVectorTuple& v : neg) queries.push_back(&v);
  const size_t p = pos.size();
  constexpr int kStride = FlexVectorTable::kScanBlock;
  const bool scanned = FlexVectorTable::scanFileByTuples(
      path.c_str(), queries, 0, [&](const int32_t* ids, int n, const float* distances) {
        for (int k = 0; k < n; ++k) {
          float nearestPos = -1.0f, nearestNeg = -1.0f;
          for (size_t q = 0; q < queries.size(); ++q) {
            // Each query owns a stretch of kStride distances, even when the block holds fewer than
            // kStride rows: the distance of query 2 to row 5 is at 2 * kStride + 5.
            const float d = distances[q * kStride + static_cast<size_t>(k)];
            // Written as a negation so that NaN, which fails every comparison, is skipped along
            // with negative values.
            if (!(d >= 0.0f) || !std::isfinite(d)) continue;
            float& nearest = q < p ? nearestPos : nearestNeg;
            if (nearest < 0.0f || d < nearest) nearest = d;
          }
          out.ids.push_back(ids[k]);
          out.positive.push_back(nearestPos);
          out.negative.push_back(nearestNeg);
        }
      });
  if (!scanned) return false;
  // Positive and negative distances are scaled separately: 2, 4 and 6 have mean 4 and become 0.5,
  // 1 and 1.5. Entries of -1 stay out of the mean and keep their value. A mean of 0 leaves the
  // column alone, avoiding a division by zero.
  for (std::vector<float>* values : {&out.positive, &out.negative}) {
    double sum = 0.0;
    size_t n = 0;
    for (float v : *values) {
      if (v >= 0.0f) {
        sum += v;
        ++n;
      }
    }
    const double mean = n > 0 ? sum / static_cast<double>(n) : 0.0;
    if (mean <= 0.0) continue;
    for (float& v : *values) {
      if (v >= 0.0f) v = static_cast<float>(v / mean);
    }
  }
  return true;
}

// Weighted sums over the tables that could judge the item. Dividing by weight gives averages, so
// an item missing from some tables is still comparable with the others.
struct ItemEvidence {
  double positive = 0.0;
  double negative = 0.0;
  double weight = 0.0;
};

}  // namespace

std::optional<FeedbackMarks> parseFeedbackMarks(std::string_view argument) {
  FeedbackMarks marks;
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < argument.size()) {
    const size_t start = argument.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    size_t end = argument.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = argument.size();
    words.push_back(argument.substr(start, end - start));
    at = end;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "**") break;
    const bool takesValue = word == "session_id" || word == "color" || word == "edge" || word == "motion";
    if (takesValue) {
      // A key needs a following word, and that word is taken whatever it is: in "color **" the
      // stars are read as the weight and parsing fails. If a key is repeated, the last value wins.
      if (i + 1 >= words.size()) return std::nullopt;
      const std::string_view value = words[++i];
      if (word == "session_id") {
        const std::optional<int> n = wholeInt(value);
        if (!n) return std::nullopt;
        marks.listNumber = *n;
        continue;
      }
      const std::optional<float> weight = wholeWeight(value);
      if (!weight) return std::nullopt;
      (word == "color" ? marks.color : word == "edge" ? marks.edge : marks.motion) = *weight;
      continue;
    }
    const bool positive = word.starts_with("pos-");
    if (!positive && !word.starts_with("neg-")) return std::nullopt;
    // Both prefixes are four characters long, so one offset serves both. A bare "pos-" leaves an
    // empty text and fails the whole parse.
    const std::optional<int> id = wholeInt(word.substr(4));
    if (!id) return std::nullopt;
    (positive ? marks.positives : marks.negatives).push_back(*id);
  }
  return marks;
}

int featureEvidence(std::string_view type) {
  std::string lower(type);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The order of the tests decides mixed names: "color_motion" counts as motion, and "color_edge"
  // as colour because the colour test comes before the edge test.
  if (lower.find("motion") != std::string::npos) return 2;
  if (lower.starts_with("color") || lower.starts_with("colour") || lower.starts_with("thumbnail")) return 0;
  if (lower.find("edge") != std::string::npos || lower.find("texture") != std::string::npos) return 1;
  return -1;
}

std::vector<std::pair<int, float>> rankByFeedback(const std::string& root, const FeedbackMarks& marks) {
  std::vector<std::pair<int, float>> ranking;
  if (marks.positives.empty() && marks.negatives.empty()) return ranking;
  FeatureList features;
  {
    std::ifstream in(root + "db/featurelist.txt", std::ios::binary);
    if (!in || readFeatureList(in, features) == 0) return ranking;
  }
  std::array<float, kEvidenceKinds> weights = {marks.color, marks.edge, marks.motion};
  // With no weight above 0, all kinds count equally. If only color 0.5 was given, edge and motion
  // stay at -1 and their tables are left out below.
  if (std::none_of(weights.begin(), weights.end(), [](float w) { return w > 0.0f; })) weights.fill(1.0f);

  // The tables that take part, by evidence.
  std::array<std::vector<std::string>, kEvidenceKinds> tables;
  for (int i = 0; i < features.count; ++i) {
    const FeatureListEntry& entry = features.entries[static_cast<size_t>(i)];
    const int kind = featureEvidence(entry.type);
    if (kind < 0 || !(weights[static_cast<size_t>(kind)] > 0.0f)) continue;
    tables[static_cast<size_t>(kind)].push_back(root + "db/" + entry.vectorFile);
  }

  std::vector<ItemEvidence> items;
  for (int kind = 0; kind < kEvidenceKinds; ++kind) {
    std::vector<TableDistances> read;
    for (const std::string& path : tables[static_cast<size_t>(kind)]) {
      TableDistances distances;
      if (nearestDistances(path, marks, distances)) read.push_back(std::move(distances));
    }
    if (read.empty()) continue;
    // The kind's weight shared among its tables.
    const double share = weights[static_cast<size_t>(kind)] / static_cast<double>(read.size());
    for (const TableDistances& table : read) {
      for (size_t r = 0; r < table.ids.size(); ++r) {
        const int id = table.ids[r];
        if (id < 0 || id > kMaxItemId) continue;
        // An item must have a distance for each side that was marked, otherwise this table says
        // nothing about it. Without this test a missing distance of -1 would be clamped to 0 below
        // and pass for a perfect match.
        const bool hasPositive = marks.positives.empty() || table.positive[r] >= 0.0f;
        const bool hasNegative = marks.negatives.empty() || table.negative[r] >= 0.0f;
        if (!hasPositive || !hasNegative) continue;
        if (static_cast<size_t>(id) >= items.size()) items.resize(static_cast<size_t>(id) + 1);
        ItemEvidence& item = items[static_cast<size_t>(id)];
        item.positive += share * std::max(table.positive[r], 0.0f);
        item.negative += share * std::max(table.negative[r], 0.0f);
        item.weight += share;
      }
    }
  }

  std::vector<unsigned char> rejected(items.size(), 0);
  for (int id : marks.negatives) {
    if (id >= 0 && static_cast<size_t>(id) < rejected.size()) rejected[static_cast<size_t>(id)] = 1;
  }
  const bool withPositives = !marks.positives.empty();
  const bool withNegatives = !marks.negatives.empty();
  for (size_t id = 0; id < items.size(); ++id) {
    const ItemEvidence& item = items[id];
    // Weight 0 marks the gaps between ids, since items is indexed by id; skipping them also keeps
    // the divisions below valid.
    if (item.weight <= 0.0 || rejected[id] != 0) continue;
    const double near = item.positive / item.weight;
    const double far = item.negative / item.weight;
    double score;
    // With both sides, near 0.5 and far 1.5 give 1.5 / 2 = 0.75, and two zeros give a neutral 0.5.
    // With positives only, near 0 gives 1 and near 1 gives 0.5; with negatives only, far 3 gives
    // 0.75.
    if (withPositives && withNegatives) {
      score = near + far > 0.0 ? far / (near + far) : 0.5;
    } else if (withPositives) {
      score = 1.0 / (1.0 + near);
    } else {
      score = far / (1.0 + far);
    }
    ranking.emplace_back(static_cast<int>(id), static_cast<float>(score));
  }
  // The entries were added by ascending id, and a stable sort keeps that order among equal scores.
  std::stable_sort(ranking.begin(), ranking.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return ranking;
}

int runFeedbackRanker(const std::string& root, std::string_view argument, std::ostream& out, std::ostream& err) {
  const std::optional<FeedbackMarks> marks = parseFeedbackMarks(argument);
  if (!marks) {
    err << "feedbackrank: cannot read the marks \"" << argument << "\"\n";
    return 2;
  }
  char line[48];
  for (const auto& [id, score] : rankByFeedback(root, *marks)) {
    std::snprintf(line, sizeof line, "%d %.6f\n", id, static_cast<double>(score));
    out << line;
  }
  out.flush();
  return 0;
}

}  // namespace orlix
