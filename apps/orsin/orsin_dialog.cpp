/*
 * Shows the collection settings on tabbed pages, runs the collection and follows its progress. The
 * add helpers bind controls to settings fields while the pages are built; updateControls then
 * copies settings to controls and gatherSettings copies them back. Start gathers the settings,
 * lets prepareStart fill the engine's parameters and starts the run, after which a timer polls
 * those shared parameters for percent, status and previews. A finished run ends in closeRun and a
 * stopped one in stopCollection; both release the catalog lock and put the buttons back at rest.
 */
#include "apps/orsin/orsin_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QAbstractButton>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "collector/slider_tables.h"
#include "collector/start_sequence.h"
#include "collector/taxonomy_trees.h"

namespace orlix {

namespace {

// 25 looks a second: smooth to the eye, and the watching stays under 1% of a
// core (a 7 ms poll cost 3% on a busy machine).
constexpr int kMonitorMilliseconds = 40;
// The smallest picture area of a preview frame and the size of its grey placeholder. A run's
// pictures take their size from the progress ring and are scaled to the frame when painted.
constexpr int kPreviewWidth = 160;
constexpr int kPreviewHeight = 120;

// How a slider's position relates to its setting. For kPlain and kSpeedup the position itself is
// stored, and the two differ in the label alone; kClusters and kThreshold are converted by a pair
// of functions, one for each direction.
enum SliderKind { kPlain, kClusters, kThreshold, kSpeedup };

QString qs(const std::string& text) { return QString::fromStdString(text); }
std::string ss(const QString& text) { return text.toStdString(); }

// The check rule on tree widget items.
struct WidgetItemOps {
  // Null for a top-level item: Qt does not hand out the invisible root as a parent, so a climb
  // towards the root ends there.
  QTreeWidgetItem* parent(QTreeWidgetItem* n) const { return n->parent(); }
  int childCount(QTreeWidgetItem* n) const { return n->childCount(); }
  QTreeWidgetItem* child(QTreeWidgetItem* n, int i) const { return n->child(i); }
  // A partly checked item reads as unchecked here.
  bool checked(QTreeWidgetItem* n) const { return n->checkState(0) == Qt::Checked; }
  // A changed state makes the tree widget emit itemChanged, whose handler applies the check rule.
  // Callers of applyCheckRule therefore block the tree's signals around it.
  void setChecked(QTreeWidgetItem* n, bool state) const { n->setCheckState(0, state ? Qt::Checked : Qt::Unchecked); }
};

// Copies the children of one item under another, depth first. Passing the target to the
// constructor appends the copy, which keeps the order of siblings. Column 0's text, the flags and
// the check state are copied; expansion and selection are not.
void copyItems(QTreeWidgetItem* from, QTreeWidgetItem* to) {
  for (int i = 0; i < from->childCount(); ++i) {
    QTreeWidgetItem* child = from->child(i);
    auto* copy = new QTreeWidgetItem(to, QStringList(child->text(0)));
    copy->setFlags(child->flags());
    copy->setCheckState(0, child->checkState(0));
    copyItems(child, copy);
  }
}

// The whole structure of one tree into another, texts and check states.
void copyTree(const QTreeWidget& from, QTreeWidget& to) {
  // Unblocked, the setCheckState calls could run the check rule on a half-built tree and change
  // marks already copied. The view still learns of the new items, because the model is an object
  // of its own whose signals go on.
  const bool blocked = to.blockSignals(true);
  to.clear();
  copyItems(from.invisibleRootItem(), to.invisibleRootItem());
  // Puts back the earlier state rather than plain false, so a caller that had blocked the signals
  // itself finds them still blocked.
  to.blockSignals(blocked);
}

// Makes a checkable widget item for each tree item and descends into its children; an empty list
// ends the descent. Signals must be blocked by the caller, as fillTreeWidget does.
void addItems(QTreeWidgetItem* parent, const std::vector<std::unique_ptr<CheckTreeItem>>& items) {
  for (const auto& item : items) {
    auto* widgetItem = new QTreeWidgetItem(parent, QStringList(qs(item->text)));
    widgetItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    widgetItem->setCheckState(0, item->checked ? Qt::Checked : Qt::Unchecked);
    addItems(widgetItem, item->children);
  }
}

// The reverse of addItems. A null parent stands for the top level, so the first call passes
// nullptr, and the item that add returns becomes the parent for the next level down.
void readItems(QTreeWidgetItem* from, CheckTree& tree, CheckTreeItem* parent) {
  for (int i = 0; i < from->childCount(); ++i) {
    QTreeWidgetItem* child = from->child(i);
    CheckTreeItem* item = tree.add(parent, ss(child->text(0)), child->checkState(0) == Qt::Checked);
    readItems(child, tree, item);
  }
}

// A button that adds the style's focus frame while it has the focus: the
// style draws the default button framed alike with and without the focus,
// and a flat button (the banner) with no frame at all, so that on these
// the focus would not show.
class FocusFramedButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  // The style paints the whole button first and the frame goes on top, in the rectangle the style
  // itself gives for a push button's focus. The button's option has to be filled in before that
  // rectangle can be asked for.
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    if (!hasFocus()) return;
    QStyleOptionButton button;
    initStyleOption(&button);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &button, this);
    frame.backgroundColor = palette().color(QPalette::Button);
    QStylePainter painter(this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
  }
};

// A new QImage has undefined pixels, so the fill is needed before the picture can be shown.
QImage placeholder() {
  QImage picture(kPreviewWidth, kPreviewHeight, QImage::Format_RGB32);
  picture.fill(QColor(0xE0, 0xE0, 0xE0));
  return picture;
}

// There is no default label, so a compiler can warn when a new MessageIcon is left out.
// kInformation breaks out to the last return, which also serves a value outside the enumeration.
QMessageBox::Icon boxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kStop:
      return QMessageBox::Critical;
    case MessageIcon::kWarning:
      return QMessageBox::Warning;
    case MessageIcon::kQuestion:
      return QMessageBox::Question;
    case MessageIcon::kInformation:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

// Replaces whatever the plain tree held. The widget's top-level items are read as children of its
// invisible root and become the roots of the result.
void copyToCheckTree(const QTreeWidget& tree, CheckTree& out) {
  out.clear();
  readItems(tree.invisibleRootItem(), out, nullptr);
}

// Rebuilds the widget's items from scratch, so item pointers taken earlier are no longer valid.
// Signals are blocked for the same reason as in copyTree.
void fillTreeWidget(QTreeWidget& tree, const CheckTree& source) {
  const bool blocked = tree.blockSignals(true);
  tree.clear();
  addItems(tree.invisibleRootItem(), source.roots);
  tree.blockSignals(blocked);
}

// ---- PreviewFrame ----

