/*
 * Lays out the transfer window and binds its class to ZmodemPhase, with ZmodemView as the view.
 * RegisterZmodemWindow supplies the template and the class. The progress bar is not in the
 * template: the view adds it as a Qt widget when progress is first reported.
 */
#include "protocols/zmodem_window.h"

#include <QProgressBar>
#include <QWidget>

#include "platform/dialog.h"
#include "platform/phase_window.h"
#include "platform/qt_window.h"
#include "protocols/zmodem_phase.h"
#include "protocols/zmodem_transfer.h"

namespace {

// Ids of the fixed captions; they stay clear of 201 to 209, the fields whose text changes.
constexpr USHORT kLabelIds[] = {210, 211, 212, 213, 214};

// The phase's texts in the window's fields, and the file's progress in a
// bar beside the fields, above the status field.
class ZmodemView final : public WindowPhaseView {
 public:
  using WindowPhaseView::WindowPhaseView;
  void Progress(int permille) override {
    // While there is no client widget the bar stays null, so the next report tries again.
    if (bar_ == nullptr) bar_ = MakeBar();
    if (bar_) bar_->setValue(permille);
  }

 private:
  // The client becomes the bar's Qt parent and deletes it with itself.
  QProgressBar* MakeBar() {
    QWidget* client = WinQueryWidget(client_);
    if (client == nullptr) return nullptr;
    auto* bar = new QProgressBar(client);
    // Progress comes in thousandths: 250 fills a quarter.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    // Dialog units (4, 44) to (196, 50), origin bottom left.
    int top = client->height() - DialogUnitsToPixelsY(50);
    // Qt counts from the top, hence the subtraction above. The bar fits between the status field,
    // which ends at 2 + 40 = 42, and the CPS row at 56.
    bar->setGeometry(DialogUnitsToPixelsX(4), top, DialogUnitsToPixelsX(192), DialogUnitsToPixelsY(6));
    // A child added to a widget already on screen stays hidden until shown.
    bar->show();
    return bar;
  }

  QProgressBar* bar_ = nullptr;
};

}  // namespace

void RegisterZmodemWindow(HAB hab) {
  using namespace orba;
  DialogTemplate t;
  // Each item gives x, y, width and height in dialog units, y counted from the bottom.
  t.items = {
      {WC_FRAME, "", ID_ZMODEM_WINDOW, 0, 0, 200, 96, 0, FCF_DLGBORDER},
      {WC_STATIC, "Filename:", kLabelIds[0], 4, 86, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldName, 46, 86, 150, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "Size:", kLabelIds[1], 4, 76, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldSize, 46, 76, 56, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "FileDate:", kLabelIds[2], 104, 76, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldDate, 146, 76, 52, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "Sent:", ID_ZMODEM_DIRECTION, 4, 66, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldPosition, 46, 66, 56, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "time:", kLabelIds[3], 104, 66, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldTime, 146, 66, 52, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "CPS:", kLabelIds[4], 4, 56, 40, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldCps, 46, 56, 56, 8, WS_VISIBLE | SS_TEXT},
      {WC_STATIC, "", kFieldCrc, 104, 56, 60, 8, WS_VISIBLE | SS_TEXT},
      {WC_MLE, "", kFieldStatus, 2, 2, 196, 40, WS_VISIBLE | MLS_READONLY | MLS_VSCROLL},
  };
  RegisterDialogTemplate(ID_ZMODEM_WINDOW, t);
  WinRegisterClass(hab, kZmodemClass, PhaseWindowProc<ZmodemPhase, ZmodemView>, 0, sizeof(void*));
}
