// StringTable: one table file per group of equal texts, the id/text maps, and
// the rules that turn a text into a path component that stays inside its root.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/compiler_warnings.h"
#include "tables/file_utils.h"
#include "tables/label_file_name.h"
#include "tables/string_table.h"
#include "tables/string_utils.h"

namespace orlix {

// Replaces byte for byte, so the length stays, except that a null or empty text becomes "_".
// Turning a leading dot into '_' rules out "." and ".." as results: "../x" gives "_._x".
std::string safeFileComponent(const char* text) {
  std::string s = text ? text : "";
  if (s.empty()) return "_";
  for (char& c : s) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative without this cast, fall
    // below 32 and be replaced.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 32 || u == 127) c = '_';
  }
  if (s[0] == '.') s[0] = '_';
  return s;
}

std::string overviewPictureStem(std::string_view facet, std::string_view value) {
  std::string label(facet);
  label += '@';
  label += value;
  return labelFileStem(label);
}

// Compares texts only and never asks the file system, so links are not resolved. Only '/'
// separates components; a caller with backslashes has to convert them first, as binaryTablePath
// does. The root itself is not under the root.
bool pathIsUnder(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty()) return false;
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (path.compare(0, base.size(), base) != 0) return false;
  std::string rest = path.substr(base.size());
  // The root has to end at a component border: with root "/a", "/ab/c" leaves "b/c" and fails. The
  // root "/" has already used up its slash.
  if (base != "/") {
    if (rest.empty() || rest[0] != '/') return false;
  }
  // Every component after the root must be a plain name.
  size_t start = 0;
  bool any = false;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    if (part == "." || part == "..") return false;
    if (!part.empty()) any = true;
    start = end + 1;
  }
  return any;
}

int StringTableBase::saveStringGroups(const char* folder, bool sortFirst, int format, const char* separator,
                                      bool useSubfolders) {
  try {
    const int n = length();
    if (n == 0 || folder == nullptr) return 0;
    if (sortFirst) sortByString(false);
    const std::string root = folder;
    const std::string marker = separator ? separator : "";
    int groups = 0;
    // Only neighbouring rows are joined, case ignored: "a", "A", "b", "a" form three groups.
    // Without sortFirst the grouping depends on the table's order.
    for (int first = 0; first < n;) {
      const std::string head = stringAt(first);
      int end = first + 1;
      while (end < n && compareTextIgnoringCase(stringAt(end), head.c_str()) == 0) ++end;
      const int count = end - first;
      // Counting and moving on come before the path work, so that the continue below goes to the
      // next group instead of repeating this one.
      ++groups;
      first = end;

      // The subfolder: the head up to its first separator, a '/', and the one
      // character after it ("ab_cd" with "_" gives "ab/c").
      std::string target = root;
      if (useSubfolders) {
        const size_t at = marker.empty() ? std::string::npos : head.find(marker);
        ORLIX_STRING_RESTRICT_BEGIN
        if (at == std::string::npos) {
          target += "/" + safeFileComponent(head.c_str());
        } else {
          target += "/" + safeFileComponent(head.substr(0, at).c_str());
          // at + 1 is at most head.size(), so substr cannot throw; a head ending in the separator
          // gets no second folder level.
          const std::string initial(firstCharacter(std::string_view(head).substr(at + 1)));
          if (!initial.empty()) target += "/" + safeFileComponent(initial.c_str());
        }
        ORLIX_STRING_RESTRICT_END
      }
      const std::string path = target + "/" + safeFileComponent(head.c_str()) + (format == 1 ? ".bdb" : ".tdb");
      // Folder and file name must fit the 768-character path areas.
      if (path.size() >= static_cast<size_t>(kPathBufferSize) || !pathIsUnder(path, root)) continue;
      makeDirectories(target.c_str());
      if (format == 1) {
        // first already points at the next group; end - count gives back this group's first row.
        saveBinaryRange(path.c_str(), end - count, count, "wb");
      } else {
        saveTextRange(path.c_str(), end - count, count);
      }
    }
    return n - groups + 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// With byId the key is the row's id, otherwise its position. Of rows with the same id the last one
// stays. Running out of memory gives an empty map, never a half-filled one.
void StringTableBase::toIdStringMap(std::map<int, std::string>& map, bool byId) const {
  try {
    map.clear();
    const int n = length();
    for (int i = 0; i < n; ++i) map[byId ? idAt(i) : i] = stringAt(i);
  } catch (const std::bad_alloc&) {
    map.clear();
  }
}

void StringTableBase::toStringIdMap(std::map<std::string, int>& map, bool byId) const {
  try {
    map.clear();
    const int n = length();
    for (int i = 0; i < n; ++i) map[stringAt(i)] = byId ? idAt(i) : i;
  } catch (const std::bad_alloc&) {
    map.clear();
  }
}

// Rows in the same directory share a key, so each directory leads to the last of its rows.
void StringTableBase::toDirectoryIdMap(std::map<std::string, int>& map, bool byId) const {
  try {
    map.clear();
    const int n = length();
    for (int i = 0; i < n; ++i) map[directoryOf(stringAt(i))] = byId ? idAt(i) : i;
  } catch (const std::bad_alloc&) {
    map.clear();
  }
}

void StringTableBase::toFileNameIdMap(std::map<std::string, int>& map, bool byId) const {
  try {
    map.clear();
    const int n = length();
    for (int i = 0; i < n; ++i) map[fileNameOf(stringAt(i))] = byId ? idAt(i) : i;
  } catch (const std::bad_alloc&) {
    map.clear();
  }
}

void StringTableBase::toBaseNameIdMap(std::map<std::string, int>& map, bool byId) const {
  try {
    map.clear();
    const int n = length();
    for (int i = 0; i < n; ++i) map[baseNameOf(stringAt(i))] = byId ? idAt(i) : i;
  } catch (const std::bad_alloc&) {
    map.clear();
  }
}

}  // namespace orlix
