// Conversions between the system's byte texts and Qt's strings.
#include <QStringDecoder>

#include "platform/qt_window.h"

namespace orba {

// Strict UTF-8 is tried first. On any error the whole text is read as Latin-1: the bytes 61 E9 are
// no UTF-8 and give "aé".
QString FromSystemText(const char* text, size_t length) {
  if (!text) return {};
  QByteArrayView bytes(text, static_cast<qsizetype>(length));
  auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = decoder(bytes);
  // The decoder does its work when the result becomes a string, so the error can only be asked for
  // afterwards.
  if (!decoder.hasError()) return s;
  return QString::fromLatin1(bytes);
}

QString FromSystemText(const char* text) { return text ? FromSystemText(text, std::strlen(text)) : QString(); }

std::string ToSystemText(const QString& text) { return text.toUtf8().toStdString(); }

// "~Black & White" becomes "&Black && White".
QString MnemonicToQt(const char* text) {
  QString in = FromSystemText(text);
  QString out;
  out.reserve(in.size());
  for (QChar c : in) {
    if (c == u'&')
      out += u"&&";
    else if (c == u'~')
      out += u'&';
    else
      out += c;
  }
  return out;
}

std::string MnemonicFromQt(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Pairs are tested before single signs, so "&&" gives back one ampersand and no mnemonic.
    if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] == u'&') {
      out += u'&';
      ++i;
    } else if (text[i] == u'&') {
      out += u'~';
    } else {
      out += text[i];
    }
  }
  return ToSystemText(out);
}

}  // namespace orba
