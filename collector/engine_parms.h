// fillEngineParms: the translation of the dialog's CollectSettings into the
// engine's parameter record. The record points at extension texts that
// EngineTexts owns, so both must live for the whole run. Not thread-safe:
// call it while no collection uses the record.
#pragma once

#include <string>
#include <vector>

#include "collector/collect_settings.h"
#include "pipeline/orlix_parms.h"

namespace orlix {

// The extension arrays the record points at.
struct EngineTexts {
  std::vector<std::string> imageExts;
  std::vector<char*> imagePointers;
  std::vector<std::string> nativeVideoExts;
  std::vector<char*> nativePointers;
  std::vector<char*> videoPointers;  // into the record's videoExtText
};

// Fills the record from the settings: options, switches, slider values
// through their tables (the thread count kept to mostThreads()), the
// extension arrays and the folders. Fields the settings do not name keep
// their values. False when a folder or alias does not fit the record's
// 767-character fields (the record is then partly filled and must not be
// run).
bool fillEngineParms(VOrlixParms& parms, const CollectSettings& settings, EngineTexts& texts);

// The processors of the machine (at least 1).
int processorCount();

}  // namespace orlix