PreviewFrame::PreviewFrame(QWidget* parent) : QWidget(parent), picture_(placeholder()) {
  // Two pixels more than the picture's height, because paintEvent leaves the top two rows free. At
  // the minimum size of 160 by 122 the picture area is thus 160 by 120, and the placeholder is
  // drawn unscaled.
  setMinimumSize(kPreviewWidth, kPreviewHeight + 2);
  // Qt then no longer clears the background before a paint. In return paintEvent has to cover the
  // whole widget itself, which is why it begins with fillRect.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Governs the keyboard focus alone: a frame that is not pressable gets no key presses of its own,
// but a left click on it still emits clicked().
void PreviewFrame::setPressable(bool pressable) { setFocusPolicy(pressable ? Qt::StrongFocus : Qt::NoFocus); }

void PreviewFrame::setPicture(const QImage& picture) {
  picture_ = picture;
  // Queues a repaint instead of painting at once, so several pictures set before the event loop
  // runs again cost one paint.
  update();
}

void PreviewFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Fills the area without keeping the aspect ratio: in a frame 320 wide and 122 high, a 160 by
  // 120 picture is doubled in width and keeps its height.
  painter.drawImage(QRect(0, 2, width(), height() - 2), picture_);
  if (hasFocus()) {
    // The highlight colour frames the picture while it has the focus.
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the line, so the line runs 1 inside the picture's edges:
    // the picture starts at row 2 and the line lies at 3. The stroke then ends exactly at the
    // edges and is not cut off.
    painter.drawRect(QRectF(rect()).adjusted(1, 3, -1, -1));
  }
}

// Acts on the press, unlike a push button, which waits for the release.
void PreviewFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Q_EMIT clicked();
}

// A key taken here does not reach the dialog. Passed on, Return would go to the dialog's default
// button and start a collection instead of pressing the preview.
void PreviewFrame::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
    event->accept();
    Q_EMIT clicked();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- ExpandTreeDialog ----

ExpandTreeDialog::ExpandTreeDialog(QWidget* parent, QTreeWidget* source, const QString& title)
    : QDialog(parent), source_(source), tree_(new QTreeWidget(this)) {
  setWindowTitle(title);
  setSizeGripEnabled(true);
  auto* frame = new QGroupBox(title, this);
  auto* frameLayout = new QVBoxLayout(frame);
  tree_->setHeaderHidden(true);
  frameLayout->addWidget(tree_);
  // The dialog edits a copy. The page's own tree stays as it was until accept copies the marks
  // back, so Cancel and Escape have nothing to undo.
  copyTree(*source_, *tree_);
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (column != 0) return;
    // The rule may set the marks of other items; unblocked, those changes would emit itemChanged
    // and enter this handler again.
    const bool blocked = tree_->blockSignals(true);
    applyCheckRule(item, item->checkState(0) == Qt::Checked, WidgetItemOps{});
    tree_->blockSignals(blocked);
  });
  auto* ok = new QPushButton(tr("OK"), this);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  auto* expand = new QPushButton(tr("Expand All"), this);
  auto* collapse = new QPushButton(tr("Collapse All"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &ExpandTreeDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &ExpandTreeDialog::reject);
  connect(expand, &QPushButton::clicked, this, [this] {
    tree_->expandAll();
    // An empty tree has no item 0 to go to. Otherwise the view is brought back to the top, with
    // the first item current.
    if (tree_->topLevelItemCount() > 0) {
      tree_->setCurrentItem(tree_->topLevelItem(0));
      tree_->scrollToItem(tree_->topLevelItem(0), QAbstractItemView::PositionAtTop);
    }
  });
  connect(collapse, &QPushButton::clicked, tree_, &QTreeWidget::collapseAll);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* button : {ok, cancel, expand, collapse}) {
    button->setFixedSize(75, 25);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(35, 35, 10, 10);
  layout->addWidget(frame, 1);
  layout->addLayout(buttons);
  resize(480, 420);
  // Opens the tree expanded by way of the button, so it has to come after the button's connection
  // above.
  expand->click();
}

void ExpandTreeDialog::accept() {
  // Replaces all items of the page's tree with its signals blocked, so the page does not apply the
  // rule a second time to finished marks. The new items start collapsed, since expansion is not
  // copied.
  copyTree(*tree_, *source_);
  QDialog::accept();
}

// ---- QtPrompts ----

void QtPrompts::message(const std::string& text, const std::string& caption, MessageIcon icon) {
  // exec() runs an event loop of its own and returns when the box is closed. The dialog's timers
  // go on ticking meanwhile, so code that shows a box must first have left the dialog in a
  // consistent state.
  QMessageBox box(boxIcon(icon), qs(caption), qs(text), QMessageBox::Ok, parent_);
  box.exec();
}

Answer QtPrompts::askYesNoCancel(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Question, qs(caption), qs(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent_);
  // Cancel is both the default and the escape button, so a stray Return, Escape or closing of the
  // box gives kCancel rather than a Yes or No.
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::kYes;
    case QMessageBox::No:
      return Answer::kNo;
    default:
      return Answer::kCancel;
  }
}

void QtPrompts::beep() { QApplication::beep(); }

// The toolkit reports a cancelled choice as an empty path. In that case chosen is left untouched,
// so callers go by the return value.
bool QtPrompts::pickFolder(const std::string& title, const std::string& initial, std::string& chosen) {
  const QString folder = QFileDialog::getExistingDirectory(parent_, qs(title), qs(initial));
  if (folder.isEmpty()) return false;
  chosen = ss(folder);
  return true;
}

// A file path must go through fromLocalFile. Parsed as an address, a path such as /tmp/a#b would
// lose its end, because the part after # would be read as a fragment.
bool QtPrompts::open(const std::string& address, bool isFile) {
  return QDesktopServices::openUrl(isFile ? QUrl::fromLocalFile(qs(address)) : QUrl(qs(address)));
}

// ---- The dialog's bindings ----

struct OrsinDialog::CheckBinding {
  QCheckBox* box;
  // A pointer to a member: it names a field and is applied to a settings object, as in
  // s.*c->field. A non-zero value ticks the box, and reading back stores 1 or 0, so a stored 2
  // comes back as 1.
  int32_t CollectSettings::*field;
};

// Ties a slider to its label and its setting. Moving the slider changes the label at once, but the
// setting stays as it is until gatherSettings.
struct OrsinDialog::SliderBinding {
  QSlider* slider;
  QLabel* label;
  // Not owned: points at one of the shared slider specs, which has to outlive the dialog.
  const SliderSpec* range;
  SliderKind kind;
  int32_t CollectSettings::*field;  // null for the threshold
};

// A group of radio buttons. Qt lets one button of a group be checked; the
// settings may hold several (both near-duplicate switches are on by
// default, and a preference file may set both cluster switches), so a group's settings are read back only when the checked
// button is no longer the one that stands for them: clicking the shown
// choice changes nothing.
struct OrsinDialog::RadioGroup {
  struct Choice {
    QRadioButton* button;
    int32_t CollectSettings::*field;  // null: "neither"
    // What the field holds while this choice is on. The icon group, for instance, names
    // CREATEICONS twice, with 1 for Yes and 0 for No.
    int value;
  };
  QButtonGroup* group;
  std::vector<Choice> choices;
  // Of several set flags the last one shows: it is the one that says what
  // the run does (labelling near-duplicates identifies them too, labelling
  // clusters extracts them too).
  bool laterWins = false;
  // The button that stood for the settings at the last show or gather. It is null when no choice
  // matched and the group has no choice without a field.
  QAbstractButton* shown = nullptr;

  // All choices name one field (a value each), or each its own flag.
  bool oneField() const {
    // Choices without a field are passed over. The icon group names CREATEICONS twice and gives
    // true; the colour group names NORMALIZE first and gives false as soon as EQUALIZE differs
    // from it.
    int32_t CollectSettings::*first = nullptr;
    for (const Choice& c : choices) {
      if (c.field == nullptr) continue;
      if (first == nullptr) first = c.field;
      if (c.field != first) return false;
    }
    return true;
  }

