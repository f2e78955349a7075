// Arbitrary bytes as NMB.CNF: the item rule and the settings must end in a result or in one of
// the errors the fatal-error handler reports, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "nmbcom/records/program_end.h"
#include "nmbcom/records/settings.h"
#include "nmbcom/records/text_items.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream in(bytes);
    nimbath::TextItemReader reader(*in.rdbuf());
    std::size_t total = 0;
    while (!reader.AtEnd()) {
      const std::string item = reader.ReadTextItem();
      total += item.size();
      if (total > size) __builtin_trap();  // an item never holds more than the input
    }
  }
  std::istringstream in(bytes);
  try {
    const nimbath::SessionConfig c = nimbath::ParseSettings(in);
    if (c.pace_ticks < 36 || c.pace_ticks > 181) __builtin_trap();
    if ((c.port_number < 1 || c.port_number > 4) && (c.base_address != 0 || c.irq != 0)) {
      __builtin_trap();
    }
  } catch (const nimbath::FileError&) {
  } catch (const std::overflow_error&) {
  }
  return 0;
}
