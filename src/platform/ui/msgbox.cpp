// Message boxes over QMessageBox, the test hook and the ErrorBox presenter.
#include "platform/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "main_thread.h"
#include "platform/help.h"
#include "platform/log.h"
#include "platform/qt_window.h"
#include "window_internal.h"

namespace {

std::function<ULONG(const MessageBoxRequest&)> boxHook;

struct ButtonDef {
  QMessageBox::StandardButton button;
  ULONG result;
  const char* text;  // our own label where Qt has none
};

std::vector<ButtonDef> ButtonsOf(ULONG style) {
  switch (style & MB_BUTTONS) {
    case MB_OKCANCEL:
      return {{QMessageBox::Ok, MBID_OK, nullptr}, {QMessageBox::Cancel, MBID_CANCEL, nullptr}};
    case MB_RETRYCANCEL:
      return {{QMessageBox::Retry, MBID_RETRY, nullptr}, {QMessageBox::Cancel, MBID_CANCEL, nullptr}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, MBID_ABORT, nullptr},
              {QMessageBox::Retry, MBID_RETRY, nullptr},
              {QMessageBox::Ignore, MBID_IGNORE, nullptr}};
    case MB_YESNO:
      return {{QMessageBox::Yes, MBID_YES, nullptr}, {QMessageBox::No, MBID_NO, nullptr}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, MBID_YES, nullptr},
              {QMessageBox::No, MBID_NO, nullptr},
              {QMessageBox::Cancel, MBID_CANCEL, nullptr}};
    case MB_CANCEL:
      return {{QMessageBox::Cancel, MBID_CANCEL, nullptr}};
    case MB_ENTER:
      return {{QMessageBox::Ok, MBID_ENTER, "Enter"}};
    case MB_ENTERCANCEL:
      return {{QMessageBox::Ok, MBID_ENTER, "Enter"}, {QMessageBox::Cancel, MBID_CANCEL, nullptr}};
    default:
      return {{QMessageBox::Ok, MBID_OK, nullptr}};
  }
}

QMessageBox::Icon IconOf(ULONG style) {
  switch (style & MB_ICONS) {
    case MB_QUERY:
      return QMessageBox::Question;
    case MB_WARNING:
      return QMessageBox::Warning;
    case MB_INFORMATION:
      return QMessageBox::Information;
    case MB_ERROR:
      return QMessageBox::Critical;
    default:
      return QMessageBox::NoIcon;
  }
}

// The boxes on the screen, the newest last, so that the end of the program
// can close them all: a box opened while another waits lies on top of it.
std::vector<QPointer<QMessageBox>> shownBoxes;

ULONG DefaultResult(ULONG style) {
  std::vector<ButtonDef> buttons = ButtonsOf(style);
  return (style & MB_DEFBUTTON2) && buttons.size() > 1 ? buttons[1].result : buttons[0].result;
}

// Set by a program that runs without a display (SetNoOneToAnswer).
bool noOneToAnswer = false;

// A box that is not shown: its text goes to standard error as one line,
// and to the log unless ErrorBox has logged it (`logged`).
void ReportUnshown(const MessageBoxRequest& r, bool logged) {
  std::string text = r.text;
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
  std::fflush(stderr);
  if (!logged) WriteLog("%s: %s", r.title.c_str(), text.c_str());
}

ULONG ShowBox(const MessageBoxRequest& r, bool logged) {
  if (boxHook) return boxHook(r);
  // While the program ends (a logout), no box waits for a user: it takes
  // its default button.  ErrorBox has logged its text already.
  if (orba::detail::Ending()) return DefaultResult(r.style);
  if (noOneToAnswer) {
    ReportUnshown(r, logged);
    return DefaultResult(r.style);
  }
  QWidget* ownerWidget = WinQueryWidget(r.owner);
  QMessageBox box(IconOf(r.style), orba::FromSystemText(r.title.c_str()), orba::FromSystemText(r.text.c_str()),
                  QMessageBox::NoButton, ownerWidget ? ownerWidget->window() : QApplication::activeWindow());
  std::vector<std::pair<QAbstractButton*, ULONG>> buttons;
  for (const ButtonDef& b : ButtonsOf(r.style)) {
    QPushButton* button = box.addButton(b.button);
    if (b.text) button->setText(b.text);
    buttons.emplace_back(button, b.result);
  }
  int defaultIndex = (r.style & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
  box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultIndex].first));
  QAbstractButton* help = (r.style & MB_HELP) ? box.addButton(QMessageBox::Help) : nullptr;
  shownBoxes.emplace_back(&box);
  struct Unlist {
    QMessageBox* box;
    ~Unlist() {
      std::erase_if(shownBoxes, [this](const QPointer<QMessageBox>& b) { return b.isNull() || b.data() == box; });
    }
  } unlist{&box};
  for (;;) {
    box.exec();
    if (orba::detail::Ending()) return DefaultResult(r.style);
    QAbstractButton* clicked = box.clickedButton();
    if (help && clicked == help) {
      ShowHelpPanelForId(r.id);
      continue;
    }
    for (auto& [button, result] : buttons)
      if (button == clicked) return result;
    // Closed with Escape or by the window manager: the cancelling button
    // where there is one, else the only one.
    for (const ButtonDef& b : ButtonsOf(r.style))
      if (b.result == MBID_CANCEL || b.result == MBID_NO) return b.result;
    return buttons.front().second;
  }
}

}  // namespace

void orba::detail::CloseMessageBoxes() {
  for (const QPointer<QMessageBox>& box : shownBoxes)
    if (box) box->reject();
}

namespace {

ULONG RunBox(const MessageBoxRequest& r, bool logged) {
  if (!QCoreApplication::instance()) return MBID_ERROR;
  // The request is copied, so a worker that stops waiting leaves the box
  // nothing that points into its stack.
  intptr_t result = orba::CallOnMainThread([r, logged] { return static_cast<intptr_t>(ShowBox(r, logged)); });
  return result ? static_cast<ULONG>(result) : MBID_ERROR;
}

}  // namespace

ULONG WinMessageBox(HWND, HWND owner, const char* text, const char* title, USHORT id, ULONG style) {
  return RunBox({owner, text ? text : "", title ? title : "", id, style}, false);
}

void SetMessageBoxHook(std::function<ULONG(const MessageBoxRequest&)> hook) { boxHook = std::move(hook); }

void SetNoOneToAnswer() { noOneToAnswer = true; }

void InstallErrorBoxPresenter(HWND owner) {
  orba::SetErrorBoxPresenter([owner](const char* boxText) {
    return static_cast<int>(RunBox({owner, boxText, "Errore fatalo!", 0, MB_ENTER | MB_ERROR | MB_MOVEABLE}, true));
  });
}