  void show(const CollectSettings& s) {
    // An exclusive group refuses to uncheck its checked button, so the rule is lifted while all
    // buttons are cleared and put back once the new one is set.
    group->setExclusive(false);
    for (const Choice& c : choices) c.button->setChecked(false);
    QRadioButton* chosen = nullptr;
    for (const Choice& c : choices) {
      // With IDENTIFYNEARDUPLICATES and LABELNEARDUPLICATES both 1, laterWins keeps the search
      // going and Label is shown. The Duplicates group does not set it, so with both of its flags
      // at 1 the search stops at the first and Identify is shown.
      if (c.field != nullptr && s.*c.field == c.value) {
        chosen = c.button;
        if (!laterWins) break;
      }
    }
    // No field has its choice's value, so the choice without a field is taken. A Yes and No pair
    // has none: a 2 in CREATEICONS leaves both buttons off, and gather keeps the 2 until the user
    // picks one.
    if (chosen == nullptr) {
      for (const Choice& c : choices) {
        if (c.field == nullptr) chosen = c.button;
      }
    }
    if (chosen != nullptr) chosen->setChecked(true);
    group->setExclusive(true);
    shown = chosen;
  }

  void gather(CollectSettings& s) {
    if (group->checkedButton() == shown) return;
    shown = group->checkedButton();
    if (oneField()) {
      // All choices name the same field here, so the checked one alone may write; a 0 written for
      // the others could undo it.
      for (const Choice& c : choices) {
        if (c.field != nullptr && c.button->isChecked()) s.*c.field = c.value;
      }
      return;
    }
    // Each choice has its own flag, so the choice made sets one and clears the rest. Going from
    // Label to Identify near-duplicates stores 1 and 0; choosing Neither matches no field and
    // stores 0 in both.
    for (const Choice& c : choices) {
      if (c.field != nullptr) s.*c.field = c.button->isChecked() ? c.value : 0;
    }
  }
};

// Text goes both ways as it is, without trimming or checking.
struct OrsinDialog::TextBinding {
  QLineEdit* edit;
  std::string CollectSettings::*field;
};

// ---- OrsinDialog ----

OrsinDialog::OrsinDialog(const DialogServices& services, QWidget* parent)
    : QDialog(parent), services_(services), parms_(std::make_unique<VOrlixParms>()) {
  // Fills all settings before a preference file is read over them. The last-used file comes first,
  // and the default file is tried only when that one cannot be opened; if neither opens, the
  // built-in defaults stand.
  setDefaultSettings(settings_);
  loadAppSettings(app_);
  if (!takePreferences(app_.preferencesLast())) takePreferences(app_.preferencesDefault());
  // The wake is posted to the dialog's event loop, so monitorTick touches the widgets from the
  // dialog's own thread whichever thread makes this call.
  run_ = std::make_unique<RunController>(*parms_, services_.engine, [this] {
    // Wakes the monitor at once rather than at its next tick.
    QMetaObject::invokeMethod(this, &OrsinDialog::monitorTick, Qt::QueuedConnection);
  });
  watch_ = std::make_unique<ProgressWatch>(*parms_);
  monitor_.setInterval(kMonitorMilliseconds);
  connect(&monitor_, &QTimer::timeout, this, &OrsinDialog::monitorTick);
  stopWatch_.setInterval(kMonitorMilliseconds);
  // Looks at the signal's flag 25 times a second. The timer is separate from the monitor, so a
  // signal also closes a dialog with no run going.
  connect(&stopWatch_, &QTimer::timeout, this, [this] {
    if (stopRequest_ != nullptr && *stopRequest_ != 0) endOnRequest();
  });
  // The order matters: buildMain creates the bindings, updateControls fills them, and
  // gatherSettings reads them back so that the settings match what the controls can show. A slider
  // limits a value to its range, so a stored 500 on a slider ending at 100 becomes 100.
  buildMain();
  updateControls();
  gatherSettings();
  if (const QScreen* display = screen(); display != nullptr) resize(fittedSize(display->availableGeometry().size()));
}

// Starts from the layout's wish, widens it for the tab strip, cuts it to the screen's room and
// then raises it to the minimum, which wins on a very small screen. With 1280 by 720 available the
// room is 1264 by 672, so a wish of 900 by 800 becomes 900 by 672.
QSize OrsinDialog::fittedSize(const QSize& available) const {
  // Room left on the screen for the window manager's frame and title bar.
  constexpr int kFrameWidth = 16;
  constexpr int kFrameHeight = 48;
  // Applies style and fonts now; the dialog is not shown yet, and size hints taken without them
  // could be wrong.
  ensurePolished();
  QSize wanted = sizeHint();
  // Every tab of the strip in sight, without its scroll arrows.
  const QMargins margins = layout()->contentsMargins();
  const int strip = tabs_->tabBar()->sizeHint().width() + margins.left() + margins.right() + 8;
  wanted.setWidth(std::max(wanted.width(), strip));
  const QSize room(available.width() - kFrameWidth, available.height() - kFrameHeight);
  return wanted.boundedTo(room).expandedTo(minimumSizeHint());
}

OrsinDialog::~OrsinDialog() {
  // A busy run works on the parameters this object owns, so it is stopped before they are
  // destroyed.
  monitor_.stop();
  if (run_->busy()) run_->stop();
}

