/*
 * Creates the toolkit application first, then one prompts object that serves as message box,
 * folder picker and link opener, and the dialog over them. It blocks in the dialog's event loop
 * and returns 0 however the dialog ends.
 */
#include "apps/orsin/dialog_main.h"

#include <QApplication>

#include "apps/orsin/orsin_dialog.h"
#include "pipeline/orlix_collect.h"

namespace orlix {

int runDialog(int argc, char** argv, const std::string& userFolder, const volatile std::sig_atomic_t* stopRequest) {
  QApplication application(argc, argv);
  QtPrompts services(nullptr);
  DialogServices dialogServices;
  dialogServices.prompts = &services;
  dialogServices.picker = &services;
  dialogServices.opener = &services;
  dialogServices.engine = [](VOrlixParms& parms) { return orlix_collect(parms); };
  dialogServices.userFolder = userFolder;
  OrsinDialog dialog(dialogServices);
  dialog.watchStopRequest(stopRequest);
  dialog.show();
  dialog.exec();
  return 0;
}

}  // namespace orlix
