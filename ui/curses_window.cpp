#include "ui/curses_window.h"

#include <errno.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/cp437.h"
#include "ui/palette.h"
#include "ui/plain_window.h"
#include "ui/signals.h"
#include "ui/text_layout.h"
#include "ui/window_base.h"

// Last: term.h defines macros with ordinary names (lines, columns).
#include <curses.h>
#include <term.h>

namespace nimbath::ui {
namespace {

// MainForm and its controls, in screen cells (the window's inside starts at 1,1).
constexpr int kBoxTop = 2;  // CommScreen's border
constexpr int kBoxLeft = 1;
constexpr int kBoxRows = 21;
constexpr int kBoxCols = 78;
constexpr int kLabelRow = 23;
constexpr int kLabelLeft = 17;
constexpr int kLabelCols = 46;
constexpr int kTextRows = kBoxRows - 2;
constexpr std::size_t kTextCols = kBoxCols - 2;
constexpr int kEscDelayMs = 25;  // long enough for arrow keys' sequences
constexpr int kResize = -2;

// CP437 frame characters.
constexpr std::uint8_t kTopLeft = 218, kTopRight = 191, kBottomLeft = 192, kBottomRight = 217;
constexpr std::uint8_t kHorizontal = 196, kVertical = 179;

struct Style {
  attr_t attr = A_NORMAL;
  short pair = 0;
};

// Makes sure wide characters are written as UTF-8 even when the locale says otherwise.
void UseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The keys ncurses reports by code that the window uses, as its own key numbers.
struct KeyEntry {
  wint_t code;
  int key;
};
constexpr KeyEntry kFunctionKeys[] = {
    {KEY_RESIZE, kResize}, {KEY_LEFT, kKeyLeft},           {KEY_RIGHT, kKeyRight}, {KEY_UP, kKeyUp},
    {KEY_DOWN, kKeyDown},  {KEY_BACKSPACE, kKeyBackspace}, {KEY_ENTER, kKeyEnter},
};

// The key for an ncurses key code; -1 for any other function key: nothing to do with it.
int FunctionKey(wint_t code) {
  for (const KeyEntry& e : kFunctionKeys) {
    if (e.code == code) return e.key;
  }
  return -1;
}

short CursesColour(int pc) {
  static constexpr short kMap[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return kMap[pc & kColourBits];
}

class CursesWindow : public WindowBase {
 public:
  CursesWindow() = default;
  CursesWindow(const CursesWindow&) = delete;
  CursesWindow& operator=(const CursesWindow&) = delete;
  ~CursesWindow() override;

  void ShowWindow() override;
  void MessageBox(const std::string& message, const std::string& title) override;
  void Yield() override;
  void Close() override;

 protected:
  // A change of the text box alone repaints the rows of the box that changed; anything else
  // repaints the whole screen (ncurses then sends only what differs to the terminal).
  void Redraw(Change change) override {
    if (change == Change::kTextBox && screen_painted_ && !modal_) {
      PaintTextBoxOnly();
    } else {
      Paint();
    }
  }

 private:
  struct Modal {
    std::string message;
    std::string title;
  };

  bool Start();
  bool Drawable() const { return started_ && !closed_ && !TerminalGone(); }
  Style Colours(int fg, int bg);
  void Put(int y, int x, std::uint8_t byte, Style style);
  void PutText(int y, int x, std::string_view text, int width, Style style);
  void Frame(int top, int left, int rows, int cols, Style style);
  void Paint();
  void PaintDesktop();
  void PaintWindow();
  void PaintTextBox();
  void PaintTextBoxOnly();
  void PlaceCaret();
  void PaintLabel();
  void PaintModal(const Modal& modal);
  // The next pending key (kResize for a resize), or nothing.
  std::optional<int> ReadKey();
  bool KeyboardAtEnd();
  void WaitForDismiss();

  SCREEN* screen_ = nullptr;
  bool started_ = false;
  bool start_failed_ = false;
  bool closed_ = false;
  std::map<int, short> pairs_;
  std::size_t top_row_ = 0;
  std::optional<Modal> modal_;
  std::optional<CellPos> caret_cell_;
  bool screen_painted_ = false;            // the whole screen is up to date but the box
  std::vector<std::string> painted_rows_;  // the box's rows as last painted, with colour
};

CursesWindow::~CursesWindow() {
  CursesWindow::Close();  // no virtual dispatch in a destructor: say which one runs
  if (screen_ != nullptr) delscreen(screen_);
}

bool CursesWindow::Start() {
  if (started_) return !closed_;
  if (start_failed_) return false;
  UseUtf8Locale();
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    start_failed_ = true;
    return false;
  }
  set_term(screen_);
  started_ = true;
  cbreak();  // keeps ISIG: Ctrl-C stays a SIGINT
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(kEscDelayMs);
  if (has_colors()) start_color();
  return true;
}

void CursesWindow::Close() {
  if (started_ && !closed_) endwin();
  closed_ = true;
}

Style CursesWindow::Colours(int fg, int bg) {
  Style style;
  if (!has_colors()) {
    if (bg != kFaceColour) style.attr = A_REVERSE;
    return style;
  }
  short curses_fg = CursesColour(fg);
  if (fg >= kBright) {
    if (COLORS >= 16) {
      curses_fg = static_cast<short>(curses_fg + kBright);
    } else {
      style.attr = A_BOLD;
    }
  }
  const int key = fg * 16 + bg;
  auto found = pairs_.find(key);
  if (found == pairs_.end()) {
    const auto next = static_cast<short>(pairs_.size() + 1);
    if (next >= COLOR_PAIRS) return style;
    init_pair(next, curses_fg, CursesColour(bg));
    found = pairs_.emplace(key, next).first;
  }
  style.pair = found->second;
  return style;
}

void CursesWindow::Put(int y, int x, std::uint8_t byte, Style style) {
  if (y < 0 || y >= LINES || x < 0 || x >= COLS) return;
  const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437CodePoint(byte)), L'\0'};
  cchar_t cell;
  setcchar(&cell, glyph, style.attr, style.pair, nullptr);
  mvadd_wch(y, x, &cell);
}

