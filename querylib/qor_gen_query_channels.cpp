// Drives by power-board channel: the chosen channels are switched off, the
// drives still there are listed, then each channel is switched on in turn and
// the drive that appears is tagged with its channel.
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "osl/osl_alloc.h"
#include "osl/osl_power_board.h"
#include "osl/osl_text.h"
#include "osl/osl_time.h"
#include "querylib/osl_util_list.h"
#include "querylib/qor_gen_query.h"

#define QOR_STATUS_UNIT "osl_util"

namespace QordexQuerylib {
namespace {

// A drive needs a while to spin up and be found by the OS after its
// channel comes on: the native list is taken up to 15 times, 2 s apart.
constexpr unsigned kListingTries = 15;
constexpr uint16_t kListingWaitMs = 2000;
// Placeholder texts ("DNR_24") fill at most 8 characters of their fields.
constexpr size_t kPlaceholderField = 8;

// One channel number: a whole decimal token from 1 to 24. A token with
// anything after its digits, or a number beyond 24 (even one that would
// wrap to a valid channel in 8 bits), names no channel.
std::optional<uint8_t> channelNumber(const std::string& token) {
  unsigned n = 0;
  const char* end = token.data() + token.size();
  auto [stop, error] = std::from_chars(token.data(), end, n);
  if (error != std::errc() || stop != end || n < 1 || n > OSL_POWER_CHANNELS) return std::nullopt;
  return uint8_t(n);
}

// The channels the text names: "all" in any case (1 to 24), or channel
// numbers separated by white space. The whole text is read; false when any
// token names no channel. A text that ends in white space leaves an empty
// last token, which names none.
bool parseChannels(const std::string& text, std::vector<uint8_t>* channels, bool* all) {
  *all = osl_clib_stricmp(text.c_str(), "all") == 0;
  if (*all) {
    for (uint8_t c = 1; c <= OSL_POWER_CHANNELS; ++c) channels->push_back(c);
    return true;
  }
  std::istringstream stream(text);
  bool valid = true;
  do {
    std::string token;
    stream >> token;
    std::optional<uint8_t> channel = channelNumber(token);
    if (channel)
      channels->push_back(*channel);
    else
      valid = false;
  } while (!stream.eof() && !stream.fail());
  return valid;
}

void clear(_osl_dev_info* list) { std::memset(static_cast<void*>(list), 0, sizeof *list); }

// Lists the native drives until there are more than before: 0 when the
// last listing worked (a drive appeared, or the tries ran out), else its
// failure.
qor_status_t waitForNewDrive(_osl_dev_info* scratch, uint16_t before) {
  qor_status_t status = 0;
  for (unsigned attempt = 0; attempt < kListingTries; ++attempt) {
    clear(scratch);
    status = osl_util_drive_list(scratch);
    if (status != 0) continue;
    if (scratch->count > before) break;
    osl_clib_msleep(kListingWaitMs);
  }
  return status;
}

}  // namespace

qor_status_t QorGenQuery::list_channel_drives(_osl_dev_info* list, bool check_serials, std::string channels) {
  std::vector<uint8_t> selected;
  bool all = false;
  if (!parseChannels(channels, &selected, &all)) return QOR_LIB_STATUS(207);
  std::unique_ptr<_osl_dev_info, OslAllocFree> scratch(
      static_cast<_osl_dev_info*>(osl_alloc_zeroed(sizeof(_osl_dev_info))));
  if (!scratch) return QOR_LIB_STATUS(8);

  // No other thread switches a port while the channels are being told apart.
  OslPowerBoardLock lock;
  char board[OSL_POWER_PORT_PATH_SIZE] = "";
  qor_status_t status = osl_file_find_power_board(board);
  if (status != 0) return status;
  if (all) {
    status = osl_file_set_port_power(board, OSL_POWER_ALL_CHANNELS, 0);
  } else {
    for (uint8_t c : selected)
      if ((status = osl_file_set_port_power(board, c, 0)) != 0) break;
  }
  if (status != 0) return status;

  if ((status = list_drives(list, check_serials)) != 0) return status;
  for (unsigned i = 0; i < list->count; ++i) list->entries[i].channel = 0;

  // A channel that fails is skipped; channels switched on stay on.
  for (uint8_t c : selected) {
    clear(scratch.get());
    if ((status = osl_util_drive_list(scratch.get())) != 0) continue;
    const uint16_t before = scratch->count;
    if ((status = osl_file_set_port_power(board, c, 1)) != 0) continue;
    if ((status = waitForNewDrive(scratch.get(), before)) != 0) continue;
    clear(scratch.get());
    if ((status = list_drives(scratch.get(), check_serials)) != 0) continue;
    if ((status = prepare_channel_drives_list(list, scratch.get(), c)) != 0) break;
  }
  return status;
}

qor_status_t QorGenQuery::prepare_channel_drives_list(_osl_dev_info* list, _osl_dev_info* fresh, uint8_t channel) {
  const uint16_t known = list->count;
  if (known >= OSL_DEV_INFO_ENTRIES) return QOR_LIB_STATUS(7);
  _osl_dev_identity& slot = list->entries[known];
  for (unsigned i = 0; i < fresh->count; ++i) {
    const _osl_dev_identity& candidate = fresh->entries[i];
    if (candidate.valid != 1) continue;
    bool listed = false;
    for (unsigned j = 0; j < known && !listed; ++j) {
      const _osl_dev_identity& entry = list->entries[j];
      listed = entry.valid == 1 && std::strncmp(entry.dev_id, candidate.dev_id, sizeof entry.dev_id) == 0;
    }
    if (!listed) {
      slot = candidate;
      slot.channel = channel;
      ++list->count;
      return 0;
    }
  }
  // No drive came up on the channel: a placeholder keeps its place.
  for (char* field : {slot.dev_id, slot.model, slot.serial})
    osl_clib_snprintf(field, kPlaceholderField, kPlaceholderField, "DNR_%u", unsigned(channel));
  slot.channel = channel;
  slot.valid = 1;
  ++list->count;
  return 0;
}

}  // namespace QordexQuerylib
