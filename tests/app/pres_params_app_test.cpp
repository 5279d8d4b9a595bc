// Fonts and colours the user gives the Logfile and Sessionlist windows, in
// the running program: saved at the end under the windows' chains of ids,
// shown again after a restart, and neither read nor written when "Save
// PresParams" is off.  A picture of the restarted main window goes to the
// build folder.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "app/orbadlg.h"
#include "support/app_run.h"
#include "config/profile_store.h"
#include "platform/pres_params.h"
#include "platform/qt_window.h"
#include "session/sessionlist_window.h"

namespace orba {
// Values as text where they are texts, for the failure messages.
void PrintTo(const PresParam& p, std::ostream* os) {
  *os << "type " << p.type << " \"" << std::string(p.value.begin(), p.value.end()) << "\"";
}
}  // namespace orba

using namespace orba::test;

namespace {

const orba::WindowIds kFieldIds = {ID_LOGFILE_FIELD, FID_CLIENT, IDD_LOGFILE, FID_CLIENT, ID_MAINWINDOW, 0};
const orba::WindowIds kContainerIds = {ID_SESSIONLIST_CONTAINER, FID_CLIENT, IDD_SESSIONLIST_WINDOW, FID_CLIENT,
                                       ID_MAINWINDOW, 0};
constexpr uint32_t kBackground = 0x204060;

// A face other than the program's own, so that the change shows.
QString OtherFace() {
  QStringList faces = QFontDatabase::families();
  if (faces.contains("DejaVu Serif")) return "DejaVu Serif";
  for (const QString& f : faces)
    if (f != QApplication::font().family()) return f;
  return faces.value(0);
}

void WriteProfileWithPresParams(bool save) {
  gConfig.Clear();
  orba::CopyText(gConfig.paths.logFile, "ORBA.LOG");
  gConfig.mainWinSwp = MainWinSWP{0, 500, 700, 30, 40, 0, 0, 0, 0};
  gConfig.mail.savePresParams = save ? 1 : 0;
  ASSERT_TRUE(WriteProfile("ORBA.INI"));
  gConfig.Clear();
}

HWND Field() { return WinWindowFromID(WinWindowFromID(gApp.logfileFrame, FID_CLIENT), ID_LOGFILE_FIELD); }
HWND Container() {
  return WinWindowFromID(WinWindowFromID(gApp.sessionlistFrame, FID_CLIENT), ID_SESSIONLIST_CONTAINER);
}

// The font dialog, as the user answers it; the font it gave.
QFont ChooseFont(HWND hwnd, const QFont& font) {
  QFont selected;
  AnswerNextModal<QFontDialog>([font, &selected](QFontDialog* d) {
    d->setCurrentFont(font);
    selected = d->currentFont();
    d->accept();
  });
  EXPECT_TRUE(ChooseFontFor(hwnd));
  return selected;
}

// A colour dragged from another program's colour dialog onto the container.
void DropColour(HWND container, uint32_t rgb) {
  QWidget* viewport = static_cast<QTreeWidget*>(WinQueryWidget(container))->viewport();
  QMimeData mime;
  mime.setColorData(QColor::fromRgb(rgb));
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
}

std::optional<std::vector<uint8_t>> StoredValue(const char* key) {
  HINI ini = PrfOpenProfile("ORBA.INI");
  ULONG size = 0;
  std::optional<std::vector<uint8_t>> value;
  if (ini && PrfQueryProfileSize(ini, "Orba", key, &size)) {
    value.emplace(size);
    EXPECT_TRUE(PrfQueryProfileData(ini, "Orba", key, value->data(), &size));
  }
  EXPECT_TRUE(PrfCloseProfile(ini));
  return value;
}

class PresParamsApp : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    SetMessageBoxHook([](const MessageBoxRequest&) { return MBID_ENTER; });
  }
  void TearDown() override { SetMessageBoxHook(nullptr); }
  TempDir dir{EnterDir::kYes};
  AppRun app;
};

TEST_F(PresParamsApp, AChangedFontAndColourAreSavedUnderTheirIdsAndShownAfterARestart) {
  WriteProfileWithPresParams(true);
  app.Start();
  QFont font = ChooseFont(Field(), QFont(OtherFace(), 15));
  ASSERT_EQ(font.family(), OtherFace());
  DropColour(Container(), kBackground);
  app.Close();

  // Two records, the field's with one font entry and the container's with
  // one colour entry, and the end of the chain.
  std::optional<std::vector<uint8_t>> chain = StoredValue("PresParams");
  ASSERT_TRUE(chain);
  std::optional<std::vector<uint8_t>> fontValue =
      orba::FontValue({15, OtherFace().toStdString(), font.bold(), font.italic()});
  ASSERT_TRUE(fontValue);
  EXPECT_EQ(orba::FindPresParams(*chain, kFieldIds), orba::PresParams({{PP_FONTNAMESIZE, *fontValue}}));
  EXPECT_EQ(orba::FindPresParams(*chain, kContainerIds),
            orba::PresParams({{PP_BACKGROUNDCOLOR, orba::ColourValue(kBackground)}}));
  size_t record = 4 + 2 * 6 + 4 + 8;
  EXPECT_EQ(chain->size(), record + fontValue->size() + record + 4 + 2);

  app.Start();
  QWidget* field = WinQueryWidget(Field());
  EXPECT_EQ(field->font().family(), OtherFace());
  EXPECT_EQ(field->font().pointSize(), 15);
  EXPECT_EQ(field->font().italic(), font.italic());
  EXPECT_EQ(WinQueryWidget(Container())->palette().color(QPalette::Base), QColor::fromRgb(kBackground));
  RunFor(50);
  std::string png = std::string(ORBA_BUILD_DIR) + "/orba_main_window_presparams.png";
  ASSERT_TRUE(WinQueryWidget(gApp.mainFrame)->grab().save(QString::fromStdString(png)));
  EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull());
  app.Close();
}

TEST_F(PresParamsApp, WithTheOptionOffNothingIsReadNorWrittenAndTheOldValueGoes) {
  // A profile that holds a font for the field, with the option off.
  WriteProfileWithPresParams(true);
  ASSERT_TRUE(ReadProfile("ORBA.INI"));
  orba::PutPresParams(&gConfig.presParams, kFieldIds, {{PP_FONTNAMESIZE, *orba::FontValue({15, "DejaVu Serif"})}});
  gConfig.mail.savePresParams = 0;
  {
    // Written as the option had been on, then switched off.
    HINI ini = PrfOpenProfile("ORBA.INI");
    std::vector<uint8_t> chain = StoredPresParams(gConfig.presParams);
    EXPECT_TRUE(PrfWriteProfileData(ini, "Orba", "PresParams", chain.data(), static_cast<ULONG>(chain.size())));
    EXPECT_TRUE(PrfWriteProfileData(ini, "Orba", "Mail", &gConfig.mail, sizeof gConfig.mail));
    ASSERT_TRUE(PrfCloseProfile(ini));
  }
  gConfig.Clear();
  ASSERT_TRUE(StoredValue("PresParams"));

  app.Start();
  EXPECT_NE(WinQueryWidget(Field())->font().pointSize(), 15);
  ChooseFont(Field(), QFont(OtherFace(), 16));
  app.Close();
  EXPECT_FALSE(StoredValue("PresParams"));
  EXPECT_TRUE(StoredValue("MainWinSWP"));
}

}  // namespace
