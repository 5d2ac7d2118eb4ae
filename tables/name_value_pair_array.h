// NameValuePairArray: an ordered in-memory list of at most 512 name/value
// texts with case-insensitive lookup by name; it reads NAME=VALUE settings
// files and holds the EXIF tag dictionary. MetadataPairs couples an image's
// metadata values with that dictionary. Not thread-safe: one thread per array.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orlix {

class NameValuePairArray {
 public:
  static constexpr int kMaxPairs = 512;
  // Longest settings line read; a longer one ends the reading.
  static constexpr int kMaxLineLength = 4095;

  // Selects the constructor that fills the EXIF tag dictionary.
  enum BuiltIn { kExifTagDictionary };

  // An empty array: count 0, every slot empty.
  NameValuePairArray() = default;
  // The EXIF tag dictionary: 70 pairs (tag name, tag number text) such as
  // MAKE / 271, then 30 pairs with empty name and value.
  explicit NameValuePairArray(BuiltIn);
  NameValuePairArray(const NameValuePairArray& other);
  NameValuePairArray& operator=(const NameValuePairArray& other);
  virtual ~NameValuePairArray();

  // For each pair in order: the name and a line end (flushed).
  virtual std::ostream& printNames(std::ostream& out) const;
  // For each pair: name, separator, value and a line end (flushed).
  virtual std::ostream& printPairs(std::ostream& out, const char* separator) const;
  // For each pair: "<td class=cls>name:</td><td class=cls>value</td>\n<tr>"
  // and a line end, every text HTML-escaped.
  virtual std::ostream& writeHtmlRows(std::ostream& out, const char* cls) const;

  int count() const { return static_cast<int>(pairs_.size()); }
  // Frees every pair; the array is empty afterwards.
  void clear();
  // Appends copies of both texts with their line ends removed and trailing
  // blanks cut (null counts as empty): 1, or 0 when 512 pairs are held.
  int add(const char* name, const char* value);
  // The value of the first pair whose name matches (sameTextIgnoringCase);
  // "" for a null or empty name or no match. Valid until the array changes.
  const char* getString(const char* name) const;
  // The value of the first matching pair with a non-empty value, converted
  // as atoi / atof do; -1 when there is none.
  int getInt(const char* name) const;
  float getFloat(const char* name) const;
  // Index of the first pair whose name matches and, when a value is given
  // too, whose value matches; with only a value, the first whose value
  // matches; -1 when none.
  int find(const char* name, const char* value) const;
  // Index of the first pair whose name matches; -1 for null or no match.
  int findByName(const char* name) const;
  // Adds every pair of the other array in order until this one is full;
  // returns the other's count.
  int appendPairs(const NameValuePairArray& other);
  // NAME=VALUE lines: "#" lines are comments, lines without "=" are
  // ignored, the name ends at the first "="; a line of more than 4095
  // characters ends the reading. Pairs past the 512th are refused.
  std::istream& read(std::istream& in);

  // The texts of pair i (0 <= i < count()), else null.
  const char* nameAt(int i) const;
  const char* valueAt(int i) const;

 private:
  struct Pair {
    std::string name;
    std::string value;
  };
  // Each pair owned on its own, so a text handed out stays where it is
  // while later pairs are added.
  std::vector<std::unique_ptr<Pair>> pairs_;
};

// An image's metadata values beside the EXIF tag dictionary.
struct MetadataPairs {
  MetadataPairs();
  MetadataPairs(const MetadataPairs& other);
  MetadataPairs& operator=(const MetadataPairs& other);
  ~MetadataPairs();

  NameValuePairArray values;
  NameValuePairArray dictionary;
};

// Adds (name, value) to record.values; a name that the dictionary knows is
// stored as its tag number text instead (Model / Z1 becomes 272 / Z1).
void recordValue(MetadataPairs& record, const char* name, const char* value);

}  // namespace orlix
