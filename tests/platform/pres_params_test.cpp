// Presentation parameters on windows: what each kind of widget shows, the
// window's own values against inherited ones, saving with the chain of ids
// and restoring on a new window, and the user's ways to change them (the
// context menu with its dialogs, dropped colours and fonts).
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

#include "platform/dialog.h"
#include "platform/pres_params.h"
#include "platform/qt_window.h"
#include "support/qt_test_app.h"

namespace {

// Sets presentation parameters on windows built from a template and checks both the stored bytes
// and what the Qt widgets show. Values are byte vectors: Colour and FontText make them, Set stores
// them and Own reads them back, with an empty vector for no value. The fixture builds an inner
// frame inside a main window and can build it again, which lets a test restore saved values on a
// new window with the same ids. Later tests change values as a user would, by menu, dialogs and
// drops, and read them back the same way.
constexpr ULONG kTemplate = 9300;
// The ids are part of what is tested: values are saved under the ids from the item up to the main
// window. kFrameId has to match the id in the frame's template row.
constexpr USHORT kFrameId = 9300, kEntry = 9301, kField = 9302, kButton = 9303, kText = 9304, kList = 9305;
constexpr USHORT kMainId = 100;

MRESULT PlainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

std::vector<uint8_t> Colour(uint32_t rgb) { return orba::ColourValue(rgb); }
// A font is stored as text with its closing zero, which counts towards the size of the value.
std::vector<uint8_t> FontText(const std::string& text) {
  std::vector<uint8_t> v(text.begin(), text.end());
  v.push_back(0);
  return v;
}

// Returns the result of the call, so that a test can also expect a refusal.
BOOL Set(HWND hwnd, ULONG type, const std::vector<uint8_t>& value) {
  return WinSetPresParam(hwnd, type, static_cast<ULONG>(value.size()), value.data());
}

// Reads the window's own value by default. With options 0 the search goes on to the parents, so
// the result may be an inherited value. A count of 0 gives an empty vector.
std::vector<uint8_t> Own(HWND hwnd, ULONG type, ULONG options = QPF_NOINHERIT) {
  uint8_t buf[orba::kMaxPresParamValue];
  ULONG n = WinQueryPresParam(hwnd, type, 0, nullptr, sizeof buf, buf, options);
  return std::vector<uint8_t>(buf, buf + n);
}

// A face the desktop has, so that a font shows as asked.
QString SomeFace() { return QFontDatabase::families().value(0); }

class PresParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    WinRegisterClass(0, "PpMain", PlainProc, CS_MDICLIENT, 4);
    WinRegisterClass(0, "PpInner", PlainProc, 0, 4);
    main = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, nullptr, "PpMain", "main", 0, 0, kMainId, &mainClient);
    WinSetWindowPos(main, nullptr, 0, 0, 800, 600, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    // The items cover the different kinds of widget: entry field, read-only text field, button,
    // static text and container. They show the same parameter in different palette roles.
    RegisterDialogTemplate(kTemplate, {{
        {WC_FRAME, "Inner", kFrameId, 10, 20, 240, 120, WS_VISIBLE, FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER},
        {WC_ENTRYFIELD, "abc", kEntry, 4, 0, 80, 12, WS_VISIBLE, 20},
        {WC_MLE, "", kField, 4, 20, 120, 70, WS_VISIBLE | MLS_READONLY | MLS_VSCROLL},
        {WC_BUTTON, "~OK", kButton, 100, 0, 40, 12, WS_VISIBLE | BS_PUSHBUTTON},
        {WC_STATIC, "Text", kText, 150, 0, 40, 10, WS_VISIBLE | SS_TEXT},
        {WC_CONTAINER, "", kList, 130, 20, 100, 70, WS_VISIBLE | CCS_READONLY},
    }});
    Build();
  }
  void TearDown() override { WinDestroyWindow(main); }

  // Kept apart from SetUp so that a test can destroy the frame and create a new one. It sets frame
  // and client anew, and Item() and Widget() then find the new items.
  void Build() {
    frame = CreateWindowFromTemplate(kTemplate, mainClient, "PpInner");
    client = WinWindowFromID(frame, FID_CLIENT);
  }
  HWND Item(USHORT id) { return WinWindowFromID(client, id); }
  QWidget* Widget(USHORT id) { return WinQueryWidget(Item(id)); }

  HWND main = nullptr, mainClient = nullptr, frame = nullptr, client = nullptr;
};

