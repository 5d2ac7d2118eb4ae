// Relocation of a built catalog's paths to the folder it is moved to.
#include "pipeline/catalog_relocation.h"

#include <algorithm>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/catalog_schema.h"
#include "pipeline/file_extraction.h"
#include "pipeline/video_frames.h"
#include "platform/file_system.h"
#include "tables/file_name_table.h"
#include "tables/file_utils.h"
#include "tables/hash_table.h"
#include "tables/icon_table.h"

namespace orlix {

namespace {

bool startsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

// The path below root for a path below builtRoot; empty for any other path,
// and for one below root already when root lies below builtRoot (a catalog
// moved into a folder of its old place).
std::string moved(const char* path, const std::string& builtRoot, const std::string& root) {
  const std::string text = path != nullptr ? path : "";
  if (!startsWith(text, builtRoot)) return std::string();
  if (root.size() > builtRoot.size() && startsWith(root, builtRoot) && startsWith(text, root)) return std::string();
  return root + text.substr(builtRoot.size());
}

// Rewrites the paths of a table of paths (one path a row); true when the
// table needed no change or was rewritten. format: 1 binary, 0 text.
template <class Table>
bool relocateRows(const std::string& path, int format, const std::string& builtRoot, const std::string& root) {
  if (fileExists(path.c_str()) == 0) return true;
  Table table;
  if (table.load(path.c_str(), 1, format) == 0) return false;
  bool changed = false;
  for (int i = 0; i < table.length(); ++i) {
    auto* row = table.tupleAt(i);
    const std::string to = moved(row->text, builtRoot, root);
    if (to.empty()) continue;
    row->setString(to.c_str());
    changed = true;
  }
  if (!changed) return true;
  return (format == 1 ? saveTableReplacing(table, path.c_str(), 1) : saveTextTable(table, path.c_str())) != 0;
}

// The icon table's prefixed names, made again for the final folders by the
// rule that made them (a name that did not fit below the built root may fit
// below the final one).
bool relocateIcons(const std::string& path, const std::string& root) {
  if (fileExists(path.c_str()) == 0) return true;
  IconTable table(path.c_str(), 1, 1);
  const std::string icons = root + CatalogSchema::kDocFolders[CatalogSchema::kIconsDir];
  const std::string images = root + CatalogSchema::kDocFolders[CatalogSchema::kImagesDir];
  bool changed = false;
  for (int i = 0; i < table.length(); ++i) {
    IconTuple* row = table.tupleAt(i);
    const std::string icon = iconRowPath(icons, row->iconFile);
    const std::string image = iconRowPath(images, row->imageFile);
    if (icon == row->secondPath && image == row->fourthPath) continue;
    row->setSecondPath(icon.c_str());
    row->setFourthPath(image.c_str());
    changed = true;
  }
  return !changed || saveTableReplacing(table, path.c_str(), 1) != 0;
}

// The tables of paths of one database folder: the catalog's own, or the
// dated folder of an append, which keeps that run's tables.
bool relocateTables(const std::string& db, const std::string& builtRoot, const std::string& root) {
  bool ok = relocateRows<FileNameTable>(db + "files.bdb", 1, builtRoot, root) &&
            relocateRows<HashTable>(db + "hash.bdb", 1, builtRoot, root) && relocateIcons(db + "icon.bdb", root);
  // The file label table holds the items' paths as labels, cut to fit:
  // made again from the rewritten file table, as the run made it.
  if (ok && fileExists((db + "files_2.bdb").c_str()) != 0 && fileExists((db + "files.bdb").c_str()) != 0) {
    const FileNameTable files((db + "files.bdb").c_str(), 1, 1);
    ok = writeFileLabelTable(files, nullptr, (db + "files_2.bdb").c_str()) != 0;
  }
  return ok;
}

// The key frame folder's lists of frames and of video folders (the merged
// ones and each video's), as "<folder>/<name>" lines.
std::vector<std::string> keyFrameLists(const std::string& root) {
  std::ostringstream listing;
  char frames[kPathBufferSize];
  stripTrailingSlashes((root + CatalogSchema::kDocFolders[CatalogSchema::kKeyframesDir]).c_str(), frames);
  if (isDirectory(frames) != 0) listFolderFiles(frames, ".tdb", listing, 0, 2);
  std::vector<std::string> lists;
  std::istringstream lines(listing.str());
  for (std::string list; std::getline(lines, list);) {
    const std::string name = fileNameOf(list.c_str());
    if (name == "files.tdb" || name == "dirs.tdb") lists.push_back(list);
  }
  return lists;
}

// The database folders of a catalog: its own and the dated ones of its
// appends.
std::vector<std::string> databaseFolders(const std::string& root) {
  const std::string db = root + kDefaultDbDir;
  std::vector<std::string> dbs = {db};
  std::vector<std::string> folders;
  listDirectory(db.c_str(), "", &folders);
  for (const std::string& folder : folders) {
    if (fileExists((db + folder + "/files.bdb").c_str()) != 0) dbs.push_back(db + folder + "/");
  }
  return dbs;
}

// The folder a path names as the catalog's when it ends with the tail (a
// catalog folder and a name below it); empty otherwise.
std::string rootBefore(const std::string& path, const std::string& tail) {
  if (path.size() <= tail.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0) {
    return std::string();
  }
  return path.substr(0, path.size() - tail.size());
}

bool listed(const std::vector<std::string>& roots, const std::string& found) {
  return std::find(roots.begin(), roots.end(), found) != roots.end();
}

void addRoot(std::vector<std::string>& roots, const std::string& found, const std::string& root) {
  if (found.empty() || found.back() != '/' || found == root || listed(roots, found)) return;
  roots.push_back(found);
}

}  // namespace

bool relocateCatalogPaths(const std::string& folder, const std::string& from, const std::string& to) {
  try {
    bool ok = true;
    for (const std::string& db : databaseFolders(folder)) ok = ok && relocateTables(db, from, to);
    for (const std::string& list : keyFrameLists(folder)) ok = ok && relocateRows<FileNameTable>(list, 0, from, to);
    return ok;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool relocateCatalogPaths(const std::string& builtRoot, const std::string& root) {
  return relocateCatalogPaths(builtRoot, builtRoot, root);
}

std::vector<std::string> formerCatalogRoots(const std::string& root) {
  std::vector<std::string> roots;
  try {
    const std::string icons = CatalogSchema::kDocFolders[CatalogSchema::kIconsDir];
    const std::string images = CatalogSchema::kDocFolders[CatalogSchema::kImagesDir];
    for (const std::string& db : databaseFolders(root)) {
      if (fileExists((db + "icon.bdb").c_str()) == 0) continue;
      const IconTable table((db + "icon.bdb").c_str(), 1, 1);
      for (int i = 0; i < table.length(); ++i) {
        const IconTuple* row = table.tupleAt(i);
        if (row->iconFile[0] != '\0') addRoot(roots, rootBefore(row->secondPath, icons + row->iconFile), root);
        if (row->imageFile[0] != '\0') addRoot(roots, rootBefore(row->fourthPath, images + row->imageFile), root);
      }
    }
    // A key frame list names frames and video folders below the key frame
    // folder, whose own names hold no '/': the catalog's folder is what
    // stands before the last "docs/keyframes/".
    const std::string frames = CatalogSchema::kDocFolders[CatalogSchema::kKeyframesDir];
    for (const std::string& list : keyFrameLists(root)) {
      const FileNameTable table(list.c_str(), 1, 0);
      for (int i = 0; i < table.length(); ++i) {
        const std::string path = table.stringAt(i);
        const size_t at = path.rfind(frames);
        if (at == std::string::npos || at == 0) continue;
        const std::string found = path.substr(0, at);
        if (found == root || listed(roots, found)) continue;
        // Only frames and folders this catalog holds.
        const std::string below = path.substr(at);
        if (std::count(below.begin(), below.end(), '/') > 3 || pathExists((root + below).c_str()) == 0) continue;
        addRoot(roots, found, root);
      }
    }
  } catch (const std::bad_alloc&) {
  }
  return roots;
}

}  // namespace orlix
