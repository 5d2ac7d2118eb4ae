#include "tables/item_runs.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/byte_coding.h"
#include "tables/table_chunks.h"

namespace orlix {

namespace {

// The seal's text: "items <n> labels <digest> runs <digest>", digests in hex.
constexpr const char* kSealFormat = "items %" PRId32 " labels %016" PRIx64 " runs %016" PRIx64;

// The digest of the seal's fields and of the runs after it, run by run.
class RunsDigest {
 public:
  explicit RunsDigest(const ItemRunsSeal& seal) { digest_.addWhole(seal.items, std::to_string(seal.labels)); }
  void add(int32_t first, std::string_view text) { digest_.addWhole(first, text); }
  uint64_t value() const { return digest_.value(); }

 private:
  ItemLabelDigest digest_;
};

// The same of a table whose record 0 is the seal.
uint64_t runsDigest(const StringTable<768>& table, const ItemRunsSeal& seal) {
  RunsDigest digest(seal);
  for (int r = 1; r < table.length(); ++r) {
    const char* text = table.stringAt(r);
    digest.add(table.idAt(r), text != nullptr ? text : "");
  }
  return digest.value();
}

// "<word> <number>" at text, the number parsed in base; text moves past it.
template <typename Number>
bool readField(std::string_view& text, std::string_view word, int base, Number& value) {
  if (!text.starts_with(word) || text.size() <= word.size() || text[word.size()] != ' ') return false;
  text.remove_prefix(word.size() + 1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return true;
}

// Weights and masks of the words of a label by their place (splitmix64's
// outputs; weights odd).
constexpr uint64_t splitMix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

struct WordWeights {
  uint64_t weight[16] = {};
  uint64_t mask[16] = {};
};

constexpr WordWeights makeWordWeights() {
  WordWeights table;
  uint64_t state = 0x2545f4914f6cdd1dULL;
  for (int k = 0; k < 16; ++k) {
    table.weight[k] = splitMix(state) | 1;
    table.mask[k] = splitMix(state);
  }
  return table;
}

constexpr WordWeights kWordWeights = makeWordWeights();

}  // namespace

void ItemLabelDigest::mix(uint64_t word) {
  state_ = (state_ ^ word) * 0x9e3779b97f4a7c15ULL;
  state_ ^= state_ >> 29;
}

uint64_t ItemLabelDigest::value() const {
  ItemLabelDigest copy = *this;
  copy.mix(lengths_);
  return copy.state_;
}

void ItemLabelDigest::addBytes(int32_t position, std::string_view label) {
  // A label's 8-byte words, each weighed by its place, summed (no word
  // waits for the one before), then mixed into the digest with the
  // label's place and length.
  const auto* bytes = reinterpret_cast<const unsigned char*>(label.data());
  uint64_t sum = static_cast<uint64_t>(static_cast<uint32_t>(position)) << 32 | static_cast<uint32_t>(label.size());
  size_t word = 0;
  size_t at = 0;
  for (; at + 8 <= label.size(); at += 8, ++word) {
    sum += (decodeFixed64(bytes + at) ^ kWordWeights.mask[word & 15]) * kWordWeights.weight[word & 15];
  }
  // The last bytes: the label's last eight (overlapping the words before),
  // or the few of a short label.
  uint64_t tail = 0;
  if (label.size() >= 8) {
    tail = decodeFixed64(bytes + label.size() - 8);
  } else {
    for (size_t k = 0; k < label.size(); ++k) tail |= static_cast<uint64_t>(bytes[k]) << (8 * k);
  }
  sum += (tail ^ kWordWeights.mask[word & 15]) * kWordWeights.weight[word & 15];
  mix(sum);
}

StringTable<768> itemTextRuns(const std::vector<const char*>& textOf) {
  std::vector<std::pair<int32_t, std::string_view>> runs;
  for (size_t k = 0; k < textOf.size(); ++k) {
    if (textOf[k] == nullptr) continue;
    const std::string_view text = textOf[k];
    if (runs.empty() || runs.back().second != text) runs.emplace_back(static_cast<int32_t>(k), text);
  }
  StringTable<768> table(static_cast<int>(runs.size()));
  if (table.length() != static_cast<int>(runs.size())) return StringTable<768>();
  for (size_t r = 0; r < runs.size(); ++r) {
    table.setEntry(static_cast<int>(r), runs[r].first, std::string(runs[r].second).c_str());
  }
  return table;
}

StringTable<768> sealedRuns(const StringTable<768>& runs, const ItemRunsSeal& seal) {
  const int n = runs.length();
  StringTable<768> table(n + 1);
  if (table.length() != n + 1) return StringTable<768>();
  for (int r = 0; r < n; ++r) table.setEntry(r + 1, runs.idAt(r), runs.stringAt(r) != nullptr ? runs.stringAt(r) : "");
  char text[128];
  std::snprintf(text, sizeof text, kSealFormat, seal.items, seal.labels, runsDigest(table, seal));
  table.setEntry(0, -1, text);
  return table;
}

bool ItemRuns::load(const std::string& path) {
  *this = ItemRuns();
  // Read a chunk at a time, the texts kept one after the other: a table of
  // many runs takes a record of 772 bytes a run on disk, and a fraction of
  // that in its texts.
  TableChunks chunks(path);
  StringTable<768> chunk;
  ItemRunsSeal read;
  uint64_t runs = 0;
  std::optional<RunsDigest> digest;
  while (const int n = chunks.next(chunk)) {
    for (int i = 0; i < n; ++i) {
      const std::string_view text = chunk.stringAt(i) != nullptr ? chunk.stringAt(i) : "";
      const int32_t first = chunk.idAt(i);
      if (chunks.first() + i == 0) {
        std::string_view seal = text;
        if (first != -1 || !readField(seal, "items", 10, read.items) || !readField(seal, "labels", 16, read.labels) ||
            !readField(seal, "runs", 16, runs) || !seal.empty() || read.items < 0) {
          return false;
        }
        digest.emplace(read);
        continue;
      }
      // Runs out of order or past the last item are no table the writer made.
      if ((!firsts_.empty() && first <= firsts_.back()) || first < 0 || first >= read.items) {
        *this = ItemRuns();
        return false;
      }
      digest->add(first, text);
      firsts_.push_back(first);
      texts_.append(text);
      ends_.push_back(texts_.size());
    }
  }
  if (!digest || runs != digest->value()) {
    *this = ItemRuns();
    return false;
  }
  seal_ = read;
  return true;
}

int ItemRuns::findRun(int32_t id) const {
  if (id < 0 || id >= seal_.items || firsts_.empty()) return -1;
  const auto after = std::upper_bound(firsts_.begin(), firsts_.end(), id);
  if (after == firsts_.begin()) return -1;
  last_ = static_cast<int>(after - firsts_.begin() - 1);
  lastFirst_ = firstOf(last_);
  lastEnd_ = lastOf(last_) + 1;
  return last_;
}

int32_t ItemRuns::lastEndUpTo(int32_t id) const {
  if (firsts_.empty() || id < firsts_.front()) return -1;
  const int32_t last = std::min(id, seal_.items - 1);
  const auto after = std::upper_bound(firsts_.begin(), firsts_.end(), last);
  const int run = static_cast<int>(after - firsts_.begin() - 1);
  return last == lastOf(run) ? last : firstOf(run);
}

}  // namespace orlix