TEST_F(PresParamsTest, EachKindOfWidgetShowsItsColoursInItsOwnPlace) {
  struct Case {
    USHORT id;
    ULONG type;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
  };
  // One parameter lands in different roles: the background is Base in a text field, Button on a
  // push button and Window on a static text. The disabled colours are looked up in the Disabled
  // group.
  const Case cases[] = {
      {kField, PP_BACKGROUNDCOLOR, QPalette::Active, QPalette::Base},
      {kField, PP_FOREGROUNDCOLOR, QPalette::Inactive, QPalette::Text},
      {kEntry, PP_HILITEBACKGROUNDCOLOR, QPalette::Active, QPalette::Highlight},
      {kList, PP_HILITEFOREGROUNDCOLOR, QPalette::Active, QPalette::HighlightedText},
      {kList, PP_DISABLEDFOREGROUNDCOLOR, QPalette::Disabled, QPalette::Text},
      {kButton, PP_BACKGROUNDCOLOR, QPalette::Active, QPalette::Button},
      {kButton, PP_FOREGROUNDCOLOR, QPalette::Active, QPalette::ButtonText},
      {kText, PP_BACKGROUNDCOLOR, QPalette::Active, QPalette::Window},
      {kText, PP_DISABLEDBACKGROUNDCOLOR, QPalette::Disabled, QPalette::Window},
  };
  uint32_t rgb = 0x102030;
  for (const Case& c : cases) {
    // Each row gets a colour of its own, starting with 0x112131, so a value left from an earlier
    // row can't pass for the new one.
    rgb += 0x010101;
    ASSERT_TRUE(Set(Item(c.id), c.type, Colour(rgb))) << c.id << "/" << c.type;
    EXPECT_EQ(Widget(c.id)->palette().color(c.group, c.role), QColor::fromRgb(rgb)) << c.id << "/" << c.type;
    EXPECT_EQ(Own(Item(c.id), c.type), Colour(rgb));
  }
  // Without this flag a child widget doesn't fill its area with its palette's Window colour, and
  // the colour would be stored but not seen.
  EXPECT_TRUE(Widget(kText)->autoFillBackground()) << "a text paints the background it was given";
  // The inner frame's title bar, active and inactive; the frame's fields
  // keep their selection colour.
  QColor selection = Widget(kField)->palette().color(QPalette::Active, QPalette::Highlight);
  ASSERT_TRUE(Set(frame, PP_ACTIVECOLOR, Colour(0xAA0000)));
  ASSERT_TRUE(Set(frame, PP_INACTIVECOLOR, Colour(0x00AA00)));
  // The colour is taken from a picture of the frame, at a point in the title bar a third of the
  // width in and 6 pixels down.
  auto titleColour = [&] {
    QImage picture = WinQueryWidget(frame)->grab().toImage();
    return picture.pixelColor(picture.width() / 3, 6);
  };
  // Asks for a clear lead of one channel rather than the exact value, which leaves room for
  // shading by the style: pure 0xAA0000 has 170 against 0.
  auto reddish = [](QColor c) { return c.red() > 2 * (c.green() + c.blue()); };
  auto greenish = [](QColor c) { return c.green() > 2 * (c.red() + c.blue()); };
  WinSetActiveWindow(HWND_DESKTOP, frame);
  RunFor(20);
  EXPECT_TRUE(reddish(titleColour())) << titleColour().name().toStdString();
  // A second inner frame takes over the activation, so the first one has to show its inactive
  // colour.
  HWND other = CreateWindowFromTemplate(kTemplate, mainClient, "PpInner");
  WinSetActiveWindow(HWND_DESKTOP, other);
  RunFor(20);
  EXPECT_TRUE(greenish(titleColour())) << titleColour().name().toStdString();
  WinDestroyWindow(other);
  EXPECT_EQ(Widget(kField)->palette().color(QPalette::Active, QPalette::Highlight), selection);

  // Removing a colour gives the parent's back.
  QColor inherited = WinQueryWidget(client)->palette().color(QPalette::Base);
  ASSERT_TRUE(WinRemovePresParam(Item(kField), PP_BACKGROUNDCOLOR));
  EXPECT_EQ(Widget(kField)->palette().color(QPalette::Base), inherited);
  EXPECT_TRUE(Own(Item(kField), PP_BACKGROUNDCOLOR).empty());
  // There is nothing left to remove, and the result says so.
  EXPECT_FALSE(WinRemovePresParam(Item(kField), PP_BACKGROUNDCOLOR));
  ASSERT_TRUE(WinRemovePresParam(Item(kText), PP_BACKGROUNDCOLOR));
  // With its colour gone the text stops painting a background and lets its parent show through
  // again.
  EXPECT_FALSE(Widget(kText)->autoFillBackground());
}

