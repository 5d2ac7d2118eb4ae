// Folders whose names are longer than a file label holds, in Latin,
// Cyrillic, Devanagari and CJK, collected by the command-line collector and
// searched by the catalog's full-text search: every word of every folder's
// name finds the pictures below it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "search/engine/full_text_search.h"
#include "support/test_support.h"
#include "tables/file_name_table.h"
#include "tables/label_file_name.h"
#include "tables/label_table.h"

namespace orlix {
namespace {

namespace fs = std::filesystem;

constexpr char kImageMagick[] = "/usr/bin/convert";

struct LongFolder {
  std::string name;
  std::vector<std::string> words;  // the name's words, as typed
  std::string below;               // a folder inside it holding the pictures, or ""
  int pictures;
};

// Words joined by "_", as a folder is named.
std::string underscoreJoined(const std::vector<std::string>& words) {
  std::string name;
  for (const std::string& word : words) name += (name.empty() ? "" : "_") + word;
  return name;
}

LongFolder namedFolder(const std::vector<std::string>& words, const std::string& below, int pictures) {
  return {underscoreJoined(words), words, below, pictures};
}

// A picture at path that differs from those made before (seed counts
// them), so that none is left out as a duplicate.
void makePicture(const std::string& path, int& seed) {
  std::string output;
  ASSERT_EQ(test::runPeer({kImageMagick, "-size", std::to_string(160 + 8 * seed++) + "x120", "plasma:fractal", path},
                          &output, {}, OutputCapture::kStdoutAndStderr),
            0)
      << output;
}

// The catalog of the pictures below photos, by the command-line collector.
void collect(const std::string& photos, const std::string& catalog) {
  std::string output;
  ASSERT_EQ(test::runPeer({std::string(ORLIX_BIN_DIR) + "/orlix-collect", catalog, "-1", "1", "1", "0", photos, "jpg"},
                          &output, {}, OutputCapture::kStdoutAndStderr),
            0)
      << output;
}

TEST(LongFolderNamesE2e, EveryWordOfAFolderNameFindsItsPictures) {
  if (::access(kImageMagick, X_OK) != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
  test::ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string photos = scratch / "photos";
  const std::string catalog = scratch / "catalog";
  // Each name holds more bytes than a file label (127) and a folder label
  // (119 after "Folders@") do, and fewer than a folder name may (255).
  const std::vector<LongFolder> folders = {
      namedFolder({"Reise", "nach", "Suedtirol", "mit", "der", "ganzen", "Familie", "und", "den", "Grosseltern", "im",
                "Sommer", "zweitausendeinundzwanzig", "am", "Gardasee", "und", "am", "Kalterer", "See", "Herbst"},
               "", 2),
      namedFolder({"नमस्ते", "दुनिया", "क्षत्रिय", "श्रृंगार", "द्वितीय", "स्त्री", "long", "title", "for", "cut"}, "", 1),
      // Not the last folder of its pictures' paths.
      namedFolder({"Путешествие", "на", "Байкал", "с", "семьёй", "и", "бабушкой", "летом", "две", "тысячи", "двадцать",
                "первого", "года", "Иркутск", "Листвянка", "Ольхон", "Хужир", "Осень"},
               "Teil_2", 1),
      namedFolder({"北海道の旅", "家族と祖父母", "夏休み", "二千二十一年", "札幌と小樽", "富良野のラベンダー畑", "旭山動物園",
                "美瑛の丘", "函館の夜景", "秋の紅葉", "知床の流氷", "釧路湿原", "大雪山の紅葉", "阿寒湖"},
               "", 1),
  };
  int seed = 0;
  for (const LongFolder& folder : folders) {
    ASSERT_GT(folder.name.size(), 127u);
    ASSERT_LE(folder.name.size(), 255u);
    const std::string holding = photos + "/" + folder.name + (folder.below.empty() ? "" : "/" + folder.below);
    fs::create_directories(holding);
    for (int k = 0; k < folder.pictures; ++k) {
      ASSERT_NO_FATAL_FAILURE(makePicture(holding + "/pic" + std::to_string(k) + ".jpg", seed));
    }
  }
  ASSERT_NO_FATAL_FAILURE(collect(photos, catalog));

  // The items below each folder, by the paths the catalog keeps.
  const std::string root = catalog + "/cgi-bin/";
  const FileNameTable files((root + "db/files.bdb").c_str(), 1, 1);
  ASSERT_EQ(files.length(), 5);
  std::map<std::string, std::set<int>> itemsOf;
  for (int i = 0; i < files.length(); ++i) {
    for (const LongFolder& folder : folders) {
      if (std::string(files.stringAt(i)).find("/" + folder.name + "/") != std::string::npos) {
        itemsOf[folder.name].insert(files.idAt(i));
      }
    }
  }
  // A picture's label holds the last words of the folder that holds it,
  // not its file name alone.
  const LabelTable labels((root + "db/files_2.bdb").c_str(), 1, 1);
  ASSERT_EQ(labels.length(), 5);
  for (int i = 0; i < labels.length(); ++i) {
    const std::string path = files.stringAt(i);
    const std::string label = labels.stringAt(files.idAt(i));  // record k is item k
    const std::string name = path.substr(path.find_last_of('/'));
    const std::string parent = path.substr(0, path.size() - name.size());
    const std::string lastWord = parent.substr(parent.find_last_of("_/") + 1);
    EXPECT_TRUE(label.starts_with("...")) << label;
    EXPECT_TRUE(label.ends_with("_" + lastWord + name)) << label;
  }
  for (const LongFolder& folder : folders) {
    ASSERT_EQ(itemsOf[folder.name].size(), static_cast<size_t>(folder.pictures)) << folder.name;
    for (const std::string& word : folder.words) {
      DistTable result;
      fullTextSearch(root, "\"" + word + "\"", result);
      std::set<int> found;
      for (int i = 0; i < result.length(); ++i) found.insert(result.idAt(i));
      EXPECT_EQ(found, itemsOf[folder.name]) << word << " of " << folder.name;
    }
  }
}

// Folders whose labels the collection cut inside a grapheme cluster, short
// of the label's field (decomposed Vietnamese, Thai, a name holding a
// backslash), and one whose label dropped a quote: the catalog's labels are
// those the search makes of the names, and the word the cut leaves at a
// label's end, or the words the dropped quote glued, find nothing, while
// every word of each name finds its picture.
TEST(LongFolderNamesE2e, ALabelCutShortOfItsFieldAnswersNoFragment) {
  if (::access(kImageMagick, X_OK) != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
  test::ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string photos = scratch / "photos";
  const std::string catalog = scratch / "catalog";
  const std::string filler = "family_photos_summer_holiday_archive_" + std::string(60, 'x');
  struct Folder {
    std::string name;
    std::vector<std::string> words;      // as typed
    std::vector<std::string> fragments;  // the cut word, and a word that only begins like it, or a glued one
    bool cut = true;                     // the label is cut short of its field
  };
  const Folder folders[] = {
      // "ệ" decomposed is 5 bytes, and the cut falls inside it.
      {filler + "_" + std::string(12, 'y') + "_nghie\xCC\xA3\xCC\x82p \xC4\x91oa\xCC\x80n",
       {"nghi\xE1\xBB\x87p", "\xC4\x91o\xC3\xA0n"},
       {"nghi", "nghiem"}},
      // "บ้านที่ดี": the cut falls inside "ที่", 9 bytes.
      {filler + "_" + std::string(3, 'y') + "_\xE0\xB8\x9A\xE0\xB9\x89\xE0\xB8\xB2\xE0\xB8\x99\xE0\xB8\x97"
                                             "\xE0\xB8\xB5\xE0\xB9\x88\xE0\xB8\x94\xE0\xB8\xB5",
       {"\xE0\xB8\x9A\xE0\xB9\x89\xE0\xB8\xB2\xE0\xB8\x99\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88\xE0\xB8\x94"
        "\xE0\xB8\xB5"},
       {"\xE0\xB8\x9A\xE0\xB9\x89\xE0\xB8\xB2\xE0\xB8\x99"}},
      // "ร้านที่ดี" cut alike, after a backslash, a character of the name
      // that its label keeps.
      {filler + "\\" + std::string(3, 'z') + "_\xE0\xB8\xA3\xE0\xB9\x89\xE0\xB8\xB2\xE0\xB8\x99\xE0\xB8\x97"
                                              "\xE0\xB8\xB5\xE0\xB9\x88\xE0\xB8\x94\xE0\xB8\xB5",
       {"zzz", "\xE0\xB8\xA3\xE0\xB9\x89\xE0\xB8\xB2\xE0\xB8\x99\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88\xE0\xB8\x94"
        "\xE0\xB8\xB5"},
       {"\xE0\xB8\xA3\xE0\xB9\x89\xE0\xB8\xB2\xE0\xB8\x99"}},
      // A quote separates words; the label drops it, uncut.
      {"family_say\"hello_ok", {"say", "hello"}, {"sayhello"}, false},
  };
  int seed = 0;
  for (const Folder& folder : folders) {
    fs::create_directories(photos + "/" + folder.name);
    ASSERT_NO_FATAL_FAILURE(makePicture(photos + "/" + folder.name + "/pic.jpg", seed));
  }
  ASSERT_NO_FATAL_FAILURE(collect(photos, catalog));
  const std::string root = catalog + "/cgi-bin/";
  const FileNameTable files((root + "db/files.bdb").c_str(), 1, 1);
  ASSERT_EQ(files.length(), static_cast<int>(std::size(folders)));
  const LabelTable list((root + "db/labels/labellist.tdb").c_str(), 1, 0);
  std::set<std::string> labels;
  for (int i = 0; i < list.length(); ++i) labels.insert(list.stringAt(i));
  for (const Folder& folder : folders) {
    const std::string label = labelOfName("Folders", folder.name);
    EXPECT_EQ(labels.count(label), 1u) << label;
    if (folder.cut) {
      // Cut, and to fewer than 116 bytes of the name.
      EXPECT_NE(label, "Folders@" + keptLabelValue(folder.name));
      EXPECT_LT(label.size(), 8u + 116u) << label;
    } else {
      EXPECT_EQ(label, "Folders@" + keptLabelValue(folder.name));
    }
    std::set<int> items;
    for (int i = 0; i < files.length(); ++i) {
      if (std::string(files.stringAt(i)).find("/" + folder.name + "/") != std::string::npos) items.insert(files.idAt(i));
    }
    ASSERT_EQ(items.size(), 1u) << folder.name;
    auto found = [&](const std::string& query) {
      DistTable result;
      fullTextSearch(root, query, result);
      std::set<int> ids;
      for (int i = 0; i < result.length(); ++i) ids.insert(result.idAt(i));
      return ids;
    };
    for (const std::string& word : folder.words) {
      EXPECT_EQ(found(word), items) << word;
    }
    for (const std::string& fragment : folder.fragments) {
      EXPECT_EQ(found(fragment), std::set<int>{}) << fragment;
      EXPECT_EQ(found("family -" + fragment).size(), std::size(folders)) << fragment;
    }
  }
}

}  // namespace
}  // namespace orlix
