// Fakes of the dialog's services for the collector and dialog tests:
// prompts that record every message and answer from a script, a picker with
// a fixed answer, an opener that records the addresses.
#pragma once

#include <string>
#include <vector>

#include "collector/dialog_services.h"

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

}  // namespace orlix::test
