/*
 * Turns the collected settings into the record the engine runs on, in one pass from top to bottom.
 * Plain values are copied, some are raised, capped or looked up in tables, and progress counters
 * are reset. Extension lists are built as strings first and then exposed to the record as C-style
 * pointer arrays, so the record borrows memory from the texts object and, for the non-native video
 * list, from its own text field. A text that does not fit is remembered while filling goes on, and
 * reported at the end.
 */
#include "collector/engine_parms.h"

#include <algorithm>
#include <thread>

#include "collector/slider_tables.h"
#include "tables/text_tokenizer.h"

namespace orlix {

namespace {

constexpr int kLowestQuality = 40;

// Call this only once the list is complete: adding a string later may move the strings, and the
// record would keep stale pointers. An empty list gives a count of 0 and a null array.
void pointAt(std::vector<std::string>& texts, std::vector<char*>& pointers, int32_t& count, char**& array) {
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(text.data());
  count = static_cast<int32_t>(pointers.size());
  array = pointers.empty() ? nullptr : pointers.data();
}

void addAll(std::vector<std::string>& out, std::initializer_list<const char*> names) {
  for (const char* name : names) out.emplace_back(name);
}

}  // namespace

// The library may report 0 when it cannot tell the number, hence the floor of 1.
int processorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

bool fillEngineParms(VOrlixParms& parms, const CollectSettings& s, EngineTexts& texts) {
  CollectOptions& o = parms.options;
  // Zero or a negative count asks for one thread per processor; a positive one is capped by
  // mostThreads().
  o.numThreads = s.NUMTHREADS > 0 ? std::min(s.NUMTHREADS, mostThreads()) : processorCount();
  o.maxFiles = s.MAX;
  o.skipBlank = s.SKIPBLANK;
  o.privateFlags = 0;
  o.searchSubdirs = s.SUBDIRS;
  o.verbose = s.VERBOSE;
  o.batch = s.BATCH;
  o.noCrawl = s.NOCRAWL;
  parms.copySource = s.COPYSOURCE;
  parms.linkSource = s.LINKSOURCE;
  parms.linkIcons = s.LINKICONS;
  // Copying wins when both switches are set: 0 is copy, 1 is link, 2 is neither.
  o.sourceMode = s.COPYSOURCE != 0 ? 0 : (s.LINKSOURCE != 0 ? 1 : 2);
  o.createIcons = s.CREATEICONS != 0 ? 1 : 0;
  o.createImages = s.CREATEIMAGES != 0 ? 1 : 0;
  o.iconSize = s.ICONSIZE;
  o.imageSize = s.IMAGESIZE;
  // Qualities have a floor but no ceiling here: 10 becomes 40, while 90 stays 90.
  o.iconQuality = std::max(s.ICONQUALITY, kLowestQuality);
  o.imageQuality = std::max(s.IMAGEQUALITY, kLowestQuality);
  // The setting is a slider position, so the default 6 is looked up in a table, unlike MAX above,
  // which is taken as it stands.
  o.limit = limitValue(s.LIMIT);
  o.normalize = s.NORMALIZE;
  o.equalize = s.EQUALIZE;
  o.brighten = s.BRIGHTEN;
  o.crop = s.CROP;
  o.cropSize = cropValue(s.CROPSIZE);
  o.append = s.APPEND;
  o.staticPages = s.STATICPAGES;
  o.similarityPages = s.SIMILARITYPAGES;
  o.infoPages = s.INFOPAGES;
  o.linkColumn = s.LINKCOLUMN;
  parms.concepts.enabled = s.EXTRACTCONCEPTS;
  parms.classifiers.enabled = s.EXTRACTCLASSIFIERS;
  // Labelling clusters turns clustering on even when EXTRACTCLUSTERS is 0.
  parms.clusters.enabled = s.EXTRACTCLUSTERS != 0 || s.LABELCLUSTERS != 0 ? 1 : 0;
  parms.features.enabled = s.EXTRACTFEATURES != 0 ? 1 : 0;
  parms.types.enabled = s.EXTRACTTYPES != 0 ? 1 : 0;
  parms.classifiers.param = s.CLASSTHRESHOLD;
  // The parameter is a float, so the automatic choice of -1 arrives as -1.0.
  parms.clusters.param = static_cast<float>(s.NUMCLUSTERS);
  parms.labelClusters = s.LABELCLUSTERS;
  parms.metadataExternal = s.METADATAEXTERNAL;
  parms.metadataVideos = s.METADATAVIDEOS;
  parms.metadataFileNames = s.METADATAFILENAMES;
  parms.metadataDates = s.METADATADATES;
  parms.metadataCamera = s.METADATACAMERA;
  parms.metadataExif = s.METADATAEXIF;
  parms.identifyDuplicates = s.IDENTIFYDUPLICATES;
  parms.removeDuplicates = s.REMOVEDUPLICATES;
  parms.identifyNearDups = s.IDENTIFYNEARDUPLICATES;
  parms.labelNearDups = s.LABELNEARDUPLICATES;
  o.videoLimit = limitValue(s.VIDEOLIMIT);
  o.videoFrameLimit = frameLimitValue(s.VIDEOFRAMELIMIT);
  o.videoSkipFactor = skipFactorValue(s.VIDEOSKIPFACTOR);
  o.videoFrameType = s.VIDEOFRAMETYPE;
  o.videoSampling = s.VIDEOSAMPLING;
  o.videoFrameExtraction = s.VIDEOFRAMEEXTRACTION;
  o.classSpeedup = s.CLASSSPEEDUP;
  o.progressiveThreshold = s.PROGRESSIVETHRESHOLD;
  o.taxonomyExpand = s.TAXONOMYEXPAND;
  o.minSize = s.MINSIZE;
  o.maxSize = s.MAXSIZE;
  o.maxAspect = s.MAXASPECT;
  // A record used before would otherwise begin with the last run's progress and cancel request.
  parms.percentDone.store(0);
  parms.axisMax.store(0);
  parms.cancel.store(0);
  parms.currentItem.store(0);
  parms.totalItems.store(0);
  parms.imagesFound.store(0);
  writeStatusField(parms.statusText, "Collecting images");

  texts.imageExts.clear();
  if (s.BMP != 0) addAll(texts.imageExts, {"BMP"});
  if (s.PNM != 0) addAll(texts.imageExts, {"PNM"});
  if (s.GIF != 0) addAll(texts.imageExts, {"GIF"});
  if (s.PNG != 0) addAll(texts.imageExts, {"PNG"});
  if (s.TIFF != 0) addAll(texts.imageExts, {"TIF", "TIFF"});
  if (s.JPEG != 0) addAll(texts.imageExts, {"JPG", "JPEG", "JPE"});
  // With the default settings the list holds seven entries: PNM, PNG, TIF, TIFF, JPG, JPEG and
  // JPE.
  pointAt(texts.imageExts, texts.imagePointers, parms.imageExtCount, parms.imageExts);
  texts.nativeVideoExts.clear();
  if (s.MPEG1 != 0) addAll(texts.nativeVideoExts, {"MPG", "MP1", "MPEG"});
  if (s.MPEG2 != 0) addAll(texts.nativeVideoExts, {"MP2", "MPEG2", "MOD", "VOB"});
  pointAt(texts.nativeVideoExts, texts.nativePointers, parms.nativeVideoExtCount, parms.nativeVideoExts);

  bool fits = true;
  // The &= does not short-circuit, so every copy is still attempted after one has failed, and a
  // single failure keeps the result false.
  fits &= copyField(parms.frameExtractExe, kParmTextSize, s.NONNATIVEVIDEO_FRAME_EXTRACTION_EXECUTABLE.c_str());
  fits &= copyField(parms.frameExtractCall, kParmTextSize, s.NONNATIVEVIDEO_FRAME_EXTRACTION_CALL.c_str());
  fits &= copyField(parms.frameSequenceCall, kParmTextSize, s.NONNATIVEVIDEO_FRAME_SEQUENCE_EXTRACTION_CALL.c_str());

  // The video extensions are cut in place in the record's own copy of the
  // list: a zero after each token, each entry pointing at its token.
  texts.videoPointers.clear();
  // Reset first, so that a skipped or empty list leaves no pointers from an earlier fill.
  parms.videoExtCount = 0;
  parms.videoExts = nullptr;
  if (s.NONNATIVE != 0 && !s.NONNATIVEVIDEO_EXTENSIONS.empty()) {
    fits &= copyField(parms.videoExtText, kParmTextSize, s.NONNATIVEVIDEO_EXTENSIONS.c_str());
    const TextTokenizer tokenizer;
    TokenList list;
    // The tokenizer works on a temporary copy of the field, so its offsets also fit the field, and
    // the zeros written below do not disturb it.
    tokenize(std::string(parms.videoExtText), tokenizer, list);
    for (const TokenRecord& token : list.tokens) {
      const size_t end = static_cast<size_t>(token.start + token.length);
      // In "wmv,avi", tokens at 0 and 4 of length 3 put zeros at 3 and 7. The check keeps the
      // write inside the field.
      if (end < static_cast<size_t>(kParmTextSize)) parms.videoExtText[end] = '\0';
      texts.videoPointers.push_back(parms.videoExtText + token.start);
    }
    parms.videoExtCount = static_cast<int32_t>(texts.videoPointers.size());
    parms.videoExts = texts.videoPointers.empty() ? nullptr : texts.videoPointers.data();
  }
  parms.showPreviews = 0;
  fits &= copyField(parms.catalogRoot, kParmTextSize, s.CATALOGROOT.c_str());
  // The catalog folder is taken as given, not joined from root and name here, so the caller must
  // have set it.
  fits &= copyField(parms.catalogDir, kParmTextSize, s.CATALOGDIR.c_str());
  fits &= copyField(parms.searchDir, kParmTextSize, s.SEARCHDIR.c_str());
  fits &= copyField(parms.docAlias, kParmTextSize, s.ALIASFAKENAME.c_str());
  fits &= copyField(parms.scriptAlias, kParmTextSize, s.SCRIPTALIAS.c_str());
  fits &= copyField(o.storeLocation, kParmTextSize, s.STORELOCATION.c_str());
  o.storeReadType = s.STOREREADTYPE;
  o.storeWriteType = s.STOREWRITETYPE;
  o.useStore = s.USESTORE;
  // This carries what Start decided, independently of the APPEND setting copied above.
  parms.mode = s.runMode;
  return fits;
}

}  // namespace orlix