void OrsinDialog::buildMain() {
  setWindowTitle(tr("Orsin"));
  auto* layout = new QVBoxLayout(this);

  auto* banner = new FocusFramedButton(tr("Orlix collector"), this);
  banner->setObjectName("banner");
  banner->setFlat(true);
  // A picture that opens the web link: never the dialog's default button,
  // reached by Tab and pressed by Return or Space like any other button.
  banner->setAutoDefault(false);
  banner->setFocusPolicy(Qt::StrongFocus);
  connect(banner, &QPushButton::clicked, this,
          [this] { services_.opener->open(app_.bannerLink(), false); });
  layout->addWidget(banner);

  auto* folders = new QGridLayout;
  searchEdit_ = new QLineEdit(this);
  searchEdit_->setObjectName("SEARCHDIR");
  rootEdit_ = new QLineEdit(this);
  rootEdit_->setObjectName("CATALOGROOT");
  // The root cannot be typed: it comes from the preferences or from a folder picker, either the
  // one behind Change or the one Start opens for a blank root.
  rootEdit_->setReadOnly(true);
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName("CATALOGNAME");
  auto* browse = new QPushButton(tr("Browse"), this);
  auto* change = new QPushButton(tr("Change"), this);
  browse->setObjectName("browse");
  change->setObjectName("change");
  browse->setAutoDefault(false);
  change->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, &OrsinDialog::onBrowse);
  connect(change, &QPushButton::clicked, this, &OrsinDialog::onChange);
  folders->addWidget(new QLabel(tr("Search directory"), this), 0, 0);
  folders->addWidget(searchEdit_, 0, 1);
  folders->addWidget(browse, 0, 2);
  folders->addWidget(new QLabel(tr("Catalog repository"), this), 1, 0);
  folders->addWidget(rootEdit_, 1, 1);
  folders->addWidget(change, 1, 2);
  folders->addWidget(new QLabel(tr("Catalog name"), this), 2, 0);
  folders->addWidget(nameEdit_, 2, 1);
  layout->addLayout(folders);

  auto* switches = new QHBoxLayout;
  for (auto [text, field] : {std::pair{tr("Search subdirectories"), &CollectSettings::SUBDIRS},
                             std::pair{tr("Batch process (skip previews)"), &CollectSettings::BATCH},
                             std::pair{tr("Process prior catalog (skip file search)"), &CollectSettings::NOCRAWL}}) {
    // addCheck has already put the box into the dialog's main layout. Adding it to this row takes
    // it out again, since a widget belongs to one layout at a time.
    switches->addWidget(addCheck(this, text, field));
  }
  layout->addLayout(switches);

  tabs_ = new QTabWidget(this);
  static const char* const kTabTexts[AppSettings::kTabCount] = {
      " ", "Options", "Images", "Video", "Metadata", "Concepts", "Classifiers", "Clusters", "Features",
      "Static", "Filters", "Server"};
  for (int page = 0; page < AppSettings::kTabCount; ++page) {
    // Each page scrolls, so the tallest page does not decide the dialog's
    // height and the dialog fits a small screen.
    auto* scroll = new QScrollArea(tabs_);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from the tab bar to the page's first control: the frameless
    // area itself would be a stop that shows no focus. It still scrolls to
    // the control that takes the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(buildPage(page));
    tabs_->addTab(scroll, tr(kTabTexts[page]));
    // An unwanted page is hidden, not left out. Tab indexes thus stay equal to page numbers, and
    // the controls and trees of a hidden page exist, which updateControls and fillTrees rely on.
    tabs_->setTabVisible(page, app_.tabs[static_cast<size_t>(page)] != 0);
  }
  layout->addWidget(tabs_, 1);

  previewBox_ = new QGroupBox(tr("Preview"), this);
  auto* previewLayout = new QHBoxLayout(previewBox_);
  for (size_t i = 0; i < previews_.size(); ++i) {
    previews_[i] = new PreviewFrame(previewBox_);
    previews_[i]->setObjectName(QString("preview%1").arg(i));
    previewLayout->addWidget(previews_[i]);
  }
  // Only the first preview does something (it shows the results again), so
  // only it is a Tab stop.
  previews_[0]->setPressable(true);
  connect(previews_[0], &PreviewFrame::clicked, this, &OrsinDialog::onPreviewClick);
  layout->addWidget(previewBox_);

  progressBox_ = new QGroupBox(tr("Progress"), this);
  auto* progressLayout = new QGridLayout(progressBox_);
  progress_ = new QProgressBar(progressBox_);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progressLayout->addWidget(progress_, 0, 0, 1, 5);
  for (size_t i = 0; i < axis_.size(); ++i) {
    axis_[i] = new QLabel(progressBox_);
    axis_[i]->setObjectName(QString("axis%1").arg(i));
    // The bar spans five columns with one label under each: the first is flush with its left end,
    // the fifth with its right end, and those between are centred.
    axis_[i]->setAlignment(i == 0 ? Qt::AlignLeft : (i == 4 ? Qt::AlignRight : Qt::AlignHCenter));
    progressLayout->addWidget(axis_[i], 1, static_cast<int>(i));
  }
  layout->addWidget(progressBox_);

  auto* buttons = new QHBoxLayout;
  auto* defaults = new QPushButton(tr("&Default"), this);
  auto* about = new QPushButton(tr("&About"), this);
  startButton_ = new FocusFramedButton(tr("Start"), this);
  exitButton_ = new QPushButton(tr("Exit"), this);
  startButton_->setObjectName("start");
  exitButton_->setObjectName("exit");
  // Return in a field starts the collection; no other button is ever the
  // default (see keyPressEvent).
  startButton_->setDefault(true);
  startButton_->setAutoDefault(false);
  exitButton_->setAutoDefault(false);
  defaults->setAutoDefault(false);
  about->setAutoDefault(false);
  defaults->setObjectName("defaults");
  about->setObjectName("about");
  connect(defaults, &QPushButton::clicked, this, &OrsinDialog::onDefaults);
  connect(about, &QPushButton::clicked, this, [this] {
    services_.prompts->message("Orsin builds a browsable, searchable web catalog of a folder of images and videos.",
                               "About Orsin", MessageIcon::kInformation);
  });
  connect(startButton_, &QPushButton::clicked, this, &OrsinDialog::onStart);
  // One button serves as Exit and Stop. Only its text changes; reject decides by whether a run is
  // busy.
  connect(exitButton_, &QPushButton::clicked, this, &OrsinDialog::reject);
  buttons->addWidget(defaults);
  buttons->addWidget(about);
  buttons->addStretch();
  buttons->addWidget(startButton_);
  buttons->addWidget(exitButton_);
  layout->addLayout(buttons);
}

// Registers the box with its field, after which updateControls and gatherSettings handle it with
// no further code. The caller may hide or disable the returned box without breaking the binding.
QCheckBox* OrsinDialog::addCheck(QWidget* page, const QString& text, int32_t CollectSettings::*field) {
  auto* box = new QCheckBox(text, page);
  checks_.push_back(std::make_unique<CheckBinding>(CheckBinding{box, field}));
  if (page->layout() != nullptr) page->layout()->addWidget(box);
  return box;
}

