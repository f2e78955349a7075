#include "sim/modem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace nimbath::sim {

namespace {

constexpr int kEscapeRegister = 2;
constexpr int kGuardRegister = 12;  // in 50ths of a second
constexpr std::size_t kUnpacedChunk = 4096;
// Lines kept for the accessors, so that a duatsim serving for days stays bounded in memory.
constexpr std::size_t kKeptLines = 1000;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Reads the decimal number at line[*i] (none: 0), moving *i past it.
int Number(const std::string& line, std::size_t* i) {
  int value = 0;
  while (*i < line.size() && std::isdigit(static_cast<unsigned char>(line[*i])) && value < 100000) {
    value = value * 10 + (line[(*i)++] - '0');
  }
  return value;
}

// Appends line to lines while they hold fewer than kKeptLines.
void Keep(std::vector<std::string>& lines, std::string line) {
  if (lines.size() < kKeptLines) lines.push_back(std::move(line));
}

}  // namespace

Modem::Modem(const Scenario& scenario, Service* service, Transcript* transcript, Millis now)
    : scenario_(scenario), service_(service), transcript_(transcript) {
  factory_.s_registers[kEscapeRegister] = '+';
  factory_.s_registers[kGuardRegister] = std::clamp(scenario.guard_ms / 20, 1, 255);
  stored_ = settings_ = factory_;
  muted_ =
      scenario.modem_fault == ModemFault::kMute || scenario.modem_fault == ModemFault::kUntilReopen;
  if (scenario.modem_fault == ModemFault::kStuckOnline) {
    state_ = State::kOnline;
    dead_line_ = true;
  }
  last_rx_ = tokens_at_ = now;
}

void Modem::OnClientOpened(Millis now) { transcript_->Note("modem: device opened (DTR on)", now); }

void Modem::OnClientClosed(Millis now) {
  transcript_->Note("modem: device closed (DTR off)", now);
  if (state_ != State::kCommand) {
    ++hangups_;
    HangUp("DTR dropped", now);
  }
  if (scenario_.modem_fault == ModemFault::kUntilReopen) muted_ = false;
  command_.clear();
  out_.clear();
}

void Modem::OnClientBytes(std::string_view bytes, Millis now) {
  if (muted_) return;
  for (const char c : bytes) {
    if (Deaf()) {
      WatchEscape(c, now);
    } else if (state_ == State::kOnline) {
      WatchEscape(c, now);
      OnlineByte(c, now);
    } else if (state_ == State::kDialing) {
      // Any key while dialling aborts the call, as on a real modem.
      state_ = State::kCommand;
      Send(Result::kNoCarrier);
    } else {
      CommandByte(c, now);
    }
    last_rx_ = now;
  }
}

bool Modem::Deaf() const { return escapes_ < scenario_.answer_after_escapes; }

void Modem::CommandByte(char c, Millis now) {
  const bool lost = command_bytes_++ == scenario_.lose_echo_of_byte;
  if (settings_.echo && !lost) out_ += c;
  if (c == '\r') {
    Execute(command_, now);
    command_.clear();
  } else if (c == '\b' || c == 0x7f) {
    if (!command_.empty()) command_.pop_back();
  } else if (c != '\n' && command_.size() < 256) {
    command_ += c;
  }
}

void Modem::WatchEscape(char c, Millis now) {
  const int guard = settings_.s_registers[kGuardRegister] * 20;
  if (c == static_cast<char>(settings_.s_registers[kEscapeRegister])) {
    // A sign that comes too late to go on an escape may still start one after silence.
    if (plus_count_ > 0 && now - last_plus_ < guard) {
      plus_count_ = plus_count_ < 3 ? plus_count_ + 1 : 0;
    } else {
      plus_count_ = now - last_rx_ >= guard ? 1 : 0;
    }
    last_plus_ = now;
  } else {
    plus_count_ = 0;
  }
}

void Modem::OnlineByte(char c, Millis now) {
  if (c == '\r') {
    Keep(online_lines_, std::exchange(online_line_, {}));
  } else if (c != '\n' && online_line_.size() < 256) {
    online_line_ += c;
  }
  // The escape characters pass to the far end as data, as on a real modem.
  if (!dead_line_) service_->OnData(std::string_view(&c, 1), now);
}

