// The comma-delimited item rule by which NMB.CNF and the radar capture file are read.
//
// A file is a sequence of items, each a string:
//   1. blanks and tabs in front of an item are skipped;
//   2. an item that begins with a double quote is the text up to the next double quote, without
//      the quotes; blanks after the closing quote are skipped and a following comma or line end
//      is consumed;
//   3. otherwise the item runs to the next comma (consumed) or line end (consumed); NUL bytes
//      in it are left out and blanks at its end removed;
//   4. an empty line yields an empty item.
// A line end is CR LF, a lone CR or a lone LF, so a file written on Linux reads like one
// written on DOS.
#ifndef NIMBATH_NMBCOM_STARTUP_TEXT_ITEMS_H_
#define NIMBATH_NMBCOM_STARTUP_TEXT_ITEMS_H_

#include <streambuf>
#include <string>

namespace nimbath {

class TextItemReader {
 public:
  // Reads from in, which must outlive the reader.
  explicit TextItemReader(std::streambuf& in) : in_(in) {}

  // True when nothing at all is left.
  bool AtEnd();
  // The next item. Throws FileError when nothing is left to read.
  std::string ReadTextItem();

 private:
  void ConsumeLineEnd(int c);
  std::string ReadQuoted();
  std::string ReadPlain();
  std::streambuf& in_;
};

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_STARTUP_TEXT_ITEMS_H_
