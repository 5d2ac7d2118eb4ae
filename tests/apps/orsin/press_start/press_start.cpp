// Loaded into the built dialog program by a test (LD_PRELOAD): presses the
// Start button once the dialog shows it, as the user's click would, so that
// the test can signal the program while its run goes on. Nothing else of
// the program changes.
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

namespace {

void pressStartOnceShown() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* start = window->findChild<QPushButton*>("start");
    if (start != nullptr && start->isVisible() && start->isEnabled()) {
      start->click();
      return;
    }
  }
  QTimer::singleShot(20, pressStartOnceShown);
}

// Called as the program makes its application object, before any window.
void whenTheApplicationIsMade() { QTimer::singleShot(0, pressStartOnceShown); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(whenTheApplicationIsMade)
