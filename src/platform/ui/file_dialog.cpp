/*
 * Asks for existing files with Qt's file dialog, or lets an installed hook answer instead. A
 * running dialog is listed in openDialogs, so that CloseFileDialogs can reject it from inside its
 * exec loop; the waiting call then returns 0.
 */
#include "platform/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <vector>

#include "platform/qt_window.h"
#include "window_internal.h"

namespace {

std::function<BOOL(HWND, std::vector<std::string>*)> fileHook;
// The file dialogs that are open, so that the end of the program can
// cancel them.
std::vector<QPointer<QFileDialog>> openDialogs;

}  // namespace

BOOL WinFileDlgOpen(HWND owner, bool multiple, std::vector<std::string>* files) {
  if (!files) return 0;
  files->clear();
  if (fileHook) return fileHook(owner, files);
  // While the program ends no one picks files.
  if (orba::detail::Ending()) return 0;
  QWidget* ownerWidget = WinQueryWidget(owner);
  QFileDialog dialog(ownerWidget ? ownerWidget->window() : nullptr);
  dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  openDialogs.emplace_back(&dialog);
  int result = dialog.exec();
  // Matching by address removes only this dialog and leaves others that are still running in the
  // list.
  std::erase_if(openDialogs, [&](const QPointer<QFileDialog>& d) { return d.isNull() || d.data() == &dialog; });
  if (result != QDialog::Accepted || orba::detail::Ending()) return 0;
  for (const QString& name : dialog.selectedFiles())
    files->push_back(orba::ToSystemText(QFileInfo(name).absoluteFilePath()));
  return files->empty() ? 0 : 1;
}

void SetFileDialogHook(std::function<BOOL(HWND, std::vector<std::string>*)> hook) { fileHook = std::move(hook); }

// Rejecting only ends the exec loops. The entries are erased after those return, so the list does
// not change during this walk.
void orba::detail::CloseFileDialogs() {
  for (const QPointer<QFileDialog>& dialog : openDialogs)
    if (dialog) dialog->reject();
}
