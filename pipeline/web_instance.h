// The web instance of a catalog (STEP 4 of a run): the engine's template
// trees copied into the catalog, the catalog descriptor "skelda.txt" that the
// search and video programs read at start, the start page and style sheet
// with the catalog's web aliases filled in, "vars.txt" told when there are no
// classifiers, and the picture list of the start page's gallery.
//
// A catalog may be served while a run re-processes it: every file is written
// beside its place and then takes it (or left alone when unchanged), so a
// request meets a whole old or a whole new file and a program being run is
// never written.
//
// Thread safety: run on the collection's thread; the template trees are read
// from the process's working folder, so nothing may change it meanwhile.
#pragma once

#include <functional>
#include <ostream>

#include "pipeline/catalog_schema.h"
#include "pipeline/orlix_parms.h"
#include "tables/icon_table.h"

namespace orlix {

// The folder of the template trees, relative to the working folder.
constexpr const char* kTemplateFolder = "SHELL";
// What the start page and the style sheet hold where the aliases go.
constexpr const char* kCgiPlaceholder = "$$CGIFAKENAME$$";
constexpr const char* kAliasPlaceholder = "$$ALIASFAKENAME$$";
// The search program's file name in the CGI folder.
constexpr const char* kSearchProgramName = "Skelda06.exe";
// At most this many icons make the gallery.
constexpr int kGalleryIconCount = 16;

// copyTemplateTree for "docs", "cgi-bin" and "ingest", in this order, on the
// running collection's threads (collectionStages().runThreads).
void copyWebTemplates(CatalogSchema& schema, std::ostream& log);
// Copies the files of SHELL/<name> to the same places under the catalog
// root + name, 20 folders deep, leaving out CVS folders and the files that
// writeSearchConfig and writeVarsFile fill in from their templates; the
// files of one folder on `threads` threads at once. Files copied.
int copyTemplateTree(CatalogSchema& schema, const char* name, std::ostream& log, int threads = 1);

// Writes cgi-bin/skelda.txt, and docs/index.html and docs/doreziv.css of
// the catalog of layout.parms with the aliases filled in: each made from
// SHELL's template where there is one, else from the catalog's own file.
// Failures go unreported.
void writeSearchConfig(std::ostream& log, const IconPageLayout& layout);

// The number of classifiers the classifier stage holds (its process-wide
// configurations). The stage sets this when the library is loaded; while it
// is unset the engine has no classifiers.
std::function<int()>& classifierStageCount();

// Writes cgi-bin/vars.txt: SHELL's template (else the catalog's file, empty
// when missing) followed by an empty line and "RELATED=0" when the
// classifier stage holds no classifier.
void writeVarsFile(const IconPageLayout& layout);

// Writes docs/gallery.xml from the catalog's icon table (the schema's, or
// the table file when the slot holds none); nothing when cancel is set.
void writeGallery(CatalogSchema& schema, std::ostream& log, VOrlixParms& parms);
// The gallery list of at most 16 icons of a copy of the table, drawn at
// random in random order, each as imageRoot + "/" + its icon file. The
// number of icons written (0 when the file cannot be created).
int writeGalleryXml(const char* path, const IconTable& icons, const char* imageRoot);

}  // namespace orlix
