#include "pipeline/command_one.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <utility>

#include "platform/process.h"
#include "tables/file_utils.h"

namespace orlix {

namespace {

// The template's words: blanks separate them, a double- or single-quoted
// stretch belongs to the word it stands in (quotes removed, "" gives an
// empty word), and an unclosed quote runs to the end of the template.
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string withBlanks(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '_' || c == '-' || c == '.'; }, ' ');
  return text;
}

using Tags = std::vector<std::pair<std::string, std::string>>;

// The tags of one path: its folder, base name and extension, the folders one
// to three levels above its own and the names of the last three folders.
void addPathTags(Tags& tags, const std::string& prefix, const char* path) {
  char folder[kPathBufferSize];
  char base[kPathBufferSize];
  char extension[kPathBufferSize];
  splitPathParts(folder, base, extension, path);
  tags.emplace_back("<" + prefix + "_FULL>", path);
  tags.emplace_back("<" + prefix + "_PATH>", folder);
  tags.emplace_back("<" + prefix + "_FNAME>", base);
  tags.emplace_back("<" + prefix + "_EXT>", extension);
  std::string level = folder;
  for (int back = 1; back <= 3; ++back) {
    char name[kPathBufferSize];
    char up[kPathBufferSize];
    splitPath(level.c_str(), name, up);
    tags.emplace_back("<" + prefix + "_PATH_BACK_" + std::to_string(back) + ">", up);
    tags.emplace_back("<" + prefix + "_SUBDIR_BACK_" + std::to_string(back) + ">", name);
    level = up;
  }
}

Tags tagsOf(int index, const char* input, const char* output) {
  Tags tags;
  tags.emplace_back("<ID>", std::to_string(index));
  addPathTags(tags, "IN_FILE", input);
  addPathTags(tags, "OUT_FILE", output);
  char folder[kPathBufferSize];
  char base[kPathBufferSize];
  char extension[kPathBufferSize];
  splitPathParts(folder, base, extension, input);
  tags.emplace_back("<IN_FILE_TERMS>", withBlanks(base));
  std::string pathTerms = folder;
  const size_t drive = pathTerms.find(":\\");
  if (drive != std::string::npos) pathTerms.erase(0, drive + 2);
  std::replace_if(pathTerms.begin(), pathTerms.end(), [](char c) { return c == '/' || c == '\\'; }, ',');
  tags.emplace_back("<IN_PATH_TERMS>", withBlanks(pathTerms));
  return tags;
}

// One pass over the word: a replaced value is never searched again, so a
// path holding a tag's text stays as it is.
std::string replaceTags(const std::string& word, const Tags& tags) {
  std::string out;
  for (size_t at = 0; at < word.size();) {
    bool replaced = false;
    if (word[at] == '<') {
      for (const auto& [tag, value] : tags) {
        if (word.compare(at, tag.size(), tag) == 0) {
          out += value;
          at += tag.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += word[at++];
  }
  return out;
}

}  // namespace

std::unique_ptr<ProcessOne> CommandOne::clone() const {
  return std::unique_ptr<ProcessOne>(new (std::nothrow) CommandOne(*this));
}

std::vector<std::string> CommandOne::arguments() const {
  const Tags tags = tagsOf(index, input, output);
  std::vector<std::string> words = splitWords(commandTemplate);
  for (std::string& word : words) word = replaceTags(word, tags);
  return words;
}

int CommandOne::run() {
  if (commandTemplate.empty()) return 0;
  const std::vector<std::string> args = arguments();
  if (args.empty() || args[0].empty()) return 0;
  if (verbose) {
    for (size_t i = 0; i < args.size(); ++i) std::cout << (i > 0 ? " " : "") << args[i];
    std::cout << std::endl;
  }
  return runProcess(args) == 0 ? 1 : 0;
}

}  // namespace orlix
