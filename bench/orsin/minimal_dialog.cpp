// The peer of Orsin's start-up benchmark: the smallest Qt Widgets dialog
// program (a label and a button), ending at its first painted frame.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel("Minimal dialog", &dialog));
  layout->addWidget(new QPushButton("OK", &dialog));
  FirstPaint watcher;
  dialog.installEventFilter(&watcher);
  dialog.show();
  return application.exec();
}
