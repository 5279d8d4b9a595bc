// The Qt widgets that stand for frames and clients.  They turn Qt's events
// into the messages of the window procedures.
#pragma once

#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "window_internal.h"

namespace orba::detail {

// A frame is closed only by its procedure: a close request from the window
// manager or the system menu becomes WM_SYSCOMMAND / SC_CLOSE.
class TopFrameWidget : public QMainWindow {
 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    FrameClosing(this);
  }
  void changeEvent(QEvent* e) override {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) WindowActivated(this, isActiveWindow());
  }
};

class InnerFrameWidget : public QMdiSubWindow {
 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    FrameClosing(this);
  }
};

class DialogFrameWidget : public QDialog {
 public:
  using QDialog::QDialog;
  void reject() override { FrameClosing(this); }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    FrameClosing(this);
  }
};

class ClientWidget : public QWidget {
 public:
  explicit ClientWidget(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    ClientResized(this, e->oldSize(), e->size());
  }
};

// The client that holds inner windows.  Activation of its sub-windows
// reaches their clients as WM_ACTIVATE.
class MdiClientWidget : public QMdiArea {
 public:
  explicit MdiClientWidget(QWidget* parent = nullptr) : QMdiArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area behind the inner windows has the window colour.
    setBackground(palette().brush(QPalette::Base));
    connect(this, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* now) {
      if (active_ && active_ != now) WindowActivated(active_, false);
      active_ = now;
      if (now) WindowActivated(now, true);
    });
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QMdiArea::resizeEvent(e);
    ClientResized(this, e->oldSize(), e->size());
  }

 private:
  QPointer<QMdiSubWindow> active_;
};

// A combination box whose list is always shown under its entry field
// (CBS_SIMPLE).  Picking an item of the list puts its text into the field.
class SimpleComboBox : public QWidget {
 public:
  explicit SimpleComboBox(QWidget* parent) : QWidget(parent), edit_(new QLineEdit), list_(new QListWidget) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(edit_);
    layout->addWidget(list_, 1);
    setFocusProxy(edit_);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
      if (row >= 0) edit_->setText(list_->item(row)->text());
    });
  }
  QLineEdit* edit() const { return edit_; }
  QListWidget* list() const { return list_; }

 private:
  QLineEdit* edit_;
  QListWidget* list_;
};

}  // namespace orba::detail
