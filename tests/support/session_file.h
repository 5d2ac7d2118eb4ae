// What a search session file holds, as tests read it: the NAME=value lines,
// and the parameters every session remembers with their first-visit values.
// Not thread-safe.
#pragma once

#include <map>
#include <sstream>
#include <string>

namespace orlix::test {

// Every NAME=value line of a session file's text. A line without "=" is kept
// whole as a name with an empty value, so that a stray line still counts.
inline std::map<std::string, std::string> sessionValuesOf(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      values[line];
    } else {
      values[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return values;
}

// Every parameter a session remembers from a first visit on, with its value
// then. ID is remembered only once a request names an item.
inline const std::map<std::string, std::string>& rememberedDefaults() {
  static const std::map<std::string, std::string> kDefaults = {
      {"S", "0"},         {"H", "50"},       {"LIST", "0"},    {"DIM", "0"},
      {"X", "0"},         {"OP", "3"},       {"TOEND", "0"},   {"CBQ", "0"},     {"COLS", "4"},
      {"LS", "0"},        {"LE", "0"},       {"HIS", "0"},     {"TD", "0"},      {"QRYNUM", "1"},
      {"TOCSIZE", "100"}, {"TAGSPACE", "0"}, {"TSIZE", "0"},   {"LINKS", "1"},   {"SORT_TAXONOMY_COLUMN", "0"},
      {"MODE", "0"},      {"COMB", "1"},     {"AGGR", "4"},    {"SAGGR", "4"},   {"U", "0"},
      {"M", "0"},         {"SS", "4"},       {"ED", "0"},      {"LM", "0"},      {"QM", "0"},
      {"GRP", "-1"},      {"SEL", "0"},      {"VIS1", "-1"},   {"VIS2", "-1"},   {"VISTYPE", "-1"},
      {"VISMODE", "-1"},  {"VISMAX", "-1"},  {"VISSRT1", "0"}, {"VISSRT2", "0"}, {"VISPAGE", "0"}};
  return kDefaults;
}

}  // namespace orlix::test
