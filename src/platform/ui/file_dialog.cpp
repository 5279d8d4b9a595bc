#include "platform/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "platform/qt_window.h"

namespace {
std::function<BOOL(HWND, std::vector<std::string>*)> fileHook;
}

BOOL WinFileDlgOpen(HWND owner, bool multiple, std::vector<std::string>* files) {
  if (!files) return 0;
  files->clear();
  if (fileHook) return fileHook(owner, files);
  QWidget* ownerWidget = WinQueryWidget(owner);
  QFileDialog dialog(ownerWidget ? ownerWidget->window() : nullptr);
  dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted) return 0;
  for (const QString& name : dialog.selectedFiles())
    files->push_back(orba::ToSystemText(QFileInfo(name).absoluteFilePath()));
  return files->empty() ? 0 : 1;
}

void SetFileDialogHook(std::function<BOOL(HWND, std::vector<std::string>*)> hook) { fileHook = std::move(hook); }