TEST_F(PresParamsTest, AFontShowsOnTheWindowAndItsChildrenButIsOnlyItsOwn) {
  // The text of a font is size, face and style joined by dots: here 14 points, the first installed
  // face, bold.
  std::string value = "14." + SomeFace().toStdString() + ".Bold";
  ASSERT_TRUE(Set(client, PP_FONTNAMESIZE, FontText(value)));
  QFont shown = Widget(kField)->font();
  EXPECT_EQ(shown.family(), SomeFace());
  EXPECT_EQ(shown.pointSize(), 14);
  EXPECT_TRUE(shown.bold());
  // The field has no font of its own; asked with inheritance it finds the
  // client's.
  EXPECT_TRUE(Own(Item(kField), PP_FONTNAMESIZE).empty());
  // Options 0 allows inheritance, so the same question now returns the client's value, closing
  // zero included.
  EXPECT_EQ(Own(Item(kField), PP_FONTNAMESIZE, 0), FontText(value));
  ULONG found = 0;
  uint8_t buf[8];
  Set(Item(kField), PP_BACKGROUNDCOLOR, Colour(0x123456));
  // Two types can be asked for at once. The field has no foreground of its own, so the second type
  // answers: found names it, and the result is the 4 bytes of a colour.
  EXPECT_EQ(WinQueryPresParam(Item(kField), PP_FOREGROUNDCOLOR, PP_BACKGROUNDCOLOR, &found, sizeof buf, buf,
                              QPF_NOINHERIT),
            4u);
  EXPECT_EQ(found, PP_BACKGROUNDCOLOR);
  // Values a type cannot take are refused and change nothing.
  EXPECT_FALSE(Set(Item(kField), PP_BACKGROUNDCOLOR, {1, 2, 3}));
  EXPECT_FALSE(Set(Item(kField), PP_FONTNAMESIZE, FontText("big.Helv")));
  EXPECT_FALSE(Set(Item(kField), PP_FOREGROUNDCOLOR, std::vector<uint8_t>(201, 0)));
  EXPECT_EQ(Own(Item(kField), PP_BACKGROUNDCOLOR), Colour(0x123456));
  EXPECT_TRUE(Own(Item(kField), PP_FONTNAMESIZE).empty());
}

