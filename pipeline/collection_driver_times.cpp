// The table of time spent per kind of work that ends a run's log.
#include <algorithm>
#include <string>

#include "pipeline/collection_driver.h"

namespace orlix {

void writeTimeTable(std::ostream& log, const RunTimes& times) {
  const std::string rule(77, '-');
  // The share is the whole part of 100 x duration / total, the total taken
  // as a 32-bit float; a run of no measurable length shows 0 everywhere.
  const float total = static_cast<float>(times.total);
  auto row = [&](const char* label, double seconds) {
    int percent = 0;
    if (total > 0.0f && seconds > 0) percent = static_cast<int>(std::min(100.0, 100.0 * seconds / total));
    log << label << formatDuration(seconds) << " (" << percent << "%)\n";
  };
  log << "PROCESSING TIME STATISTICS (HH:MM:SS.MMM)\n" << rule << "\n";
  row("Crawling:\t\t", times.crawling);
  row("Metadata:\t\t", times.metadata);
  row("Features:\t\t", times.features);
  row("Classifiers:\t", times.classifiers);
  row("Duplicates:\t", times.duplicates);
  row("Near-duplicates:\t", times.nearDuplicates);
  row("Clusters:\t\t", times.clusters);
  row("Indexing:\t\t", times.indexing);
  log << rule << "\n" << "Total processing:\t" << formatDuration(times.total) << " (100%)\n";
  log.flush();
}

}  // namespace orlix
