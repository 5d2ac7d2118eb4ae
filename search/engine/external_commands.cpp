#include "search/engine/external_commands.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "platform/compiler_warnings.h"
#include "platform/no_follow_path.h"
#include "platform/process.h"
#include "search/engine/query_words.h"
#include "search/front/result_lists.h"
#include "search/front/upload_cleanup.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"

namespace orlix {
namespace {

constexpr std::string_view kConversion = "%s";

// Replaces the conversions of one word: "%%" by "%", each "%s" by the next
// value. conversionIndex counts over the whole template.
std::string fillWord(std::string_view word, std::string_view query, std::string_view outputPath,
                     int& conversionIndex) {
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 1 < word.size()) {
      if (word[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (word[i + 1] == 's') {
        out += conversionIndex == 0 ? query : outputPath;
        ++conversionIndex;
        ++i;
        continue;
      }
    }
    out += word[i];
  }
  return out;
}

// A word quoted for the console line when it holds blanks or quotes.
std::string displayWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"'") == std::string::npos) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string claimWorkFile(const std::string& listsDir, const std::string& extension, std::string& claim) {
  int number = 0;
  if (newListNumber(number, listsDir) >= 0) {
    claim = listsDir + std::to_string(number) + ".bdb";
    return listsDir + std::to_string(number) + extension;
  }
  // Removed like an upload when a signal ends the request; one killed
  // outright leaves it to the sweep of the lists folder.
  std::string path = listsDir + "search-XXXXXX" + extension;
  const int fd = createRegisteredWorkFile(path, static_cast<int>(extension.size()));
  if (fd < 0) {
    claim.clear();
    return std::string();
  }
  ::close(fd);
  claim = path;
  return path;
}

void removeWorkFile(const std::string& path) {
  if (path.empty()) return;
  removeNoFollow(path);
  forgetUpload(path);
}

bool isCommandTemplate(std::string_view commandTemplate) {
  int conversions = 0;
  for (size_t i = 0; i < commandTemplate.size(); ++i) {
    if (commandTemplate[i] != '%') continue;
    if (i + 1 >= commandTemplate.size()) return false;
    const char kind = commandTemplate[++i];
    if (kind == '%') continue;
    if (kind != 's') return false;
    ++conversions;
  }
  return conversions == 2;
}

std::optional<std::vector<std::string>> splitCommandWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'' || c == '"') {
      quote = c;
    } else {
      word += c;
    }
  }
  if (quote != 0) return std::nullopt;
  if (inWord) words.push_back(word);
  return words;
}

std::optional<CommandLine> buildCommandLine(std::string_view commandTemplate, std::string_view query,
                                            std::string_view outputPath) {
  if (!isCommandTemplate(commandTemplate)) return std::nullopt;
  const auto words = splitCommandWords(commandTemplate);
  if (!words || words->empty()) return std::nullopt;
  // The program is named by the setting alone, and a ">" only starts a
  // word (inside one it would be taken for part of an argument).
  if ((*words)[0].find('%') != std::string::npos) return std::nullopt;
  for (const std::string& word : *words) {
    if (word.find('>', 1) != std::string::npos) return std::nullopt;
  }
  CommandLine line;
  int conversionIndex = 0;
  for (size_t i = 0; i < words->size(); ++i) {
    std::string_view word = (*words)[i];
    if (!word.empty() && word[0] == '>') {
      // "> %s" or ">%s": only the output path may receive the output, so
      // that neither the query nor a fixed name becomes a written file.
      std::string_view target = word.substr(1);
      if (target.empty()) {
        if (++i >= words->size()) return std::nullopt;
        target = (*words)[i];
      }
      if (target != kConversion || conversionIndex != 1 || !line.outputFile.empty()) return std::nullopt;
      line.outputFile = fillWord(target, query, outputPath, conversionIndex);
      continue;
    }
    line.args.push_back(fillWord(word, query, outputPath, conversionIndex));
  }
  if (line.args.empty() || line.args[0].empty()) return std::nullopt;
  ORLIX_STRING_RESTRICT_BEGIN
  for (const std::string& arg : line.args) line.display += (line.display.empty() ? "" : " ") + displayWord(arg);
  ORLIX_STRING_RESTRICT_END
  if (!line.outputFile.empty()) line.display += " > " + displayWord(line.outputFile);
  return line;
}

bool runTextSearchCommand(const std::string& commandTemplate, const std::string& typedQuery,
                          const std::string& listsDir, int timeoutMs, DistTable& result, std::ostream& console) {
  result = DistTable();
  // Whichever search runs the command, "not autumn" excludes as "-autumn" does.
  const std::string query = markExcludedWords(typedQuery);
  if (!isCommandTemplate(commandTemplate)) {
    console << "The search command setting is not usable (it needs exactly two %s)." << std::endl;
    return false;
  }
  std::string claim;
  const std::string outputPath = claimWorkFile(listsDir, ".bdb", claim);
  if (outputPath.empty()) return false;
  const std::optional<CommandLine> line = buildCommandLine(commandTemplate, query, outputPath);
  console << "Searching for: " << htmlEscape("\"" + query + "\"") << std::endl;
  if (!line) {
    console << "The search command setting is not usable." << std::endl;
    removeWorkFile(outputPath);
    return false;
  }
  console << htmlEscape(line->display) << std::endl;
  ProcessOptions options;
  options.timeoutMs = timeoutMs > 0 ? timeoutMs : 1;
  options.outputPath = line->outputFile;
  const int status = runProcess(line->args, options);
  // A stopped command may have left half a table: it is not read.
  if (status == kProcessTimedOut) console << "The search command took too long and was stopped." << std::endl;
  const bool ended = status != kProcessNotStarted && status != kProcessTimedOut;
  // The claimed file stays empty when the command found nothing.
  if (ended && fileSize(outputPath.c_str()) > 0) result.load(outputPath.c_str(), 1, 1);
  removeWorkFile(outputPath);
  // A command that ended well and found nothing has searched: its empty
  // result counts like any other.
  return status == 0 || result.length() > 0;
}

}  // namespace orlix
