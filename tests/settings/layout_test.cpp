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

#include "config/notebook/settings_ids.h"
#include "notebook_fixture.h"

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
  if (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)) return w->sizeHint().width();
  return 0;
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
    EXPECT_GE(w->height(), w->minimumSizeHint().height()) << id << ": " << Describe(w).toStdString() << " is too low";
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

TEST_F(NotebookTest, EveryPageIsLaidOutWithoutOverlapsAndSavedAsPicture) {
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
