#include "testutil/drive_journal.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qortest {

std::vector<DriveCommand> readDriveJournal(const std::string& path) {
  // The journal is read up to the length it has now: a run under way can add
  // to it faster than it is read. Each command is one append, so that length
  // ends a line.
  std::error_code error;
  const uintmax_t length = std::filesystem::file_size(path, error);
  std::string text(error ? 0 : size_t(length), '\0');
  std::ifstream(path).read(text.data(), std::streamsize(text.size()));
  std::istringstream journal(text);
  std::vector<DriveCommand> commands;
  std::string line;
  while (std::getline(journal, line)) {
    std::istringstream words(line);
    DriveCommand command;
    words >> command.drive;
    std::vector<uint8_t>* bytes = nullptr;
    for (std::string word; words >> word;) {
      if (word == "overlapped") {
        command.overlapped = true;
      } else if (word == "scsi" || word == "ata") {
        bytes = word == "scsi" ? &command.cdb : &command.taskfile;
      } else if (bytes != nullptr) {
        bytes->push_back(uint8_t(std::stoul(word, nullptr, 16)));
      }
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

}  // namespace qortest