// Called once for each tab index while the dialog is built. The case numbers must match the order
// of kTabTexts and of app_.tabs. The page's layout is set first, because the add helpers place
// their controls in page->layout().
QWidget* OrsinDialog::buildPage(int page) {
  auto* widget = new QWidget(tabs_);
  auto* layout = new QVBoxLayout(widget);
  using S = CollectSettings;
  switch (page) {
    case 0:
      layout->addWidget(new QLabel(widget));
      break;
    case 1: {
      addCheck(widget, tr("JPEG"), &S::JPEG);
      addCheck(widget, tr("GIF"), &S::GIF);
      addCheck(widget, tr("TIFF"), &S::TIFF);
      addCheck(widget, tr("PNG"), &S::PNG);
      // Hidden but still bound, so the setting passes from the preferences to the run through a
      // box the user does not see.
      addCheck(widget, tr("MPEG"), &S::MPEG1)->setVisible(false);
      addCheck(widget, tr("Video"), &S::NONNATIVE);
      RadioGroup& colour = addRadioGroup(widget, tr("Color processing"));
      addRadio(colour, tr("Auto"), &S::NORMALIZE, 1);
      addRadio(colour, tr("Equalize"), &S::EQUALIZE, 1);
      addRadio(colour, tr("Brighten"), &S::BRIGHTEN, 1);
      // Without a field of its own, None is shown when no flag of the group is 1, and choosing it
      // clears all three.
      addRadio(colour, tr("None"), nullptr, 0);
      addCheck(widget, tr("Crop borders"), &S::CROP);
      addSlider(widget, tr("Ingestion Limit"), &kLimitSlider, kPlain, &S::LIMIT);
      addSlider(widget, tr("Cropping"), &kCropSlider, kPlain, &S::CROPSIZE);
      break;
    }
    case 2: {
      RadioGroup& icons = addRadioGroup(widget, tr("Icon generation"));
      addRadio(icons, tr("Yes"), &S::CREATEICONS, 1);
      addRadio(icons, tr("No"), &S::CREATEICONS, 0);
      addSlider(widget, tr("Icon size"), &kIconSizeSlider, kPlain, &S::ICONSIZE);
      addSlider(widget, tr("Icon quality"), &kQualitySlider, kPlain, &S::ICONQUALITY);
      RadioGroup& images = addRadioGroup(widget, tr("Image generation"));
      addRadio(images, tr("Yes"), &S::CREATEIMAGES, 1);
      addRadio(images, tr("No"), &S::CREATEIMAGES, 0);
      addSlider(widget, tr("Image size"), &kImageSizeSlider, kPlain, &S::IMAGESIZE);
      addSlider(widget, tr("Image quality"), &kQualitySlider, kPlain, &S::IMAGEQUALITY);
      break;
    }
    case 3: {
      RadioGroup& extraction = addRadioGroup(widget, tr("Frame Extraction"));
      addRadio(extraction, tr("Single frame"), &S::VIDEOFRAMEEXTRACTION, 0);
      addRadio(extraction, tr("Multiple"), &S::VIDEOFRAMEEXTRACTION, 1);
      RadioGroup& types = addRadioGroup(widget, tr("Frame types"));
      addRadio(types, tr("Keyframes"), &S::VIDEOSAMPLING, 1);
      addRadio(types, tr("Fixed"), &S::VIDEOSAMPLING, 0);
      RadioGroup& sampling = addRadioGroup(widget, tr("Temporal Sampling"));
      addRadio(sampling, tr("I-frames"), &S::VIDEOFRAMETYPE, 0);
      // Disabled, so it cannot be picked here, but a stored 1 is still shown on it and kept.
      addRadio(sampling, tr("All"), &S::VIDEOFRAMETYPE, 1, false);
      addSlider(widget, tr("Video Limit"), &kLimitSlider, kPlain, &S::VIDEOLIMIT);
      addSlider(widget, tr("Frame Extraction Limit"), &kFrameLimitSlider, kPlain, &S::VIDEOFRAMELIMIT);
      addSlider(widget, tr("Frame Sampling Rate (in sec)"), &kSkipFactorSlider, kPlain, &S::VIDEOSKIPFACTOR);
      break;
    }
    case 4: {
      addCheck(widget, tr("Folder names"), &S::METADATAFILENAMES);
      addCheck(widget, tr("Dates"), &S::METADATADATES);
      addCheck(widget, tr("EXIF camera info"), &S::METADATAEXIF)->setEnabled(false);
      addCheck(widget, tr("IPTC Metadata"), &S::METADATAIPTC)->setEnabled(false);
      addCheck(widget, tr("Video Metadata"), &S::METADATAVIDEOS);
      addCheck(widget, tr("External Metadata"), &S::METADATAEXTERNAL)->setEnabled(false);
      RadioGroup& duplicates = addRadioGroup(widget, tr("Duplicates"));
      addRadio(duplicates, tr("Identify duplicates"), &S::IDENTIFYDUPLICATES, 1);
      addRadio(duplicates, tr("Remove duplicates"), &S::REMOVEDUPLICATES, 1);
      addRadio(duplicates, tr("Neither (skip)"), nullptr, 0);
      RadioGroup& near = addRadioGroup(widget, tr("Near-Duplicates"));
      near.laterWins = true;
      addRadio(near, tr("Identify near-duplicates"), &S::IDENTIFYNEARDUPLICATES, 1);
      addRadio(near, tr("Label near-duplicates"), &S::LABELNEARDUPLICATES, 1);
      addRadio(near, tr("Neither (skip)"), nullptr, 0);
      break;
    }
    case 5: {
      // The empty second title means that this tree gets no button for an enlarged view.
      conceptTree_ = addTree(widget, tr("Concept Taxonomy"), QString());
      RadioGroup& extract = addRadioGroup(widget, tr("Extract Concepts"));
      addRadio(extract, tr("Yes"), &S::EXTRACTCONCEPTS, 1);
      addRadio(extract, tr("No"), &S::EXTRACTCONCEPTS, 0);
      break;
    }
    case 6: {
      classifierTree_ = addTree(widget, tr("Classifiers Taxonomy"), tr("Classifier Taxonomy"));
      RadioGroup& apply = addRadioGroup(widget, tr("Apply Classifiers"));
      addRadio(apply, tr("Yes"), &S::EXTRACTCLASSIFIERS, 1);
      addRadio(apply, tr("No"), &S::EXTRACTCLASSIFIERS, 0);
      addSlider(widget, tr("Speedup (vs. accuracy)"), &kSpeedupSlider, kSpeedup, &S::CLASSSPEEDUP);
      // The null field is not followed: the kThreshold cases of updateControls and gatherSettings
      // name PROGRESSIVETHRESHOLD themselves.
      addSlider(widget, tr("Drop-off threshold"), &kThresholdSlider, kThreshold, nullptr);
      break;
    }
    case 7: {
      clusterTree_ = addTree(widget, tr("Cluster Taxonomy"), tr("Cluster Taxonomy"));
      RadioGroup& clusters = addRadioGroup(widget, tr("Clusters"));
      clusters.laterWins = true;
      addRadio(clusters, tr("Extract clusters"), &S::EXTRACTCLUSTERS, 1);
      addRadio(clusters, tr("Label clusters"), &S::LABELCLUSTERS, 1);
      addRadio(clusters, tr("Neither (skip)"), nullptr, 0);
      addSlider(widget, tr("Number of Clusters"), &kClusterSlider, kClusters, &S::NUMCLUSTERS);
      break;
    }
    case 8: {
      featureTree_ = addTree(widget, tr("Feature Taxonomy"), tr("Feature Taxonomy"));
      RadioGroup& extract = addRadioGroup(widget, tr("Extract Features"));
      addRadio(extract, tr("Yes"), &S::EXTRACTFEATURES, 1);
      addRadio(extract, tr("No"), &S::EXTRACTFEATURES, 0);
      break;
    }
    case 9: {
      RadioGroup& pages = addRadioGroup(widget, tr("Create static pages"));
      addRadio(pages, tr("Yes"), &S::STATICPAGES, 1);
      addRadio(pages, tr("No"), &S::STATICPAGES, 0);
      addCheck(widget, tr("Info pages"), &S::INFOPAGES);
      addCheck(widget, tr("Table of contents"), &S::LINKCOLUMN);
      RadioGroup& linking = addRadioGroup(widget, tr("Static image linking"));
      addRadio(linking, tr("Copy source"), &S::COPYSOURCE, 1);
      addRadio(linking, tr("Link to source"), &S::LINKSOURCE, 1);
      addRadio(linking, tr("Link to icons"), &S::LINKICONS, 1);
      // Unlike the other None choices this one has a flag, so choosing it stores 1 in linkNone and
      // 0 in the three others.
      addRadio(linking, tr("None"), &S::linkNone, 1);
      break;
    }
    case 10:
      addSlider(widget, tr("Minimum size"), &kMinSizeSlider, kPlain, &S::MINSIZE);
      addSlider(widget, tr("Maximum size"), &kMaxSizeSlider, kPlain, &S::MAXSIZE);
      addSlider(widget, tr("Maximum aspect ratio"), &kAspectSlider, kPlain, &S::MAXASPECT);
      break;
    case 11: {
      auto* box = new QGroupBox(tr("Web Server Aliases"), widget);
      // Has to exist before the addEdit calls, which place their label and field in the layout of
      // the box they are given.
      auto* boxLayout = new QVBoxLayout(box);
      layout->addWidget(box);
      addEdit(box, tr("Docs Alias fakename"), &S::ALIASFAKENAME);
      addEdit(box, tr("Cgi ScriptAlias fakename"), &S::SCRIPTALIAS);
      boxLayout->addStretch();
      break;
    }
    default:
      break;
  }
  layout->addStretch();
  return widget;
}

