/*
 * Adds a line to a multi-line field and drops the oldest lines once the text passes
 * kFieldKeepLimit. A field that is no QPlainTextEdit gives -1.
 */
#include "platform/append_field.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <cstring>

#include "platform/qt_window.h"

long AppendToField(HWND field, const char* text) {
  auto* mle = qobject_cast<QPlainTextEdit*>(WinQueryWidget(field));
  if (!mle) return -1;
  size_t n = text ? strnlen(text, kFieldLineLimit) : 0;
  QString line = orba::FromSystemText(text ? text : "", n) + u'\n';
  QTextDocument* doc = mle->document();
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(line);
  mle->setTextCursor(cursor);  // an empty selection at the end
  // The document counts one closing paragraph mark beyond the text.
  long end = doc->characterCount() - 1;
  if (end <= kFieldKeepLimit) return end;
  // Cutting at the start of the line that holds kFieldCutAt removes whole lines only.
  QTextBlock block = doc->findBlock(static_cast<int>(kFieldCutAt));
  long cut = block.position();
  QTextCursor head(doc);
  head.setPosition(0);
  head.setPosition(static_cast<int>(cut), QTextCursor::KeepAnchor);
  head.removeSelectedText();
  cursor.movePosition(QTextCursor::End);
  mle->setTextCursor(cursor);
  return cut;
}
