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
// written on DOS. A reader made with TextEnd::kCtrlZ takes a Ctrl-Z (byte 26) for the end of
// the file, as DOS text input did: editors of the time wrote one after the last line.
// The reader counts lines from 1, so that an error can say where it is. It takes the stream's
// bytes a chunk at a time into a buffer of its own, so it reads ahead of the item it gives.
#ifndef NIMBATH_NMBCOM_RECORDS_TEXT_ITEMS_H_
#define NIMBATH_NMBCOM_RECORDS_TEXT_ITEMS_H_

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>

namespace nimbath {

// Byte 26, the end of a DOS text file.
inline constexpr int kDosEndOfFile = 26;

// Where a text ends: at the end of the file only, or also at the first Ctrl-Z.
enum class TextEnd { kFileEnd, kCtrlZ };

class TextItemReader {
 public:
  // Reads from in, which must outlive the reader.
  explicit TextItemReader(std::streambuf& in, TextEnd end = TextEnd::kFileEnd)
      : in_(in),
        stops_at_ctrl_z_(end == TextEnd::kCtrlZ),
        buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

  // True when nothing at all is left.
  bool AtEnd();
  // The next item. Throws FileError when nothing is left to read.
  std::string ReadTextItem();
  // The same into *item, whose storage is used again.
  void ReadTextItem(std::string* item);

  // The line the next byte is on, counted from 1.
  int line() const { return line_; }
  // True when the next byte begins a line (or nothing has been read).
  bool at_line_start() const { return at_line_start_; }

 private:
  // The next byte without taking it; EOF at the end of the text.
  int Peek() {
    if (begin_ == end_ && !Fill()) return std::char_traits<char>::eof();
    const int c = static_cast<unsigned char>(buffer_[begin_]);
    return stops_at_ctrl_z_ && c == kDosEndOfFile ? std::char_traits<char>::eof() : c;
  }
  // Takes the next byte and keeps the line count; EOF at the end of the text.
  int Next();
  void ConsumeLineEnd(int c);
  void ReadQuoted(std::string* item);
  void ReadPlain(std::string* item);
  // Takes the ordinary bytes at the front of the buffer into *item, or else the one byte that
  // stopped them; false once the item has ended.
  bool TakePlain(std::string* item);
  // c, the front byte, is not ordinary: a NUL is left out (true: the item goes on), a comma or
  // a line end is taken and ends the item, a Ctrl-Z ends it and stays.
  bool TakeStopByte(int c);
  // Makes the buffer hold at least one byte; false at the end of the stream.
  bool Fill();

  std::streambuf& in_;
  bool stops_at_ctrl_z_;
  int line_ = 1;
  bool at_line_start_ = true;
  static constexpr std::size_t kBufferSize = 1 << 16;
  std::unique_ptr<char[]> buffer_;  // bytes [begin_, end_) are read and not yet taken
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace nimbath

#endif  // NIMBATH_NMBCOM_RECORDS_TEXT_ITEMS_H_
