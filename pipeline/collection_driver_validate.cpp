// Validation of a run's parameters: the search and catalog folders, the mode,
// the catalog name and the web aliases.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "pipeline/collection_driver.h"
#include "pipeline/run_limits.h"
#include "platform/utf8_text.h"
#include "tables/file_utils.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

namespace fs = std::filesystem;

// The absolute, canonical form of a path as far as it exists; the rest is
// taken lexically.
fs::path canonicalForm(const char* path) {
  // Errors come back as a code here, so a path that cannot be resolved still gives a comparable
  // result: the lexically normalised form, in which symbolic links are not followed.
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(nativePath(path)), error);
  if (error) return fs::path(path).lexically_normal();
  fs::path canonical = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

// Drops the empty part that a trailing separator leaves, and "." parts, so "/a/b/" and "/a/./b"
// both give "/", "a", "b".
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path) {
    const std::string text = part.string();
    if (!text.empty() && text != ".") parts.push_back(text);
  }
  return parts;
}

// An empty text counts as blank, but a tab does not: only spaces are passed over. The text must
// not be null.
bool isBlank(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != ' ') return false;
  }
  return true;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// A text made only of separators ends up empty, so "/" yields no name in catalogNameOf.
void trimTrailingSeparators(std::string& text) {
  while (!text.empty() && isSeparator(text.back())) text.pop_back();
}

// Below the catalog root the name keeps its inner folders: root "/srv/cat" and folder
// "/srv/cat/pets/2020/" give "pets/2020". With another root, or when the folder is the root
// itself, only the last component is used, here "2020". The result can be empty, as for "/", and
// callers must allow for that.
std::string catalogNameOf(const char* catalogDir, const char* catalogRoot) {
  std::string name;
  const size_t rootLength = std::strlen(catalogRoot);
  if (rootLength > 0 && startsWith(catalogDir, catalogRoot, false)) {
    const char* rest = catalogDir + rootLength;
    while (isSeparator(*rest)) ++rest;
    name = rest;
  }
  if (name.empty()) {
    // The last component; a trailing separator does not make the whole path
    // the name.
    std::string dir(catalogDir);
    trimTrailingSeparators(dir);
    const size_t cut = dir.find_last_of("/\\");
    name = cut == std::string::npos ? dir : dir.substr(cut + 1);
  }
  trimTrailingSeparators(name);
  return name;
}

// Replaces what follows the last separator with the name, or treats an alias without a separator
// as the folder. For the name "pets", "docs/old" and "docs" both become "docs/pets", and an empty
// alias becomes "pets". An alias "docs/pets" stays the same when it is passed in again.
std::string aliasFor(const char* alias, const std::string& name) {
  const std::string text(alias);
  const size_t cut = text.find_last_of("/\\");
  const std::string before = cut == std::string::npos ? std::string() : text.substr(0, cut);
  const std::string after = cut == std::string::npos ? text : text.substr(cut + 1);
  if (!before.empty()) return before + "/" + name;
  if (!after.empty()) return after + "/" + name;
  return name;
}

// Changes the option in place, so later readers of parms see the clamped index. A value already in
// range is left alone and logs nothing.
void clampSizeOption(int32_t& option, const char* what, std::ostream& log) {
  const int clamped = clampSizeIndex(option);
  if (clamped == option) return;
  log << "WARNING: " << what << " size index " << option << " is outside 0..7, using " << clamped << "\n";
  option = clamped;
}

}  // namespace

// Compares whole components rather than text, so "/a/bc" is not inside "/a/b". A folder counts as
// inside itself, and a null or empty path is inside nothing.
bool pathIsInside(const char* path, const char* folder) {
  if (path == nullptr || folder == nullptr || path[0] == '\0' || folder[0] == '\0') return false;
  const std::vector<std::string> inner = components(canonicalForm(path));
  const std::vector<std::string> outer = components(canonicalForm(folder));
  // Also guards the comparison below, which reads as many parts from inner as outer has and would
  // otherwise run past its end.
  if (outer.size() > inner.size()) return false;
  return std::equal(outer.begin(), outer.end(), inner.begin());
}

// Returns an empty string when the catalog name and both aliases are valid UTF-8, otherwise a
// message about the first that is not. The message says nothing was written, so the check belongs
// before validateParameters, which creates the catalog folder.
std::string unservableCatalogText(const VOrlixParms& parms) {
  const std::string name = catalogNameOf(parms.catalogDir, parms.catalogRoot);
  const struct {
    const char* what;
    std::string_view text;
  } texts[] = {{"catalog name", name}, {"Docs alias", parms.docAlias}, {"Cgi Script alias", parms.scriptAlias}};
  for (const auto& t : texts) {
    if (isValidUtf8(t.text)) continue;
    return std::string("The ") + t.what + " is not UTF-8 text, so the web server cannot serve the catalog:\n\n" +
           shownText(t.text) + "\n\nPlease give it a name in UTF-8; nothing was written.";
  }
  return std::string();
}

