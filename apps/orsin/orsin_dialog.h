// OrsinDialog: the collector's main dialog on Qt Widgets. It shows the
// collector core's settings in its controls (the search folder, the catalog
// repository and name, twelve pages of options and taxonomy trees), runs
// the Start sequence, watches the run with a timer on its own thread and
// draws the previews. Everything it shows lives in collector/; the dialog
// only moves values between that core and its widgets. Message boxes, the
// folder picker and the opener of the finished catalog are services handed
// in, so tests run it offscreen with fakes. GUI thread only: the collection
// thread never touches a widget.
//
// The other classes: PreviewFrame (one preview picture), ExpandTreeDialog
// (a page's tree enlarged), and the Qt forms of the services.
#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "collector/app_settings.h"
#include "collector/check_tree.h"
#include "collector/collect_settings.h"
#include "collector/dialog_services.h"
#include "collector/engine_parms.h"
#include "collector/run_controller.h"
#include "collector/slider_tables.h"
#include "collector/start_sequence.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace orlix {

// One preview: a picture stretched into the frame, its top lowered by two
// pixels; a click is reported, and so are Return and Space on a pressable
// preview, which Tab reaches and which shows a frame while it has the focus.
class PreviewFrame : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewFrame(QWidget* parent);
  void setPicture(const QImage& picture);
  void setPressable(bool pressable);
  const QImage& picture() const { return picture_; }

 Q_SIGNALS:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QImage picture_;
};

// A page's tree in a resizable dialog of its own: OK copies the edited
// tree back, Cancel leaves the page's tree as it was.
class ExpandTreeDialog : public QDialog {
  Q_OBJECT
 public:
  ExpandTreeDialog(QWidget* parent, QTreeWidget* source, const QString& title);
  QTreeWidget* tree() const { return tree_; }
  void accept() override;

 private:
  QTreeWidget* source_;
  QTreeWidget* tree_;
};

// The services the dialog's user sees, on Qt: message boxes, the folder
// chooser, the desktop's opener.
class QtPrompts : public Prompts, public FolderPicker, public Opener {
 public:
  explicit QtPrompts(QWidget* parent) : parent_(parent) {}
  void message(const std::string& text, const std::string& caption, MessageIcon icon) override;
  Answer askYesNoCancel(const std::string& text, const std::string& caption) override;
  void beep() override;
  bool pickFolder(const std::string& title, const std::string& initial, std::string& chosen) override;
  bool open(const std::string& address, bool isFile) override;

 private:
  QWidget* parent_;
};

struct DialogServices {
  Prompts* prompts = nullptr;
  FolderPicker* picker = nullptr;
  Opener* opener = nullptr;
  RunController::Engine engine;
  // Where relative folders typed by the user are taken from.
  std::string userFolder;
};

class OrsinDialog : public QDialog {
  Q_OBJECT
 public:
  // Reads "mconfig.txt" and the preferences from the working folder.
  explicit OrsinDialog(const DialogServices& services, QWidget* parent = nullptr);
  ~OrsinDialog() override;

  // Settings into the controls and trees, and back.
  void updateControls();
  void gatherSettings();

  const CollectSettings& settings() const { return settings_; }
  const AppSettings& appSettings() const { return app_; }
  const VOrlixParms& record() const { return *parms_; }
  RunState runState() const { return run_->state(); }
  QTabWidget* tabs() const { return tabs_; }
  QProgressBar* progressBar() const { return progress_; }
  // The run ended and the dialog is back at rest (for tests).
  bool idle() const;
  // The size the dialog takes on a screen with this much room: every tab in
  // sight and the controls at their wanted size where they fit; the option
  // pages scroll where they do not.
  QSize fittedSize(const QSize& available) const;

 public Q_SLOTS:
  void onStart();
  void onDefaults();
  void onBrowse();
  void onChange();
  // Escape, the Exit/Stop button and closing the window.
  void reject() override;
  // Looks at the flag (set by a signal) every few milliseconds; once it is
  // set, endOnRequest runs. Null: nothing is watched.
  void watchStopRequest(const volatile std::sig_atomic_t* request);
  // The end a signal asks for: a question or message box on top is closed
  // (a question answers Cancel), a run takes the Stop path, then the dialog
  // closes.
  void endOnRequest();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Return presses the focused button, or else starts the collection.
  void keyPressEvent(QKeyEvent* event) override;

 private Q_SLOTS:
  void monitorTick();
  void onPreviewClick();

 private:
  // Reads a preference file into the settings, leaving out the values the
  // run without a window would refuse and naming them in a message. False
  // when the file cannot be read.
  bool takePreferences(const std::string& path);

  struct CheckBinding;
  struct SliderBinding;
  struct RadioGroup;
  struct TextBinding;

  void buildMain();
  QWidget* buildPage(int page);
  QCheckBox* addCheck(QWidget* page, const QString& text, int32_t CollectSettings::*field);
  QSlider* addSlider(QWidget* page, const QString& title, const SliderSpec* range, int kind,
                     int32_t CollectSettings::*field);
  RadioGroup& addRadioGroup(QWidget* page, const QString& title);
  void addRadio(RadioGroup& group, const QString& text, int32_t CollectSettings::*field, int value,
                bool enabled = true);
  QLineEdit* addEdit(QWidget* page, const QString& title, std::string CollectSettings::*field);
  QTreeWidget* addTree(QWidget* page, const QString& title, const QString& expandTitle);
  void refreshSliderLabel(SliderBinding& binding);
  void fillTrees();
  void onTreeItemChanged(QTreeWidget* tree, QTreeWidgetItem* item);
  // tell: say how the run ended (not when the dialog is closing on a
  // stop signal).
  void stopCollection(bool tell = true);
  void endRun();
  void closeRun(bool completed, bool tell);
  void paintPreviews();
  void showCollectionResults(bool fromPreviewClick);
  void setStatusCaption(const QString& text);

  DialogServices services_;
  AppSettings app_;
  CollectSettings settings_;
  std::unique_ptr<VOrlixParms> parms_;
  EngineTexts engineTexts_;
  // What the last Start made, taken away again when its run catalogues
  // nothing.
  MadeByStart made_;
  // The catalog's lock, held from a Start that goes through to the run's end.
  CatalogLock runLock_;
  std::unique_ptr<RunController> run_;
  std::unique_ptr<ProgressWatch> watch_;
  QTimer monitor_;
  QTimer stopWatch_;
  const volatile std::sig_atomic_t* stopRequest_ = nullptr;

  QLineEdit* searchEdit_ = nullptr;
  QLineEdit* rootEdit_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* exitButton_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QGroupBox* previewBox_ = nullptr;
  QGroupBox* progressBox_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::array<QLabel*, 5> axis_{};
  std::array<PreviewFrame*, 4> previews_{};
  QTreeWidget* featureTree_ = nullptr;
  QTreeWidget* conceptTree_ = nullptr;
  QTreeWidget* classifierTree_ = nullptr;
  QTreeWidget* clusterTree_ = nullptr;
  std::vector<std::unique_ptr<CheckBinding>> checks_;
  std::vector<std::unique_ptr<SliderBinding>> sliders_;
  std::vector<std::unique_ptr<RadioGroup>> radios_;
  std::vector<std::unique_ptr<TextBinding>> texts_;
};

// Tree widget <-> the core's check tree.
void copyToCheckTree(const QTreeWidget& tree, CheckTree& out);
void fillTreeWidget(QTreeWidget& tree, const CheckTree& source);

}  // namespace orlix
