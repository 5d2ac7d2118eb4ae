// Overview pictures: contact sheets of small pictures laid out in a grid that
// show each label of the catalog (from the icons of its best images), each
// kind of label (from the label sheets) and the whole catalog, under the
// catalog's "docs/over/". Run on the collection's thread; the shuffles and
// the padding draw from the calling thread's random generator, and the
// pictures are then drawn on up to the record's numThreads threads. Cells
// are kept for later sheets (process-wide, by the bytes of their files, up
// to 16 MB), so an icon shown for many labels is decoded once; so are the
// pictures as read (label sheets and icons, up to 96 MB by the same
// bound), so a label sheet shown on its kind's sheet and on the overall
// one is decoded once. On several threads each label sheet (when its kind's
// sheet shows them all) and each kind's sheet is read back by the thread
// that wrote it, so that the sheets waiting for them only fit their cells. Through the label ingestion's hooks the kinds'
// pictures wait and are drawn together (finishKindPictures), the label
// sheets that nothing else waits on starting in the background at once.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "image/image.h"
#include "pipeline/catalog_schema.h"
#include "pipeline/orlix_parms.h"
#include "tables/file_name_table.h"
#include "tables/icon_table.h"
#include "tables/label_table.h"

namespace orlix {

// The layout of one sheet.
struct ContactSheetSpec {
  int32_t width = 0;    // of the finished sheet, in pixels
  int32_t height = 0;
  int32_t count = 0;    // pictures wanted
  int32_t shuffle = 0;  // shuffle the icon list first (makeIconContactSheet only)
  int32_t stretch = 0;  // contrast-stretch each picture
  int32_t pad = 0;      // fewer pictures than count: repeat random ones
  int32_t frame = 0;    // white outline around each picture
  int32_t circle = 0;   // each picture cropped to a disc on white
};

// The sheet of one label, and the sheet of a kind and of the whole catalog.
constexpr ContactSheetSpec kLabelSheetSpec{320, 240, 36, 0, 0, 0, 1, 0};
constexpr ContactSheetSpec kOverviewSheetSpec{640, 480, 36, 0, 0, 0, 0, 1};

// The most pictures a sheet is made from.
constexpr int kSheetPictureLimit = 36;

struct ContactSheetGrid {
  int rows = 1;
  int columns = 1;
  int cellWidth = 0;
  int cellHeight = 0;
};

// About square cells for n pictures on width x height: rows =
// trunc(sqrt(n * height / width)) within 1..n, columns = n / rows (at least
// 1), cells = width / columns by height / rows. rows * columns may be below n
// (36 on 320 x 240: 5 rows of 7 cells of 45 x 48).
ContactSheetGrid contactSheetGrid(int n, int width, int height);

// A copy of the list when it holds more than count entries; else count
// entries: the list's own in order, then copies of entries at positions
// drawn from the random generator (draw % length).
FileNameTable padFileList(const FileNameTable& list, int count);

// The sheet of the pictures the list's paths name. A picture that does not
// read or is 5 pixels wide or high or less is skipped and the next fills its
// cell. A layout of 8 pixels or less or an empty list gives a white 640 x 480
// picture; cells below 8 pixels give the first picture alone; cancel gives
// an empty image. percentDone (may be null) follows the pictures tried as a
// share of count; cancel may be null. The pictures are read and fitted to
// their cells on up to `threads` threads (the sheet is the same for any
// number); padding draws on the calling thread.
void makeContactSheet(const ContactSheetSpec& layout, Image& out, const FileNameTable& list, SharedCounter* percentDone,
                      const SharedCounter* cancel, int threads = 1);
// Lets go of the fitted cells that makeContactSheet keeps for later sheets
// (at the end of a run, so that their memory is returned with the rest).
void releaseContactSheetCells();
// Reads the picture at path now, for the sheets that will show it: on the
// thread that has just written it, rather than on the one of a sheet that
// waits for it. Kept like a picture that a sheet read.
void preparePictureRead(const char* path);

// makeContactSheet of the first count icons' prefixed paths (secondPath),
// shuffled first when the layout asks.
void makeIconContactSheet(const ContactSheetSpec& layout, const IconTable& icons, Image& out,
                          const SharedCounter* cancel, SharedCounter* percentDone, int threads = 1);

// The picture names below the overview folder: the labels' file stems
// (labelFileStem), each part escaped, so that distinct labels have distinct
// pictures and a label never reaches outside the folder.
// "Classifiers" for the kind "Classifiers": the folder of the kind's label
// pictures.
std::string overviewKindFolder(const char* kind);
// "Classifiers/N" for the label "New York" of the kind "Classifiers".
std::string overviewPictureFolder(const char* label, const char* kind);
// "Classifiers/N/Classifiers@New York" (without the ".jpg").
std::string overviewPicturePath(const char* label, const char* kind);
// The label key of a per-label picture: its file name without the extension
// ("Classifiers@New York"); "" when the file name holds no "@" (an "@" in a
// folder of the path does not count).
std::string overviewKeyFromPath(const char* path);

// The sheet of one label (label without the kind) from at most 36 of the
// icons, written to root + "docs/over/" + overviewPicturePath + ".jpg" when
// the record's createImages is set. The number of icons used; 0 when nothing
// was written (no icons, cancelled, a label that cannot be a file name, or
// a failed write).
int writeLabelOverviewPictures(const IconTable& icons, VOrlixParms& parms, CatalogSchema& schema,
                               std::ostream& log, const char* kind, const char* label);

// The sheet of at most 36 random pictures below root + "docs/over/" + kind,
// written to root + "docs/over/" + kind + "_over.jpg"; a kind of one
// character or none makes "overview-all.jpg" from every picture below the
// overview folder. The number of pictures used (0 when createImages is off or
// the run is cancelled).
int writeOverviewPictures(CatalogSchema& schema, const char* kind, VOrlixParms& parms, std::ostream& log);

// One sheet per label of the kind: for every histogram entry (label
// "kind@value", its count as score) with a count of 1 or more, the icons of
// the 36 best-scoring images that carry exactly that label in the label
// table; then the kind's sheet. The icons come from the schema's icon slot
// (loaded from its file when the slot is empty). The histogram's length, or
// 0 when there are no labels or no icons.
int createLabelTableOverPix(const char* kind, const LabelTable& histogram, VOrlixParms& parms,
                            CatalogSchema& schema, std::ostream& log, const LabelTable& labels);

}  // namespace orlix