TEST_F(PresParamsTest, SavedUnderTheChainOfIdsAndRestoredOnTheNextWindow) {
  std::string font = "11." + SomeFace().toStdString();
  Set(Item(kField), PP_BACKGROUNDCOLOR, Colour(0x000080));
  Set(Item(kField), PP_FONTNAMESIZE, FontText(font));
  Set(Item(kField), PP_FOREGROUNDCOLOR, Colour(0xFFFF00));
  Set(Item(kEntry), PP_HILITEBACKGROUNDCOLOR, Colour(0x00FF00));
  // A store of this size filled with zeros is an empty one. Saving takes a pointer because it
  // changes the store.
  std::vector<uint8_t> store(orba::kEmptyPresParamStoreSize, 0);
  // Given just the frame, saving covers the items below it too, as the record found for the field
  // shows.
  SavePresParams(frame, &store);

  // The chain runs from the window itself up to the main window and closes with 0. FID_CLIENT
  // stands in it twice, once for the inner client and once for the main one.
  const orba::WindowIds fieldIds = {kField, FID_CLIENT, kFrameId, FID_CLIENT, kMainId, 0};
  EXPECT_EQ(WindowIdChain(Item(kField)), fieldIds);
  // In the store's attribute order, whatever the order of setting.
  EXPECT_EQ(orba::FindPresParams(store, fieldIds),
            orba::PresParams({{PP_FOREGROUNDCOLOR, Colour(0xFFFF00)},
                              {PP_BACKGROUNDCOLOR, Colour(0x000080)},
                              {PP_FONTNAMESIZE, FontText(font)}}));
  // Windows without values get no record.
  EXPECT_FALSE(orba::FindPresParams(store, WindowIdChain(frame)));
  EXPECT_FALSE(orba::FindPresParams(store, WindowIdChain(Item(kButton))));

  // The new windows are different objects with the same ids, so their chains match the records in
  // the store. That is why ids, not handles, serve as the key.
  WinDestroyWindow(frame);
  Build();
  RestorePresParams(frame, store);
  EXPECT_EQ(Widget(kField)->font().family(), SomeFace());
  EXPECT_EQ(Widget(kField)->palette().color(QPalette::Base), QColor(0x000080));
  EXPECT_EQ(Widget(kEntry)->palette().color(QPalette::Highlight), QColor(0x00FF00));

  // A window whose values are gone loses its record at the next save.
  WinRemovePresParam(Item(kEntry), PP_HILITEBACKGROUNDCOLOR);
  // Saves into the store that already holds the old records: the entry field's record has to go,
  // while the field's stays.
  SavePresParams(frame, &store);
  EXPECT_FALSE(orba::FindPresParams(store, WindowIdChain(Item(kEntry))));
  EXPECT_TRUE(orba::FindPresParams(store, fieldIds));
}

TEST_F(PresParamsTest, TheContextMenuOffersTheFontAndColourDialogs) {
  // Offered once on the frame, this also reaches the items inside it: the field's menu below has
  // the new entries.
  OfferPresParamChanges(frame);
  auto* field = static_cast<QPlainTextEdit*>(Widget(kField));
  // A right click on the field: its own items, then the two of ours.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), field->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(field->viewport(), &click);
  // sendEvent returns with the menu still open, which lets the test look at its entries and
  // trigger them.
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  // More than two entries means that the field's own ones are still there and ours were added to
  // them.
  EXPECT_TRUE(texts.size() > 2 && texts.contains("&Font...") && texts.contains("&Colours..."))
      << texts.join(", ").toStdString();
  EXPECT_EQ(texts.last(), "&Colours...");

  QFont wanted(SomeFace(), 17);
  // Prepared before the entry is triggered, because the font dialog is modal and control comes
  // back only after it has closed.
  AnswerNextModal<QFontDialog>([&](QFontDialog* d) {
    d->setCurrentFont(wanted);
    d->accept();
  });
  for (QAction* a : menu->actions())
    if (a->text() == "&Font...") a->trigger();
  menu->close();
  EXPECT_EQ(field->font().family(), SomeFace());
  EXPECT_EQ(field->font().pointSize(), 17);
  EXPECT_EQ(Own(Item(kField), PP_FONTNAMESIZE), FontText("17." + SomeFace().toStdString()));

  // Colours: the background picked in the colour dialog, the highlight
  // taken back to the inherited one.
  Set(Item(kField), PP_HILITEBACKGROUNDCOLOR, Colour(0x111111));
  QStringList rows;
  AnswerNextModal<QDialog>(
      [&](QDialog* colours) {
        for (QLabel* l : colours->findChildren<QLabel*>()) rows << l->text();
        // Prepared from inside the first answer: the colour dialog opens on top of the colours
        // dialog while the click on the pick button is still being handled.
        AnswerNextModal<QColorDialog>([](QColorDialog* d) {
          d->setCurrentColor(QColor(0x336699));
          d->accept();
        });
        // The buttons are found by object name, made of "pick" or "default" and the number of the
        // parameter, so these names are part of what the dialog has to keep.
        colours->findChild<QPushButton*>(QString("pick%1").arg(PP_BACKGROUNDCOLOR))->click();
        colours->findChild<QPushButton*>(QString("default%1").arg(PP_HILITEBACKGROUNDCOLOR))->click();
        colours->accept();
      },
      "Colours");
  EXPECT_TRUE(ChooseColoursFor(Item(kField)));
  EXPECT_EQ(rows.size(), 6) << rows.join(", ").toStdString();
  EXPECT_EQ(field->palette().color(QPalette::Base), QColor(0x336699));
  EXPECT_TRUE(Own(Item(kField), PP_HILITEBACKGROUNDCOLOR).empty());
  // Cancel changes nothing.
  AnswerNextModal<QDialog>([](QDialog* colours) { colours->reject(); }, "Colours");
  // False tells the caller that the dialog was cancelled, and the background picked before is
  // still there.
  EXPECT_FALSE(ChooseColoursFor(Item(kField)));
  EXPECT_EQ(Own(Item(kField), PP_BACKGROUNDCOLOR), Colour(0x336699));

  // The inner frame has the items in its system menu.
  QStringList system;
  // The cast relies on the inner frame being a QMdiSubWindow, the widget that has a system menu in
  // Qt.
  for (QAction* a : static_cast<QMdiSubWindow*>(WinQueryWidget(frame))->systemMenu()->actions()) system << a->text();
  EXPECT_TRUE(system.contains("&Font...") && system.contains("&Colours..."));
}

