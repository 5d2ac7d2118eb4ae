#include "pipeline/bucket_copy_one.h"

#include <new>
#include <string>

#include "tables/file_utils.h"

namespace orlix {

std::unique_ptr<ProcessOne> BucketCopyOne::clone() const {
  return std::unique_ptr<ProcessOne>(new (std::nothrow) BucketCopyOne(*this));
}

int BucketCopyOne::run() {
  if (bucketSize < 1) return ProcessOne::run();
  // Floor division: a negative index still lands in one bucket per size.
  const int bucket = index >= 0 ? index / bucketSize : -((-index + bucketSize - 1) / bucketSize);
  char name[kPathBufferSize];
  char folder[kPathBufferSize];
  splitPath(output, name, folder);
  // An output without a folder keeps its buckets beside it, not at the root.
  const std::string bucketFolder = (folder[0] != '\0' ? std::string(folder) + "/" : std::string()) +
                                   std::to_string(bucket);
  if (!makeDirectories(bucketFolder.c_str())) return 0;
  return copyFile((bucketFolder + "/" + name).c_str(), input, 1, 0);
}

}  // namespace orlix
