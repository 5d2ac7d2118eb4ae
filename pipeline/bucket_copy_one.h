// BucketCopyOne: a per-item job that copies its input into numbered
// sub-folders of its output's folder, bucketSize items a folder (item index /
// bucketSize), so that no folder grows beyond that many files. Each worker
// runs its own clone.
#pragma once

#include <cstdint>
#include <memory>

#include "pipeline/processor.h"

namespace orlix {

class BucketCopyOne : public ProcessOne {
 public:
  std::unique_ptr<ProcessOne> clone() const override;
  // Below 1 bucket: the plain copy to the output path. Otherwise the input
  // goes to <output folder>/<bucket>/<output name>, overwriting; the bucket
  // folder of an output without a folder is <bucket> itself. Positive on
  // success.
  int run() override;

  int32_t bucketSize = 0;
};

}  // namespace orlix