// Returns 1 when the run may go on and 0 when it is refused. Besides checking, it settles parms
// for the later steps: size indexes, mode and both aliases are rewritten, and the schema gets its
// layout.
int validateParameters(VOrlixParms& parms, std::ostream& log, CatalogSchema& schema, std::string* refusal) {
  auto refuse = [&log, refusal](const std::string& message) {
    log << message << "\n";
    log.flush();
    if (refusal != nullptr) *refusal = message;
    return 0;
  };
  // A run without crawling does not read the search folder, so a missing one is no obstacle.
  if (parms.options.noCrawl == 0) {
    if (!searchFolderExists(parms.searchDir)) return refuse(invalidSearchFolderMessage(parms.searchDir, ""));
  }
  if (isBlank(parms.catalogDir)) {
    return refuse(
        "Please specify output directory for catalog repository\n\nNOTE: Make sure to configure http server "
        "(e.g., Apache) with alias to root directory\n\nSee User Guide for instructions");
  }
  // Only this direction is refused: a search folder equal to or below the catalog would have the
  // run crawl its own output. A catalog below the search folder passes.
  if (isDirectory(parms.searchDir) != 0 && pathIsInside(parms.searchDir, parms.catalogDir)) {
    return refuse(std::string("Input search directory \n\n") + parms.searchDir +
                  "\n\n should not be contained within output catalog directory\n\n" + parms.catalogDir +
                  "\n\n. Please specify a different search directory.");
  }
  // Every table path must fit its field whole: a cut path would name another
  // folder, whose tables a new catalog deletes.
  if (std::strlen(parms.catalogDir) > static_cast<size_t>(CatalogSchema::maxRootLength()) ||
      schema.setLayout(parms.catalogDir, kDefaultDbDir) == 0) {
    return refuse(std::string("Output catalog path is too long (at most ") +
                  std::to_string(CatalogSchema::maxRootLength()) + " bytes):\n\n" + parms.catalogDir);
  }
  clampSizeOption(parms.options.iconSize, "Icon", log);
  clampSizeOption(parms.options.imageSize, "Image", log);

  const std::string catalog(parms.catalogDir);
  // A prior catalog is recognised by its folders alone: both cgi-bin and docs must stand in it.
  const bool prior = isDirectory(catalog.c_str()) != 0 && isDirectory((catalog + "/cgi-bin").c_str()) != 0 &&
                     isDirectory((catalog + "/docs").c_str()) != 0;
  // Skipping the crawl outranks appending: with noCrawl and append both 1 the mode is 2. Modes 1
  // and 2 need a prior catalog and fall back to 0 below when there is none.
  if (parms.options.noCrawl == 1 || parms.mode == 2) {
    parms.mode = 2;
  } else if (parms.options.append == 1 || parms.mode == 1) {
    parms.mode = 1;
  } else {
    parms.mode = 0;
  }
  if (parms.mode == 0 && prior) {
    log << "Prior catalog instance detected in output folder \n\n" << catalog << ".  Will be overwritten.\n";
  } else if (parms.mode != 0 && !prior) {
    log << "Re-processing or appending to prior instance specified but output folder \n\n"
        << catalog << "\n\n does not contain a valid catalog. Will create new instance.\n";
    parms.mode = 0;
  }
  // The folder is created only after the path checks above, so a refused path is not created here.
  if (makeDirectories(parms.catalogDir) == 0) {
    return refuse(std::string("Output catalog cannot be created:\n\n\"") + parms.catalogDir +
                  "\"\n\nCheck that the directory name is valid and can be written to\n\n");
  }

  const std::string name = catalogNameOf(parms.catalogDir, parms.catalogRoot);
  // Without a name there is nothing to build aliases from, so they stay as given and the run is
  // accepted.
  if (name.empty()) return 1;
  const std::string docAlias = aliasFor(parms.docAlias, name);
  std::string scriptAlias = aliasFor(parms.scriptAlias, name);
  // One URL path cannot serve both the pages and the programs: an unset
  // script alias that lands on the documents alias gets a "cgi-" prefix.
  if (scriptAlias == docAlias) scriptAlias = "cgi-" + scriptAlias;
  // Measured after the "cgi-" prefix is added and before either field is written, so a refusal
  // leaves both aliases unchanged.
  if (docAlias.size() > static_cast<size_t>(kMaxPathLength) ||
      scriptAlias.size() > static_cast<size_t>(kMaxPathLength)) {
    return refuse(std::string("Web alias too long for catalog ") + name);
  }
  copyField(parms.docAlias, kParmTextSize, docAlias.c_str());
  copyField(parms.scriptAlias, kParmTextSize, scriptAlias.c_str());
  log.flush();
  return 1;
}

}  // namespace orlix