QSlider* OrsinDialog::addSlider(QWidget* page, const QString& title, const SliderSpec* range, int kind,
                                int32_t CollectSettings::*field) {
  auto* box = new QGroupBox(title, page);
  auto* row = new QHBoxLayout(box);
  auto* slider = new QSlider(Qt::Horizontal, box);
  slider->setRange(range->minimum, range->maximum);
  // Tick marks are drawn for short ranges only: 0 to 12 has them, 0 to 13 does not.
  if (range->maximum - range->minimum <= 12) slider->setTickPosition(QSlider::TicksBelow);
  auto* label = new QLabel(box);
  label->setMinimumWidth(48);
  row->addWidget(slider, 1);
  row->addWidget(label);
  page->layout()->addWidget(box);
  sliders_.push_back(
      std::make_unique<SliderBinding>(SliderBinding{slider, label, range, static_cast<SliderKind>(kind), field}));
  // The connection below keeps this plain pointer. It stays valid while more sliders are added,
  // because the vector moves its unique_ptrs and not the bindings they hold.
  SliderBinding* binding = sliders_.back().get();
  slider->setObjectName(title);
  connect(slider, &QSlider::valueChanged, this, [this, binding] { refreshSliderLabel(*binding); });
  return slider;
}

// The returned reference stays good while further groups are added, since radios_ holds pointers
// to the groups. buildPage depends on this where it sets laterWins and adds the buttons.
OrsinDialog::RadioGroup& OrsinDialog::addRadioGroup(QWidget* page, const QString& title) {
  auto* box = new QGroupBox(title, page);
  // Constructing the layout with the box installs it there and gives the box its ownership;
  // addRadio finds it again through box->layout().
  new QVBoxLayout(box);
  page->layout()->addWidget(box);
  auto group = std::make_unique<RadioGroup>();
  group->group = new QButtonGroup(box);
  RadioGroup* raw = group.get();
  radios_.push_back(std::move(group));
  return *raw;
}

void OrsinDialog::addRadio(RadioGroup& group, const QString& text, int32_t CollectSettings::*field, int value,
                           bool enabled) {
  // The cast holds because addRadioGroup makes the group box the parent of the QButtonGroup; a
  // group created with another parent would break it.
  auto* box = static_cast<QWidget*>(group.group->parent());
  auto* button = new QRadioButton(text, box);
  button->setEnabled(enabled);
  box->layout()->addWidget(button);
  group.group->addButton(button);
  group.choices.push_back({button, field, value});
}

QLineEdit* OrsinDialog::addEdit(QWidget* page, const QString& title, std::string CollectSettings::*field) {
  page->layout()->addWidget(new QLabel(title, page));
  auto* edit = new QLineEdit(page);
  edit->setObjectName(title);
  page->layout()->addWidget(edit);
  texts_.push_back(std::make_unique<TextBinding>(TextBinding{edit, field}));
  return edit;
}

// Trees have no entry in the binding lists. The caller keeps the returned pointer in a member,
// which fillTrees fills and onStart reads.
QTreeWidget* OrsinDialog::addTree(QWidget* page, const QString& title, const QString& expandTitle) {
  auto* box = new QGroupBox(title, page);
  auto* layout = new QHBoxLayout(box);
  auto* tree = new QTreeWidget(box);
  tree->setObjectName(title);
  tree->setHeaderHidden(true);
  layout->addWidget(tree, 1);
  if (!expandTitle.isEmpty()) {
    auto* expand = new QPushButton("+", box);
    expand->setObjectName(title + " +");
    expand->setFixedWidth(28);
    expand->setAutoDefault(false);
    layout->addWidget(expand, 0, Qt::AlignTop);
    connect(expand, &QPushButton::clicked, this, [this, tree, expandTitle] {
      // On OK the enlarged dialog writes its marks into the page's tree itself, so the result of
      // exec() is not needed.
      ExpandTreeDialog enlarged(this, tree, expandTitle);
      enlarged.exec();
    });
  }
  page->layout()->addWidget(box);
  // The check rule runs on every change the user makes, by mouse or by the
  // Space key; its own changes are made with the signals blocked.
  connect(tree, &QTreeWidget::itemChanged, this, [this, tree](QTreeWidgetItem* item, int column) {
    if (column == 0) onTreeItemChanged(tree, item);
  });
  return tree;
}

// The item already carries its new state when this runs, and the rule takes that state as its
// input. The signals stay blocked until the rule is done, or its own changes would call this
// method again.
void OrsinDialog::onTreeItemChanged(QTreeWidget* tree, QTreeWidgetItem* item) {
  const bool blocked = tree->blockSignals(true);
  tree->setCurrentItem(item);
  applyCheckRule(item, item->checkState(0) == Qt::Checked, WidgetItemOps{});
  tree->blockSignals(blocked);
  // Asks for a repaint of the whole visible tree, so marks the rule changed on other items show
  // together with the clicked one.
  tree->viewport()->update();
}

// Changes the label and nothing else, so it can be called while the controls are being filled.
void OrsinDialog::refreshSliderLabel(SliderBinding& b) {
  const int position = b.slider->value();
  switch (b.kind) {
    case kClusters:
      b.label->setText(qs(clusterLabel(position)));
      break;
    case kThreshold:
      b.label->setText(qs(thresholdLabel(position)));
      break;
    case kSpeedup:
      b.label->setText(qs(speedupLabel(position)));
      break;
    case kPlain:
      b.label->setText(qs(sliderLabel(*b.range, position)));
      break;
  }
}

// Copies settings to controls, the reverse of gatherSettings. It also rebuilds the trees from
// app_, so check marks made on the pages since then are lost.
void OrsinDialog::updateControls() {
  CollectSettings& s = settings_;
  searchEdit_->setText(qs(s.SEARCHDIR));
  rootEdit_->setText(qs(s.CATALOGROOT));
  nameEdit_->setText(qs(s.CATALOGNAME));
  for (auto& c : checks_) c->box->setChecked(s.*c->field != 0);
  for (auto& r : radios_) r->show(s);
  for (auto& b : sliders_) {
    switch (b->kind) {
      case kClusters:
        b->slider->setValue(clusterPosition(s.NUMCLUSTERS));
        break;
      case kThreshold:
        b->slider->setValue(thresholdPosition(s.PROGRESSIVETHRESHOLD));
        break;
      default:
        b->slider->setValue(s.*b->field);
        break;
    }
    // Needed although valueChanged is connected: setValue emits nothing when the position stays
    // the same, so a slider at 0 that is given 0 would keep an empty label.
    refreshSliderLabel(*b);
  }
  for (auto& t : texts_) t->edit->setText(qs(s.*t->field));
  fillTrees();
}

// Takes the trees from app_, not from settings_, and replaces all four widgets' items. The four
// tree members must exist, so buildMain has to run first.
void OrsinDialog::fillTrees() {
  PageTrees trees;
  fillPageTrees(app_, trees);
  fillTreeWidget(*featureTree_, trees.features);
  fillTreeWidget(*conceptTree_, trees.concepts);
  fillTreeWidget(*classifierTree_, trees.classifiers);
  fillTreeWidget(*clusterTree_, trees.clusters);
}

