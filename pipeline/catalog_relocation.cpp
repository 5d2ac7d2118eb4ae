// Relocation of a built catalog's paths to the folder it is moved to.
#include "pipeline/catalog_relocation.h"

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

// The path below root for a path below builtRoot; empty for any other path.
std::string moved(const char* path, const std::string& builtRoot, const std::string& root) {
  const std::string text = path != nullptr ? path : "";
  if (text.compare(0, builtRoot.size(), builtRoot) != 0) return std::string();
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

}  // namespace

bool relocateCatalogPaths(const std::string& builtRoot, const std::string& root) {
  try {
    const std::string db = builtRoot + kDefaultDbDir;
    bool ok = relocateTables(db, builtRoot, root);
    std::vector<std::string> folders;
    listDirectory(db.c_str(), "", &folders);
    for (const std::string& folder : folders) {
      if (ok && fileExists((db + folder + "/files.bdb").c_str()) != 0) ok = relocateTables(db + folder + "/", builtRoot, root);
    }
    // The key frame folder's lists of frames and of video folders.
    std::ostringstream listing;
    char frames[kPathBufferSize];
    stripTrailingSlashes((builtRoot + CatalogSchema::kDocFolders[CatalogSchema::kKeyframesDir]).c_str(), frames);
    if (isDirectory(frames) != 0) listFolderFiles(frames, ".tdb", listing, 0, 2);
    std::istringstream lines(listing.str());
    for (std::string list; ok && std::getline(lines, list);) {
      const std::string name = fileNameOf(list.c_str());
      if (name == "files.tdb" || name == "dirs.tdb") ok = relocateRows<FileNameTable>(list, 0, builtRoot, root);
    }
    return ok;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace orlix