void Modem::Execute(const std::string& line, Millis now) {
  std::size_t prefix = line.find("AT");
  const std::size_t lower = line.find("at");
  if (lower < prefix) prefix = lower;
  if (prefix == std::string::npos) return;  // not a command line: no answer
  transcript_->Note("modem: command " + Quote(line.substr(prefix)), now);
  Keep(commands_, line.substr(prefix));
  Cursor at{line, prefix + 2, now, false};
  while (at.i < line.size() && !at.answered) {
    if (!Command(Commands(), &at)) {
      Send(Result::kError);
      return;
    }
  }
  if (!at.answered) Send(Result::kOk);
}

std::span<const Modem::CommandRow> Modem::Commands() {
  static constexpr CommandRow kRows[] = {
      {' ', kOwnArguments, &Modem::Accept},       // blanks between commands
      {'D', kOwnArguments, &Modem::DialCommand},  // the rest of the line is the number
      {'&', kOwnArguments, &Modem::Ampersand},    // &C &D &F &K &W
      {'S', kOwnArguments, &Modem::Register},     // Sn? and Sn=v
      {'E', 1, &Modem::SetEcho},                  // echo in the command states
      {'Q', 1, &Modem::SetQuiet},                 // no result codes
      {'V', 1, &Modem::SetVerbose},               // words or numbers
      {'X', 4, &Modem::SetResults},               // which results a dial gives
      {'L', 3, &Modem::Accept},                   // speaker volume
      {'M', 3, &Modem::Accept},                   // when the speaker is on
      {'I', 9, &Modem::Identify},                 // the identification text
      {'Z', 0, &Modem::Reset},                    // the stored settings
      {'H', 1, &Modem::HangUpCommand},            // hang up
      {'O', 1, &Modem::ReturnOnline},             // back on line
  };
  return kRows;
}

std::span<const Modem::CommandRow> Modem::AmpersandCommands() {
  static constexpr CommandRow kRows[] = {
      {'C', 1, &Modem::Accept},        // 0 DCD always on, 1 DCD follows the carrier
      {'D', 3, &Modem::Accept},        // what dropping DTR does
      {'F', 6, &Modem::FactoryReset},  // the factory's settings
      {'K', 6, &Modem::Accept},        // flow control
      {'W', 6, &Modem::Store},         // stores the settings for ATZ
  };
  return kRows;
}

bool Modem::Command(std::span<const CommandRow> rows, Cursor* at) {
  if (at->i >= at->line.size()) return false;
  const char c = Upper(at->line[at->i]);
  const auto row =
      std::find_if(rows.begin(), rows.end(), [c](const CommandRow& r) { return r.letter == c; });
  if (row == rows.end()) return false;
  ++at->i;
  int value = 0;
  if (row->max_value != kOwnArguments) {
    value = Number(at->line, &at->i);
    if (value > row->max_value) return false;
  }
  return (this->*row->run)(at, value);
}

bool Modem::Accept(Cursor* /*at*/, int /*value*/) { return true; }

bool Modem::DialCommand(Cursor* at, int /*value*/) {
  at->answered = true;
  return Dial(at->line.substr(at->i), at->now);
}

bool Modem::Ampersand(Cursor* at, int /*value*/) { return Command(AmpersandCommands(), at); }

bool Modem::Register(Cursor* at, int /*value*/) {
  const int reg = Number(at->line, &at->i);
  if (reg >= 40 || at->i >= at->line.size()) return false;
  if (at->line[at->i] == '?') {
    ++at->i;
    const std::string digits = std::to_string(settings_.s_registers[reg]);
    Info(std::string(3 - digits.size(), '0') + digits);  // always three digits, as in V.250
    return true;
  }
  if (at->line[at->i++] != '=') return false;
  const int value = Number(at->line, &at->i);
  if (value > 255) return false;
  settings_.s_registers[reg] = value;
  return true;
}

bool Modem::SetEcho(Cursor* /*at*/, int value) {
  settings_.echo = value == 1;
  return true;
}