// Copies controls to settings. The three kinds of slider value mirror updateControls: a conversion
// added on one side needs its inverse on the other.
void OrsinDialog::gatherSettings() {
  CollectSettings& s = settings_;
  s.SEARCHDIR = ss(searchEdit_->text());
  s.CATALOGROOT = ss(rootEdit_->text());
  s.CATALOGNAME = catalogNameRule(ss(nameEdit_->text()));
  // The name rule may change what was typed, so the field is set again to show the name that will
  // be used.
  nameEdit_->setText(qs(s.CATALOGNAME));
  for (auto& c : checks_) s.*c->field = c->box->isChecked() ? 1 : 0;
  for (auto& r : radios_) r->gather(s);
  for (auto& b : sliders_) {
    const int position = b->slider->value();
    switch (b->kind) {
      case kClusters:
        s.NUMCLUSTERS = clustersOfPosition(position);
        break;
      case kThreshold:
        s.PROGRESSIVETHRESHOLD = thresholdOfPosition(position);
        break;
      default:
        s.*b->field = position;
        break;
    }
  }
  for (auto& t : texts_) s.*t->field = ss(t->edit->text());
  // No control of these pages reads them back.
  s.EXTRACTTYPES = 0;
  s.SIMILARITYPAGES = 0;
  s.APPEND = 0;
}

// When the default preference file cannot be opened, the built-in values set on the first line
// stay. The controls are refreshed in either case.
void OrsinDialog::onDefaults() {
  setDefaultSettings(settings_);
  takePreferences(app_.preferencesDefault());
  updateControls();
}

// Reads a preference file over the current settings. False means that the file could not be
// opened; one that opens counts as taken even when some of its values are refused.
bool OrsinDialog::takePreferences(const std::string& path) {
  // Copied before the load writes into settings_, because keepRefusedValuesOut needs the earlier
  // values as well as the new ones.
  const CollectSettings before = settings_;
  const PreferencesRead read = loadPreferences(path, settings_);
  if (!read.opened) return false;
  std::string named;
  for (const PreferenceNote& note : keepRefusedValuesOut(read, before, settings_)) {
    named += path + ": " + describeNote(note) + "\n";
  }
  // Shown once the dialog is up (the controls show what is used instead).
  if (!named.empty()) {
    // The constructor also comes through here, and a box shown at once would block it. The text is
    // captured by value because named is gone when the call runs, and with this as context the
    // call is dropped if the dialog goes first.
    QMetaObject::invokeMethod(
        this, [this, named] { services_.prompts->message(named, "Preferences", MessageIcon::kWarning); },
        Qt::QueuedConnection);
  }
  return true;
}

// Opens the picker at the typed folder, or at the home folder when the text is empty or no
// existing folder. A cancelled choice beeps and leaves the field alone.
void OrsinDialog::onBrowse() {
  settings_.SEARCHDIR = ss(searchEdit_->text());
  std::string initial = settings_.SEARCHDIR;
  if (!QFileInfo(qs(initial)).isDir()) initial = QDir::homePath().toStdString();
  std::string chosen;
  if (services_.picker->pickFolder("Target Search Directory", initial, chosen)) {
    settings_.SEARCHDIR = chosen;
    searchEdit_->setText(qs(chosen));
  } else {
    services_.prompts->beep();
  }
}

void OrsinDialog::onChange() {
  // Only an empty root falls back to the home folder; unlike onBrowse, this passes on a root that
  // does not exist as it is.
  const std::string initial = settings_.CATALOGROOT.empty() ? QDir::homePath().toStdString() : settings_.CATALOGROOT;
  std::string chosen;
  if (services_.picker->pickFolder("Set Catalog Repository Folder", initial, chosen)) {
    settings_.CATALOGROOT = chosen;
    rootEdit_->setText(qs(chosen));
  } else {
    services_.prompts->beep();
  }
}

// All three are checked because they do not change together: the engine may be done while the
// monitor has yet to close the run and enable Start again.
bool OrsinDialog::idle() const { return !run_->busy() && !monitor_.isActive() && startButton_->isEnabled(); }

void OrsinDialog::setStatusCaption(const QString& text) { progressBox_->setTitle(text); }

void OrsinDialog::onStart() {
  // Start stays refused until the previous run's thread is joined.
  if (run_->busy() || run_->state() == RunState::kRunning) return;
  gatherSettings();
  CheckTree features, concepts, classifiers, clusters;
  copyToCheckTree(*featureTree_, features);
  copyToCheckTree(*conceptTree_, concepts);
  copyToCheckTree(*classifierTree_, classifiers);
  copyToCheckTree(*clusterTree_, clusters);
  // prepareStart can change settings_ through this context, so the root is compared before and
  // after the call, and both folder fields are set again once it succeeds.
  StartContext context{settings_, app_, {&features, &concepts, &classifiers, &clusters}, *services_.prompts,
                       *services_.picker, services_.userFolder, true};
  // An empty text counts as blank, as does one of spaces only: no other character is found, so the
  // search gives npos. A tab is not blank here.
  const auto blank = [](const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; };
  const bool blankRoot = blank(settings_.CATALOGROOT);
  if (!prepareStart(context, *parms_, engineTexts_)) {
    // A refused Start leaves every control as the user set it (reloading
    // would put back the trees' saved check marks); only a repository
    // chosen in the picker the blank root opened is shown.
    if (blankRoot && !blank(settings_.CATALOGROOT)) rootEdit_->setText(qs(settings_.CATALOGROOT));
    return;
  }
  // Taken out of the local context so that both outlive this method: the lock is held until the
  // run ends, and made_ goes to removeUnusedCatalog if the run finds no images.
  made_ = std::move(context.made);
  runLock_ = std::move(context.lock);
  searchEdit_->setText(qs(settings_.SEARCHDIR));
  rootEdit_->setText(qs(settings_.CATALOGROOT));
  // Override cursors stack up, so each way out from here must restore it once, as the failed start
  // and the normal end below do.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  progress_->setValue(0);
  startButton_->setEnabled(false);
  exitButton_->setText(tr("Stop"));
  previewBox_->setTitle(tr("Processing"));
  watch_->reset();
  std::string error;
  if (!run_->start(error)) {
    // Reported once; the dialog returns to rest.
    startButton_->setEnabled(true);
    exitButton_->setText(tr("Exit"));
    previewBox_->setTitle(tr("Preview"));
    // Released before the message box, which blocks; otherwise the lock would be held until the
    // user closed it.
    runLock_.release();
    QApplication::restoreOverrideCursor();
    services_.prompts->message(error, "ERROR", MessageIcon::kStop);
    return;
  }
  // Started only after the run has started, since monitorTick takes an active timer as the sign
  // that there is a run to watch.
  monitor_.start();
  QApplication::restoreOverrideCursor();
}

