#include "tables/tag_lists.h"

#include <algorithm>
#include <new>

#include "platform/file_system.h"
#include "tables/file_utils.h"
#include "tables/label_file_name.h"
#include "tables/label_table.h"
#include "tables/string_utils.h"
#include "tables/tagging_lock.h"

namespace orlix {
namespace {

constexpr int kMaxListedTags = 2000;
// "<initial>/<label>.bdb" below the folder, and room for names made before.
constexpr int kTagListDepth = 5;

void findTagListsBelow(const std::string& folder, int depth, std::vector<std::string>& out) {
  std::vector<std::string> names;
  if (depth < 0 || !listDirectory(folder.c_str(), "", &names)) return;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    FileStatus status;
    if (!statPath(path.c_str(), &status, LinkMode::kNoFollow)) continue;
    if (status.kind == FileKind::kDirectory) {
      findTagListsBelow(path, depth - 1, out);
    } else if (status.kind == FileKind::kRegular && endsWithIgnoringCase(".bdb", name.c_str())) {
      out.push_back(path);
    }
  }
}

}  // namespace

std::vector<std::string> findTagLists(const std::string& dbFolder) {
  std::vector<std::string> files;
  findTagListsBelow(dbFolder + kUserTagsFolder, kTagListDepth, files);
  return files;
}

std::string tagListLabel(const std::string& path) {
  std::string name = fileNameOf(path.c_str());
  name.erase(std::min(name.find('.'), name.size()));
  return labelFromFileComponent(name);
}

int compileTagList(const char* outputFile, const std::string& workDir) {
  try {
    const std::vector<std::string> files = findTagLists(workDir + "db/");
    const int n = static_cast<int>(files.size());
    LabelTable list = n > 0 ? LabelTable(n) : LabelTable();
    if (list.length() != n) list = LabelTable();
    for (int i = 0; i < list.length(); ++i) {
      IdTable header;
      const std::string& file = files[static_cast<size_t>(i)];
      header.loadHeaderBinary(file.c_str(), "rb");
      list.setEntry(i, i, tagListLabel(file).c_str(), static_cast<float>(header.header.length));
    }
    if (list.length() > kMaxListedTags) {
      list.sortByScore();
      list.header.length = kMaxListedTags;
      list.sortByLabel();
    }
    return list.saveText(outputFile);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace orlix
