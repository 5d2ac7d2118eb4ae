// What the Start sequence and the results need from the user interface:
// message boxes, the folder picker and the opener of addresses. The dialog
// gives its own; the run without a window answers every question as Cancel
// and prints the messages; tests give fakes. Called on the thread that runs
// the Start sequence only.
#pragma once

#include <string>

namespace orlix {

enum class MessageIcon { kStop, kWarning, kQuestion, kInformation };
enum class Answer { kYes, kNo, kCancel };

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A message with an OK button.
  virtual void message(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
  // A Yes/No/Cancel question whose default button is Cancel; closing the
  // box answers Cancel.
  virtual Answer askYesNoCancel(const std::string& text, const std::string& caption) = 0;
  // The default beep.
  virtual void beep() = 0;
};

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Lets the user choose a folder, starting at initial: true with the
  // choice in chosen, false when cancelled.
  virtual bool pickFolder(const std::string& title, const std::string& initial, std::string& chosen) = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens a local file (isFile) or a web address in the user's browser;
  // false when nothing could open it.
  virtual bool open(const std::string& address, bool isFile) = 0;
};

}  // namespace orlix