void OrsinDialog::monitorTick() {
  // A wake posted by the run can arrive after the run was closed or stopped. The timer is off by
  // then, and the late call must not close the run a second time.
  if (!monitor_.isActive()) return;
  // Checked before the poll; closeRun makes the last poll itself.
  if (run_->reapIfDone()) {
    endRun();
    return;
  }
  const ProgressWatch::Changes changes = watch_->poll();
  // QProgressBar ignores a value outside its range, so without the clamp a percent of 103 would
  // leave the bar where it was instead of full.
  if (changes.percent) progress_->setValue(std::clamp(watch_->percent(), 0, 100));
  if (changes.axis) {
    const AxisLabels labels = axisLabels(watch_->axisValue());
    for (size_t i = 0; i < axis_.size(); ++i) axis_[i]->setText(qs(labels.text[i]));
  }
  if (changes.status) setStatusCaption(qs(watch_->status()));
  if (changes.previews) paintPreviews();
}

void OrsinDialog::endRun() {
  // Comes first because closeRun may show a box, whose event loop would let the timer go on
  // ticking. With cancel still 0 nobody asked for a stop, and the run counts as completed.
  monitor_.stop();
  closeRun(parms_->cancel.load() == 0, true);
}

void OrsinDialog::closeRun(bool completed, bool tell) {
  // The engine may have written its last status after the previous tick, so it is fetched once
  // more before it is shown.
  watch_->poll();
  const bool failed = run_->lastResult() < 0;
  if (completed) {
    progress_->setValue(100);
    setStatusCaption(qs(watch_->status()));
    // A failed run's log says why and stays.
    if (!failed && parms_->imagesFound.load() <= 0) removeUnusedCatalog(made_, runLock_);
  }
  // Comes after removeUnusedCatalog, which is still given the lock, and before the results box,
  // which would delay the release.
  runLock_.release();
  startButton_->setEnabled(true);
  exitButton_->setText(tr("Exit"));
  previewBox_->setTitle(tr("Preview"));
  paintPreviews();
  // Comes last because the box blocks; the buttons and previews are at rest by then.
  if (tell) showCollectionResults(false);
}

void OrsinDialog::stopCollection(bool tell) {
  if (!run_->busy()) return;
  monitor_.stop();
  progress_->setValue(0);
  setStatusCaption(tr("Stopping ... please wait"));
  // Paints at once. An ordinary update would wait for the event loop, which does not run while the
  // stop below waits for the engine.
  progressBox_->repaint();
  run_->stop();
  const ResultsMessage stopped = stoppedRunMessage(*parms_);
  if (!stopped.show) {
    // The stop came once the new catalog was in place: it stopped nothing,
    // and the run ends as a finished one.
    run_->takeAsFinished();
    // Has to follow takeAsFinished, because paintPreviews and showCollectionResults look for the
    // finished state. Passing true fills the bar although a stop was asked for.
    closeRun(true, tell);
    return;
  }
  runLock_.release();
  services_.prompts->beep();
  progress_->setValue(0);
  setStatusCaption(tr("Stopped"));
  parms_->progress.setAllDirty(1);
  paintPreviews();
  startButton_->setEnabled(true);
  exitButton_->setText(tr("Exit"));
  previewBox_->setTitle(tr("Preview"));
  // What the stop left, and where the run's log is.
  if (tell) services_.prompts->message(stopped.text, stopped.caption, stopped.icon);
}

// Reached from the Exit button, from Escape and from closing the window. During a run it stops the
// run and leaves the dialog open; a second call then closes the dialog.
void OrsinDialog::reject() {
  // Read before the flag is raised: the engine may end as soon as it sees the flag, and the same
  // request would then close the dialog instead of only stopping the run.
  const bool running = run_->busy();
  parms_->cancel.store(1);
  if (running) {
    stopCollection();
    return;
  }
  run_->stop();
  QDialog::reject();
}

// Keeps the pointer and reads through it at each look, so the flag must stay valid as long as it
// is watched. A null pointer ends the watching.
void OrsinDialog::watchStopRequest(const volatile std::sig_atomic_t* request) {
  stopRequest_ = request;
  if (request == nullptr) {
    stopWatch_.stop();
  } else {
    stopWatch_.start();
  }
}

void OrsinDialog::endOnRequest() {
  // A box on top runs its own event loop: it is closed first, and the next
  // look carries on once it has returned.
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
    // One box is closed at each look. The timer is still on, so with two nested boxes the second
    // is closed at a later look, and the run is not touched before none is left.
    modal->close();
    return;
  }
  stopWatch_.stop();
  // Passes false so that no message box comes up, which would wait for an answer and keep the
  // program from ending.
  if (run_->busy()) stopCollection(false);
  run_->stop();
  QDialog::reject();
}

void OrsinDialog::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Return presses the focused button, check box or radio button, as Space
  // does; in any other control it starts the collection (Start is the
  // default button).
  if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); enter && button != nullptr) {
    // Taken even when the button is disabled, so Return on it does not fall through to the default
    // button and start a collection.
    event->accept();
    if (button->isEnabled()) button->click();
    return;
  }
  // Other keys go to the base class, where Escape calls reject and Return clicks the default
  // button.
  QDialog::keyPressEvent(event);
}

// During a run, closing the window acts as Stop: the event is refused and the dialog stays to show
// the outcome. Without a run the base class closes it.
void OrsinDialog::closeEvent(QCloseEvent* event) {
  if (run_->busy()) {
    event->ignore();
    reject();
    return;
  }
  QDialog::closeEvent(event);
}

void OrsinDialog::paintPreviews() {
  ThumbnailsProgress& ring = parms_->progress;
  const RunState state = run_->state();
  const bool hasSlots = parms_->showPreviews != 0 && ring.count > 0;
  for (int i = 0; i < static_cast<int>(previews_.size()); ++i) {
    PreviewFrame* frame = previews_[static_cast<size_t>(i)];
    // With previews switched off, no slots, or a run that is neither going nor finished, the
    // frames go back to grey.
    if (!hasSlots || (state != RunState::kRunning && state != RunState::kFinished)) {
      frame->setPicture(placeholder());
      continue;
    }
    // During a run an unchanged slot is skipped, which saves the copy; after it, slots with pixels
    // are drawn again, changed or not. A slot without pixels leaves its frame's picture as it is.
    if (ring.slotPixels(i) == nullptr || (state == RunState::kRunning && ring.slotDirty(i) == 0)) continue;
    QImage picture(ring.width, ring.height, QImage::Format_RGB32);
    // The slot's rows are the picture's rows: 0xFFRRGGBB words, no padding.
    if (picture.bytesPerLine() == ring.width * 4 && ring.copySlot(i, reinterpret_cast<uint32_t*>(picture.bits()))) {
      // Reached only after a successful copy. Otherwise the slot stays marked, and the next paint
      // tries it again.
      ring.setSlotDirty(i, 0);
      frame->setPicture(picture);
    }
  }
}

void OrsinDialog::showCollectionResults(bool fromPreviewClick) {
  // A click on the preview thus does nothing before the first run, during one or after one that
  // was stopped.
  if (run_->state() != RunState::kFinished) return;
  const ResultsMessage results = run_->lastResult() < 0
                                     ? failedRunMessage(*parms_)
                                     : finishedRunMessage(settings_, *parms_, run_->lastResult(), fromPreviewClick);
  // Opened before the box, which would hold it back until closed. An empty address means that
  // there is a message but nothing to open.
  if (!results.address.empty()) services_.opener->open(results.address, results.isFile);
  services_.prompts->message(results.text, results.caption, results.icon);
}

void OrsinDialog::onPreviewClick() { showCollectionResults(true); }

}  // namespace orlix