bool Modem::SetQuiet(Cursor* /*at*/, int value) {
  settings_.quiet = value == 1;
  return true;
}

bool Modem::SetVerbose(Cursor* /*at*/, int value) {
  settings_.verbose = value == 1;
  return true;
}

bool Modem::SetResults(Cursor* /*at*/, int value) {
  settings_.x_level = value;
  return true;
}

bool Modem::Identify(Cursor* /*at*/, int /*value*/) {
  Info("DUATSIM HAYES-COMPATIBLE 2400");
  return true;
}

bool Modem::Reset(Cursor* at, int /*value*/) {
  if (state_ == State::kOnlineCommand) HangUp("ATZ", at->now);
  settings_ = stored_;
  return true;
}

bool Modem::HangUpCommand(Cursor* at, int /*value*/) {
  ++hangups_;
  const bool in_call = state_ == State::kOnlineCommand;
  if (in_call) HangUp("ATH", at->now);
  if (in_call ? scenario_.ath_online_no_carrier : scenario_.ath_offline_no_carrier) {
    Send(Result::kNoCarrier);
    at->answered = true;
  }
  return true;
}

bool Modem::ReturnOnline(Cursor* at, int /*value*/) {
  at->answered = true;
  if (state_ != State::kOnlineCommand) {
    Send(Result::kNoCarrier);
    return true;
  }
  state_ = State::kOnline;
  Send(Result::kConnect);
  return true;
}

bool Modem::FactoryReset(Cursor* /*at*/, int /*value*/) {
  settings_ = factory_;
  return true;
}

bool Modem::Store(Cursor* /*at*/, int /*value*/) {
  stored_ = settings_;
  return true;
}

bool Modem::Dial(const std::string& number, Millis now) {
  if (state_ != State::kCommand ||
      number.find_first_not_of("0123456789*#ABCDabcdTtPpWw,;@!-() ") != std::string::npos) {
    return false;
  }
  RecordDial(number);
  const auto commas = std::count(number.begin(), number.end(), ',');
  dial_stays_ = number.find(';') != std::string::npos;
  dial_done_at_ = now + scenario_.dial_delay_ms + commas * scenario_.comma_ms;
  state_ = State::kDialing;
  transcript_->Note("modem: dialling " + Quote(number), now);
  if (!dial_stays_ && scenario_.dial == DialOutcome::kConnect) service_->BeginDial(now);
  return true;
}

void Modem::RecordDial(const std::string& number) {
  dialed_.clear();
  for (const char c : number) {
    if (Upper(c) == 'T' || Upper(c) == 'P') {
      dial_method_ = Upper(c);
    } else if (c != ' ') {
      dialed_ += c;
    }
  }
}

void Modem::FinishDial(Millis now) {
  state_ = State::kCommand;
  if (dial_stays_) return Send(Result::kOk);
  const int x = settings_.x_level;
  switch (scenario_.dial) {
    case DialOutcome::kConnect:
      return Answer(now);
    // What the modem makes of a failed call depends on what the X level lets it detect.
    case DialOutcome::kBusy:
      return Send(x >= 3 ? Result::kBusy : Result::kNoCarrier);
    case DialOutcome::kNoDialtone:
      return Send(x == 2 || x == 4 ? Result::kNoDialtone : Result::kNoCarrier);
    case DialOutcome::kNoAnswer:
      return Send(x >= 1 ? Result::kNoAnswer : Result::kNoCarrier);
    case DialOutcome::kNoCarrier:
      return Send(Result::kNoCarrier);
    case DialOutcome::kError:
      return Send(Result::kError);
    case DialOutcome::kSilent:
      state_ = State::kDialing;
      dial_done_at_ = kNever;
      return;
  }
}

void Modem::Answer(Millis now) {
  switch (service_->CheckDial(now)) {
    case Service::DialCheck::kWait:  // still dialling until the far end is known to answer
      state_ = State::kDialing;
      dial_done_at_ = now + kLivePollMs;
      return;
    case Service::DialCheck::kRefuse:
      return Send(Result::kNoCarrier);
    case Service::DialCheck::kGo:
      break;
  }
  state_ = State::kOnline;
  dead_line_ = false;
  plus_count_ = 0;
  last_rx_ = tokens_at_ = now;
  tokens_ = 0;
  Send(Result::kConnect);
  service_->Connect(now);
}

