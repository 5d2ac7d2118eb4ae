// The metadata and duplicate label tables of STEP 3c: which video a key
// frame comes from, each file's dates, the folders it lies in, the camera
// model and flash of its EXIF data and which files share their content.
// Each kind gives a label table of (file id, label, score) and its
// histogram (one entry per distinct label with its count), placed in the
// catalog schema's slots for the ingest step; nothing here writes a file
// except that the camera and flash tables are read from theirs. Runs on
// the driver's thread; not thread-safe.
#pragma once

#include <ostream>

#include "pipeline/catalog_schema.h"
#include "pipeline/orlix_parms.h"
#include "tables/label_table.h"

namespace orlix {

// The histogram of a table sorted by label: one entry per run of labels
// equal without regard to case (id = the run's number from 0, the run's
// first label, score = the run's length).
LabelTable labelCounts(const LabelTable& sorted);

// videonames/videonames_hist: each key frame labelled with its video's file
// name (made valid UTF-8); the frame's path (in memory only) moves beside its video and takes
// the video's time texts, so that folder and date labels follow the video.
// 1 when built; 0 without files, videos or shots (then the slots stay).
int extractVideoMetadata(std::ostream& log, CatalogSchema& schema);

// year, monthname, weekday, month and date with their histograms from the
// files' dates. 1 when built, 0 without files.
int extractDateMetadata(CatalogSchema& schema);

// dirnames (the folder taxonomy), dirnames_hist (its folders' own names
// with their file counts), folders and folders_hist (each file labelled with
// the names of the folders along its path below the search folder, or all
// of them without one or for a file outside it). Names are made valid UTF-8
// for the labels. 1 when built, 0 without files.
int extractFolderMetadata(CatalogSchema& schema, const char* searchFolder = nullptr);

// Loads the label table that processing wrote for the slot (camera.bdb or
// flash.bdb of the database folder), sorts it by label and places its
// histogram in histogramSlot. 1 when it had rows, else 0 ("Cannot read"
// logged with the echo switch).
int compileExifLabelTables(std::ostream& log, int labelSlot, int histogramSlot, CatalogSchema& schema);

// dups/dups_hist: the files whose content occurs more than once, as groups
// "DUP-000001", ... (score = position in the group; histogram score = group
// size). The hash table is released afterwards. Nothing unless
// identifyDuplicates is set.
void identifyDuplicates(VOrlixParms& parms, CatalogSchema& schema);

}  // namespace orlix