void CursesWindow::PutText(int y, int x, std::string_view text, int width, Style style) {
  for (int i = 0; i < width; ++i) {
    const auto index = static_cast<std::size_t>(i);
    Put(y, x + i, index < text.size() ? static_cast<std::uint8_t>(text[index]) : ' ', style);
  }
}

void CursesWindow::Frame(int top, int left, int rows, int cols, Style style) {
  const int bottom = top + rows - 1;
  const int right = left + cols - 1;
  for (int x = left + 1; x < right; ++x) {
    Put(top, x, kHorizontal, style);
    Put(bottom, x, kHorizontal, style);
  }
  for (int y = top + 1; y < bottom; ++y) {
    Put(y, left, kVertical, style);
    Put(y, right, kVertical, style);
  }
  Put(top, left, kTopLeft, style);
  Put(top, right, kTopRight, style);
  Put(bottom, left, kBottomLeft, style);
  Put(bottom, right, kBottomRight, style);
}

void CursesWindow::Paint() {
  if (!Drawable()) return;
  caret_cell_.reset();
  painted_rows_.clear();
  PaintDesktop();
  if (window_visible()) PaintWindow();
  if (modal_) PaintModal(*modal_);
  screen_painted_ = window_visible();
  PlaceCaret();
}

void CursesWindow::PaintTextBoxOnly() {
  if (!Drawable()) return;
  PaintTextBox();
  PlaceCaret();
}

void CursesWindow::PlaceCaret() {
  if (caret_cell_ && !modal_) {
    curs_set(1);
    move(static_cast<int>(caret_cell_->row), static_cast<int>(caret_cell_->column));
  } else {
    curs_set(0);
  }
  refresh();
}

void CursesWindow::PaintDesktop() {
  const Style style = Colours(kFillColour, look().desktop_colour);
  for (int y = 0; y < LINES; ++y) {
    for (int x = 0; x < COLS; ++x) Put(y, x, look().fill, style);
  }
}

void CursesWindow::PaintWindow() {
  const Style body = Colours(kFaceTextColour, kFaceColour);
  for (int y = 1; y < kWindowRows - 1; ++y) PutText(y, 1, "", kWindowCols - 2, body);
  Frame(0, 0, kWindowRows, kWindowCols, body);
  const Style bar = Colours(kCaptionColour, look().title_bar_colour);
  const int bar_width = kWindowCols - 2;
  const std::string_view text = caption();
  const int offset = CentreOffset(text.size(), bar_width);
  PutText(0, 1, "", bar_width, bar);
  PutText(0, 1 + offset, text.substr(0, static_cast<std::size_t>(bar_width)),
          std::min(static_cast<int>(text.size()), bar_width), bar);
  PaintTextBox();
  PaintLabel();
}

void CursesWindow::PaintTextBox() {
  Frame(kBoxTop, kBoxLeft, kBoxRows, kBoxCols, Colours(kFaceTextColour, kFaceColour));
  const Style style = Colours(Box().colour(), kFaceColour);
  const std::string& text = Box().text();
  const std::vector<VisualRow> rows = WrapRows(text, kTextCols);
  const CellPos caret = LocateCaret(rows, Box().insertion_point(), kTextCols);
  top_row_ = ScrollTop(top_row_, caret.row, kTextRows);
  painted_rows_.resize(static_cast<std::size_t>(kTextRows), std::string(1, '\xff'));
  for (int i = 0; i < kTextRows; ++i) {
    const std::size_t row = top_row_ + static_cast<std::size_t>(i);
    const std::string_view piece =
        row < rows.size() ? std::string_view(text).substr(rows[row].start, rows[row].length)
                          : std::string_view();
    // The row as painted: its colour, then its text. Unchanged rows are left as they are.
    std::string key(1, static_cast<char>(Box().colour()));
    key.append(piece);
    std::string& painted = painted_rows_[static_cast<std::size_t>(i)];
    if (painted == key) continue;
    painted = std::move(key);
    PutText(kBoxTop + 1 + i, kBoxLeft + 1, piece, static_cast<int>(kTextCols), style);
  }
  caret_cell_ = CellPos{static_cast<std::size_t>(kBoxTop + 1) + caret.row - top_row_,
                        static_cast<std::size_t>(kBoxLeft + 1) + caret.column};
}