TEST_F(PresParamsTest, DroppedColoursAndFontsAreTaken) {
  OfferPresParamChanges(frame);
  // Plays a drop in Qt's order: first the enter event, then the drop itself if the enter was
  // accepted. The result tells whether the target was willing to take the data.
  auto drop = [](QWidget* target, QMimeData* mime, Qt::KeyboardModifiers modifiers) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::NoButton, modifiers);
    QApplication::sendEvent(target, &enter);
    bool accepted = enter.isAccepted();
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, mime, Qt::NoButton, modifiers);
    if (accepted) QApplication::sendEvent(target, &dropped);
    return accepted;
  };
  QWidget* viewport = static_cast<QPlainTextEdit*>(Widget(kField))->viewport();
  QMimeData colour;
  colour.setColorData(QColor(0x884400));
  ASSERT_TRUE(drop(viewport, &colour, Qt::NoModifier));
  EXPECT_EQ(Own(Item(kField), PP_BACKGROUNDCOLOR), Colour(0x884400));
  // The same colour dropped with Ctrl held goes to the foreground; without a modifier it went to
  // the background.
  ASSERT_TRUE(drop(viewport, &colour, Qt::ControlModifier));
  EXPECT_EQ(Own(Item(kField), PP_FOREGROUNDCOLOR), Colour(0x884400));

  QMimeData font;
  // Dropped text has the form of a stored font, size and face, but without the closing zero, which
  // the stored value has.
  font.setText("13." + SomeFace());
  ASSERT_TRUE(drop(viewport, &font, Qt::NoModifier)) << "the read-only field takes a font";
  EXPECT_EQ(Widget(kField)->font().pointSize(), 13);
  // An edited entry field takes text as text, and no text is a font unless
  // its face exists.
  drop(Widget(kEntry), &font, Qt::NoModifier);
  EXPECT_TRUE(Own(Item(kEntry), PP_FONTNAMESIZE).empty());
  QMimeData unknown;
  unknown.setText("13.No Such Face At All");
  drop(viewport, &unknown, Qt::NoModifier);
  // The text with the unknown face has the right form but changes nothing: the font from the first
  // drop is still the stored one.
  EXPECT_EQ(Own(Item(kField), PP_FONTNAMESIZE), FontText("13." + SomeFace().toStdString()));
}

}  // namespace
