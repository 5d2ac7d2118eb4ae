// Fakes of the dialog's services for the collector and dialog tests:
// prompts that record every message and answer from a script, a picker with
// a fixed answer, an opener that records the addresses.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "collector/dialog_services.h"
#include "support/test_support.h"
#include "tables/file_name_table.h"

namespace orlix::test {

class RecordingPrompts : public Prompts, public FolderPicker, public Opener {
 public:
  void message(const std::string& text, const std::string& caption, MessageIcon) override {
    shown.push_back(caption + ": " + text);
  }
  Answer askYesNoCancel(const std::string& text, const std::string& caption) override {
    shown.push_back(caption + ": " + text);
    return answer;
  }
  void beep() override { ++beeps; }
  bool pickFolder(const std::string& title, const std::string&, std::string& chosen) override {
    shown.push_back("picker: " + title);
    if (pickedFolder.empty()) return false;
    chosen = pickedFolder;
    return true;
  }

  bool open(const std::string& address, bool isFile) override {
    opened.push_back((isFile ? "file " : "web ") + address);
    return true;
  }

  std::vector<std::string> shown;
  std::vector<std::string> opened;
  Answer answer = Answer::kCancel;
  std::string pickedFolder;
  int beeps = 0;
};

// What makes a folder a catalog, as a run that catalogued a picture leaves
// it: the table of its files (one row) and its start page.
inline bool writeCatalogTables(const std::string& catalog) {
  std::filesystem::create_directories(catalog + "/cgi-bin/db");
  FileNameTable files(1);
  files.tupleAt(0)->id = 0;
  files.tupleAt(0)->setPath("/photos/a.jpg");
  files.header.length = 1;
  return files.save((catalog + "/cgi-bin/db/files.bdb").c_str(), 1) > 0 &&
         writeFile(catalog + "/docs/index.html", "<html></html>\n");
}

}  // namespace orlix::test