void Modem::HangUp(const char* why, Millis now) {
  transcript_->Note(std::string("modem: hang up (") + why + ")", now);
  state_ = State::kCommand;
  dead_line_ = false;
  plus_count_ = 0;
  service_->Hangup();
}

void Modem::Send(Result result) {
  if (settings_.quiet) return;
  struct Code {
    const char* text;
    int number;
  };
  static const Code kCodes[] = {{"OK", 0},          {"CONNECT", 1}, {"NO CARRIER", 3}, {"ERROR", 4},
                                {"NO DIALTONE", 6}, {"BUSY", 7},    {"NO ANSWER", 8}};
  const Code& code = kCodes[static_cast<int>(result)];
  std::string text = code.text;
  int number = code.number;
  if (result == Result::kConnect && settings_.x_level >= 1) {
    text += " " + std::to_string(scenario_.connect_rate);
    if (scenario_.connect_rate == 1200) number = 5;
    if (scenario_.connect_rate == 2400) number = 10;
  }
  out_ += settings_.verbose ? "\r\n" + text + "\r\n" : std::to_string(number) + "\r";
}

void Modem::Info(const std::string& text) {
  out_ += (settings_.verbose ? "\r\n" : "") + text + "\r\n";
}

void Modem::Tick(Millis now) {
  if (state_ == State::kDialing && now >= dial_done_at_) FinishDial(now);
  if ((state_ == State::kOnline || Deaf()) && plus_count_ == 3 &&
      now - last_rx_ >= Millis{settings_.s_registers[kGuardRegister]} * 20) {
    Escape(now);
  }
  if (state_ == State::kOnline && !dead_line_) PumpService(now);
}

void Modem::Escape(Millis now) {
  const bool was_deaf = Deaf();
  plus_count_ = 0;
  ++escapes_;
  if (was_deaf) {
    // A deaf modem answers the escape it was waiting for, and everything after it.
    if (!Deaf()) Send(Result::kOk);
    return;
  }
  state_ = State::kOnlineCommand;
  online_line_.clear();
  transcript_->Note("modem: escape, online command state", now);
  Send(Result::kOk);
}

void Modem::PumpService(Millis now) {
  std::size_t room = kUnpacedChunk;
  if (scenario_.line_speed > 0) {
    const double per_ms = static_cast<double>(scenario_.line_speed) / 10000.0;
    const double burst = std::max(1.0, per_ms * 50);
    tokens_ = std::min(burst, tokens_ + static_cast<double>(now - tokens_at_) * per_ms);
    tokens_at_ = now;
    room = static_cast<std::size_t>(tokens_);
  }
  if (room == 0) return;
  bool dropped = false;
  const std::string data = service_->Take(room, now, &dropped);
  if (scenario_.line_speed > 0) tokens_ -= static_cast<double>(data.size());
  out_ += data;
  if (dropped) {
    HangUp("carrier lost", now);
    Send(Result::kNoCarrier);
  }
}

Millis Modem::NextWakeup(Millis now) const {
  Millis next = kNever;
  if (state_ == State::kDialing) next = dial_done_at_;
  if ((state_ == State::kOnline || Deaf()) && plus_count_ == 3) {
    next = std::min(next, last_rx_ + Millis{settings_.s_registers[kGuardRegister]} * 20);
  }
  if (state_ == State::kOnline && !dead_line_) {
    Millis due = service_->NextDue(now);
    if (due != kNever && scenario_.line_speed > 0 && tokens_ < 1) {
      const double per_ms = static_cast<double>(scenario_.line_speed) / 10000.0;
      due = std::max(due, tokens_at_ + static_cast<Millis>(std::ceil((1 - tokens_) / per_ms)));
    }
    next = std::min(next, due);
  }
  return next;
}

std::string Modem::TakeOutput() {
  std::string out;
  out.swap(out_);
  return out;
}

}  // namespace nimbath::sim