void CursesWindow::PaintLabel() {
  if (!label_visible()) return;
  const std::string_view text = label_caption();
  const int offset = CentreOffset(text.size(), kLabelCols);
  PutText(kLabelRow, kLabelLeft + offset, text.substr(0, kLabelCols),
          std::min(static_cast<int>(text.size()), kLabelCols), Colours(kLabelColour, kFaceColour));
}

void CursesWindow::PaintModal(const Modal& modal) {
  const int rows = std::min(LINES, kWindowRows);
  const int cols = std::min(COLS, kWindowCols);
  const BoxGeometry box = LayoutMessageBox(modal.message, modal.title, rows, cols);
  const Style body = Colours(kFaceTextColour, kFaceColour);
  for (int y = 1; y < box.height - 1; ++y) PutText(box.top + y, box.left, "", box.width, body);
  Frame(box.top, box.left, box.height, box.width, body);
  const std::string title = " " + modal.title + " ";
  const int inner = box.width - 2;
  PutText(box.top, box.left + 1 + CentreOffset(title.size(), inner),
          std::string_view(title).substr(0, static_cast<std::size_t>(inner)),
          std::min(static_cast<int>(title.size()), inner),
          Colours(kCaptionColour, look().title_bar_colour));
  for (std::size_t i = 0; i < box.text_lines.size(); ++i) {
    PutText(box.top + 2 + static_cast<int>(i), box.left + 2, box.text_lines[i],
            static_cast<int>(box.text_lines[i].size()), body);
  }
  constexpr std::string_view kButton = "[ OK ]";
  PutText(box.top + box.height - 2, box.left + CentreOffset(kButton.size(), box.width), kButton,
          static_cast<int>(kButton.size()), Colours(kCaptionColour, look().title_bar_colour));
}

std::optional<int> CursesWindow::ReadKey() {
  wint_t ch = 0;
  const int rc = get_wch(&ch);
  if (rc == ERR) return std::nullopt;
  if (rc == KEY_CODE_YES) return FunctionKey(ch);
  if (ch == L'\r' || ch == L'\n') return kKeyEnter;
  if (ch == 127 || ch == 8) return kKeyBackspace;
  if (ch < 127) return static_cast<int>(ch);
  const std::optional<std::uint8_t> byte = Cp437FromCodePoint(static_cast<char32_t>(ch));
  return byte ? static_cast<int>(*byte) : -1;
}

void CursesWindow::ShowWindow() {
  Start();
  WindowBase::ShowWindow();
}

void CursesWindow::Yield() {
  CheckUnload();
  DeliverPendingInterrupt();
  if (!Drawable()) return;
  while (std::optional<int> key = ReadKey()) {
    if (*key == kResize) {
      Paint();
    } else if (*key >= 0) {
      DeliverKey(*key);
    }
  }
}

void CursesWindow::MessageBox(const std::string& message, const std::string& title) {
  CheckUnload();
  if (UnloadThrown() || TerminalGone() || !Start()) {
    Close();
    const std::string line = PlainBoxLine(message, title) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return;
  }
  modal_ = Modal{message, title};
  struct Dismiss {
    CursesWindow* window;
    ~Dismiss() {
      window->modal_.reset();
      window->Paint();
    }
  } dismiss{this};
  Paint();
  WaitForDismiss();
}

// A keyboard at end of file or gone counts as the box dismissed: nobody can press a key any
// more. The poll has a timeout so the unload flag is looked at on every turn, even when a
// signal came just before the poll began.
void CursesWindow::WaitForDismiss() {
  constexpr int kTurnMs = 250;
  for (;;) {
    CheckUnload();
    while (std::optional<int> key = ReadKey()) {
      if (*key == kKeyEnter || *key == ' ' || *key == kKeyEscape) return;
      if (*key == kResize) Paint();
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, kTurnMs);
    if (ready < 0) {
      if (errno != EINTR || TerminalGone()) return;
      continue;
    }
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;  // no terminal any more
    if (ready > 0 && KeyboardAtEnd()) return;
  }
}

// Readable, yet curses had no key: either the rest of a key sequence is on its way, or the
// input is at its end. A direct read tells them apart; bytes it takes are keys for the box.
bool CursesWindow::KeyboardAtEnd() {
  unsigned char bytes[64];
  const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  if (n == 0) return true;
  if (n < 0) return errno != EAGAIN && errno != EINTR;
  for (ssize_t i = 0; i < n; ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == ' ') return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<WindowSystem> MakeCursesWindow() { return std::make_unique<CursesWindow>(); }

bool CursesTerminalUsable(const char* term) {
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) return false;
  del_curterm(cur_term);
  return true;
}

TerminalSize StdoutTerminalSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row};
}

}  // namespace nimbath::ui
