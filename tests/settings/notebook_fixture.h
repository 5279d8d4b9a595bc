// What the notebook's GUI tests share: the application, a scratch folder as
// the current directory (the notebook writes "ORBA.INI" there), message
// boxes answered and recorded, and the user's hands: turning to a page,
// typing into a field and clicking a button with real input events.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "platform/dialog.h"
#include "platform/msgbox.h"
#include "platform/qt_window.h"
#include "settings/settings_notebook.h"
#include "support/temp_dir.h"

namespace orba::settings::testing {

class NotebookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Opens the notebook; `steps` runs once every page is filled, then the
  // notebook is closed as the user closes it (the window's close button).
  void RunNotebook(const std::function<void(HWND notebook)>& steps);

  // The page of dialog `id`, turned to as the user does: clicking its tab,
  // and its minor tab.
  HWND Turn(HWND notebook, USHORT id);
  QWidget* Item(HWND page, USHORT id);
  QLineEdit* Field(HWND page, USHORT id);  // an entry field or a box's entry field
  // Replaces the field's text by typing.
  void Type(HWND page, USHORT id, const QString& text);
  void Click(HWND page, USHORT id);
  QString Text(HWND page, USHORT id);
  QStringList Items(HWND page, USHORT id);

  std::optional<orba::test::TempDir> folder_;  // the current directory while a test runs
  std::filesystem::path dir_;
  std::vector<MessageBoxRequest> boxes_;
};

}  // namespace orba::settings::testing
