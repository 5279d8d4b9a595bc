// Every page of the notebook as the user sees it: saved as a PNG in the
// build folder, and checked so that no control covers another or is cut
// off by its page or by its own text.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include "notebook_fixture.h"
#include "platform/fixed_text.h"
#include "settings/settings_ids.h"

namespace orba::settings::testing {
namespace {

constexpr USHORT kAllPages[] = {IDD_MYSYSTEM, IDD_OTHERS,  IDD_PATHS,   IDD_MAIL,          IDD_LAUNCH,
                                IDD_COMPORT,  IDD_ISDNPORT, IDD_MODEM,  IDD_RESULTS,       IDD_MODEM_QUALIFY,
                                IDD_ISDN,     IDD_ISDN_QUALIFY};

QString Describe(const QWidget* w) {
  QString text;
  if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
  return QString("%1 #%2 \"%3\"").arg(w->metaObject()->className()).arg(WinQueryWindowUShortId(WinHandleOf(w))).arg(text);
}

// The width a control needs to show its text whole.  A push button's size
// hint has a minimum width of the style's; its text needs less.
int TextWidth(const QWidget* w) {
  if (auto* b = qobject_cast<const QPushButton*>(w)) {
    QString text = b->text().remove('&');
    int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin) + b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    return b->fontMetrics().horizontalAdvance(text) + 2 * margin;
  }
  // A text that wraps needs height, not width (see TextHeight).
  if (auto* l = qobject_cast<const QLabel*>(w); l && l->wordWrap()) return 0;
  if (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)) return w->sizeHint().width();
  return 0;
}

// The height a control needs: a wrapping text all its lines at its width.
int TextHeight(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w); l && l->wordWrap()) return l->heightForWidth(l->width());
  return w->minimumSizeHint().height();
}

// The controls of a page: its visible direct children.
QList<QWidget*> Controls(QWidget* page) {
  QList<QWidget*> controls;
  for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isVisible()) controls << w;
  return controls;
}

void ExpectLaidOut(QWidget* page, USHORT id) {
  QList<QWidget*> controls = Controls(page);
  ASSERT_FALSE(controls.isEmpty()) << id;
  for (QWidget* w : controls) {
    EXPECT_TRUE(page->rect().contains(w->geometry())) << id << ": " << Describe(w).toStdString() << " leaves the page";
    // Texts are not cut off, fields are tall enough for their text.
    EXPECT_GE(w->width(), TextWidth(w)) << id << ": " << Describe(w).toStdString() << " is cut off";
    EXPECT_GE(w->height(), TextHeight(w)) << id << ": " << Describe(w).toStdString() << " is too low";
  }
  for (int i = 0; i < controls.size(); ++i) {
    for (int j = i + 1; j < controls.size(); ++j) {
      QRect a = controls[i]->geometry(), b = controls[j]->geometry();
      // A group box frames the controls that lie inside it.
      bool framed = (qobject_cast<QGroupBox*>(controls[i]) && a.contains(b)) ||
                    (qobject_cast<QGroupBox*>(controls[j]) && b.contains(a));
      if (framed) {
        auto* group = qobject_cast<QGroupBox*>(controls[i]) ? controls[i] : controls[j];
        QWidget* inner = group == controls[i] ? controls[j] : controls[i];
        // Below the group's title.
        EXPECT_GE(inner->geometry().top(), group->geometry().top() + group->fontMetrics().height())
            << id << ": " << Describe(inner).toStdString() << " covers the title of " << Describe(group).toStdString();
        continue;
      }
      EXPECT_FALSE(a.intersects(b)) << id << ": " << Describe(controls[i]).toStdString() << " overlaps "
                                    << Describe(controls[j]).toStdString();
    }
  }
}

// A profile as a sysop has it, so the pictures show the pages in use.
void SampleProfile() {
  MySystem& m = gConfig.mySystem;
  m.mainAddress = {2, 2426, 1, 0};
  m.akas[0] = {2, 2426, 100, 0};
  m.akas[1] = {21, 1, 100, 0};
  orba::CopyText(m.sysop, "Sam Sysop");
  orba::CopyText(m.systemName, "The Sample BBS");
  orba::CopyText(m.city, "Bern, Switzerland");
  orba::CopyText(m.phone, "41-31-555-1234");
  orba::CopyText(m.flags, "CM,XA,V34,V42B");
  m.baud = 33600;
  gConfig.others.passwords[0] = {{2, 2426, 0, 0}, "BOSSPW"};
  gConfig.others.passwords[1] = {{-1, -1, -1, -1}, "SECRET"};
  orba::CopyText(gConfig.paths.nodelistPath, "/var/spool/fido/nodelist/");
  orba::CopyText(gConfig.paths.logFile, "/var/log/orba/ORBA.LOG");
  orba::CopyText(gConfig.mail.pickup, "PUA");
  orba::CopyText(gConfig.launch.program, "/usr/local/bin/toss");
  PortEntry port{};
  port.settings = {57600, 8, 0, 0, 6000, 0, 0x09, 0x20, 0x00, 0, 0, 0x11, 0x13};
  orba::CopyText(port.device, "/dev/ttyUSB0");
  orba::CopyText(port.codename, "Modem1");
  gConfig.comPorts = {port};
  ModemProfile modem{};
  orba::CopyText(modem.init, "ATZ|AT&F1E0V1");
  orba::CopyText(modem.dialPrefix, "ATDT");
  orba::CopyText(modem.positiveResults[0], "CONNECT");
  orba::CopyText(modem.portCodes[0], "Modem1");
  modem.modemTypes[0] = 256;
  modem.dialTimeout = 60;
  gConfig.modems = {modem};
}

TEST_F(NotebookTest, EveryPageIsLaidOutWithoutOverlapsAndSavedAsPicture) {
  SampleProfile();
  RunNotebook([&](HWND nb) {
    for (USHORT id : kAllPages) {
      HWND page = Turn(nb, id);
      QWidget* w = WinQueryWidget(page);
      ExpectLaidOut(w, id);
      // The picture shows the whole notebook with this page turned to.
      QString file = QString("%1/settings_page_%2.png").arg(ORBA_BUILD_DIR).arg(id);
      EXPECT_TRUE(w->window()->grab().save(file)) << file.toStdString();
    }
  });
}

}  // namespace
}  // namespace orba::settings::testing
