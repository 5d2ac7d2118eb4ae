// STEP 4: the template trees, the catalog descriptor, the aliases of the
// start page and style sheet, vars.txt and the gallery list.
#include "pipeline/web_instance.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/collection_driver.h"
#include "pipeline/processor.h"
#include "platform/compiler_warnings.h"
#include "platform/file_system.h"
#include "tables/file_utils.h"
#include "tables/html_escape.h"
#include "tables/string_utils.h"

namespace orlix {

namespace {

// The catalog's file as visitors are served it: catalogDir + "/" + folder + "/" + name.
std::string servedFile(const VOrlixParms& parms, const char* folder, const char* name) {
  return std::string(parms.catalogDir) + '/' + folder + '/' + name;
}

// The file the run writes: in the folder where an overwrite builds its
// catalog, else the served one.
std::string catalogFile(const VOrlixParms& parms, const char* folder, const char* name) {
  const std::string& building = collectionStages().buildRoot;
  return building.empty() ? servedFile(parms, folder, name) : building + folder + '/' + name;
}

// The file as lines, each followed by "\n" (one trailing CR taken off each);
// a file that cannot be read is empty. The log gets one "." per line read.
std::string readLines(const std::string& path, std::ostream* dots) {
  std::ifstream in(nativePath(path.c_str()), std::ios::binary);
  std::string text;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += line;
    text += '\n';
    if (dots != nullptr) *dots << '.';
  }
  return text;
}

// The file's bytes as they are; empty when it cannot be read.
std::string readBytes(const std::string& path) {
  std::ifstream in(nativePath(path.c_str()), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of a served catalog is replaced whole, never rewritten in place
// (a visitor's request meets the old page or the new one); an unchanged file
// is left alone. Failures go unreported, as with the copies.
void writeText(const std::string& path, const std::string& text) {
  replaceFileContents(nativePath(path.c_str()).c_str(), text);
}

// The template files that this step fills in. The tree copy leaves them to
// writeSearchConfig and writeVarsFile, which write each one filled in from
// its template, so that a served catalog never shows the bare template.
struct FilledFile {
  const char* tree;
  const char* name;
};
constexpr FilledFile kFilledFiles[] = {{"docs", "index.html"}, {"docs", "doreziv.css"}, {"cgi-bin", "vars.txt"}};

// Where a filled file starts from: the engine's template when it has one,
// else the catalog's own file (a catalog whose templates are gone keeps its
// pages).
std::string fillSource(const VOrlixParms& parms, const char* folder, const char* name) {
  const std::string shipped = std::string(kTemplateFolder) + '/' + folder + '/' + name;
  return fileExists(shipped.c_str()) != 0 ? shipped : servedFile(parms, folder, name);
}

}  // namespace

int copyTemplateTree(CatalogSchema& schema, const char* name, std::ostream& log, int threads) {
  const std::string source = std::string(kTemplateFolder) + '/' + name;
  const std::string destination = std::string(schema.rootDir) + name;
  log << "COPYING " << source << " TO " << destination << "\n";
  std::vector<std::string> filled;
  for (const FilledFile& file : kFilledFiles) {
    if (std::string(file.tree) == name) filled.push_back(source + '/' + file.name);
  }
  const int copied = copyDirectoryTree(source.c_str(), destination.c_str(), 1.0f, 20, 0, kCollisionClobber, 1,
                                       source.c_str(), 0, 0, nullptr, &log, "CVS", threads, filled);
  log << "COPIED " << copied << " files.\n";
  log.flush();
  return copied;
}

void copyWebTemplates(CatalogSchema& schema, std::ostream& log) {
  const int threads = collectionStages().runThreads;
  for (const char* tree : {"docs", "cgi-bin", "ingest"}) copyTemplateTree(schema, tree, log, threads);
}

void writeSearchConfig(std::ostream& log, const IconPageLayout& layout) {
  if (layout.parms == nullptr) return;
  try {
    const VOrlixParms& parms = *layout.parms;
    const bool echo = echoSwitch();
    const std::string docAlias = parms.docAlias;
    const std::string scriptAlias = parms.scriptAlias;

    // The catalog descriptor: the table header of a two-entry "Skelda" table
    // in text form, then the documents and the CGI URL paths.
    const std::string descriptor = catalogFile(parms, "cgi-bin", "skelda.txt");
    if (echo) {
      log << "Writing Fakenames \"" << docAlias << "\" and \"" << scriptAlias << "\" to " << descriptor << "\n";
    }
    writeText(descriptor, "_QORCBR2001_ Skelda\n0 2\n/" + docAlias + "/\n/" + scriptAlias + "/\n");

    // The start page links to the search program. The link lands in an HTML
    // attribute, so a catalog name with markup characters is escaped there
    // (plain names come out unchanged).
    const std::string index = catalogFile(parms, "docs", "index.html");
    std::string page = readLines(fillSource(parms, "docs", "index.html"), nullptr);
    if (echo) {
      log << "Replacing " << kCgiPlaceholder << " in " << index << " with \"" << scriptAlias << "\"\n";
    }
    replaceAll(page, kCgiPlaceholder, htmlAttributeEscape("/" + scriptAlias + "/" + kSearchProgramName));
    writeText(index, page);

    const std::string css = catalogFile(parms, "docs", "doreziv.css");
    log << "opening file " << css << "\n";
    std::string style = readLines(fillSource(parms, "docs", "doreziv.css"), &log);
    log << "\n";
    if (echo) {
      log << "Replacing " << kAliasPlaceholder << " in " << css << " with \"" << docAlias << "\"\n";
    }
    replaceAll(style, kAliasPlaceholder, docAlias);
    writeText(css, style);
    log.flush();
  } catch (const std::bad_alloc&) {
    log << "writeSearchConfig: out of memory\n";
  }
}

std::function<int()>& classifierStageCount() {
  static std::function<int()> count;
  return count;
}

void writeVarsFile(const IconPageLayout& layout) {
  if (layout.parms == nullptr) return;
  const VOrlixParms& parms = *layout.parms;
  std::string vars = readBytes(fillSource(parms, "cgi-bin", "vars.txt"));
  // Without classifiers the search pages offer no related-items search.
  const std::function<int()>& count = classifierStageCount();
  if (!count || count() <= 0) vars += "\nRELATED=0\n";
  writeText(catalogFile(parms, "cgi-bin", "vars.txt"), vars);
}

int writeGalleryXml(const char* path, const IconTable& icons, const char* imageRoot) {
  if (path == nullptr || imageRoot == nullptr) return 0;
  try {
    IconTable chosen(icons);
    chosen.randomSample(kGalleryIconCount, -1);
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    out << "<gallery cellDimension=\"220\" columns=\"4\" zoomOutPerc=\"75\" zoomInPerc=\"100\" frameWidth=\"10\" "
           "frameColor=\"0xFFFFFF\" captionColor=\"0xFFFFFF\" enableRightClickOpen=\"true\" >\n";
    out << "\n";
    int written = 0;
    for (int i = 0; i < chosen.length(); ++i) {
      std::string file = chosen.tupleAt(i)->iconFile;
      replaceCharInString(file, '\\', '/');
      // The root holds the catalog's name: escaped, so that any name gives
      // a well-formed list.
      out << "<image>\n  <url>" << xmlEscape(std::string(imageRoot) + "/" + file) << "</url>\n</image>\n";
      ++written;
    }
    out << "</gallery>\n";
    return replaceFileContents(nativePath(path).c_str(), out.str()) == 0 ? written : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void writeGallery(CatalogSchema& schema, std::ostream& log, VOrlixParms& parms) {
  if (parms.cancelRequested()) return;
  try {
    const CatalogTableSlot& slot = schema.slot(kSlotIcon);
    std::unique_ptr<IconTable> icons;
    if (slot.table() != nullptr && slot.table()->length() > 0) {
      if (const IconTable* table = slot.tableAs<IconTable>()) {
        icons = std::make_unique<IconTable>(*table);
      } else {
        icons = std::make_unique<IconTable>(*slot.table());
      }
    } else {
      const std::string path = schema.tablePath(slot);
      if (fileExists(path.c_str()) != 0) {
        if (echoSwitch()) log << "RE-READING ICONTABLE FOR MAKING GALLERY " << path << "\n";
        icons = std::make_unique<IconTable>(path.c_str(), 1, 1);
      }
    }
    const std::string gallery = catalogFile(parms, "docs", "gallery.xml");
    ORLIX_STRING_RESTRICT_BEGIN
    const std::string imageRoot = "/" + std::string(parms.docAlias) + "/icons";
    ORLIX_STRING_RESTRICT_END
    if (icons && icons->length() > 0) {
      log << "Writing gallery info to " << gallery << " for IMAGEROOT=" << imageRoot << "\n";
      writeGalleryXml(gallery.c_str(), *icons, imageRoot.c_str());
    } else {
      log << "Empty icon table (skipping gallery generation for IMAGEROOT=" << imageRoot << "\n";
    }
    log.flush();
  } catch (const std::bad_alloc&) {
    log << "writeGallery: out of memory\n";
  }
}

namespace {

const StageRegistration kWebInstance([](CollectionStages& stages) {
  stages.copyWebTemplates = &copyWebTemplates;
  stages.writeSearchConfig = &writeSearchConfig;
  stages.writeVarsFile = &writeVarsFile;
  stages.writeGallery = &writeGallery;
});

}  // namespace

}  // namespace orlix
